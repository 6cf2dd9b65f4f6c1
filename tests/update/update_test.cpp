#include <gtest/gtest.h>
#include <httplib.h>
#include <sodium.h>

#include <atomic>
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

std::string base64(const std::string& s) {
    std::string out(sodium_base64_ENCODED_LEN(s.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(s.data()), s.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);
    return out;
}

// Two key pairs made with minisign itself, once for the suite.
struct Keys {
    TempDir dir;
    std::string pub;        // the whole public key file
    std::string other_pub;  // a key that did not sign anything here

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
        auto file = dir.path() / "payload";
        write_file(file, bytes);
        std::vector<std::string> argv{"minisign", "-S", "-s", (dir.path() / "a.key").string(), "-m", file.string(),
                                      "-x", (dir.path() / "payload.minisig").string(), "-t", "pocavel test"};
        if (legacy) argv.push_back("-l");
        auto r = run_command(argv);
        if (r.exit_code != 0) throw std::runtime_error("minisign -S failed");
        return read_file(dir.path() / "payload.minisig");
    }
};

const Keys& keys() {
    static Keys k;
    return k;
}

TEST(Minisign, AcceptsBothAlgorithmsAndEveryCarrierOfKeyAndSignature) {
    const std::string payload = "new program\n";
    std::string prehashed = keys().sign(payload);
    std::string legacy = keys().sign(payload, true);
    ASSERT_NE(prehashed.find('\n'), std::string::npos);
    std::string key_line = keys().pub.substr(keys().pub.find('\n') + 1, 56);
    for (const std::string& key : {keys().pub, base64(keys().pub), key_line}) {
        for (const std::string& sig : {prehashed, legacy, base64(prehashed)}) {
            EXPECT_TRUE(verify(payload, sig, key)) << key << "\n" << sig;
        }
    }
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
        EXPECT_FALSE(verify(c.message, c.signature, c.key)) << c.what;
    }
}

TEST(UpdateVersions, NewerIsNumericPerComponent) {
    EXPECT_TRUE(update::is_newer("1.3.2", "1.3.1"));
    EXPECT_TRUE(update::is_newer("1.10.0", "1.9.9"));
    EXPECT_TRUE(update::is_newer("v2.0", "1.3.1"));
    EXPECT_FALSE(update::is_newer("1.3.1", "1.3.1"));
    EXPECT_FALSE(update::is_newer("1.3.1.0", "1.3.1"));
    EXPECT_FALSE(update::is_newer("1.2.9", "1.3.1"));
    EXPECT_FALSE(update::is_newer("banana", "1.3.1"));
    EXPECT_FALSE(update::is_newer("", "1.3.1"));
}

// The maker's website on 127.0.0.1: a manifest and downloads.
struct UpdateServer {
    httplib::Server server;
    std::thread thread;
    int port = 0;
    std::mutex mutex;
    std::string manifest;
    std::string download;

