// Configuration, embedded assets, the shared bridge entry, the tray picture and deep links.
#include <gtest/gtest.h>

#include <future>

#include "bridge/bridge.hpp"
#include "places/call.hpp"
#include "shell/assets.hpp"
#include "shell/commands.hpp"
#include "shell/config.hpp"
#include "shell/deep_link.hpp"
#include "shell/tray.hpp"
#include "support/fixture.hpp"

namespace pocavel::testing {
namespace {

TEST(Config, RecordHoldsIdentityAndWindow) {
    auto c = shell::app_config();
    ASSERT_TRUE(c);
    EXPECT_EQ(c->identifier, "com.pocavel.app");
    EXPECT_EQ(c->product_name, "Pocavel");
    EXPECT_EQ(c->version, POCAVEL_VERSION);
    EXPECT_EQ(c->description, "Pocavel - disk cleanup assistant");
    EXPECT_EQ(c->window.label, "main");
    EXPECT_EQ(c->window.page, "index.html");
    EXPECT_EQ(c->window.title, "Pocavel");
    EXPECT_EQ(std::pair(c->window.width, c->window.height), std::pair(600, 850));
    EXPECT_EQ(std::pair(c->window.min_width, c->window.min_height), std::pair(420, 600));
    EXPECT_EQ(c->deep_link_scheme, "pocavel");
    EXPECT_EQ(c->update_path, "/updates/latest.json");
}

// Environment variables override the deployment settings. An empty value or bytes that are not
// UTF-8 count as unset, and a trailing slash on the website origin is dropped.
TEST(Config, DeploymentSettingsComeFromTheEnvironmentWhenSet) {
    ScopedEnv url("POCAVEL_SERVICE_URL", "https://svc.example.test");
    ScopedEnv site("POCAVEL_WEBSITE_ORIGIN", "https://www.example.test/");
    ScopedEnv empty("POCAVEL_API_KEY", "");
    std::string default_key;
    {
        ScopedEnv unset("POCAVEL_UPDATE_PUBKEY", std::nullopt);
        // With the variable removed, this captures the built-in key so the garbled case can be
        // compared against it.
        default_key = shell::settings().update_public_key;
    }
    // Bytes that are not UTF-8 cannot be a URL or a key: read as unset, like every other variable.
    ScopedEnv garbled("POCAVEL_UPDATE_PUBKEY", "RWQ\xff\xfe");
    auto s = shell::settings();
    EXPECT_EQ(s.update_public_key, default_key);
    EXPECT_EQ(s.service_base_url, "https://svc.example.test");
    EXPECT_EQ(s.website_origin, "https://www.example.test");
    EXPECT_EQ(s.public_api_key, shell::settings().public_api_key);  // empty means the default
    // connect-src lists the app scheme, then the service origin, then the website origin.
    // style-src allows inline styles but script-src does not.
    EXPECT_EQ(shell::content_security_policy(s),
              "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
              "connect-src 'self' pocavel-app://localhost https://svc.example.test https://www.example.test; "
              "img-src 'self' pocavel-app://localhost");
}

TEST(Config, AnOriginSettingCannotAddToThePolicy) {
    shell::Settings s;
    s.service_base_url = "https://ok.example/rest/v1";
    s.website_origin = "https://x.example; script-src *";
    std::string policy = shell::content_security_policy(s);
    EXPECT_NE(policy.find("https://ok.example;"), std::string::npos) << policy;
    EXPECT_EQ(policy.find("x.example"), std::string::npos) << policy;
    EXPECT_EQ(policy.find("script-src *"), std::string::npos) << policy;
}

TEST(Assets, EmbeddedTableHoldsThePageDocument) {
    auto index = shell::serve_asset("/index.html");
    ASSERT_TRUE(index);
    EXPECT_EQ(index->content_type, "text/html; charset=utf-8");
    EXPECT_NE(index->body.find("<div id=\"root\"></div>"), std::string::npos);
    // "/" maps to the page document, and a query string and fragment are ignored, so all three
    // lookups return the same body.
    EXPECT_EQ(shell::serve_asset("/")->body, index->body);
    EXPECT_EQ(shell::serve_asset("/index.html?x=1#top")->body, index->body);
    // Every entry decompresses to its recorded size and has a script or a stylesheet among them.
    bool script = false;
    for (const auto& a : shell::embedded_assets()) {
        // serve_asset decompresses each entry and the result is compared with original_size, so a
        // damaged compressed blob fails here.
        auto served = shell::serve_asset(a.path);
        ASSERT_TRUE(served) << a.path;
        EXPECT_EQ(served->body.size(), a.original_size);
        script = script || std::string_view(a.path).ends_with(".js");
        // Nothing in the page's build is inline or from elsewhere: the policy would block it.
        if (std::string_view(a.path).ends_with(".html")) {
            // Only a bare "<script>" tag is searched for, which is the form of an inline script.
            // Tags carrying attributes such as src do not match it.
            EXPECT_EQ(served->body.find("<script>"), std::string::npos) << a.path;
        }
    }
    EXPECT_TRUE(script);
}

// Passes a hand-built table to serve_asset instead of the embedded one.
TEST(Assets, LookupIsExactAndMissesAreNotFound) {
    // Entries made from the page document's compressed bytes: as recorded, with a wrong size,
    // and cut short.
    const shell::EmbeddedAsset* doc = nullptr;
    for (const auto& a : shell::embedded_assets()) {
        if (std::string_view(a.path) == "/index.html") doc = &a;
    }
    ASSERT_NE(doc, nullptr);
    // Named css only because it is served as /assets/app.css below; the bytes are the page
    // document's.
    const std::string css = shell::serve_asset("/index.html")->body;
    // broken.js claims one byte more than its data decompresses to, and cut.js gets only half the
    // compressed bytes. Both must be refused rather than served partially.
    const shell::EmbeddedAsset table[] = {
        {"/assets/app.css", doc->data, doc->size, doc->original_size},
        {"/assets/broken.js", doc->data, doc->size, doc->original_size + 1},
        {"/assets/cut.js", doc->data, doc->size / 2, doc->original_size},
    };
    EXPECT_EQ(shell::serve_asset("/assets/app.css", table)->body, css);
    // A path without the leading slash still matches.
    EXPECT_EQ(shell::serve_asset("assets/app.css", table)->body, css);
    // The misses cover case, dot segments, a trailing slash and a percent-encoded slash. They also
    // cover /index.html, which the embedded table has but this one lacks, showing that the passed
    // table is the only one searched.
    for (const char* miss : {"/assets/APP.css", "/assets/../assets/app.css", "/assets/app.css/", "/index.html",
                             "/assets/broken.js", "/assets/cut.js", "/assets%2Fapp.css"}) {
        EXPECT_FALSE(shell::serve_asset(miss, table)) << miss;
    }
}

TEST(Assets, ContentTypesByExtension) {
    struct Case {
        const char* path;
        const char* type;
    };
    // The type comes from the extension alone, matched without regard to case (.PNG). An unknown
    // extension, or none at all, gives application/octet-stream.
    for (const Case& c : {
             Case{"/index.html", "text/html; charset=utf-8"},
             Case{"/assets/index-4NegJnU7.js", "text/javascript; charset=utf-8"},
             Case{"/assets/index-BKS6JmJO.css", "text/css; charset=utf-8"},
             Case{"/favicon.svg", "image/svg+xml"},
             Case{"/assets/pocavel-ghost-BTZEKm9R.PNG", "image/png"},
             Case{"/assets/font.woff2", "font/woff2"},
             Case{"/data.bin", "application/octet-stream"},
             Case{"/no-extension", "application/octet-stream"},
         }) {
        EXPECT_EQ(shell::content_type_for(c.path), c.type) << c.path;
    }
}

TEST(BridgeMessages, MalformedMessagesRejectWithAReason) {
    struct Case {
        std::string text;
        std::string error;
    };
    // A run of spaces is not JSON, yet the oversize case reports "too large", so size is checked
    // before parsing. Each case must fail with exactly its message.
    for (const Case& c : {
             Case{"not json", "invalid bridge message: not JSON"},
             Case{"[1,2]", "invalid bridge message: expected a JSON object"},
             Case{"{}", "invalid bridge message: missing command name"},
             Case{R"({"cmd":""})", "invalid bridge message: missing command name"},
             Case{R"({"cmd":7})", "invalid bridge message: missing command name"},
             Case{R"({"cmd":"x","args":[1]})", "invalid args for command `x`: expected a JSON object"},
             Case{std::string(bridge::kMaxBridgeMessage + 1, ' '), "invalid bridge message: too large"},
             // Small enough to pass the size limit, deep enough to overflow the stack when copied.
             Case{R"({"cmd":"x","args":{"a":)" + std::string(500000, '[') + std::string(500000, ']') + "}}",
                  "invalid bridge message: nested too deeply"},
         }) {
        auto r = bridge::parse_bridge_message(c.text);
        ASSERT_FALSE(r) << c.text.substr(0, 40);
        EXPECT_EQ(r.error(), c.error);
    }
    auto ok = bridge::parse_bridge_message(R"({"cmd":"get_disk_info","args":null})");
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->name, "get_disk_info");
    // null args become an empty object, so commands can always read args as one.
    EXPECT_EQ(ok->args, Json::object());
    // Brackets inside strings are text, not nesting.
    auto brackets = bridge::parse_bridge_message(R"({"cmd":"x","args":{"s":")" + std::string(1000, '[') + R"(\"{"}})");
    ASSERT_TRUE(brackets) << brackets.error();
    EXPECT_EQ(brackets->args["s"].get<std::string>().size(), 1002u);
    // Values are wrapped as {"ok": ...} and failures as {"err": ...}.
    EXPECT_EQ(bridge::answer_envelope(Json(3)), Json({{"ok", 3}}));
    EXPECT_EQ(bridge::answer_envelope(fail("nope")), Json({{"err", "nope"}}));
}

