/*
 * Tests the orphaned-data scan: how a folder name is matched against an installed application
 * name, then what scan_orphaned_data reports for a temporary home and system root. Each test
 * plants bundles and Library entries before scanning, so the result depends only on what it
 * planted. The checks cover which names are reported, their largest-first order, each group's
 * related paths and total size, and the JSON key order. They also cover groups that measure zero
 * and a missing HOME; one test runs the command as an unprivileged user in a process of its own.
 */
#include "apps/orphaned_data.hpp"

#include <gtest/gtest.h>

#include <map>

#include "app_fixture.hpp"
#include "apps/bundles/catalog.hpp"
#include "core/json.hpp"
#include "storage/sizing.hpp"
#include "places/call.hpp"

namespace pocavel::apps {
namespace {

using namespace pocavel::testing;

TEST(Correspondence, EitherNameContainsTheOtherWithOrWithoutSpaces) {
    // Matching ignores case only where the names differ in case. An empty installed name is
    // contained in every folder name, so it matches. Only plain spaces are dropped, so a tab keeps
    // "foo\tbar" apart from "foobar".
    const std::tuple<std::string, std::string, bool> cases[] = {
        {"tool data", "tool", true},         {"tool", "toolbox", true},
        {"foo bar", "foobar", true},         {"foobar helper", "foo bar", true},
        {"anything", "y", true},             {"anything", "", true},
        {"com.google.chrome", "safari", false}, {"foo\tbar", "foobar", false},  // only U+0020 is removed
        {"old tool", "newtool", false},
    };
    for (const auto& [folder, installed, expected] : cases) {
        EXPECT_EQ(bundles::corresponds(folder, installed), expected) << folder << " / " << installed;
    }
}

class OrphanedData : public ::testing::Test {
protected:
    TempHome home;
    SystemRoot root;
    fs::path lib(const std::string& place) { return home.path() / "Library" / place; }
    fs::path support(const std::string& name) { return lib("Application Support") / name; }

    // Keys the result by app_name so tests can check membership without depending on the
    // largest-first order.
    std::map<std::string, types::OrphanedApp> scan() {
        auto result = scan_orphaned_data(places::process_call());
        EXPECT_TRUE(result) << result.error();
        std::map<std::string, types::OrphanedApp> out;
        for (const auto& o : *result) out[o.app_name] = o;
        return out;
    }
};

TEST_F(OrphanedData, ReportsFoldersOfNoInstalledApplicationWithTheirRelatedEntries) {
    make_bundle(root.apps(), "Hammer.app", "");
    make_bundle(root.apps() / "Utilities", "Helper Kit.app", "");
    make_bundle(root.path() / "System/Applications", "Mail.app", "");
    make_bundle(home.path() / "Applications", "Personal.app", "");
    // Deep.app sits one level below Utilities' sibling folder, so it counts as not installed and
    // its support folder is reported.
    make_bundle(root.apps() / "Nested", "Deep.app", "");  // subfolders are not looked into

    write_sized(support("Hammer Data") / "x", 5000);
    write_sized(support("HelperKit") / "x", 5000);
    write_sized(support("Mail") / "x", 5000);
    write_sized(support("Personal Stuff") / "x", 5000);
    // Hammer Data, HelperKit, Mail and Personal Stuff match installed bundles (HelperKit only once
    // spaces are dropped). com.apple.sharedfilelist, Google and Pocavel are absent from the
    // expected names, so the scan leaves them out.
    write_sized(support("com.apple.sharedfilelist") / "x", 5000);
    write_sized(support("Google") / "x", 5000);
    write_sized(support("Pocavel") / "x", 5000);
    write_sized(support("com.google.Chrome") / "x", 5000);
    write_sized(support("Deep") / "x", 40000);
    write_sized(support("Old Tool") / "x", 10000);
    write_sized(lib("Preferences/old tool.plist"), 300);
    write_sized(lib("Saved Application State/Old Tool.savedState/w"), 300);
    write_sized(lib("Caches/OLD TOOL/c"), 300);
    write_sized(lib("Logs/Old Tool"), 300);
    // A plist under a reverse-domain name or with a .bak suffix is not among Old Tool's expected
    // paths.
    write_sized(lib("Preferences/com.oldtool.app.plist"), 300);
    write_sized(lib("Preferences/Old Tool.plist.bak"), 300);
    write_sized(home.path() / "elsewhere/target/x", 5000);
    // Neither the linked folder nor the plain file appears in the expected names.
    fs::create_directory_symlink(home.path() / "elsewhere/target", support("Linked"));
    write_file(support("a plain file"), "x");

    auto result = scan_orphaned_data(places::process_call());
    ASSERT_TRUE(result) << result.error();
    std::vector<std::string> names;
    for (const auto& o : *result) names.push_back(o.app_name);
    // Largest first.
    EXPECT_EQ(names, (std::vector<std::string>{"Deep", "Old Tool", "com.google.Chrome"}));

    // Sizes give the order: Deep 40000, Old Tool 10000 plus four 300-byte entries, Chrome 5000.
    const auto& old = (*result)[1];
    // Expected order: the support folder, then Caches, Preferences, Saved Application State and
    // Logs, each matched case-insensitively.
    EXPECT_EQ(old.paths, (std::vector<std::string>{
                             support("Old Tool").string(), lib("Caches/OLD TOOL").string(),
                             lib("Preferences/old tool.plist").string(),
                             lib("Saved Application State/Old Tool.savedState").string(), lib("Logs/Old Tool").string()}));
    EXPECT_EQ(old.total_size, storage::path_sizes(old.paths));

    Json j = old;
    std::vector<std::string> keys;
    for (const auto& item : j.items()) keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"app_name", "paths", "total_size"}));
}