    UpdateServer() {
        server.Get("/updates/latest.json", [this](const httplib::Request&, httplib::Response& res) {
            std::lock_guard lock(mutex);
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
        port = server.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server.listen_after_bind(); });
    }
    ~UpdateServer() {
        server.stop();
        thread.join();
    }
    std::string origin() const { return "http://127.0.0.1:" + std::to_string(port); }
    void offer(const std::string& version, const std::string& bytes, const std::string& signature) {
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
    std::vector<Json> progress;
    update::Progress record = [this](const Json& p) { progress.push_back(p); };

    const platform::Services& real = platform::system_services();

    void SetUp() override { write_file(target, "old program"); }
    std::string manifest_url() const { return site.origin() + "/updates/latest.json"; }
    update::Update checked() {
        auto found = update::check(manifest_url(), "1.3.1", real);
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
    site.offer("1.3.1", "x", keys().sign("x"));
    auto same = update::check(manifest_url(), "1.3.1", real);
    ASSERT_TRUE(same);
    EXPECT_FALSE(*same);
}

// A check that could not learn the newest version fails; only a manifest that was read says "no update".
TEST_F(Updates, CheckThatCannotReadTheManifestIsAnError) {
    update::Offer offer;
    site.offer("1.3.1", "x", keys().sign("x"));
    EXPECT_EQ(offer.check(manifest_url(), "1.3.1", real), Json(nullptr));

    site.manifest = "";
    auto failed = update::check(manifest_url(), "1.3.1", real);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "the update site answered 500 Internal Server Error");

    const std::string refused = "http://127.0.0.1:1/updates/latest.json";
    auto offline = update::check(refused, "1.3.1", real, std::chrono::seconds(2));
    ASSERT_FALSE(offline);
    EXPECT_TRUE(offline.error().starts_with("cannot reach the update site: ")) << offline.error();
    auto answer = offer.check(refused, "1.3.1", real);
    ASSERT_FALSE(answer);
    EXPECT_TRUE(answer.error().starts_with("the update check failed: cannot reach the update site: ")) << answer.error();
}

TEST_F(Updates, GoodSignatureReplacesTheProgramWithProgress) {
    std::string program(100000, 'n');
    site.offer("1.4.0", program, keys().sign(program));
    fs::permissions(target, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    ASSERT_TRUE(update::download_and_install(checked(), base64(keys().pub), target, record, real));
    EXPECT_EQ(read_file(target), program);
    EXPECT_EQ(fs::status(target).permissions(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    ASSERT_GE(progress.size(), 3u);
    EXPECT_EQ(progress.front(), Json({{"event", "Started"}, {"data", {{"contentLength", 100000}}}}));
    std::uint64_t sum = 0;
    for (std::size_t i = 1; i + 1 < progress.size(); ++i) {
        EXPECT_EQ(progress[i]["event"], "Progress");
        sum += progress[i]["data"]["chunkLength"].get<std::uint64_t>();
    }
    EXPECT_EQ(sum, program.size());
    EXPECT_EQ(progress.back(), Json({{"event", "Finished"}, {"data", nullptr}}));
    // Nothing is left beside the program.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST_F(Updates, BadMissingOrTruncatedDownloadsLeaveTheProgram) {
    std::string program(50000, 'n');
    std::string good_sig = keys().sign(program);
    struct Case {
        const char* what;
        std::string bytes;
        std::string signature;
    };
    for (const Case& c : {
             Case{"bad signature", program, keys().sign("something else")},
             Case{"missing signature", program, ""},
             Case{"truncated download", program.substr(0, 20000), good_sig},
         }) {
        site.offer("1.4.0", c.bytes, c.signature);
        auto r = update::download_and_install(checked(), keys().pub, target, record, real);
        ASSERT_FALSE(r) << c.what;
        EXPECT_TRUE(r.error().starts_with("the update was refused: ")) << r.error();
        EXPECT_EQ(read_file(target), "old program") << c.what;
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1) << c.what;
    }
    // Without a configured key nothing verifies.
    site.offer("1.4.0", program, good_sig);
    EXPECT_FALSE(update::download_and_install(checked(), "", target, record, real));
    EXPECT_EQ(read_file(target), "old program");
}

// Failures of the transfer itself, injected through the call's HTTP client.
TEST_F(Updates, FailedDownloadsLeaveTheProgram) {
    std::string program(50000, 'n');
    site.offer("1.4.0", program, keys().sign(program));
    const update::Update offered = checked();
    struct Case {
        const char* what;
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
            EXPECT_EQ(request.max_bytes, 512u * 1024 * 1024);
            for (std::size_t sent = 0; sent < c.delivered; sent += 4096) {
                request.on_body(std::min<std::size_t>(4096, c.delivered - sent), program.size());
            }
            return c.end;
        };
        platform::Services services = real;
        services.http = &http;
        progress.clear();
        auto r = update::download_and_install(offered, keys().pub, target, record, services);
        ASSERT_FALSE(r) << c.what;
        EXPECT_EQ(r.error(), c.error) << c.what;
        EXPECT_EQ(http.urls(), std::vector<std::string>{offered.url}) << c.what;
        EXPECT_EQ(read_file(target), "old program") << c.what;
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1) << c.what;
        for (const Json& p : progress) EXPECT_NE(p["event"], "Finished") << c.what;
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
    fs::copy_file(pocavel::testing::pocavel_binary(), installed);
    std::string program = "#!/bin/sh\necho updated\n";
    site.offer("9.0.0", program, base64(keys().sign(program)));
    ScopedEnv origin("POCAVEL_WEBSITE_ORIGIN", site.origin());
    ScopedEnv key("POCAVEL_UPDATE_PUBKEY", base64(keys().pub));
    BrowserProcess app(installed.string());
    ASSERT_GT(app.port(), 0);

    httplib::Client events("127.0.0.1", app.port());
    std::mutex m;
    std::string stream;
    std::atomic<bool> done{false};
    std::thread reader([&] {
        events.Get("/api/events?token=" + app.token(), [&](const char* data, size_t n) {
            std::lock_guard lock(m);
            stream.append(data, n);
            return !done.load();
        });
    });
    // Waits until the stream holds `text`, so the test neither races the subscription nor the
    // last event.
    auto wait_for_stream = [&](const std::string& text) {
        for (int i = 0; i < 200; ++i) {
            {
                std::lock_guard lock(m);
                if (stream.find(text) != std::string::npos) return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    };
    wait_for_stream(": connected");

    httplib::Client client("127.0.0.1", app.port());
    httplib::Headers h{{"X-Pocavel-Token", app.token()}, {"Origin", app.origin()}};
    auto check = client.Post("/api/call", h, R"({"cmd":"shell:update_check"})", "application/json");
    ASSERT_TRUE(check);
    EXPECT_EQ(Json::parse(check->body)["ok"]["version"], "9.0.0");
    auto install = client.Post("/api/call", h, R"({"cmd":"shell:update_install"})", "application/json");
    EXPECT_EQ(install->body, R"({"ok":null})");
    EXPECT_EQ(read_file(installed), program);

    wait_for_stream("\"Finished\"");
    done = true;
    events.stop();
    reader.join();
    std::lock_guard lock(m);
    EXPECT_NE(stream.find("event: update-progress\ndata: {\"event\":\"Started\",\"data\":{\"contentLength\":" +
                          std::to_string(program.size()) + "}}\n\n"),
              std::string::npos)
        << stream;
    EXPECT_NE(stream.find("data: {\"event\":\"Finished\",\"data\":null}"), std::string::npos) << stream;
}

}  // namespace
}  // namespace pocavel::testing