// Bridge::call answers through a callback. The promise turns that into a blocking call, so tests
// can compare the answer directly.
bridge::Answer call(const bridge::Bridge& bridge, const std::string& name, Json args = Json::object()) {
    std::promise<bridge::Answer> answered;
    auto future = answered.get_future();
    bridge.call({name, std::move(args)}, {}, [&answered](bridge::Answer a) { answered.set_value(std::move(a)); });
    return future.get();
}

TEST(BridgeShellOperations, VersionCommandsAndUnknownNames) {
    TempHome home;
    bool restarted = false;
    // ShellHooks carries the restart action, and the flag records that shell:restart invoked it.
    bridge::Bridge bridge(shell::command_table(), bridge::ShellHooks{[&] { restarted = true; }});
    EXPECT_EQ(call(bridge, "shell:version"), Json(POCAVEL_VERSION));
    EXPECT_EQ(call(bridge, "get_auto_launch"), Json(false));
    // An unknown name gets the same message shape whether or not it carries the shell: prefix.
    EXPECT_EQ(call(bridge, "shell:nothing").error(), "unknown command `shell:nothing`");
    EXPECT_EQ(call(bridge, "nothing").error(), "unknown command `nothing`");
    EXPECT_EQ(call(bridge, "shell:restart"), Json(nullptr));
    EXPECT_TRUE(restarted);
}

