/*
 * Tests the macOS bundle catalog in isolation: how the layout chooses it, listing bundles with
 * their identifiers and last use, finding leftovers, grouping orphaned data, and refusing moves to
 * the trash. Each test builds bundles under the SystemRoot's applications folder and Library files
 * under a TempDir home. It then runs a BundleCatalog on a places::Call whose services route
 * process runs to ScriptedProcesses. The mdls answers come from that script, and its recorded
 * calls show how many runs took place.
 */
#include "apps/bundles/catalog.hpp"

#include <gtest/gtest.h>

#include <map>

#include "apps/app_fixture.hpp"
#include "apps/xdg/catalog.hpp"
#include "support/fake_services.hpp"

// The bundle backend on its own: a call with its own home, a small system tree and scripted tools,
// so nothing of it comes from the environment but the system root.

namespace pocavel::apps::bundles {
namespace {

using namespace pocavel::testing;

class Bundles : public ::testing::Test {
protected:
    SystemRoot root;
    TempDir home;
    FakeToolsOnPath tools;  // the scan looks for mdls once before asking the call's processes
    ScriptedProcesses processes;
    platform::Services services = services_with(&processes);
    // The call gets the scripted services and a home laid out the macOS way. The members above are
    // declared earlier, so they are initialised before this initialiser reads them.
    places::Call call = [&] {
        places::Call c;
        c.services = &services;
        c.homes = places::homes_at(home.str(), places::macos());
        return c;
    }();

    fs::path library(const std::string& below) const { return home.path() / "Library" / below; }
};

// The same home under the xdg layout yields the desktop-entry catalog, so the layout in homes
// alone decides the backend.
TEST_F(Bundles, TheLayoutPicksTheBackendOnce) {
    EXPECT_NE(dynamic_cast<BundleCatalog*>(catalog_for(call).get()), nullptr);
    places::Call linux_call = call;
    linux_call.homes = places::homes_at(home.str(), places::xdg());
    EXPECT_NE(dynamic_cast<xdg::DesktopCatalog*>(catalog_for(linux_call).get()), nullptr);
}

TEST_F(Bundles, ListsBundlesWithTheirInformationAndTheCallsLastUse) {
    make_bundle(root.apps(), "Tool.app", xml_plist({{"CFBundleIdentifier", "com.example.tool"}}));
    make_bundle(root.apps(), "Apple.app", binary_plist({{"CFBundleIdentifier", "com.apple.thing"}}));
    make_bundle(root.apps(), "Broken.app", "not a property list");
    fs::create_directories(root.apps() / "Folder");  // no bundle
    // Every mdls run gets this one answer, so all three bundles share the same date.
    processes.answers["mdls"] = process::Output{"kMDItemLastUsedDate = 2025-06-05 00:00:00 +0000\n", 0};

    // With now at 1750000000, 2025-06-05 00:00 UTC lies about 10.6 days back, which is reported as
    // 10 whole days. Broken's unreadable list leaves only its identifier empty. Folder, lacking
    // .app, is not listed.
    const auto found = BundleCatalog(call).applications(1750000000, Lang::en);
    std::map<std::string, types::AppUsageInfo> apps;
    for (const auto& a : found) apps[a.name] = a;
    ASSERT_EQ(apps.size(), 3u);
    EXPECT_EQ(apps.at("Tool").bundle_id, "com.example.tool");
    EXPECT_EQ(apps.at("Tool").last_used, "2025-06-05");
    EXPECT_EQ(apps.at("Tool").days_unused, 10u);
    EXPECT_EQ(apps.at("Tool").safety, "important");  // used within 90 days
    EXPECT_EQ(apps.at("Apple").safety, "important");
    EXPECT_EQ(apps.at("Broken").bundle_id, std::nullopt);
    EXPECT_GT(apps.at("Tool").size_bytes, 0u);
    EXPECT_EQ(processes.calls().size(), 3u);  // once per bundle, through the call's services
}

TEST_F(Bundles, FindsLeftoversByNameAndBundleIdentifier) {
    make_bundle(root.apps(), "Tool.app", xml_plist({{"CFBundleIdentifier", "com.example.Tool"}}));
    write_sized(library("Application Support/Tool/data"), 4096);
    // The identifier is matched ignoring case, since com.example.Tool finds
    // com.example.tool.plist. It must match as a whole, so the toolbox preferences stay out.
    write_sized(library("Preferences/com.example.tool.plist"), 100);
    write_sized(library("Preferences/com.example.toolbox.plist"), 100);  // another application's

    const auto result = BundleCatalog(call).leftovers("Tool", "tool", Lang::en);
    EXPECT_EQ(result.bundle_id, "com.example.Tool");
    std::vector<std::string> shown;
    for (const auto& r : result.remnants) shown.push_back(r.description);
    // Descriptions are the bundle's name first, then paths relative to Library, in that order.
    EXPECT_EQ(shown, (std::vector<std::string>{"Tool.app", "Application Support/Tool", "Preferences/com.example.tool.plist"}));
}

TEST_F(Bundles, GroupsDataOfApplicationsNoLongerInstalled) {
    // An empty Info.plist still makes Tool an installed name that can claim data.
    make_bundle(root.apps(), "Tool.app", "");
    write_sized(library("Application Support/Tool Helper/x"), 100);  // belongs to Tool
    write_sized(library("Application Support/Gone/x"), 100);
    write_sized(library("Caches/gone/x"), 100);
    write_sized(library("Application Support/com.apple.thing/x"), 100);  // the system's
    // Gone's folders in Application Support and Caches join one group despite differing case. Tool
    // Helper and the com.apple folder yield none.
    const auto groups = BundleCatalog(call).orphaned_data();
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].name, "Gone");
    EXPECT_EQ(groups[0].paths, (std::vector<std::string>{library("Application Support/Gone").string(),
                                                         library("Caches/gone").string()}));
}

TEST_F(Bundles, MovesOnlyBundlesOfTheApplicationsFolder) {
    const auto outside = make_bundle(home.path(), "Tool.app", "");
    // A bundle outside the applications folder and a non-.app folder inside it both get this same
    // refusal.
    const std::string rule = "安全のため /Applications 配下の .app のみ削除可能です";
    EXPECT_EQ(BundleCatalog(call).move_to_trash(outside.string(), outside.string()), std::unexpected(rule));
    fs::create_directories(root.apps() / "Notes");
    const std::string notes = (root.apps() / "Notes").string();
    EXPECT_EQ(BundleCatalog(call).move_to_trash(notes, notes), std::unexpected(rule));
}

}  // namespace
}  // namespace pocavel::apps::bundles
