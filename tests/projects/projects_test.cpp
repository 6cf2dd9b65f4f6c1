/*
 * Runs the project and toolchain scans inside a temporary home folder and checks exactly which
 * folders they offer, keying results by path so that a duplicate listing fails. The same paths
 * then go to delete_items, whose per-item results, in input order, show the moving rules refusing
 * what a scan would not offer. restore_items brings a moved folder back. Some tests set
 * POCAVEL_HOME_LAYOUT so both home layouts are covered, run git, python3 or the built program as
 * an unprivileged user, or go through the command dispatcher to check JSON answers and the chosen
 * language.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/cancel.hpp"
#include "core/json.hpp"
#include "places/call.hpp"
#include "projects/scan.hpp"
#include "shell/commands.hpp"
#include "storage/delete.hpp"
#include "storage/deletion_log.hpp"
#include "storage/restore.hpp"
#include "support/dispatch.hpp"
#include "support/fixture.hpp"

// Project build and dependency folders and unused toolchains: what the scans offer, what they
// never offer, and the deletion rules' check of them when they move and come back.

namespace pocavel::projects {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;
using testing::TempDir;

// The exact error text delete_items gives each refused path. Tests compare it whole, so a refused
// item can be told from any other failure.
constexpr const char* kRefused = "保護されたフォルダ・リンク・重複項目は移動できません / Protected or duplicate path";

// Sets the modified time of root and everything under it to the given number of days ago. Links
// are skipped because setting the time through a link would change its target, which may lie
// outside the tree.
void age(const fs::path& root, int days) {
    const auto when = fs::file_time_type::clock::now() - std::chrono::hours(24 * days);
    fs::last_write_time(root, when);
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        if (!e.is_symlink()) fs::last_write_time(e.path(), when);
    }
}

// Fails the test with the tool's stderr when an external command exits non-zero. The checks that
// follow would be meaningless without the setup it made.
void run_ok(const std::vector<std::string>& argv) {
    auto run = testing::run_command(argv);
    ASSERT_EQ(run.exit_code, 0) << argv[0] << ": " << run.err;
}

class Projects : public ::testing::Test {
protected:
    testing::TempXdgHome home;
    TempDir outside;

    // Every test path is built under this home. paths() strips the same prefix again.
    fs::path at(const std::string& rel) const { return home.path() / rel; }
    std::string str(const std::string& rel) const { return at(rel).string(); }

    // A project folder with its own files, and an artifact folder holding one file.
    void project(const std::string& rel, std::initializer_list<const char*> files, const std::string& artifact = {}) {
        fs::create_directories(at(rel));
        for (const char* f : files) testing::write_file(at(rel) / f, "x");
        // 8192 bytes, so each artifact has a known floor for size checks.
        if (!artifact.empty()) testing::write_sized(at(rel) / artifact / "f.bin", 8192);
    }

    // Keys results by full path, and a failed emplace flags a path the scan listed twice. If the
    // scan fails, the error is reported and an empty map is returned.
    std::map<std::string, ProjectArtifact> scan(const std::optional<std::vector<std::string>>& roots = std::nullopt) {
        auto results = scan_projects(roots, "en", places::process_call());
        EXPECT_TRUE(results) << results.error();
        std::map<std::string, ProjectArtifact> by_path;
        if (results) {
            for (auto& r : *results) {
                EXPECT_TRUE(by_path.emplace(r.path, r).second) << "listed twice: " << r.path;
            }
        }
        return by_path;
    }

    std::set<std::string> paths(const std::map<std::string, ProjectArtifact>& found) const {
        std::set<std::string> out;
        // Drops the home prefix and its slash, so a result reads as a relative path such as
        // app/node_modules.
        for (const auto& [p, r] : found) out.insert(p.substr(home.str().size() + 1));
        return out;
    }
};

TEST_F(Projects, EachKindIsToldByItsMarkerOrWhatItHolds) {
    struct Case {
        std::string project;
        std::vector<const char*> files;
        std::string artifact;
        const char* kind;  // nullptr: not offered
    };
    // Rows that share a project folder add further artifacts to it. An empty file list reuses a
    // marker written by an earlier row, so every code/py row counts as a Python project.
    const Case cases[] = {
        {"code/web", {"package.json"}, "node_modules", "node_modules"},
        {"code/crate", {"Cargo.toml"}, "target", "cargo_target"},
        {"code/maven", {"pom.xml"}, "target", "maven_target"},
        {"code/gradle", {"build.gradle"}, "build", "gradle_build"},
        {"code/gradle-kts", {"build.gradle.kts"}, ".gradle", "gradle_cache"},
        {"code/py", {"main.py"}, "pkg/__pycache__", "pycache"},
        {"code/py", {}, ".tox", "tox"},
        {"code/py", {}, ".nox", "nox"},
        {"code/py", {}, ".mypy_cache", "mypy_cache"},
        {"code/py", {}, ".pytest_cache", "pytest_cache"},
        {"code/py", {}, ".ruff_cache", "ruff_cache"},
        {"code/next", {"package.json"}, ".next", "next_build"},
        {"code/nuxt", {"package.json"}, ".nuxt", "nuxt_build"},
        {"code/parcel", {"package.json"}, ".parcel-cache", "parcel_cache"},
        {"code/turbo", {"package.json"}, ".turbo", "turbo_cache"},
        {"code/svelte", {"package.json"}, ".svelte-kit", "svelte_kit"},
        {"code/zig", {"build.zig"}, "zig-cache", "zig_cache"},
        {"code/zig", {}, ".zig-cache", "zig_cache"},
        {"code/stack", {"stack.yaml"}, ".stack-work", "stack_work"},
        {"code/cabal", {"thing.cabal"}, "dist-newstyle", "cabal_dist"},
        {"code/dart", {"pubspec.yaml"}, ".dart_tool", "dart_tool"},
        // The name alone is not enough where a marker tells the kind.
        {"code/plain", {"README"}, "target", nullptr},
        {"code/plain", {}, "build", nullptr},
        {"code/plain", {}, "node_modules", nullptr},
        {"code/plain", {}, ".next", nullptr},
        {"code/marker-folder", {}, "package.json/x", nullptr},
        {"code/marker-folder", {}, "node_modules", nullptr},
    };
    // Each row writes its marker files and one 8192-byte file in its artifact folder. The folder
    // name alone never decides the kind.
    for (const auto& c : cases) {
        fs::create_directories(at(c.project));
        for (const char* f : c.files) testing::write_file(at(c.project) / f, "x");
        testing::write_sized(at(c.project) / c.artifact / "f.bin", 8192);
    }
    // Told by what they hold: a virtual environment made by Python itself, and a CMake build folder.
    run_ok({"python3", "-m", "venv", "--without-pip", str("code/py/.venv")});
    // The cpp project's build folder has an ordinary name. Only the cache file inside it marks it
    // as a build folder.
    testing::write_file(at("code/cpp/CMakeLists.txt"), "project(x)");
    testing::write_file(at("code/cpp/out/CMakeCache.txt"), "CMAKE_BUILD_TYPE:STRING=Debug");
    testing::write_sized(at("code/cpp/out/app"), 8192);
    // Made in the project's own folder, they would take the project with them.
    testing::write_file(at("code/inplace/pyvenv.cfg"), "home = /usr/bin");
    testing::write_file(at("code/inplace/app.py"), "print()");
    // With the environment file beside the project's sources, a match would be the project folder
    // itself, so nothing here may be offered.
    testing::write_file(at("code/inplace/pyproject.toml"), "");
    testing::write_file(at("code/insource/CMakeLists.txt"), "project(x)");
    testing::write_file(at("code/insource/CMakeCache.txt"), "");

    auto found = scan();
    std::map<std::string, std::string> kinds;
    for (const auto& [p, r] : found) kinds[p.substr(home.str().size() + 1)] = r.kind;
    // The expected map holds only the two folders told by their contents plus every row with a
    // kind. inplace, insource and the nullptr rows must not appear.
    std::map<std::string, std::string> expected{{"code/py/.venv", "python_venv"}, {"code/cpp/out", "cmake_build"}};
    for (const auto& c : cases) {
        if (c.kind != nullptr) expected[c.project + "/" + c.artifact] = c.kind;
    }
    EXPECT_EQ(kinds, expected);
    const auto& web = found.at(str("code/web/node_modules"));
    EXPECT_EQ(web.project, str("code/web"));
    EXPECT_GE(web.size_bytes, 8192u);
    // This is the en description. The ja text comes back through the dispatcher test.
    EXPECT_EQ(web.description, "Installed JavaScript packages. npm install brings them back");
    // A virtual environment's project is the folder that holds it.
    EXPECT_EQ(found.at(str("code/py/.venv")).project, str("code/py"));
}

TEST_F(Projects, AProjectUnchangedFor30DaysIsSafe) {
    project("old", {"package.json", "src/index.js"}, "node_modules");
    project("fresh", {"package.json", "src/index.js"}, "node_modules");
    project("deep-edit", {"package.json", "a/b/c/d.js"}, "node_modules");
    // All three projects start 60 days old. Each then gets a different later change, or none that
    // counts.
    age(at("old"), 60);
    age(at("fresh"), 60);
    age(at("deep-edit"), 60);
    // Installing again touches only the artifact, which says nothing of the project.
    testing::write_file(at("old/node_modules/new.js"), "x");
    // Editing a source file makes the project recent.
    testing::write_file(at("fresh/src/index.js"), "edited");
    // A fresh time four folders deep still counts, so the check must look below the project's top
    // level.
    fs::last_write_time(at("deep-edit/a/b/c/d.js"), fs::file_time_type::clock::now());

    auto found = scan();
    ASSERT_EQ(found.size(), 3u);
    const auto& old = found.at(str("old/node_modules"));
    EXPECT_EQ(old.safety, "safe");
    ASSERT_TRUE(old.last_change);
    // last_change stays more than 50 days back, so the new file inside node_modules was left out
    // of it.
    EXPECT_LT(*old.last_change, std::chrono::system_clock::to_time_t(std::chrono::system_clock::now()) - 50 * 86400);
    // Recently changed projects get confirm instead of safe.
    EXPECT_EQ(found.at(str("fresh/node_modules")).safety, "confirm");
    EXPECT_EQ(found.at(str("deep-edit/node_modules")).safety, "confirm");
}

TEST_F(Projects, WhatGitTracksIsNeverOffered) {
    for (const char* p : {"tracked", "ignored", "untracked"}) project(p, {"build.gradle"}, "build");
    for (const char* p : {"tracked", "ignored", "untracked"}) run_ok({"git", "init", "-q", str(p)});
    // Ignored by a pattern, yet with a file git was told to track anyway.
    testing::write_file(at("tracked/.gitignore"), "build/\n");
    // add -f tracks a file even though .gitignore matches it, so this build folder holds tracked
    // content.
    run_ok({"git", "-C", str("tracked"), "add", "-f", "build/f.bin"});
    // untracked has no .gitignore, so its build folder is not offered either. Only a folder that
    // git ignores counts.
    testing::write_file(at("ignored/.gitignore"), "/build\n");
    // A repository higher up, ignoring a nested project's folder by a pattern of its own.
    project("mono/apps/site", {"package.json"}, "node_modules");
    project("mono/apps/kept", {"package.json"}, "node_modules");
    run_ok({"git", "init", "-q", str("mono")});
    // The pattern lives only in the outer repository, so the check must consult the repository
    // above the nested project.
    testing::write_file(at("mono/.gitignore"), "apps/site/node_modules/\n");

    // kept's node_modules is neither ignored nor tracked, so it is left out just like
    // untracked/build.
    EXPECT_EQ(paths(scan()), (std::set<std::string>{"ignored/build", "mono/apps/site/node_modules"}));

    // The same holds when it is about to move.
    auto moved = storage::delete_items({str("tracked/build"), str("untracked/build"), str("ignored/build")}, "en",
                                       places::process_call());
    ASSERT_TRUE(moved);
    EXPECT_EQ((*moved)[0].error, kRefused);
    EXPECT_EQ((*moved)[1].error, kRefused);
    EXPECT_TRUE((*moved)[2].success) << (*moved)[2].error.value_or("");
}

TEST_F(Projects, LinksOtherFileSystemsAndFoundFoldersAreNotEntered) {
    project("app", {"package.json"}, "node_modules");
    // A dependency's own dependencies belong to the folder already found.
    project("app/node_modules/dep", {"package.json"}, "node_modules");
    // A link back to the home itself, a cycle the walk must not follow.
    fs::create_directory_symlink(home.path(), at("loop"));
    fs::create_directory_symlink(at("app"), at("app/again"));
    testing::write_file(outside.path() / "proj/package.json", "{}");
    testing::write_sized(outside.path() / "proj/node_modules/f.bin", 8192);
    // A real project outside the home, reachable only through this link.
    fs::create_directory_symlink(outside.path() / "proj", at("linked-proj"));
    // A link named like an artifact beside its marker is not a folder of the project.
    testing::write_file(at("web/package.json"), "{}");
    fs::create_directory_symlink(outside.path() / "proj/node_modules", at("web/node_modules"));

    // Only the one real artifact remains. The nested dependency, both loop links, the linked
    // project and the link named node_modules are all skipped.
    EXPECT_EQ(paths(scan()), (std::set<std::string>{"app/node_modules"}));
    auto moved = storage::delete_items({str("linked-proj/node_modules"), str("web/node_modules")}, "en",
                                       places::process_call());
    ASSERT_TRUE(moved);
    for (const auto& r : *moved) EXPECT_EQ(r.error, kRefused) << r.path;
    // Refusing the link must leave its target's contents in place.
    EXPECT_TRUE(fs::exists(outside.path() / "proj/node_modules/f.bin"));
}

TEST_F(Projects, PlacesTheCacheScanAndTheToolsKeepAreLeftAlone) {
    struct Case {
        const char* layout;
        std::vector<std::string> kept;  // each a project folder with a node_modules never offered
        std::string offered;
    };
    // Each layout lists that platform's cache, trash, editor-extension, app-bundle and
    // version-manager folders, plus one ordinary folder that should be the only result.
    const Case cases[] = {
        {"macos", {"Library/Caches/tool", "Library/Application Support/Code/ext", ".vscode/extensions/x", ".Trash/old",
                   "Applications/Tool.app/Contents/Resources/app", ".nvm/versions/node/v20.1.0/lib/node_modules/npm"},
         "Documents/site"},
        {"xdg", {".cache/tool", ".local/share/Trash/files/old", ".config/Code/ext", "snap/code/common/ext"}, "Downloads/site"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.layout);
        testing::TempXdgHome fresh;
        // POCAVEL_HOME_LAYOUT selects which home layout the scan uses for this case.
        ScopedEnv layout("POCAVEL_HOME_LAYOUT", c.layout);
        for (const auto& p : c.kept) {
            testing::write_file(fresh.path() / p / "package.json", "{}");
            testing::write_sized(fresh.path() / p / "node_modules/f.bin", 8192);
        }
        testing::write_file(fresh.path() / c.offered / "package.json", "{}");
        testing::write_sized(fresh.path() / c.offered / "node_modules/f.bin", 8192);
        // The Gradle home beside a stray build script in the home folder itself.
        testing::write_file(fresh.path() / "build.gradle", "");
        // Without that rule, the stray build.gradle in the home would make .gradle look like a
        // Gradle project cache.
        testing::write_sized(fresh.path() / ".gradle/caches/f.bin", 8192);

        auto results = scan_projects(std::nullopt, "en", places::process_call());
        ASSERT_TRUE(results) << results.error();
        // Exactly one result: neither the kept folders nor the home's own .gradle.
        ASSERT_EQ(results->size(), 1u);
        EXPECT_EQ(results->front().path, (fresh.path() / c.offered / "node_modules").string());
    }
}

TEST_F(Projects, RootsMustLieInsideTheHomeFolder) {
    project("a/one", {"package.json"}, "node_modules");
    project("b/two", {"Cargo.toml"}, "target");
    testing::write_file(outside.path() / "p/package.json", "{}");
    testing::write_sized(outside.path() / "p/node_modules/f", 10);
    fs::create_directory_symlink(outside.path(), at("out-link"));

    // The overlapping roots a and a/one must still list the artifact only once, which scan()
    // checks.
    EXPECT_EQ(paths(scan(std::vector<std::string>{str("a"), str("a/one")})), (std::set<std::string>{"a/one/node_modules"}));
    // Each root is refused: a folder outside the home, a link leading out, a relative path, and a
    // path whose .. climbs above the home.
    for (const std::string& root : {outside.str(), str("out-link"), std::string("relative/path"), str("a/../..")}) {
        auto results = scan_projects(std::vector<std::string>{root}, "en", places::process_call());
        ASSERT_FALSE(results) << root;
        EXPECT_NE(results.error().find("Only folders inside the home folder can be scanned"), std::string::npos)
            << results.error();
    }
    // A missing root inside the home also fails, though the message is not checked.
    EXPECT_FALSE(scan_projects(std::vector<std::string>{str("missing")}, "en", places::process_call()));
}

TEST_F(Projects, TheCommandsAreInTheTable) {
    project("site", {"package.json"}, "node_modules");
    bridge::Dispatcher d(shell::command_table());
    for (const char* name : {"scan_projects", "scan_toolchains"}) {
        ASSERT_NE(d.find(name), nullptr);
        // Both scans are registered to run in blocking mode.
        EXPECT_EQ(d.find(name)->mode, bridge::RunMode::blocking);
    }
    // lang ja switches the description's language, and last_change crosses the bridge as a number.
    auto found = testing::answer_of(d, "scan_projects", Json{{"roots", Json::array({str("site")})}, {"lang", "ja"}});
    ASSERT_TRUE(found) << found.error();
    ASSERT_EQ(found->size(), 1u);
    EXPECT_EQ((*found)[0]["kind"], "node_modules");
    EXPECT_EQ((*found)[0]["description"], "インストール済みの JavaScript パッケージ。npm install でまた入るけん消してOK");
    EXPECT_TRUE((*found)[0]["last_change"].is_number());
    auto outside_root = testing::answer_of(d, "scan_projects", Json{{"roots", Json::array({outside.str()})}});
    ASSERT_FALSE(outside_root);
    // The error carries both language forms followed by the rejected root.
    EXPECT_EQ(outside_root.error(), "ホームフォルダの中のフォルダしか調べられんばい / Only folders inside the home folder can be "
                                    "scanned: " + outside.str());
    // roots given as a string instead of an array is rejected.
    EXPECT_FALSE(testing::answer_of(d, "scan_projects", Json{{"roots", "~"}}));
    // delete_items through the same dispatcher moves what scan_projects offered.
    auto moved = testing::answer_of(d, "delete_items", Json{{"paths", Json::array({str("site/node_modules")})}});
    ASSERT_TRUE(moved) << moved.error();
    EXPECT_EQ((*moved)[0]["success"], true) << moved->dump();
}

TEST_F(Projects, AStoppedScanAnswersThatItWasStopped) {
    for (int i = 0; i < 5; ++i) project("p" + std::to_string(i) + "/deep", {"package.json"}, "node_modules");
    places::Call call = places::process_call();
    int events = 0;
    // emit receives every event the scan sends, and counts them here.
    call.emit = [&](const std::string& name, const Json&) {
        // The person presses Cancel as soon as the walk shows it has started.
        if (name == "projects-progress" && events++ == 0) cancel::request("projects");
    };
    auto results = scan_projects(std::nullopt, "en", call);
    ASSERT_FALSE(results);
    // The scan returns the shared cancelled error, not a partial list.
    EXPECT_EQ(results.error(), cancel::kCancelledError);
    EXPECT_EQ(events, 1) << "the walk ends at once";
    // scan() runs under the same cancel name, so a request must not carry over into the next scan.
    EXPECT_EQ(scan().size(), 5u) << "the next scan is not stopped";
}

TEST_F(Projects, HostileNames) {
    project("new\nline", {"package.json"}, "node_modules");
    // \xff makes a name that is not valid UTF-8.
    project("bad\xff", {"package.json"}, "node_modules");
    project("quote\"s'", {"Cargo.toml"}, "target");
    // Only a name the page can show and send back unchanged is offered.
    EXPECT_EQ(paths(scan()), (std::set<std::string>{"new\nline/node_modules", "quote\"s'/target"}));
}

TEST_F(Projects, AnUnreadableFolderIsPassedOver) {
    project("open", {"package.json"}, "node_modules");
    project("locked/inner", {"package.json"}, "node_modules");
    project("sealed", {"package.json"}, "node_modules");
    // owner_all removes group and other access. The unprivileged user then cannot enter locked or
    // read inside sealed's node_modules.
    fs::permissions(at("locked"), fs::perms::owner_all);
    fs::permissions(at("sealed/node_modules"), fs::perms::owner_all);

    // Root reads everything, so the scan runs as an unprivileged user.
    auto cmd = testing::as_nobody();
    // Runs the built program's call subcommand with JSON arguments. The answer is JSON on stdout
    // and events go to stderr.
    cmd.insert(cmd.end(), {testing::pocavel_binary(), "call", "scan_projects", R"({"lang":"en"})"});
    auto run = testing::run_command(cmd);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    Json results = Json::parse(run.out);
    // locked/inner is never reached. sealed's node_modules is still listed, but marked danger.
    ASSERT_EQ(results.size(), 2u) << run.out;
    EXPECT_EQ(results[0]["path"], str("open/node_modules"));
    EXPECT_EQ(results[1]["path"], str("sealed/node_modules"));
    EXPECT_EQ(results[1]["safety"], "danger");
    // Progress events for both the walk and the sizing reach stderr.
    EXPECT_NE(run.err.find("event projects-progress"), std::string::npos);
    EXPECT_NE(run.err.find("event sizing-progress"), std::string::npos);
}

TEST_F(Projects, AMoveIsCheckedAgainAndCanBePutBack) {
    for (const char* layout : {"macos", "xdg"}) {
        SCOPED_TRACE(layout);
        testing::TempXdgHome fresh;
        ScopedEnv chosen("POCAVEL_HOME_LAYOUT", layout);
        auto p = [&](const char* rel) { return (fresh.path() / rel).string(); };
        for (const char* rel : {"w/a", "w/b", "w/c"}) {
            testing::write_file(fresh.path() / rel / "package.json", "{}");
            testing::write_sized(fresh.path() / rel / "node_modules/f.bin", 8192);
        }
        fs::remove(fresh.path() / "w/b/package.json");  // the marker went away since the scan
        fs::remove_all(fresh.path() / "w/c/node_modules");
        // c's node_modules becomes a link to a's artifact folder.
        fs::create_directory_symlink(fresh.path() / "w/a/node_modules", fresh.path() / "w/c/node_modules");

        // The marker gone since the scan, a link to a found folder, the project itself.
        auto moved = storage::delete_items({p("w/b/node_modules"), p("w/c/node_modules"), p("w/a"), p("w/a/node_modules")},
                                           "en", places::process_call());
        ASSERT_TRUE(moved);
        for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ((*moved)[i].error, kRefused) << (*moved)[i].path;
        EXPECT_TRUE((*moved)[3].success) << (*moved)[3].error.value_or("");
        EXPECT_GE((*moved)[3].freed_bytes, 8192u);
        EXPECT_FALSE(fs::exists(fresh.path() / "w/a/node_modules"));
        auto log = storage::get_deletion_log(places::process_call());
        ASSERT_TRUE(log);
        // Every attempt is logged, refused ones too: four entries, ending with the one that moved.
        ASSERT_EQ(log->size(), 4u);
        EXPECT_TRUE(log->back().success);
        EXPECT_EQ(log->back().path, p("w/a/node_modules"));

        // restore_items takes the original path and puts the folder back there.
        auto back = storage::restore_items({p("w/a/node_modules")}, places::process_call());
        ASSERT_TRUE(back);
        EXPECT_TRUE((*back)[0].success) << (*back)[0].error.value_or("");
        EXPECT_TRUE(fs::exists(fresh.path() / "w/a/node_modules/f.bin"));
    }
}

class Toolchains : public Projects {
protected:
    // Lays out, under the test home, the settings and installed versions of four version managers
    // plus an npx cache. Some versions are named by a default, an override, a project pin or an
    // environment, so the scan should offer only the rest.
    void SetUp() override {
        testing::write_file(at(".rustup/settings.toml"),
                            "version = \"12\"\ndefault_toolchain = \"stable-x86_64-unknown-linux-gnu\"\n\n[overrides]\n"
                            "\"/somewhere\" = \"beta-x86_64-unknown-linux-gnu\"\n");
        for (const char* t : {"stable-x86_64-unknown-linux-gnu", "beta-x86_64-unknown-linux-gnu",
                              "nightly-2024-01-01-x86_64-unknown-linux-gnu", "1.70.0-x86_64-unknown-linux-gnu"}) {
            testing::write_sized(at(".rustup/toolchains") / t / "lib/f", 4096);
        }
        project("code/pinned", {"Cargo.toml"});
        // The project pins channel 1.70.0, which must match the longer toolchain folder name.
        testing::write_file(at("code/pinned/rust-toolchain.toml"), "[toolchain]\nchannel = \"1.70.0\"\n");

        testing::write_file(at(".pyenv/version"), "3.11.4\n");
        for (const char* v : {"3.11.4", "3.10.0", "3.9.1", "3.8.0"}) testing::write_sized(at(".pyenv/versions") / v / "bin/python", 4096);
        project("code/py", {"app.py"});
        // The two-part version 3.9 names the installed 3.9.1.
        testing::write_file(at("code/py/.python-version"), "3.9\n");
        // An environment made with one of pyenv's versions keeps it.
        testing::write_file(at("code/py2/env/pyvenv.cfg"), "home = " + str(".pyenv/versions/3.8.0/bin") + "\n");

        testing::write_file(at(".nvm/alias/default"), "lts/iron\n");
        // The default alias resolves through lts/iron to v20.1.0.
        testing::write_file(at(".nvm/alias/lts/iron"), "v20.1.0\n");
        for (const char* v : {"v18.0.0", "v20.1.0"}) testing::write_sized(at(".nvm/versions/node") / v / "bin/node", 4096);

        // 8.5 and 7.6 are the newest of their majors, and the project's wrapper names 7.4.
        for (const char* d : {"gradle-8.5-bin", "gradle-8.2-bin", "gradle-8.0-rc-1-all", "gradle-7.6-all", "gradle-7.4-bin"}) {
            testing::write_sized(at(".gradle/wrapper/dists") / d / "x", 4096);
        }
        project("code/app", {"build.gradle"});
        testing::write_file(at("code/app/gradle/wrapper/gradle-wrapper.properties"),
                            "distributionUrl=https\\://services.gradle.org/distributions/gradle-7.4-bin.zip\n");
        testing::write_sized(at(".npm/_npx/abc/node_modules/f"), 4096);
    }
};

TEST_F(Toolchains, OnlyWhatNothingNamesIsOffered) {
    for (const char* layout : {"macos", "xdg"}) {
        ScopedEnv chosen("POCAVEL_HOME_LAYOUT", layout);
        auto results = scan_toolchains("en", places::process_call());
        ASSERT_TRUE(results) << results.error();
        std::map<std::string, std::string> reasons;
        for (const auto& r : *results) {
            EXPECT_EQ(r.path.substr(0, home.str().size()), home.str());
            EXPECT_EQ(r.safety, "confirm");
            EXPECT_FALSE(r.reason_text.empty());
            reasons[r.kind + " " + r.name] = r.reason;
        }
        // nightly is named by neither default, override nor pin. 3.10.0 is named nowhere, and
        // v18.0.0 is not the default. 8.2 and the 8.0 candidate trail 8.5 within major 8.
        EXPECT_EQ(reasons, (std::map<std::string, std::string>{
                               {"rustup_toolchain nightly-2024-01-01-x86_64-unknown-linux-gnu", "not_default"},
                               {"pyenv_version 3.10.0", "not_named"},
                               {"nvm_node v18.0.0", "not_default"},
                               {"gradle_dist gradle-8.2-bin", "older_in_major"},
                               {"gradle_dist gradle-8.0-rc-1-all", "older_in_major"},
                               {"npx_cache _npx", "npx_cache"},
                           }))
            << layout;
    }
    // With no language given, the scan still succeeds with the same safety.
    auto ja = scan_toolchains(std::nullopt, places::process_call());
    ASSERT_TRUE(ja);
    EXPECT_EQ(ja->back().safety, "confirm");
}

TEST_F(Toolchains, AMoveIsCheckedAgainstTheToolsSettings) {
    const std::string nightly = str(".rustup/toolchains/nightly-2024-01-01-x86_64-unknown-linux-gnu");
    const std::string old_py = str(".pyenv/versions/3.10.0");
    // The first six are named or owned by a tool's settings: the default toolchain, the pyenv and
    // nvm defaults, the newest Gradle 8, the settings file itself, and a part of the npx cache
    // instead of the whole.
    auto moved = storage::delete_items({str(".rustup/toolchains/stable-x86_64-unknown-linux-gnu"), str(".pyenv/versions/3.11.4"),
                                        str(".nvm/versions/node/v20.1.0"), str(".gradle/wrapper/dists/gradle-8.5-bin"),
                                        str(".rustup/settings.toml"), str(".npm/_npx/abc"), nightly, str(".npm/_npx"),
                                        str(".gradle/wrapper/dists/gradle-7.6-all"), old_py},
                                       "en", places::process_call());
    ASSERT_TRUE(moved);
    for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ((*moved)[i].error, kRefused) << (*moved)[i].path;
    for (std::size_t i = 6; i < 8; ++i) EXPECT_TRUE((*moved)[i].success) << (*moved)[i].path;
    // 7.6 is refused even though the wrapper names 7.4.
    EXPECT_EQ((*moved)[8].error, kRefused) << "the newest of its major";
    EXPECT_TRUE((*moved)[9].success);

    // A moved toolchain comes back by its original path.
    auto back = storage::restore_items({nightly}, places::process_call());
    ASSERT_TRUE(back);
    EXPECT_TRUE((*back)[0].success) << (*back)[0].error.value_or("");
}

}  // namespace
}  // namespace pocavel::projects
