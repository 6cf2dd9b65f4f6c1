/*
 * Tests the update path against real signatures and a real local web server: minisign verification
 * of keys and signatures made by the minisign tool, version ordering, and `update::check` plus
 * `update::download_and_install` fed by `UpdateServer`. A test first publishes a version, archive
 * and signature with `offer`, then checks and installs into the fixture's folder, which starts
 * each test holding only the old program and module. Failure tests assert that the old pair stays
 * and nothing is left beside it. Archives are hand-built ustar members so that malformed ones can
 * be made, and the last test drives the same path through the running program's HTTP API and event
 * stream.
 */
#include <gtest/gtest.h>
#include <httplib.h>
#include <sodium.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "bridge/browser_process.hpp"
#include "core/json.hpp"
#include "support/fake_services.hpp"
#include "support/fixture.hpp"
#include "update/minisign.hpp"
#include "update/updates.hpp"

namespace pocavel::testing {
namespace {

using update::minisign::verify;

// libsodium's encoded length counts the terminating NUL, so the buffer is sized with it and
// trimmed after encoding: 3 input bytes give 4 characters plus NUL, length 5, resized to 4.
std::string base64(const std::string& s) {
    std::string out(sodium_base64_ENCODED_LEN(s.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(s.data()), s.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);
    return out;
}

// Two key pairs made with minisign itself, once for the suite.
struct Keys {
    // Holds the key files a.pub, a.key, b.pub and b.key, plus the payload and signature that
    // `sign` overwrites on each call.
    TempDir dir;
    std::string pub;        // the whole public key file
    std::string other_pub;  // a key that did not sign anything here

    // `-W` makes secret keys without a password, so signing never prompts. A failed generation
    // throws, so every test using `keys()` fails rather than running without keys.
    Keys() {
        for (const char* name : {"a", "b"}) {
            auto r = run_command({"minisign", "-G", "-W", "-p", (dir.path() / (std::string(name) + ".pub")).string(),
                                  "-s", (dir.path() / (std::string(name) + ".key")).string()});
            if (r.exit_code != 0) throw std::runtime_error("minisign -G failed");
        }
        pub = read_file(dir.path() / "a.pub");
        other_pub = read_file(dir.path() / "b.pub");
    }
    // The .minisig text of `bytes` signed with key a (prehashed, or the legacy algorithm).
    std::string sign(const std::string& bytes, bool legacy = false) const {
        // The payload and its .minisig are rewritten on every call, so only the latest signature
        // is on disk; callers keep the returned text.
        auto file = dir.path() / "payload";
        write_file(file, bytes);
        // `-t` sets the trusted comment "pocavel test", which a refusal case later alters to prove
        // the comment is covered by the signature.
        std::vector<std::string> argv{"minisign", "-S", "-s", (dir.path() / "a.key").string(), "-m", file.string(),
                                      "-x", (dir.path() / "payload.minisig").string(), "-t", "pocavel test"};
        if (legacy) argv.push_back("-l");
        auto r = run_command(argv);
        if (r.exit_code != 0) throw std::runtime_error("minisign -S failed");
        return read_file(dir.path() / "payload.minisig");
    }
};

const Keys& keys() {
    // Built once, on first use, and shared by every test in this binary, so the two `minisign -G`
    // runs happen only once.
    static Keys k;
    return k;
}

TEST(Minisign, AcceptsBothAlgorithmsAndEveryCarrierOfKeyAndSignature) {
    const std::string payload = "new program\n";
    std::string prehashed = keys().sign(payload);
    std::string legacy = keys().sign(payload, true);
    // The signature must be the multi-line text form, since the cases below also feed it whole and
    // base64-wrapped.
    ASSERT_NE(prehashed.find('\n'), std::string::npos);
    // Skips the public key file's first (comment) line and takes 56 characters, the bare key line
    // without its newline.
    std::string key_line = keys().pub.substr(keys().pub.find('\n') + 1, 56);
    // Three key carriers times three signature carriers: nine verifications, each of which must
    // pass.
    for (const std::string& key : {keys().pub, base64(keys().pub), key_line}) {
        for (const std::string& sig : {prehashed, legacy, base64(prehashed)}) {
            EXPECT_TRUE(verify(payload, sig, key)) << key << "\n" << sig;
        }
    }
    // 152 base64 characters encode 112 to 114 bytes, the size of the whole public key file.
    EXPECT_EQ(base64(keys().pub).size(), 152u);  // the form the setting carries
}

TEST(Minisign, RefusesWhatDoesNotVerify) {
    const std::string payload = "new program\n";
    std::string sig = keys().sign(payload);
    std::string legacy = keys().sign(payload, true);
    struct Case {
        const char* what;
        std::string message;
        std::string signature;
        std::string key;
    };
    std::string tampered_comment = sig;
    // 12 is the length of "pocavel test"; only the case of one word changes, so length and layout
    // stay and only the signed content differs.
    tampered_comment.replace(tampered_comment.find("pocavel test"), 12, "pocavel TEST");
    for (const Case& c : {
             Case{"changed file", "new program!\n", sig, keys().pub},
             Case{"changed file, legacy", "new program!\n", legacy, keys().pub},
             Case{"truncated file", payload.substr(0, 5), sig, keys().pub},
             Case{"other key", payload, sig, keys().other_pub},
             Case{"trusted comment changed", payload, tampered_comment, keys().pub},
             Case{"no signature", payload, "", keys().pub},
             Case{"garbage signature", payload, "untrusted comment: x\nAAAA\ntrusted comment: y\nAAAA\n", keys().pub},
             Case{"no key", payload, sig, ""},
             Case{"garbage key", payload, sig, "not a key"},
         }) {
        // Every case is a plain refusal, including empty and malformed inputs, so `verify` must
        // report false rather than fail in another way.
        EXPECT_FALSE(verify(c.message, c.signature, c.key)) << c.what;
    }
}

TEST(UpdateVersions, NewerIsNumericPerComponent) {
    // Components compare as numbers: "1.10.0" beats "1.9.9", which string order would not. A
    // leading "v" is accepted, an extra ".0" component is not newer, and unparseable or empty text
    // never is.
    EXPECT_TRUE(update::is_newer("1.3.2", "1.3.1"));
    EXPECT_TRUE(update::is_newer("1.10.0", "1.9.9"));
    EXPECT_TRUE(update::is_newer("v2.0", "1.3.1"));
    EXPECT_FALSE(update::is_newer("1.3.1", "1.3.1"));
    EXPECT_FALSE(update::is_newer("1.3.1.0", "1.3.1"));
    EXPECT_FALSE(update::is_newer("1.2.9", "1.3.1"));
    EXPECT_FALSE(update::is_newer("banana", "1.3.1"));
    EXPECT_FALSE(update::is_newer("", "1.3.1"));
}

// One member of a ustar archive, made by hand so the hostile ones can be made too.
std::string tar_entry(const std::string& name, const std::string& body, char type = '0',
                      std::optional<std::size_t> declared_size = std::nullopt) {
    // A ustar header is one 512-byte block; the fields below sit at their standard offsets, and
    // unset bytes stay zero.
    std::string h(512, '\0');
    // `copy` takes at most 100 characters and adds no NUL, so a name of exactly 100 fills the
    // field and a longer one is cut.
    name.copy(h.data(), 100);
    std::snprintf(&h[100], 8, "%07o", 0644u);
    std::snprintf(&h[108], 8, "%07o", 0u);
    std::snprintf(&h[116], 8, "%07o", 0u);
    // The size field is 11 octal digits plus NUL; `declared_size` lets it disagree with the body,
    // e.g. 1<<20 declared over an 11-byte body.
    std::snprintf(&h[124], 12, "%011llo", static_cast<unsigned long long>(declared_size.value_or(body.size())));
    std::snprintf(&h[136], 12, "%011o", 0u);
    // The checksum is computed with its own 8 bytes counted as spaces, as the format requires.
    std::fill(h.begin() + 148, h.begin() + 156, ' ');
    h[156] = type;
    std::memcpy(&h[257], "ustar\0" "00", 8);
    unsigned sum = 0;
    for (unsigned char c : h) sum += c;
    // Six octal digits plus NUL at byte 154 leave byte 155 as the space set above, the usual
    // checksum layout.
    std::snprintf(&h[148], 8, "%06o", sum);
    // Bodies are padded to whole blocks: 11 bytes get 501 zeros, and the outer `% 512` gives 0 for
    // a body of exactly 512.
    std::string padding((512 - body.size() % 512) % 512, '\0');
    return h + body + padding;
}
// Two zero blocks mark the end of a tar archive.
const std::string kTarEnd(1024, '\0');

// The exact pair an update must carry, program first, in the fixture's file names.
std::string pair_archive(const std::string& program, const std::string& module) {
    return tar_entry("pocavel", program) + tar_entry("pocavel-window.so", module) + kTarEnd;
}

// The maker's website on 127.0.0.1: a manifest and downloads.
struct UpdateServer {
    httplib::Server server;
    std::thread thread;
    int port = 0;
    // Guards `manifest` and `download`, read by handlers on the server's threads while the test
    // thread calls `offer`.
    std::mutex mutex;
    std::string manifest;
    std::string download;

    UpdateServer() {
        server.Get("/updates/latest.json", [this](const httplib::Request&, httplib::Response& res) {
            std::lock_guard lock(mutex);
            // An empty manifest answers 500, which the failed-check test relies on.
            if (manifest.empty()) {
                res.status = 500;
                return;
            }
            res.set_content(manifest, "application/json");
        });
        server.Get("/download/pocavel", [this](const httplib::Request&, httplib::Response& res) {
            std::lock_guard lock(mutex);
            res.set_content(download, "application/octet-stream");
        });
        // Binding first yields a free port, known before `listen_after_bind` blocks on its own
        // thread.
        port = server.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server.listen_after_bind(); });
    }
    ~UpdateServer() {
        // `stop` must come first: `listen_after_bind` only returns after it, so joining earlier
        // would hang.
        server.stop();
        thread.join();
    }
    std::string origin() const { return "http://127.0.0.1:" + std::to_string(port); }
    void offer(const std::string& version, const std::string& bytes, const std::string& signature) {
        // The single platform entry is keyed by `update::platform_key()` and points at this
        // server's download route, so each offer names one URL and one signature.
        Json m = {{"version", version},
                  {"notes", "Faster scans"},
                  {"date", "2025-02-01T09:00:00Z"},
                  {"platforms",
                   {{update::platform_key(), {{"url", origin() + "/download/pocavel"}, {"signature", signature}}}}}};
        std::lock_guard lock(mutex);
        manifest = m.dump();
        download = bytes;
    }
};

struct Updates : ::testing::Test {
    UpdateServer site;
    TempDir dir;
    std::string target = (dir.path() / "pocavel").string();
    std::string module = (dir.path() / "pocavel-window.so").string();
    std::vector<Json> progress;
    // Appends every progress event in order; tests that run several installs clear it between
    // them.
    update::Progress record = [this](const Json& p) { progress.push_back(p); };

