/*
 * Checks a minisign signature with libsodium. The public key and the signature are each accepted
 * as minisign file text or as that text in base64; file_lines turns either into lines, which are
 * then decoded into fixed-size binary records. verify parses the key, matches its key id against
 * the signature's, and checks the message directly or through its BLAKE2b digest, as the
 * signature's two algorithm bytes choose. Last, it checks the global signature over the signature
 * bytes plus the trusted comment. Any failing step returns its own failure text and stops.
 */
#include "update/minisign.hpp"

#include <sodium.h>

#include <array>
#include <cstdint>
#include <vector>

#include "core/text.hpp"

namespace pocavel::update::minisign {

namespace {

// Key and signature records share one binary layout: two algorithm bytes, then this many key id
// bytes, then the Ed25519 key or signature.
constexpr std::size_t kKeyIdSize = 8;
// That gives 2 + 8 + 32 = 42 bytes for a key and 2 + 8 + 64 = 74 for a signature; decoded records
// of any other length are refused.
constexpr std::size_t kPublicKeySize = 2 + kKeyIdSize + crypto_sign_PUBLICKEYBYTES;  // 42
constexpr std::size_t kSignatureSize = 2 + kKeyIdSize + crypto_sign_BYTES;           // 74
constexpr std::string_view kTrustedPrefix = "trusted comment: ";

// A buffer of size/4*3 + 3 bytes always has room for the decoded bytes; e.g. 56 characters give 45
// bytes for at most 42 decoded ones. The listed whitespace is skipped, and decoding must consume
// the whole input, so trailing characters make it fail rather than being dropped.
bool base64_decode(std::string_view in, std::vector<unsigned char>& out) {
    out.assign(in.size() / 4 * 3 + 3, 0);
    std::size_t len = 0;
    const char* end = nullptr;
    if (sodium_base642bin(out.data(), out.size(), in.data(), in.size(), "\r\n \t", &len, &end,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != in.data() + in.size()) {
        return false;
    }
    // Shrinking to the decoded length lets callers compare the size with the exact record sizes.
    out.resize(len);
    return true;
}

std::string trim_ascii(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n')) {
        s.remove_prefix(1);
    }
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
        s.remove_suffix(1);
    }
    return std::string(s);
}

// A minisign file given either as its text or as that text in base64 (how update manifests and
// settings usually carry it, on one line).
std::vector<std::string> file_lines(std::string_view given) {
    // Text that already starts like a minisign file is used as is. Anything else is tried as
    // base64, and the decoded text is kept only when it in turn starts like a minisign file, so a
    // bare key line stays as given.
    std::string t = trim_ascii(given);
    if (!t.starts_with("untrusted comment:")) {
        std::vector<unsigned char> raw;
        if (base64_decode(t, raw)) {
            std::string decoded(raw.begin(), raw.end());
            if (decoded.starts_with("untrusted comment:")) t = decoded;
        }
    }
    return text::split_lines(t);
}

Result<std::array<unsigned char, kPublicKeySize>> parse_public_key(std::string_view given) {
    auto lines = file_lines(given);
    std::string key_line;
    // This accepts a whole public key file, with the key on its second line, or the key line
    // alone; any other shape leaves key_line empty and fails below.
    if (lines.size() >= 2 && lines[0].starts_with("untrusted comment:")) {
        key_line = trim_ascii(lines[1]);
    } else if (lines.size() == 1) {
        key_line = trim_ascii(lines[0]);
    }
    std::vector<unsigned char> raw;
    // A key record must be 42 bytes and start with "Ed".
    if (key_line.empty() || !base64_decode(key_line, raw) || raw.size() != kPublicKeySize || raw[0] != 'E' ||
        raw[1] != 'd') {
        return fail("the update public key is not a minisign Ed25519 public key");
    }
    std::array<unsigned char, kPublicKeySize> out{};
    std::copy(raw.begin(), raw.end(), out.begin());
    return out;
}

}  // namespace

Result<void> verify(std::string_view message, std::string_view signature, std::string_view public_key) {
    // sodium_init must succeed before any other libsodium call.
    if (sodium_init() < 0) return fail("the signature library could not start");
    auto key = parse_public_key(public_key);
    if (!key) return fail(key.error());

    // A .minisig file needs four lines: the untrusted comment, the signature record, the trusted
    // comment, and the global signature. Any lines after these are ignored.
    auto lines = file_lines(signature);
    if (lines.size() < 4 || !lines[0].starts_with("untrusted comment:") ||
        !lines[2].starts_with(kTrustedPrefix)) {
        return fail("the signature is not in minisign format");
    }
    std::vector<unsigned char> sig;
    std::vector<unsigned char> global;
    if (!base64_decode(trim_ascii(lines[1]), sig) || sig.size() != kSignatureSize ||
        !base64_decode(trim_ascii(lines[3]), global) || global.size() != crypto_sign_BYTES) {
        return fail("the signature is not in minisign format");
    }
    // Bytes 2 to 9 of both records are the key id. A mismatch is reported as another key before
    // any cryptographic check runs.
    if (!std::equal(sig.begin() + 2, sig.begin() + 2 + kKeyIdSize, key->begin() + 2)) {
        return fail("the signature was made with another key");
    }
    const unsigned char* pk = key->data() + 2 + kKeyIdSize;
    const unsigned char* sig_bytes = sig.data() + 2 + kKeyIdSize;

    // "ED" signs the BLAKE2b digest of the message and "Ed" signs the message itself; any other
    // pair is refused.
    bool prehashed = sig[0] == 'E' && sig[1] == 'D';
    bool legacy = sig[0] == 'E' && sig[1] == 'd';
    if (!prehashed && !legacy) return fail("the signature algorithm is not supported");
    int rc = 0;
    if (prehashed) {
        // crypto_generichash_BYTES_MAX is 64 bytes, so this is the 512-bit unkeyed digest that the
        // prehashed form signs.
        std::array<unsigned char, crypto_generichash_BYTES_MAX> digest{};
        crypto_generichash(digest.data(), digest.size(), reinterpret_cast<const unsigned char*>(message.data()),
                           message.size(), nullptr, 0);
        rc = crypto_sign_verify_detached(sig_bytes, digest.data(), digest.size(), pk);
    } else {
        rc = crypto_sign_verify_detached(sig_bytes, reinterpret_cast<const unsigned char*>(message.data()),
                                         message.size(), pk);
    }
    if (rc != 0) return fail("the signature does not match the file");

    // The trusted comment is covered by its own signature over the file signature and the comment.
    std::string comment = lines[2].substr(kTrustedPrefix.size());
    // The global signature covers the 64 raw signature bytes followed by the comment text. The
    // comment therefore cannot be changed or paired with another signature.
    std::vector<unsigned char> signed_comment(sig_bytes, sig_bytes + crypto_sign_BYTES);
    signed_comment.insert(signed_comment.end(), comment.begin(), comment.end());
    if (crypto_sign_verify_detached(global.data(), signed_comment.data(), signed_comment.size(), pk) != 0) {
        return fail("the signature's trusted comment does not match");
    }
    return {};
}

}  // namespace pocavel::update::minisign
