/*
 * Checks how an app query is turned into a search name, which file names count as matches, and
 * what scan_app_remnants returns against a temporary home and a fake system root. Each fixture
 * test builds a home and a SystemRoot that live only for that test, so every scan sees just the
 * files the test writes. Results are checked for order, labels, sizes and JSON key order. The last
 * tests cover hostile queries, the command-line path and a missing HOME.
 */
#include "apps/app_remnants.hpp"

#include <gtest/gtest.h>

#include "app_fixture.hpp"
#include "apps/bundles/catalog.hpp"
#include "core/json.hpp"
#include "core/text.hpp"
#include "storage/sizing.hpp"
#include "places/call.hpp"

namespace pocavel::apps {
namespace {

using namespace pocavel::testing;

// Returned for any query that normalises to fewer than two characters; the tests compare the exact
// text.
constexpr const char* kTooShort = "アプリ名を2文字以上で指定してください / Enter a complete app name";

// Outer whitespace is trimmed, every trailing lowercase ".app" is removed and the rest is
// lowercased. So "TOOL.app.app" gives "tool", but "Tool.APP" keeps its suffix as "tool.app".
// Length counts characters, not bytes: "日本" passes with two, while "é" and "  x.app.app  " (which
// leaves "x") fail.
TEST(AppQuery, NormalisesAndRejectsShortNames) {
    const std::pair<std::string, std::string> accepted[] = {
        {"  Tool.app ", "tool"}, {"TOOL.app.app", "tool"}, {"ab", "ab"}, {"Tool.APP", "tool.app"},
        {"ÉCRAN", "écran"},      {"日本", "日本"},          {"\tMy App\n", "my app"},
    };
    for (const auto& [query, name] : accepted) EXPECT_EQ(normalize_app_query(query), name) << query;
    for (const std::string query : {"", "a", ".app", "  x.app.app  ", "é", "\xff"}) {
        EXPECT_EQ(normalize_app_query(query), std::unexpected<std::string>(kTooShort)) << query;
    }
}

// A name matches when, ignoring case, it equals a term or starts with a term followed by a dot.
// "Tool.helper" and "tool." match. "toolbox", "tool-helper" and "tool plist" do not, and a term
// found later in the name, as in "group.com.example.tool", does not count.
TEST(AppQuery, MatchingRule) {
    const std::vector<std::string> terms{"tool", "com.example.tool"};
    for (const std::string name : {"tool", "Tool.helper", "com.example.tool", "com.example.tool.plist",
                                   "com.example.tool.savedState", "TOOL.plist", "tool."}) {
        EXPECT_TRUE(bundles::matches_terms(name, terms)) << name;
    }
    for (const std::string name : {"toolbox", "tool-helper", "group.com.example.tool", "ABCDE12345.com.example.tool",
                                   "too", "tool plist", ""}) {
        EXPECT_FALSE(bundles::matches_terms(name, terms)) << name;
    }
}

// lib builds a path under the temporary home's Library folder, where the user-level remnants are
// written.
class AppRemnants : public ::testing::Test {
protected:
    TempHome home;
    SystemRoot root;
    fs::path lib(const std::string& place) { return home.path() / "Library" / place; }
};

// Toolbox.app, Logs/toolbox and the Group Containers entry are written so they can be shown to be
// skipped. The bundle id keeps its case, "com.example.Tool", yet still matches lowercase Library
// names.
TEST_F(AppRemnants, FindsTheBundleLibraryEntriesAndSystemPlacesInOrder) {
    make_bundle(root.apps(), "Tool.app", binary_plist({{"CFBundleIdentifier", "com.example.Tool"}}), 20000);
    make_bundle(root.apps(), "Toolbox.app", xml_plist({{"CFBundleIdentifier", "com.example.toolbox"}}));
    write_sized(lib("Application Support/Tool/data"), 30000);
    write_sized(lib("Caches/com.example.tool/blob"), 10000);
    write_sized(lib("Preferences/com.example.Tool.plist"), 100);
    write_sized(lib("Logs/toolbox/log"), 100);
    write_sized(lib("Saved Application State/com.example.tool.savedState/window"), 100);
    write_sized(lib("Group Containers/ABCDE12345.com.example.tool/x"), 100);
    write_sized(lib("Containers/com.example.tool/Data/x"), 100);
    write_file(root.path() / "Library/LaunchDaemons/com.example.tool.plist", "<plist/>");
    write_file(root.path() / "Library/PrivilegedHelperTools/com.example.tool.helper", "binary");

    // The query is padded with spaces and a suffix to show that normalisation happens before
    // searching.
    auto result = scan_app_remnants(places::process_call(), "  Tool.app ", std::nullopt);
    ASSERT_TRUE(result) << result.error();
    // app_name echoes the query exactly as given, not the normalised form.
    EXPECT_EQ(result->app_name, "  Tool.app ");
    EXPECT_EQ(result->bundle_id, "com.example.Tool");
    EXPECT_TRUE(result->sudo_commands.empty());

    struct Expected {
        std::string location;
        fs::path path;
        bool needs_sudo;
        std::string description;
    };
    // The expected order is the bundle first, then Library places in a fixed sequence, then the
    // two system places that need sudo. For those two, the description is only the file name.
    const Expected expected[] = {
        {"アプリ本体", root.apps() / "Tool.app", false, "Tool.app"},
        {"アプリデータ", lib("Application Support/Tool"), false, "Application Support/Tool"},
        {"キャッシュ", lib("Caches/com.example.tool"), false, "Caches/com.example.tool"},
        {"設定ファイル", lib("Preferences/com.example.Tool.plist"), false, "Preferences/com.example.Tool.plist"},
        {"保存済み状態", lib("Saved Application State/com.example.tool.savedState"), false,
         "Saved Application State/com.example.tool.savedState"},
        {"コンテナ", lib("Containers/com.example.tool"), false, "Containers/com.example.tool"},
        {"システム常駐（要sudo）", root.path() / "Library/LaunchDaemons/com.example.tool.plist", true,
         "com.example.tool.plist"},
        {"システムヘルパー（要sudo）", root.path() / "Library/PrivilegedHelperTools/com.example.tool.helper", true,
         "com.example.tool.helper"},
    };
    ASSERT_EQ(result->remnants.size(), std::size(expected));
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const auto& r = result->remnants[i];
        EXPECT_EQ(r.location, expected[i].location) << i;
        EXPECT_EQ(r.path, expected[i].path.string()) << i;
        EXPECT_EQ(r.needs_sudo, expected[i].needs_sudo) << i;
        EXPECT_EQ(r.description, expected[i].description) << i;
        // Entries that need sudo report zero bytes; every other entry must report a real size.
        if (r.needs_sudo) {
            EXPECT_EQ(r.size_bytes, 0u) << i;
        } else {
            EXPECT_GT(r.size_bytes, 0u) << i;
        }
        total += r.size_bytes;
    }
    // The bundle size must agree with storage::get_dir_size for the same folder.
    EXPECT_EQ(result->remnants[0].size_bytes, storage::get_dir_size((root.apps() / "Tool.app").string()).value());
    EXPECT_EQ(result->remnants[3].size_bytes, 100u);  // a file counts with its length
    EXPECT_EQ(result->total_size, total);