    const platform::Services& real = platform::system_services();

    void SetUp() override {
        // Each test starts with exactly these two files, which `expect_old_pair` compares against.
        write_file(target, "old program");
        write_file(module, "old module");
    }
    // The old pair is still there, and nothing beside it.
    void expect_old_pair(const std::string& what) const {
        EXPECT_EQ(read_file(target), "old program") << what;
        EXPECT_EQ(read_file(module), "old module") << what;
        // Counting entries catches temporary files an install may leave beside the pair.
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2) << what;
    }
    std::string manifest_url() const { return site.origin() + "/updates/latest.json"; }
    update::Update checked() {
        auto found = update::check(manifest_url(), "1.3.1", real);
        // Throws both when the check failed and when it found no update, so a test depending on an
        // offer fails right there.
        if (!found || !*found) throw std::runtime_error("no update found");
        return **found;
    }
};

TEST_F(Updates, CheckReportsANewerVersionForThePage) {
    site.offer("1.4.0", "x", keys().sign("x"));
    auto found = update::check(manifest_url(), "1.3.1", real);
    ASSERT_TRUE(found && *found);
    EXPECT_EQ(update::to_page_json(**found),
              Json({{"version", "1.4.0"}, {"currentVersion", "1.3.1"}, {"date", "2025-02-01T09:00:00Z"},
                    {"body", "Faster scans"}}));
    // Offering the running version makes the check succeed with an empty answer, not an error.
    site.offer("1.3.1", "x", keys().sign("x"));
    auto same = update::check(manifest_url(), "1.3.1", real);
    ASSERT_TRUE(same);
    EXPECT_FALSE(*same);
}