TEST_F(OrphanedData, InstalledNamesDecideWhatIsReported) {
    write_sized(support("Alpha") / "x", 5000);
    write_sized(support("Beta") / "x", 5000);
    // Only two of these three are reported, so coredata is excluded.
    write_sized(support("coredata") / "x", 5000);
    // Nothing installed: every folder that is not excluded is an orphan.
    EXPECT_EQ(scan().size(), 2u);

    // A one-letter application covers every folder containing its letter.
    make_bundle(root.apps(), "B.app", "");
    // Beta contains "b" and is covered; Alpha does not, so it stays.
    auto found = scan();
    EXPECT_EQ(found.size(), 1u);
    EXPECT_TRUE(found.contains("Alpha"));
}

TEST_F(OrphanedData, GroupsThatMeasureZeroAreLeftOut) {
    // Run as an unprivileged user, for whom the sizing of an unreadable folder fails (counted as 0).
    fs::create_directories(support("Old Tool"));
    // Unreadable to nobody, so the folder sizes to 0 and its group is dropped.
    fs::permissions(support("Old Tool"), fs::perms::none);
    write_sized(support("Other") / "x", 5000);
    auto argv = as_nobody();
    argv.insert(argv.end(), {pocavel::testing::pocavel_binary(), "call", "scan_orphaned_data"});
    auto run = run_command(argv);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    auto list = Json::parse(run.out);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["app_name"], "Other");
}

TEST_F(OrphanedData, GroupsOfEmptyFoldersAreLeftOut) {
    // An empty folder has a block of its own on Linux, but nothing in it to free.
    fs::create_directories(support("Hollow"));
    fs::create_directories(home.path() / "Library/Caches/Hollow");
    fs::create_directories(support("Kept"));
    write_sized(home.path() / "Library/Caches/Kept/x", 5000);
    auto found = scan();
    EXPECT_FALSE(found.contains("Hollow"));
    ASSERT_TRUE(found.contains("Kept"));
    // The empty support folder still counts as a path because Caches/Kept holds data.
    EXPECT_EQ(found["Kept"].paths.size(), 2u);
}

TEST_F(OrphanedData, MissingHomeOrSupportFolder) {
    // With no Application Support folder the scan succeeds with an empty list; only an unset HOME
    // is an error.
    EXPECT_TRUE(scan_orphaned_data(places::process_call()).value().empty());
    ScopedEnv no_home("HOME", std::nullopt);
    EXPECT_EQ(scan_orphaned_data(places::process_call()), std::unexpected<std::string>("environment variable not found"));
}

}  // namespace
}  // namespace pocavel::apps
