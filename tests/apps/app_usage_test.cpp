/*
 * Checks scan_app_usage_at, which lists the top level of a fake Applications folder and reports
 * each entry's size, bundle id, description, last-used date, days unused and a safety rating. The
 * current time is passed in as kNow so day counts are exact. Last-used dates come from a fake
 * mdls: the fixture puts FakeToolsOnPath in place and points FAKE_MDLS_DIR at a folder where each
 * bundle's output is written. Other tests cover sort order, a missing tool or folder, and
 * unreadable or blocking Info.plist files run through the command line.
 */
#include "apps/app_usage.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <ctime>
#include <map>

#include "app_fixture.hpp"
#include "apps/bundles/bundle_info.hpp"
#include "core/json.hpp"
#include "core/path.hpp"
#include "core/text.hpp"
#include "storage/sizing.hpp"
#include "places/call.hpp"

namespace pocavel::apps {
namespace {

using namespace pocavel::testing;

constexpr std::int64_t kNow = 1750000000;
constexpr std::int64_t kDay = 86400;

// Builds one mdls output line for a Unix time, printed in UTC with a "+0000" offset.
std::string spotlight_line(std::int64_t at) {
    return "kMDItemLastUsedDate = " + text::utc_time(static_cast<std::time_t>(at), "%Y-%m-%d %H:%M:%S +0000") + "\n";
}

class AppUsage : public ::testing::Test {
protected:
    SystemRoot root;
    TempDir spotlight;
    FakeToolsOnPath tools;
    ScopedEnv mdls_dir{"FAKE_MDLS_DIR", spotlight.str()};

