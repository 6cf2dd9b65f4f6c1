#include "apps/trash_app.hpp"

#include <gtest/gtest.h>

#include "app_fixture.hpp"
#include "core/json.hpp"
#include "storage/deletion_log.hpp"
#include "storage/disk.hpp"
#include "storage/sizing.hpp"
#include "places/call.hpp"

namespace pocavel::apps {
namespace {

using namespace pocavel::testing;

constexpr const char* kRule = "安全のため /Applications 配下の .app のみ削除可能です";
constexpr const char* kRefused = "保護されたフォルダ・リンク・重複項目は移動できません / Protected or duplicate path";

class TrashApp : public ::testing::Test {
protected:
    TempHome home;
    SystemRoot root;
    // The Trash of this fixture's home, for the separate process that moves things.
    ScopedEnv data_home{"XDG_DATA_HOME", (home.path() / ".local/share").string()};

    // Runs the command the way the page does, in a process of its own (the Trash location is
    // fixed per process).
    CliRun call(const std::string& path) { return run_pocavel({"call", "trash_app", Json{{"path", path}}.dump()}); }
};

TEST_F(TrashApp, RefusesAnythingButABundleBelowApplicationsBeforeTouchingIt) {
    auto tool = make_bundle(root.apps(), "Tool.app", "");
    fs::create_directories(root.apps() / "Tool");
    auto personal = make_bundle(home.path() / "Applications", "Personal.app", "");
    auto system_app = make_bundle(root.path() / "System/Applications", "Mail.app", "");
    auto elsewhere = make_bundle(home.path() / "elsewhere", "Real.app", "");
    fs::create_directory_symlink(elsewhere, root.apps() / "Linked.app");

    for (const fs::path& p : {root.apps(), root.apps() / "", root.apps() / "Tool", tool / "Contents", personal,
                              system_app, root.apps() / "Linked.app"}) {
        EXPECT_EQ(trash_app(places::process_call(), p.string()), std::unexpected<std::string>(kRule)) << p;
    }
    EXPECT_EQ(trash_app(places::process_call(), (root.apps() / "Missing.app").string()),
              std::unexpected<std::string>("パスの解決に失敗: No such file or directory"));
    // Up to the NUL byte this names the existing bundle; the whole path names nothing.
    EXPECT_EQ(trash_app(places::process_call(), tool.string() + std::string("\0x", 2)),
              std::unexpected<std::string>("パスの解決に失敗: Invalid argument"));
    {
        // An Applications folder that is a link: the bundles it leads to lie outside it.
        TempDir linked;
        auto moved_away = make_bundle(linked.path() / "Elsewhere", "Tool.app", "");
        fs::create_directory_symlink(linked.path() / "Elsewhere", linked.path() / "Applications");
        ScopedEnv linked_root("POCAVEL_SYSTEM_ROOT", linked.str());
        EXPECT_EQ(trash_app(places::process_call(), (linked.path() / "Applications/Tool.app").string()), std::unexpected<std::string>(kRule));
        EXPECT_TRUE(fs::exists(moved_away));
    }

    for (const fs::path& p : {tool, personal, system_app, elsewhere}) EXPECT_TRUE(fs::exists(p)) << p;
    EXPECT_TRUE(storage::get_deletion_log().value().empty());  // delete_items was never reached
}

TEST_F(TrashApp, MovesTheBundleThroughSafeDeletionAndLogsIt) {
    auto tool = make_bundle(root.apps(), "Tool.app", "", 20000);
    const std::uint64_t size = storage::get_dir_size(tool.string()).value();
    // A spelling with ".." resolves to the bundle; the log keeps the spelling that was sent.
    const std::string sent = (root.apps() / "../Applications/Tool.app").string();

    auto run = call(sent);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, Json(tool.string()).dump() + "\n");
    EXPECT_FALSE(fs::exists(tool));
    EXPECT_TRUE(fs::exists(home.path() / ".local/share/Trash/files/Tool.app"));

    auto log = storage::get_deletion_log().value();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].path, sent);
    EXPECT_TRUE(log[0].success);
    EXPECT_EQ(log[0].size_bytes, size);
    EXPECT_EQ(log[0].category, storage::detect_category(sent, Lang::ja));
}

TEST_F(TrashApp, SafeDeletionDecidesWhatTheRuleLetsThrough) {
    // Deeper bundles and links from outside pass this command's rule; the deletion rules refuse
    // them, and the refusal is what the caller sees.
    auto utility = make_bundle(root.apps() / "Utilities", "Tool.app", "");
    auto outer = make_bundle(root.apps(), "Outer.app", "");
    auto inner = make_bundle(outer / "Contents/Helpers", "Inner.app", "");
    auto target = make_bundle(root.apps(), "Target.app", "");
    const fs::path link = home.path() / "Target.app";
    fs::create_directory_symlink(target, link);

    for (const fs::path& p : {utility, inner, link}) {
        auto run = call(p.string());
        EXPECT_EQ(run.exit_code, 1) << p;
        EXPECT_EQ(run.err, std::string(kRefused) + "\n") << p;
    }
    for (const fs::path& p : {utility, inner, target}) EXPECT_TRUE(fs::exists(p)) << p;

    auto log = storage::get_deletion_log().value();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[2].path, link.string());  // the link itself, not the bundle it points to
    for (const auto& entry : log) {
        EXPECT_FALSE(entry.success);
        EXPECT_EQ(entry.size_bytes, 0u);
    }
}

}  // namespace
}  // namespace pocavel::apps