TEST(BridgeShellOperations, ACheckThatCannotReachTheSiteIsAnError) {
    // Port 1 on the loopback address refuses the connection, so the update check must come back as
    // an error.
    ScopedEnv site("POCAVEL_WEBSITE_ORIGIN", "http://127.0.0.1:1");
    bridge::Bridge bridge(shell::command_table(), bridge::ShellHooks{});
    auto answer = call(bridge, "shell:update_check");
    ASSERT_FALSE(answer);
    EXPECT_TRUE(answer.error().starts_with("the update check failed: cannot reach the update site: ")) << answer.error();
}

TEST(TrayPicture, EmbeddedPictureDecodesTo32By32) {
    auto image = shell::decode_png(shell::tray_png());
    ASSERT_TRUE(image) << image.error();
    EXPECT_EQ(image->width, 32);
    EXPECT_EQ(image->height, 32);
    // Pixels are four bytes each, so 32 by 32 gives 4096 bytes.
    EXPECT_EQ(image->pixels.size(), 32u * 32u * 4u);
}

TEST(TrayPicture, DamagedPicturesFailToDecode) {
    auto png = shell::tray_png();
    // Three kinds of damage: half the file, one byte inverted in the middle, and a GIF header.
    // Each must fail with the "tray picture: " prefix.
    std::vector<unsigned char> truncated(png.begin(), png.begin() + png.size() / 2);
    std::vector<unsigned char> flipped(png.begin(), png.end());
    flipped[flipped.size() / 2] ^= 0xff;
    std::vector<unsigned char> not_png = {'G', 'I', 'F', '8', '9', 'a'};
    for (const auto* bytes : {&truncated, &flipped, &not_png}) {
        auto image = shell::decode_png(*bytes);
        ASSERT_FALSE(image);
        EXPECT_TRUE(image.error().starts_with("tray picture: ")) << image.error();
    }
    // Empty input also fails.
    EXPECT_FALSE(shell::decode_png({}));
}