// A check that could not learn the newest version fails; only a manifest that was read says "no update".
TEST_F(Updates, CheckThatCannotReadTheManifestIsAnError) {
    update::Offer offer;
    site.offer("1.3.1", "x", keys().sign("x"));
    // `Offer::check` turns "no update" into a JSON null.
    EXPECT_EQ(offer.check(manifest_url(), "1.3.1", real), Json(nullptr));

    site.manifest = "";
    auto failed = update::check(manifest_url(), "1.3.1", real);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "the update site answered 500 Internal Server Error");

    // Nothing listens on port 1, so the connection is refused; the two-second limit keeps the test
    // short if it is not.
    const std::string refused = "http://127.0.0.1:1/updates/latest.json";
    auto offline = update::check(refused, "1.3.1", real, std::chrono::seconds(2));
    ASSERT_FALSE(offline);
    EXPECT_TRUE(offline.error().starts_with("cannot reach the update site: ")) << offline.error();
    // `Offer` prefixes the same reach error with "the update check failed: ".
    auto answer = offer.check(refused, "1.3.1", real);
    ASSERT_FALSE(answer);
    EXPECT_TRUE(answer.error().starts_with("the update check failed: cannot reach the update site: ")) << answer.error();
}

// The archive as the release is made: by tar itself, from the folder of the build.
TEST_F(Updates, GoodSignatureReplacesTheProgramAndItsModuleWithProgress) {
    TempDir release;
    std::string program(100000, 'n');
    std::string new_module(30000, 'm');
    write_file(release.path() / "pocavel", program);
    write_file(release.path() / "pocavel-window.so", new_module);
    // Built by the system tar in ustar form, so the installer is tested on an archive it did not
    // make itself.
    auto made = run_command({"tar", "--format=ustar", "-cf", (release.path() / "update.tar").string(), "-C",
                             release.str(), "pocavel", "pocavel-window.so"});
    ASSERT_EQ(made.exit_code, 0) << made.err;
    std::string archive = read_file(release.path() / "update.tar");
    site.offer("1.4.0", archive, keys().sign(archive));
    // Distinct, unusual permissions on both files, so the checks below show each replacement keeps
    // its file's mode.
    fs::permissions(target, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    fs::permissions(module, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    ASSERT_TRUE(update::download_and_install(checked(), base64(keys().pub), target, record, real));
    EXPECT_EQ(read_file(target), program);
    EXPECT_EQ(read_file(module), new_module);
    EXPECT_EQ(fs::status(target).permissions(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    EXPECT_EQ(fs::status(module).permissions(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // At least Started, one Progress and Finished.
    ASSERT_GE(progress.size(), 3u);
    EXPECT_EQ(progress.front(), Json({{"event", "Started"}, {"data", {{"contentLength", archive.size()}}}}));
    std::uint64_t sum = 0;
    // Every event between the first and the last is Progress, and their chunk lengths add up to
    // the archive's size.
    for (std::size_t i = 1; i + 1 < progress.size(); ++i) {
        EXPECT_EQ(progress[i]["event"], "Progress");
        sum += progress[i]["data"]["chunkLength"].get<std::uint64_t>();
    }
    EXPECT_EQ(sum, archive.size());
    EXPECT_EQ(progress.back(), Json({{"event", "Finished"}, {"data", nullptr}}));
    // Nothing is left beside the pair.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
}

// Signed, so from the maker, yet not the pair: nothing is installed, and no name in the archive
// ever becomes a path.
TEST_F(Updates, AnArchiveThatIsNotExactlyThePairInstallsNothing) {
    TempDir outside;
    const std::string escape = (outside.path() / "planted").string();
    const std::string pair = pair_archive("new program", "new module");
    struct Case {
        const char* what;
        std::string archive;
        std::string error;
    };
    for (const Case& c : {
             // Each archive below is validly signed, so only the archive's contents can cause the
             // refusal.
             Case{"a bare program, as older releases shipped", std::string(5000, 'n'), "its archive is damaged"},
             Case{"the program alone", tar_entry("pocavel", "new program") + kTarEnd,
                  "it lacks the program or its window module"},
             Case{"the module alone", tar_entry("pocavel-window.so", "new module") + kTarEnd,
                  "it lacks the program or its window module"},
             Case{"a third file", pair.substr(0, pair.size() - 1024) + tar_entry("README", "x") + kTarEnd,
                  "it carries an unexpected entry (README)"},
             Case{"a path out of the folder", tar_entry("../pocavel", "new program") + pair,
                  "it carries an unexpected entry (../pocavel)"},
             Case{"an absolute path", tar_entry(escape, "new program") + pair, "it carries an unexpected entry (" + escape + ")"},
             Case{"the program as a link", tar_entry("pocavel", "", '2') + tar_entry("pocavel-window.so", "m") + kTarEnd,
                  "it carries an unexpected entry (pocavel)"},
             Case{"the program twice", tar_entry("pocavel", "a") + pair, "it carries an unexpected entry (pocavel)"},
             Case{"no end marker", pair.substr(0, pair.size() - 1024), "its archive is damaged"},
             Case{"cut inside a file", pair.substr(0, 700), "its archive is damaged"},
             Case{"a size beyond the archive", tar_entry("pocavel", "new program", '0', 1 << 20) + kTarEnd,
                  "its archive is damaged"},
             Case{"a wrong checksum", [&] {
                      std::string a = pair;
                      // Turning the first name byte to 'P' changes the header's byte sum but not
                      // its stored checksum.
                      a[0] = 'P';
                      return a;
                  }(), "its archive is damaged"},
         }) {
        site.offer("1.4.0", c.archive, keys().sign(c.archive));
        auto r = update::download_and_install(checked(), keys().pub, target, record, real);
        ASSERT_FALSE(r) << c.what;
        EXPECT_EQ(r.error(), "the update was refused: " + c.error) << c.what;
        expect_old_pair(c.what);
        // Neither the absolute nor the relative escape may create a file outside the folder.
        EXPECT_FALSE(fs::exists(escape)) << c.what;
    }
}

// The module is replaced first; when the program then cannot be replaced, the module that was
// there before goes back (or, when there was none, the new one goes away).
TEST_F(Updates, AProgramThatCannotBeReplacedLeavesTheOldPair) {
    const std::string archive = pair_archive("new program", "new module");
    site.offer("1.4.0", archive, keys().sign(archive));
    // A folder with something in it where the program was: the rename over it fails, even for root.
    fs::remove(target);
    write_file(fs::path(target) / "inside", "x");
    for (bool had_module : {true, false}) {
        // The second round starts with no module, so a failed install must remove the new one it
        // placed.
        if (!had_module) fs::remove(module);
        auto r = update::download_and_install(checked(), keys().pub, target, record, real);
        ASSERT_FALSE(r) << had_module;
        EXPECT_TRUE(r.error().starts_with("cannot replace the program: ")) << r.error();
        EXPECT_EQ(fs::exists(module), had_module);
        if (had_module) {
            EXPECT_EQ(read_file(module), "old module");
        }
        EXPECT_EQ(read_file(fs::path(target) / "inside"), "x");
        // With a module: module plus the blocking directory; without: only the directory.
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), had_module ? 2 : 1);
    }
}

TEST_F(Updates, BadMissingOrTruncatedDownloadsLeaveTheProgram) {
    // The whole signed archive, despite the name.
    std::string program = pair_archive(std::string(50000, 'n'), "new module");
    std::string good_sig = keys().sign(program);
    struct Case {
        const char* what;
        std::string bytes;
        std::string signature;
    };
    for (const Case& c : {
             // A valid signature, but over other bytes.
             Case{"bad signature", program, keys().sign("something else")},
             Case{"missing signature", program, ""},
             Case{"truncated download", program.substr(0, 20000), good_sig},
         }) {
        site.offer("1.4.0", c.bytes, c.signature);
        auto r = update::download_and_install(checked(), keys().pub, target, record, real);
        ASSERT_FALSE(r) << c.what;
        EXPECT_TRUE(r.error().starts_with("the update was refused: ")) << r.error();
        expect_old_pair(c.what);
    }
    // Without a configured key nothing verifies.
    site.offer("1.4.0", program, good_sig);
    // An empty key makes every download fail verification, however it is signed.
    EXPECT_FALSE(update::download_and_install(checked(), "", target, record, real));
    expect_old_pair("no key");
}

// Failures of the transfer itself, injected through the call's HTTP client.
TEST_F(Updates, FailedDownloadsLeaveTheProgram) {
    std::string program = pair_archive(std::string(50000, 'n'), "new module");
    site.offer("1.4.0", program, keys().sign(program));
    const update::Update offered = checked();
    struct Case {
        const char* what;
        // Handed over in 4096-byte calls: 20000 gives four full chunks and one of 3616.
        std::size_t delivered;  // bytes handed over before the transfer ends
        Result<platform::HttpResponse> end;
        std::string error;
    };
    for (const Case& c : {
             Case{"connection lost midway", 20000, fail("Recv failure: Connection reset by peer"),
                  "download failed: Recv failure: Connection reset by peer"},
             Case{"time-out midway", 49999, fail("Operation timed out after 600000 milliseconds"),
                  "download failed: Operation timed out after 600000 milliseconds"},
             Case{"no connection", 0, fail("Couldn't connect to server"), "download failed: Couldn't connect to server"},
             Case{"not found", 9, platform::HttpResponse{404, "not found"}, "download failed: HTTP 404 Not Found"},
             Case{"too large", 16384, fail(platform::too_large_error(512u * 1024 * 1024)),
                  "the download is larger than allowed"},
         }) {
        ScriptedHttp http;
        http.answer = [&](const platform::HttpRequest& request) -> Result<platform::HttpResponse> {
            // The cap is 512 MiB, 536,870,912 bytes, matching the size the "too large" case
            // reports.
            EXPECT_EQ(request.max_bytes, 512u * 1024 * 1024);
            for (std::size_t sent = 0; sent < c.delivered; sent += 4096) {
                // The second argument is the full archive size, which becomes Started's
                // contentLength.
                request.on_body(std::min<std::size_t>(4096, c.delivered - sent), program.size());
            }
            return c.end;
        };
        // A copy of the real services with only HTTP swapped, so files are still written for real.
        platform::Services services = real;
        services.http = &http;
        progress.clear();
        auto r = update::download_and_install(offered, keys().pub, target, record, services);
        ASSERT_FALSE(r) << c.what;
        EXPECT_EQ(r.error(), c.error) << c.what;
        // Exactly one request to the offered URL: no retry follows a failed transfer.
        EXPECT_EQ(http.urls(), std::vector<std::string>{offered.url}) << c.what;
        expect_old_pair(c.what);
        // No case may report Finished, however far the transfer got.
        for (const Json& p : progress) EXPECT_NE(p["event"], "Finished") << c.what;
        // Once any bytes arrived, Started must have been sent first, with the full length.
        if (c.delivered > 0) {
            ASSERT_FALSE(progress.empty()) << c.what;
            EXPECT_EQ(progress.front(), Json({{"event", "Started"}, {"data", {{"contentLength", program.size()}}}}));
        }
    }
}

// Through the running program: check, install with progress events on the event stream, and the
// installed file replaced in place.
TEST_F(Updates, ShellOperationsInstallIntoTheRunningProgramsFile) {
    TempHome home;
    fs::path installed = dir.path() / "bin/pocavel";
    fs::create_directories(installed.parent_path());
    // A copy of the built program, so the install replaces this copy and not the build output.
    fs::copy_file(pocavel::testing::pocavel_binary(), installed);
    std::string program = "#!/bin/sh\necho updated\n";
    std::string archive = pair_archive(program, "new module");
    // The signature is base64-wrapped here, the form this setting carries.
    site.offer("9.0.0", archive, base64(keys().sign(archive)));
    // Points the running program at the local site and key through its environment.
    ScopedEnv origin("POCAVEL_WEBSITE_ORIGIN", site.origin());
    ScopedEnv key("POCAVEL_UPDATE_PUBKEY", base64(keys().pub));
    BrowserProcess app(installed.string());
    ASSERT_GT(app.port(), 0);

    // A client of its own, since its `Get` blocks in the reader thread for as long as the stream
    // lasts.
    httplib::Client events("127.0.0.1", app.port());
    std::mutex m;
    std::string stream;
    std::atomic<bool> done{false};
    std::thread reader([&] {
        events.Get("/api/events?token=" + app.token(), [&](const char* data, size_t n) {
            std::lock_guard lock(m);
            stream.append(data, n);
            // Returning false ends the stream once `done` is set.
            return !done.load();
        });
    });
    // Waits until the stream holds `text`, so the test neither races the subscription nor the
    // last event.
    auto wait_for_stream = [&](const std::string& text) {
        // At most 200 × 50 ms, about 10 seconds; on time-out it returns quietly and the checks
        // after it report the failure.
        for (int i = 0; i < 200; ++i) {
            {
                std::lock_guard lock(m);
                if (stream.find(text) != std::string::npos) return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    };
    // Waiting for the stream's first line ensures the subscription exists before the install, so
    // Started cannot be missed.
    wait_for_stream(": connected");

    httplib::Client client("127.0.0.1", app.port());
    httplib::Headers h{{"X-Pocavel-Token", app.token()}, {"Origin", app.origin()}};
    auto check = client.Post("/api/call", h, R"({"cmd":"shell:update_check"})", "application/json");
    ASSERT_TRUE(check);
    EXPECT_EQ(Json::parse(check->body)["ok"]["version"], "9.0.0");
    auto install = client.Post("/api/call", h, R"({"cmd":"shell:update_install"})", "application/json");
    // The call answers only after the install finished, so the files can be read at once.
    EXPECT_EQ(install->body, R"({"ok":null})");
    EXPECT_EQ(read_file(installed), program);
    EXPECT_EQ(read_file(installed.parent_path() / "pocavel-window.so"), "new module");

    wait_for_stream("\"Finished\"");
    // `done` makes the receiver stop, `stop` ends the blocking `Get`, and only then can the reader
    // be joined.
    done = true;
    events.stop();
    reader.join();
    std::lock_guard lock(m);
    EXPECT_NE(stream.find("event: update-progress\ndata: {\"event\":\"Started\",\"data\":{\"contentLength\":" +
                          std::to_string(archive.size()) + "}}\n\n"),
              std::string::npos)
        << stream;
    EXPECT_NE(stream.find("data: {\"event\":\"Finished\",\"data\":null}"), std::string::npos) << stream;
}

}  // namespace
}  // namespace pocavel::testing