    // Writes, under the bundle's file name, the text the mdls output for that bundle should be.
    void last_used(const std::string& bundle, const std::string& mdls_output) {
        write_file(spotlight.path() / bundle, mdls_output);
    }
    // Keys results by display name; if two results shared a name, the later one would overwrite
    // the earlier.
    std::map<std::string, types::AppUsageInfo> by_name(const std::vector<types::AppUsageInfo>& list) {
        std::map<std::string, types::AppUsageInfo> out;
        for (const auto& a : list) out[a.name] = a;
        return out;
    }
};

TEST_F(AppUsage, ReadsBundlesAndRatesThem) {
    const auto apps = root.apps();
    make_bundle(apps, "Recent.app",
                xml_plist({{"CFBundleIdentifier", " com.example.recent\n"}, {"NSHumanReadableCopyright", "  © Example  "}}));
    last_used("Recent.app", spotlight_line(kNow - 90 * kDay));
    make_bundle(apps, "Old.app",
                binary_plist({{"CFBundleIdentifier", "com.example.old"}, {"CFBundleGetInfoString", "Old 1.0"}}));
    last_used("Old.app", spotlight_line(kNow - 91 * kDay));
    make_bundle(apps, "Maps.app", binary_plist({{"CFBundleIdentifier", "com.apple.Maps"}}));
    make_bundle(apps, "Apple.app", xml_plist({{"CFBundleIdentifier", "com.applex.tool"}}));
    make_bundle(apps, "Nulls.app", xml_plist({{"CFBundleIdentifier", ""}, {"NSHumanReadableCopyright", "does not exist"}}));
    last_used("Nulls.app", "kMDItemLastUsedDate = (null)\n");
    make_bundle(apps, "Future.app", "");
    last_used("Future.app", spotlight_line(kNow + 1));
    make_bundle(apps, "Tool.app.app", "not a property list");
    make_bundle(apps, "Typed.app",
                "<plist version=\"1.0\"><dict><key>CFBundleIdentifier</key><integer>7</integer>"
                "<key>NSHumanReadableCopyright</key><array/><key>CFBundleGetInfoString</key><string>Info</string>"
                "</dict></plist>");
    write_file(apps / "Plain.app", "a plain file named like a bundle");
    make_bundle(apps / "Utilities", "Inner.app", xml_plist({}));
    make_bundle(apps, "Capital.App", xml_plist({}));
    make_bundle(apps, "Line\nBreak.app", xml_plist({{"CFBundleIdentifier", "com.example.newline"}}));
    fs::create_symlink(root.path() / "nowhere", apps / "Dangling.app");
    write_file(apps / ".app", "listed: a four-byte name is longer than three");

    auto list = scan_app_usage_at(places::process_call(), kNow);
    auto apps_found = by_name(list);
    // Twelve results are expected: Inner sits inside Utilities and is not listed, since only the
    // top level is read. Capital.App does not end in lowercase ".app". The plain file, the
    // dangling link and the ".app" file are all listed.
    ASSERT_EQ(apps_found.size(), 12u);
    EXPECT_FALSE(apps_found.contains("Inner"));
    EXPECT_FALSE(apps_found.contains("Capital.App"));
    EXPECT_FALSE(apps_found.contains("Utilities"));

    const auto& recent = apps_found["Recent"];
    EXPECT_EQ(recent.path, (apps / "Recent.app").string());
    EXPECT_GT(recent.size_bytes, 8192u);
    EXPECT_EQ(recent.bundle_id, "com.example.recent");
    EXPECT_EQ(recent.description, "© Example");
    // At 90 days the rating is "important", while Old at 91 days rates "caution".
    EXPECT_EQ(recent.days_unused, 90u);
    // Characters 22 to 31 of the line follow "kMDItemLastUsedDate = ", which leaves just the date
    // part.
    EXPECT_EQ(recent.last_used, spotlight_line(kNow - 90 * kDay).substr(22, 10));
    EXPECT_EQ(recent.safety, "important");

    const auto& old = apps_found["Old"];
    EXPECT_EQ(old.description, "Old 1.0");
    EXPECT_EQ(old.days_unused, 91u);
    EXPECT_EQ(old.safety, "caution");

    EXPECT_EQ(apps_found["Maps"].safety, "important");  // Apple's own, never used
    EXPECT_FALSE(apps_found["Maps"].last_used.has_value());
    EXPECT_EQ(apps_found["Apple"].safety, "caution");  // "com.applex" is not "com.apple."

    const auto& nulls = apps_found["Nulls"];
    EXPECT_FALSE(nulls.bundle_id || nulls.description || nulls.last_used || nulls.days_unused);
    EXPECT_EQ(nulls.safety, "caution");

    // A date after kNow is kept as last_used, but no day count is made from it.
    const auto& future = apps_found["Future"];
    EXPECT_TRUE(future.last_used.has_value());
    EXPECT_FALSE(future.days_unused.has_value());
    EXPECT_EQ(future.safety, "caution");

    // "Tool.app.app" is listed as "Tool", and its unparsable Info.plist gives no id.
    EXPECT_FALSE(apps_found["Tool"].bundle_id.has_value());  // corrupt information file
    EXPECT_FALSE(apps_found["Typed"].bundle_id.has_value());  // not a string
    EXPECT_EQ(apps_found["Typed"].description, "Info");
    EXPECT_EQ(apps_found["Plain"].size_bytes, storage::get_dir_size((apps / "Plain.app").string()).value());
    EXPECT_FALSE(apps_found["Plain"].bundle_id.has_value());
    EXPECT_EQ(apps_found["Line\nBreak"].bundle_id, "com.example.newline");
    EXPECT_TRUE(apps_found.contains("Dangling"));
    EXPECT_TRUE(apps_found.contains(""));

    // Each result's JSON keys must appear in this fixed order.
    Json j = list.front();
    std::vector<std::string> keys;
    for (const auto& item : j.items()) keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"name", "path", "size_bytes", "last_used", "days_unused", "bundle_id",
                                              "description", "safety"}));
}