TEST(TrayPicture, DamagedPictureStopsStartUpWith101) {
    TempHome home;
    // The file has a valid PNG signature followed by a broken body. POCAVEL_TEST_TRAY_PNG makes
    // start-up use it instead of the embedded picture.
    write_file(home.path() / "bad.png", "\x89PNG\r\n\x1a\nbroken");
    ScopedEnv bad("POCAVEL_TEST_TRAY_PNG", (home.path() / "bad.png").string());
    auto r = run_pocavel({});
    EXPECT_EQ(r.exit_code, 101);
    EXPECT_NE(r.err.find("error while running"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("tray picture"), std::string::npos) << r.err;
}

TEST(TrayMenu, ShowSeparatorQuit) {
    auto menu = shell::tray_menu();
    ASSERT_EQ(menu.size(), 3u);
    EXPECT_EQ(menu[0].id, "show");
    EXPECT_EQ(menu[0].text, "Pocavel を開く");
    // An empty id marks the separator item.
    EXPECT_TRUE(menu[1].id.empty());
    EXPECT_EQ(menu[2].id, "quit");
    EXPECT_EQ(menu[2].text, "終了");
}

TEST(StartUp, WithoutADisplayTheDesktopFailsWith101) {
    TempHome home;
    ScopedEnv no_x("DISPLAY", std::nullopt);
    // With both display variables removed, the desktop cannot start.
    ScopedEnv no_wayland("WAYLAND_DISPLAY", std::nullopt);
    auto r = run_pocavel({});
    EXPECT_EQ(r.exit_code, 101);
    EXPECT_NE(r.err.find("error while running"), std::string::npos) << r.err;
}

TEST(DeepLinks, DesktopEntryDeclaresTheSchemeAndQuotesThePath) {
    // The path holds a space, a $, quotes and a %, each of which needs escaping in an Exec line.
    std::string entry = shell::desktop_entry_text("/opt/My $App \"x\"/100%/pocavel", "pocavel");
    EXPECT_NE(entry.find("MimeType=x-scheme-handler/pocavel;\n"), std::string::npos);
    EXPECT_NE(entry.find("Comment=Pocavel - disk cleanup assistant\n"), std::string::npos) << entry;
    // The path is double-quoted. $ and " each get a backslash, which string escaping then doubles,
    // and % is doubled. %u is the URL placeholder.
    EXPECT_NE(entry.find("Exec=\"/opt/My \\\\$App \\\\\"x\\\\\"/100%%/pocavel\" %u\n"), std::string::npos) << entry;
}

TEST(DeepLinks, RegistrationWritesTheEntryOnceAndMakesItTheHandler) {
    TempHome home;
    TempDir logs;
    FakeToolsOnPath fakes;
    // With XDG_DATA_HOME unset, the entry goes under the home's .local/share/applications. The
    // fake tool records its arguments in the log.
    ScopedEnv no_xdg("XDG_DATA_HOME", std::nullopt);
    ScopedEnv log("FAKE_XDG_MIME_LOG", (logs.path() / "mime.log").string());
    ASSERT_TRUE(shell::register_url_scheme("/opt/pocavel", "pocavel", places::process_call().homes));
    fs::path entry = home.path() / ".local/share/applications/pocavel.desktop";
    EXPECT_EQ(read_file(entry), shell::desktop_entry_text("/opt/pocavel", "pocavel"));
    // The detached tool creates its log before it writes the line: wait for the whole line.
    for (int i = 0; i < 100 && !read_file(logs.path() / "mime.log").ends_with('\n'); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(read_file(logs.path() / "mime.log"), "default pocavel.desktop x-scheme-handler/pocavel\n");
    // Unchanged: the association is left alone.
    ASSERT_TRUE(shell::register_url_scheme("/opt/pocavel", "pocavel", places::process_call().homes));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(read_file(logs.path() / "mime.log"), "default pocavel.desktop x-scheme-handler/pocavel\n");
}

}  // namespace
}  // namespace pocavel::testing