    // Converting to Json must put app_name first and keep each remnant's keys in declaration
    // order.
    Json j = *result;
    EXPECT_EQ(j.dump().substr(0, 12), R"({"app_name":)");
    std::vector<std::string> keys;
    for (const auto& item : j["remnants"][0].items()) keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"location", "path", "size_bytes", "needs_sudo", "description"}));
}

TEST_F(AppRemnants, LabelsFollowTheLanguage) {
    // The bundle has no Info.plist, so only the typed name "tool" is searched, which still finds
    // Caches/tool and LaunchDaemons/tool.plist.
    make_bundle(root.apps(), "Tool.app", "");
    write_sized(lib("Caches/tool/x"), 10);
    write_file(root.path() / "Library/LaunchDaemons/tool.plist", "x");
    // No language and "ja" give Japanese, "en" and the unknown "fr" give English, and "ko" gives
    // Korean. "zh-TW" is recognised but "zh-tw" falls back to English, so the language code is
    // compared with its case.
    const std::tuple<std::optional<std::string>, std::string, std::string, std::string> cases[] = {
        {std::nullopt, "アプリ本体", "キャッシュ", "システム常駐（要sudo）"},
        {"ja", "アプリ本体", "キャッシュ", "システム常駐（要sudo）"},
        {"en", "App Bundle", "Cache", "System Daemons (sudo required)"},
        {"fr", "App Bundle", "Cache", "System Daemons (sudo required)"},
        {"ko", "앱 본체", "캐시", "시스템 데몬 (sudo 필요)"},
        {"zh-TW", "應用程式本體", "快取", "系統常駐程式（需要 sudo）"},
        {"zh-tw", "App Bundle", "Cache", "System Daemons (sudo required)"},
    };
    for (const auto& [lang, bundle, cache, daemon] : cases) {
        auto result = scan_app_remnants(places::process_call(), "tool", lang);
        ASSERT_TRUE(result);
        ASSERT_EQ(result->remnants.size(), 3u);
        EXPECT_EQ(result->remnants[0].location, bundle);
        EXPECT_EQ(result->remnants[1].location, cache);
        EXPECT_EQ(result->remnants[2].location, daemon);
    }
}