// Dated entries come first with the most days unused first. Undated entries follow, largest first.
// Each Day bundle is 50 days plus i seconds old, so all count as 50 days; though their sizes
// differ, they must stay in listing order.
TEST_F(AppUsage, SortsByDaysUnusedThenBySizeKeepingListingOrderForTies) {
    const auto apps = root.apps();
    make_bundle(apps, "Ten.app", "", 4096);
    last_used("Ten.app", spotlight_line(kNow - 10 * kDay));
    make_bundle(apps, "Small.app", "", 40 * 1024);
    make_bundle(apps, "Ancient.app", "", 4096);
    last_used("Ancient.app", spotlight_line(kNow - 400 * kDay));
    make_bundle(apps, "Large.app", "", 90 * 1024);
    // Ties: several bundles of one size and no date, and several with the same day count.
    for (int i = 0; i < 6; ++i) {
        make_bundle(apps, "Same" + std::to_string(i) + ".app", "", 16 * 1024);
        make_bundle(apps, "Day" + std::to_string(i) + ".app", "", 4096 * (i + 1));
        last_used("Day" + std::to_string(i) + ".app", spotlight_line(kNow - 50 * kDay - i));
    }

    auto list = scan_app_usage_at(places::process_call(), kNow);
    std::vector<std::string> got;
    for (const auto& a : list) got.push_back(a.name);

    // Ties keep the order of the directory listing.
    std::vector<std::string> days, same;
    // Ties are compared against path::list_dir order rather than sorted names; the last four
    // characters, ".app", are dropped.
    const auto listing = path::list_dir(apps.string()).value();
    for (const auto& name : listing) {
        if (name.starts_with("Day")) days.push_back(name.substr(0, name.size() - 4));
        if (name.starts_with("Same")) same.push_back(name.substr(0, name.size() - 4));
    }
    std::vector<std::string> expected{"Ancient"};
    expected.insert(expected.end(), days.begin(), days.end());
    expected.insert(expected.end(), {"Ten", "Large", "Small"});
    expected.insert(expected.end(), same.begin(), same.end());
    EXPECT_EQ(got, expected);
}

TEST_F(AppUsage, MissingApplicationsFolderOrToolGivesEmptyOrUnknown) {
    make_bundle(root.apps(), "Tool.app", "");
    last_used("Tool.app", spotlight_line(kNow - 5 * kDay));
    {
        // No mdls anywhere on the search path: every date is unknown.
        ScopedEnv path("PATH", "/usr/bin:/bin");
        // With a narrowed PATH the bundle is still listed, only without a date.
        auto list = scan_app_usage_at(places::process_call(), kNow);
        ASSERT_EQ(list.size(), 1u);
        EXPECT_FALSE(list[0].last_used.has_value());
    }
    // Without an Applications folder the scan returns an empty list, not an error.
    fs::remove_all(root.apps());
    EXPECT_TRUE(scan_app_usage_at(places::process_call(), kNow).empty());
}

TEST_F(AppUsage, UnreadableOrBlockingInformationFilesDoNotStopTheScan) {
    auto pipe_bundle = make_bundle(root.apps(), "Pipe.app", "");
    // A named pipe as Info.plist would wait for a writer if opened for reading, so the scan must
    // not hang on it.
    ASSERT_EQ(mkfifo((pipe_bundle / "Contents/Info.plist").c_str(), 0644), 0);
    auto locked = make_bundle(root.apps(), "Locked.app", xml_plist({{"CFBundleIdentifier", "com.example.locked"}}));
    // With no permissions, reading fails for a user who is not root, which is why the scan is run
    // through as_nobody.
    fs::permissions(locked / "Contents/Info.plist", fs::perms::none);
    make_bundle(root.apps(), "Open.app", xml_plist({{"CFBundleIdentifier", "com.example.open"}}));

    // As an unprivileged user, through the command line, as the page would call it.
    auto argv = as_nobody();
    argv.insert(argv.end(), {pocavel::testing::pocavel_binary(), "call", "scan_app_usage"});
    auto run = run_command(argv);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    auto list = Json::parse(run.out);
    ASSERT_EQ(list.size(), 3u);
    std::map<std::string, Json> ids;
    for (const auto& a : list) ids[a["name"].get<std::string>()] = a["bundle_id"];
    // Both unreadable files give a null bundle_id while the scan still exits with 0 and lists all
    // three apps.
    EXPECT_TRUE(ids["Pipe"].is_null());
    EXPECT_TRUE(ids["Locked"].is_null());
    EXPECT_EQ(ids["Open"], "com.example.open");
}

}  // namespace
}  // namespace pocavel::apps
