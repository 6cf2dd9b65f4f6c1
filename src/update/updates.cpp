/*
 * Checks for program updates and installs them. check fetches a size-capped JSON manifest,
 * compares its version with the running one and takes this platform's entry into an Update.
 * download_and_install fetches that archive with progress events and verifies its minisign
 * signature. It then takes exactly two named files out of the ustar archive in memory and installs
 * them as a pair. Offer wraps both for the page: its check keeps the found Update under a mutex so
 * its install uses the same one, and an atomic flag stops installs from overlapping.
 */
#include "update/updates.hpp"

#include <cerrno>
#include <mutex>
#include <string_view>
#include <vector>

#include "core/path.hpp"
#include "platform/files.hpp"
#include "platform/host.hpp"
#include "platform/window.hpp"
#include "update/minisign.hpp"

namespace pocavel::update {

namespace {

// Larger than any build of the program will be; stops a server that never ends its answer.
constexpr std::size_t kMaxDownload = 512u * 1024 * 1024;
// The manifest is small JSON; a 1 MiB cap turns an oversized answer into its own error in check.
constexpr std::size_t kMaxManifest = 1024 * 1024;
constexpr std::chrono::seconds kConnectTimeout{15};
// Release downloads are commonly served from elsewhere through a redirect.
constexpr int kMaxRedirects = 5;

// Builds the common GET request with the body capped at `limit`. Callers recognize an oversized
// answer by comparing the error with too_large_error for the same cap.
platform::HttpRequest get(const std::string& url, std::chrono::seconds timeout, std::size_t limit) {
    platform::HttpRequest request;
    request.url = url;
    request.timeout = timeout;
    request.connect_timeout = kConnectTimeout;
    request.max_redirects = kMaxRedirects;
    request.max_bytes = limit;
    request.headers.emplace_back("User-Agent", "Pocavel");
    return request;
}

// A missing key and a non-string value both give nullopt, so a wrongly typed field counts as
// absent.
std::optional<std::string> optional_string(const Json& obj, const char* key) {
    auto it = obj.find(key);
    if (it == obj.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

// Drops any "-" or "+" suffix and one leading 'v', then requires every dot-separated part to be 1
// to 9 digits. E.g. "v1.10.0-rc1" gives {1,10,0}, while "1..2", "1.2.", "" or "1.x" give an empty
// vector. The nine-digit limit keeps stoul within range.
std::vector<unsigned long> version_parts(const std::string& v) {
    std::string core = v.substr(0, v.find_first_of("-+"));
    if (core.starts_with('v')) core.erase(0, 1);
    std::vector<unsigned long> parts;
    std::size_t i = 0;
    // The `<=` makes the loop run once more after a final dot, so a trailing dot yields an empty
    // part and is refused.
    while (i <= core.size()) {
        std::size_t dot = core.find('.', i);
        if (dot == std::string::npos) dot = core.size();
        std::string part = core.substr(i, dot - i);
        if (part.empty() || part.size() > 9 || part.find_first_not_of("0123456789") != std::string::npos) return {};
        parts.push_back(std::stoul(part));
        i = dot + 1;
    }
    return parts;
}

// Writes beside the target and renames over it, so each installed file is always either the old
// one or the whole new one.
Result<void> replace_atomically(const std::string& target, std::string_view bytes, unsigned mode,
                                const std::string& what) {
    // A failure at the rename step is reported as not being able to replace `what`; a failure at
    // any earlier step is reported as not being able to write the update.
    auto replaced = platform::write_atomically(target, bytes, mode, platform::ExistingMode::keep);
    if (replaced) return {};
    const bool renaming = replaced.error().step == platform::WriteFailure::Step::rename;
    return fail((renaming ? "cannot replace " + what + ": " : "cannot write the update: ") + replaced.error().text());
}

// The two files an update carries, in a ustar archive (`tar --format=ustar -cf ... pocavel
// pocavel-window.so`): the program and its window module, which only work as a pair. The archive
// was signed, so it is read for what it is, not distrusted; still nothing but exactly these two
// regular files is taken, and no name from it ever becomes a path.
struct Payload {
    // Both views point into the downloaded bytes, so a Payload is valid only while that buffer
    // lives.
    std::string_view program;
    std::string_view window_module;
};

// Parses a tar numeric field: leading spaces, octal digits, then only a space or NUL. E.g.
// "0000644 " gives 420. No digits or any other trailing character gives nullopt. So does a value
// above 2^60 before another digit, which keeps value*8 within 64 bits.
std::optional<std::uint64_t> octal_field(std::string_view field) {
    std::size_t i = field.find_first_not_of(' ');
    std::uint64_t value = 0;
    bool digits = false;
    for (; i < field.size() && field[i] >= '0' && field[i] <= '7'; ++i) {
        if (value > (std::uint64_t{1} << 60)) return std::nullopt;
        value = value * 8 + static_cast<std::uint64_t>(field[i] - '0');
        digits = true;
    }
    if (!digits || (i < field.size() && field[i] != ' ' && field[i] != '\0')) return std::nullopt;
    return value;
}

// Tar names are NUL-padded but may fill the whole field. With no NUL, find gives npos and substr
// keeps the full field.
std::string c_string(std::string_view field) { return std::string(field.substr(0, field.find('\0'))); }

Result<Payload> unpack(std::string_view archive) {
    constexpr std::size_t kBlock = 512;
    const auto damaged = [] { return fail("the update was refused: its archive is damaged"); };
    std::optional<std::string_view> program;
    std::optional<std::string_view> module;
    std::size_t at = 0;
    for (;;) {
        // Each entry header must fit in the remaining bytes. Running out before the all-zero end
        // block means the archive is cut short.
        if (archive.size() - at < kBlock) return damaged();
        std::string_view header = archive.substr(at, kBlock);
        // Reading ends at the first all-zero block; no later blocks are looked at.
        if (header.find_first_not_of('\0') == std::string_view::npos) break;  // the end marker
        // The ustar checksum sums all 512 header bytes, counting the 8-byte checksum field as
        // spaces, and is compared with the octal value recorded in that field.
        std::uint64_t sum = 0;
        for (std::size_t i = 0; i < kBlock; ++i) {
            sum += (i >= 148 && i < 156) ? ' ' : static_cast<unsigned char>(header[i]);
        }
        auto recorded = octal_field(header.substr(148, 8));
        auto size = octal_field(header.substr(124, 12));
        // Offset 257 holds the magic. Comparing only 5 bytes accepts any magic that begins with
        // "ustar".
        if (header.substr(257, 5) != "ustar" || recorded != sum || !size) return damaged();
        at += kBlock;
        // The body must lie wholly inside the archive. `at` then moves to the next 512-byte
        // boundary, capped at the archive end; e.g. a 1000-byte body advances 1024 bytes.
        if (*size > archive.size() - at) return damaged();
        std::string_view body = archive.substr(at, *size);
        at += std::min<std::size_t>((*size + kBlock - 1) / kBlock * kBlock, archive.size() - at);

        std::string name = c_string(header.substr(0, 100));
        // Names longer than 100 bytes continue in the 155-byte prefix field at offset 345, joined
        // with a slash.
        if (std::string prefix = c_string(header.substr(345, 155)); !prefix.empty()) name = prefix + "/" + name;
        if (name.starts_with("./")) name.erase(0, 2);
        const char type = header[156];
        if (type == '5' && name.empty()) continue;  // the "./" folder of an archive made with -C dir .
        const bool regular = type == '0' || type == '\0';
        // Only these two exact names are accepted, each once. A directory, link, any other name or
        // a second copy refuses the whole update.
        auto* slot = name == "pocavel" ? &program : name == "pocavel-window.so" ? &module : nullptr;
        if (!regular || slot == nullptr || *slot) {
            return fail("the update was refused: it carries an unexpected entry (" + name + ")");
        }
        *slot = body;
    }
    if (!program || !module) return fail("the update was refused: it lacks the program or its window module");
    return Payload{*program, *module};
}

// Replaces the window module, then the program. When the program cannot be replaced the old
// module goes back, so the pair on disk is always of one build (only a crash between the two
// renames leaves a new module beside the old program, which the program then refuses to open
// with a plain error, while the command line keeps working).
Result<void> install_pair(const std::string& target, const Payload& payload) {
    // The previous module is read into memory first, so it can be written back if replacing the
    // program fails. A missing module (ENOENT) is accepted; in that case the new one is removed
    // instead.
    const std::string module_target = platform::window_module_path(target);
    std::optional<std::string> old_module;
    if (auto fd = platform::open_for_reading(module_target)) {
        auto bytes = platform::read_regular(fd->get());
        if (!bytes) return fail("cannot read the installed window module: " + path::error_text(bytes.error()));
        old_module = std::move(*bytes);
    } else if (fd.error() != ENOENT) {
        return fail("cannot read the installed window module: " + path::error_text(fd.error()));
    }
    // The module goes first. If writing it fails, nothing has changed yet and the error returns at
    // once.
    if (auto r = replace_atomically(module_target, payload.window_module, 0644, "the window module"); !r) return r;
    auto replaced = replace_atomically(target, payload.program, 0755, "the program");
    if (replaced) return {};
    // To roll back, the saved bytes are written back, or the new module is removed when none
    // existed before. The program's error is returned either way, extended when the rollback also
    // failed.
    bool restored = old_module ? platform::write_atomically(module_target, *old_module, 0644,
                                                            platform::ExistingMode::keep).has_value()
                               : platform::remove_file(module_target).has_value();
    if (!restored) return fail(replaced.error() + " (and the previous window module could not be put back)");
    return replaced;
}

}  // namespace

Json to_page_json(const Update& u) {
    return Json{{"version", u.version},
                {"currentVersion", u.current_version},
                {"date", u.date ? Json(*u.date) : Json(nullptr)},
                {"body", u.body ? Json(*u.body) : Json(nullptr)}};
}

// When machine_architecture gives nothing, the key is "linux-unknown".
std::string platform_key() {
    return "linux-" + platform::machine_architecture().value_or("unknown");
}

// The shorter version is padded with zeros before the lexicographic vector comparison. So "1.2"
// equals "1.2.0", and "1.10.0" beats "1.9.2" because 10 > 9.
bool is_newer(const std::string& candidate, const std::string& current) {
    auto a = version_parts(candidate);
    auto b = version_parts(current);
    if (a.empty() || b.empty()) return false;
    std::size_t n = std::max(a.size(), b.size());
    a.resize(n, 0);
    b.resize(n, 0);
    return a > b;
}

Result<std::optional<Update>> check(const std::string& manifest_url, const std::string& current_version,
                                    const platform::Services& services, std::chrono::seconds timeout) {
    // An oversized manifest is told apart from other transport failures by comparing the error
    // with too_large_error for the same cap.
    auto response = services.http->send(get(manifest_url, timeout, kMaxManifest));
    if (!response) {
        if (response.error() == platform::too_large_error(kMaxManifest)) {
            return fail("the update manifest is larger than allowed");
        }
        return fail("cannot reach the update site: " + response.error());
    }
    // Any status but 200 is an error, not "no update".
    if (response->status != 200) return fail("the update site answered " + platform::status_text(response->status));
    // Unparsable JSON becomes a null Json and so fails the object test below.
    Json manifest = parse_json_or_none(response->body).value_or(Json());
    if (!manifest.is_object()) return fail("the update manifest is not a JSON object");
    auto version = optional_string(manifest, "version");
    if (!version) return fail("the update manifest has no version");
    // No newer version, no platforms object or no entry for this platform each mean "no update".
    // Only an entry missing its url or signature is an error.
    if (!is_newer(*version, current_version)) return std::optional<Update>{};
    auto platforms = manifest.find("platforms");
    if (platforms == manifest.end() || !platforms->is_object()) return std::optional<Update>{};
    auto entry = platforms->find(platform_key());
    if (entry == platforms->end() || !entry->is_object()) return std::optional<Update>{};
    auto url = optional_string(*entry, "url");
    auto signature = optional_string(*entry, "signature");
    if (!url || !signature) return fail("the update manifest lacks the download or its signature");
    Update u;
    u.version = *version;
    u.current_version = current_version;
    u.date = optional_string(manifest, "date");
    u.body = optional_string(manifest, "notes");
    u.url = *url;
    u.signature = *signature;
    return std::optional<Update>(std::move(u));
}

Result<void> download_and_install(const Update& update, const std::string& public_key, const std::string& target,
                                  const Progress& progress, const platform::Services& services,
                                  std::chrono::seconds timeout) {
    auto request = get(update.url, timeout, kMaxDownload);
    bool started = false;
    // Started is sent once. It goes out with the first body piece and its announced length or,
    // when no piece arrived, after the response with a null length.
    auto start = [&](std::optional<std::uint64_t> announced) {
        started = true;
        progress(Json{{"event", "Started"}, {"data", {{"contentLength", announced ? Json(*announced) : Json(nullptr)}}}});
    };
    request.on_body = [&](std::size_t piece, std::optional<std::uint64_t> announced) {
        if (!started) start(announced);
        progress(Json{{"event", "Progress"}, {"data", {{"chunkLength", piece}}}});
    };
    auto response = services.http->send(request);
    if (!response) {
        if (response.error() == platform::too_large_error(kMaxDownload)) return fail("the download is larger than allowed");
        return fail("download failed: " + response.error());
    }
    if (!started) start(std::nullopt);
    if (response->status != 200) return fail("download failed: HTTP " + platform::status_text(response->status));
    // The whole download is held in memory. The signature is checked over these exact bytes before
    // anything is unpacked or written, and the Payload's views point into them.
    const std::string& bytes = response->body;
    progress(Json{{"event", "Finished"}, {"data", nullptr}});
    if (auto ok = minisign::verify(bytes, update.signature, public_key); !ok) {
        return fail("the update was refused: " + ok.error());
    }
    auto payload = unpack(bytes);
    if (!payload) return fail(payload.error());
    return install_pair(target, *payload);
}

}  // namespace pocavel::update

namespace pocavel::update {

Result<Json> Offer::check(const std::string& manifest_url, const std::string& current_version,
                          const platform::Services& services) {
    auto found = update::check(manifest_url, current_version, services);
    if (!found) return fail("the update check failed: " + found.error());
    if (!*found) return Json(nullptr);
    // pending_ changes only when a check finds an update; a null result leaves any earlier offer
    // in place.
    std::lock_guard lock(mutex_);
    pending_ = **found;
    return to_page_json(**found);
}

Result<void> Offer::install(const std::string& manifest_url, const std::string& current_version,
                            const std::string& public_key, const std::string& target, const Progress& progress,
                            const platform::Services& services) {
    // exchange returns the previous value, so a second caller sees true and fails at once without
    // waiting. Done clears the flag on every return path.
    if (installing_.exchange(true)) return fail("an update is already being installed");
    struct Done {
        std::atomic<bool>& flag;
        ~Done() { flag = false; }
    } done{installing_};
    std::optional<Update> chosen;
    {
        // pending_ is copied under the mutex, so a concurrent check cannot change it mid-read.
        std::lock_guard lock(mutex_);
        chosen = pending_;
    }
    // With no stored offer, the manifest is checked again with the default time-out.
    if (!chosen) {
        auto found = update::check(manifest_url, current_version, services);
        if (!found) return fail(found.error());
        if (!*found) return fail("no update is available");
        chosen = **found;
    }
    return download_and_install(*chosen, public_key, target, progress, services);
}

Offer& process_offer() {
    // The Offer is allocated and never deleted, so no static destructor runs while an install may
    // still use it.
    static auto* offer = new Offer();
    return *offer;
}

}  // namespace pocavel::update