TEST_F(AppRemnants, WithoutABundleTheTypedNameStillSearches) {
    // "tool.data" matches through the dot rule even though no bundle supplies an id.
    write_sized(lib("Application Support/tool.data/x"), 10);
    auto result = scan_app_remnants(places::process_call(), "tool", "en");
    ASSERT_TRUE(result);
    EXPECT_FALSE(result->bundle_id.has_value());
    ASSERT_EQ(result->remnants.size(), 1u);
    EXPECT_EQ(result->remnants[0].description, "Application Support/tool.data");

    // A name that finds nothing is still a success, with an empty list and a zero total.
    auto nothing = scan_app_remnants(places::process_call(), "absent", "en");
    ASSERT_TRUE(nothing);
    EXPECT_TRUE(nothing->remnants.empty());
    EXPECT_EQ(nothing->total_size, 0u);
    EXPECT_FALSE(nothing->bundle_id.has_value());
}

TEST_F(AppRemnants, HostileQueriesFindNothingOutsideTheSearchedFolders) {
    // Things a query must never reach: a file beside the Library, the system root, the home itself.
    write_file(home.path() / "secret", "x");
    // Caches/x exists, so the query "Caches/x" shows that a slash in a query does not reach into a
    // Library folder.
    write_sized(lib("Caches/x"), 10);
    for (const auto& query : {std::string(100000, 'a'), std::string("../../secret"), std::string("(.*)|[a-z]+"),
                                    std::string("*"), std::string("$(touch pwned)"), std::string("Caches/x"),
                                    std::string("\xff\xfe\xfd"), std::string("../"), std::string("~/")}) {
        // Short queries are rejected with kTooShort. Every accepted query must find nothing, and
        // its app_name must be the query made into valid UTF-8.
        auto result = scan_app_remnants(places::process_call(), query, "en");
        if (!result) {
            EXPECT_EQ(result.error(), kTooShort);
            continue;
        }
        // Only the first 40 characters are printed, so the 100000-character query does not flood
        // the failure message.
        EXPECT_TRUE(result->remnants.empty()) << query.substr(0, 40);
        EXPECT_EQ(result->app_name, text::lossy_utf8(query));
    }
    // No file named pwned may appear in the working directory, showing the query was never run
    // through a shell.
    EXPECT_FALSE(fs::exists("pwned"));
}

TEST_F(AppRemnants, RejectionsThroughTheCommandLine) {
    // The binary is invoked with a JSON argument. Rejection gives exit code 1 and the message,
    // plus a newline, on standard error.
    auto short_query = run_pocavel({"call", "scan_app_remnants", R"({"query":"a"})"});
    EXPECT_EQ(short_query.exit_code, 1);
    EXPECT_EQ(short_query.err, std::string(kTooShort) + "\n");

    // With HOME unset, the scan returns an error instead of searching.
    ScopedEnv no_home("HOME", std::nullopt);
    EXPECT_EQ(scan_app_remnants(places::process_call(), "tool", std::nullopt), std::unexpected<std::string>("environment variable not found"));
}

}  // namespace
}  // namespace pocavel::apps
