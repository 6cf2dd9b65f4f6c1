#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "bridge/dispatcher.hpp"
#include "core/path.hpp"
#include "places/call.hpp"
#include "places/env_homes.hpp"
#include "places/places.hpp"
#include "support/fixture.hpp"
#include "shell/commands.hpp"

// Choosing the home layout, and where the xdg layout's base folders and download folder lie.

namespace pocavel::places {
namespace {

using testing::ScopedEnv;
using testing::TempHome;
using testing::TempXdgHome;
namespace fs = std::filesystem;

constexpr const char* kUnknown = "unknown home layout: %s (expected macos or xdg)";

std::string unknown(const std::string& name) {
    std::string out = kUnknown;
    return out.replace(out.find("%s"), 2, name);
}

TEST(ChosenLayout, NamesMacosOrXdgAndNothingElse) {
    struct Case {
        std::optional<std::string> name;
        const Layout* layout;  // nullptr: refused
    };
    const Case cases[] = {
        {std::nullopt, &xdg()},   {"", &xdg()},        {"macos", &macos()}, {"xdg", &xdg()},
        {"XDG", nullptr},         {"plan9", nullptr},    {" xdg", nullptr},   {"macos\n", nullptr},
    };
    for (const Case& c : cases) {
        ScopedEnv chosen("POCAVEL_HOME_LAYOUT", c.name);
        SCOPED_TRACE(c.name.value_or("(unset)"));
        const Homes homes = process_call().homes;
        if (c.layout != nullptr) {
            ASSERT_EQ(homes.layout_error, "");
            EXPECT_EQ(homes.layout, c.layout);
            EXPECT_EQ(&process_call().layout(), c.layout);
        } else {
            EXPECT_EQ(homes.layout_error, unknown(*c.name));
        }
    }
}

// Commands that read the layout are refused with its error; the others still answer.
TEST(ChosenLayout, AnUnknownNameRefusesTheCommandsThatReadTheLayout) {
    TempHome home;
    ScopedEnv chosen("POCAVEL_HOME_LAYOUT", "plan9");
    bridge::Dispatcher dispatcher(shell::command_table());
    for (const bridge::Command& cmd : shell::command_table()) {
        if (!cmd.reads_layout) continue;
        std::optional<bridge::Answer> answer;
        // Refused before any argument is decoded or any worker starts, so the answer is immediate.
        dispatcher.dispatch(cmd.name, Json::object(), {}, [&](bridge::Answer a) { answer = std::move(a); });
        ASSERT_TRUE(answer.has_value()) << cmd.name;
        ASSERT_FALSE(*answer) << cmd.name;
        EXPECT_EQ(answer->error(), unknown("plan9")) << cmd.name;
    }
    for (const char* name : {"scan_caches", "delete_items", "get_deletion_log", "list_subdirs", "open_in_finder",
                             "get_auto_launch", "set_auto_launch", "trash_app"}) {
        EXPECT_TRUE(dispatcher.find(name)->reads_layout) << name;
    }
    std::optional<bridge::Answer> version;
    dispatcher.dispatch("shell:version", Json::object(), {}, [&](bridge::Answer a) { version = std::move(a); });
    ASSERT_TRUE(version.has_value());
    EXPECT_TRUE(*version);
}

// The page asks which layout it runs on and where the home folder is, to word its texts for that
// computer and show paths below the home as "~/...". A home that is not an absolute path in text
// is left out rather than shown wrong.
TEST(ChosenLayout, PlatformInfoNamesTheLayoutAndTheHome) {
    bridge::Dispatcher dispatcher(shell::command_table());
    const struct {
        const char* layout;
        std::optional<std::string> home;
        Json expected;
    } cases[] = {
        {"macos", "/Users/ann", Json({{"home_layout", "macos"}, {"home", "/Users/ann"}})},
        {"xdg", "/srv/homes/ann", Json({{"home_layout", "xdg"}, {"home", "/srv/homes/ann"}})},
        {"xdg", std::nullopt, Json({{"home_layout", "xdg"}})},
        {"xdg", "relative/home", Json({{"home_layout", "xdg"}})},
        {"xdg", std::string("/home/\xff"), Json({{"home_layout", "xdg"}})},
    };
    for (const auto& c : cases) {
        ScopedEnv chosen("POCAVEL_HOME_LAYOUT", c.layout);
        ScopedEnv home("HOME", c.home);
        std::optional<bridge::Answer> answer;
        dispatcher.dispatch("get_platform_info", Json::object(), {}, [&](bridge::Answer a) { answer = std::move(a); });
        ASSERT_TRUE(answer.has_value() && *answer) << c.layout;
        EXPECT_EQ(**answer, c.expected) << c.home.value_or("(unset)");
    }
}

TEST(ChosenLayout, TheCommandLineStopsWithStatusTwoBeforeRunningAnything) {
    TempHome home;
    for (const char* name : {"plan9", "Xdg"}) {
        ScopedEnv chosen("POCAVEL_HOME_LAYOUT", name);
        auto r = testing::run_pocavel({"call", "set_auto_launch", R"({"enabled":true})"});
        EXPECT_EQ(r.exit_code, 2);
        EXPECT_EQ(r.err, unknown(name) + "\n");
        EXPECT_EQ(r.out, "");
        r = testing::run_pocavel({"call", "shell:version"});
        EXPECT_EQ(r.exit_code, 2);
        EXPECT_EQ(r.err, unknown(name) + "\n");
    }
    EXPECT_TRUE(fs::is_empty(home.path()));
}

// Every base folder read at each call, with its default below HOME.
class BaseFolders : public ::testing::Test {
protected:
    TempXdgHome home;
    testing::TempDir outside;  // beside the home folder, the user's own

    std::string at(Base base, std::string_view below = "") { return resolve({base, below}, env_homes(home.str())); }
    std::string downloads() { return at(Base::downloads); }
    void user_dirs(const std::string& text) { testing::write_file(home.path() / ".config/user-dirs.dirs", text); }
};

TEST_F(BaseFolders, EachVariableWhenAbsoluteElseItsDefault) {
    struct Case {
        Base base;
        const char* variable;
        const char* fallback;
    };
    const Case cases[] = {
        {Base::xdg_cache, "XDG_CACHE_HOME", ".cache"},
        {Base::xdg_config, "XDG_CONFIG_HOME", ".config"},
        {Base::xdg_data, "XDG_DATA_HOME", ".local/share"},
        {Base::xdg_state, "XDG_STATE_HOME", ".local/state"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.variable);
        const std::string fallback = home.str() + "/" + c.fallback;
        EXPECT_EQ(at(c.base), fallback);
        EXPECT_EQ(at(c.base, "pocavel/x"), fallback + "/pocavel/x");
        EXPECT_EQ(anchor({c.base, "pocavel/x"}, process_call().homes).folder, home.str());
        struct Value {
            std::string set;
            std::string expected;
        };
        const std::string base = outside.str() + "/base";
        for (const Value& v : {Value{base, base}, Value{base + "//", base},
                               Value{"relative/base", fallback}, Value{"", fallback}, Value{"/", fallback},
                               Value{home.str(), fallback}, Value{home.str() + "/", fallback},
                               Value{home.path().parent_path().string(), fallback},
                               Value{home.str() + "/elsewhere", home.str() + "/elsewhere"}}) {
            ScopedEnv chosen(c.variable, v.set);
            SCOPED_TRACE(v.set);
            EXPECT_EQ(at(c.base), v.expected);
            EXPECT_EQ(at(c.base, "pocavel"), v.expected + "/pocavel");
        }
        ScopedEnv chosen(c.variable, outside.str() + "/base");
        EXPECT_EQ(anchor({c.base, "pocavel/x"}, process_call().homes).folder, outside.str() + "/base");
        EXPECT_EQ(anchor({c.base, "pocavel/x"}, process_call().homes).below, "pocavel/x");
    }
}

TEST_F(BaseFolders, DownloadsComeFromUserDirsElseTheDefault) {
    const std::string fallback = home.str() + "/Downloads";
    EXPECT_EQ(downloads(), fallback);
    struct Case {
        std::string file;
        std::string expected;
    };
    const Case cases[] = {
        {"# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/デスクトップ\"\n"
         "XDG_DOWNLOAD_DIR=\"$HOME/ダウンロード\"\n",
         home.str() + "/ダウンロード"},
        {"XDG_DOWNLOAD_DIR=\"" + outside.str() + "/dl\"\n", outside.str() + "/dl"},
        {"  XDG_DOWNLOAD_DIR=\"$HOME/a \\\"b\\\" \\$c\"", home.str() + "/a \"b\" $c"},
        {"XDG_DOWNLOAD_DIR=\"$HOME/first\"\nXDG_DOWNLOAD_DIR=\"$HOME/second\"\n", home.str() + "/second"},
        {"#XDG_DOWNLOAD_DIR=\"$HOME/commented\"\n", fallback},
        {"XDG_DOWNLOAD_DIR=\"$HOME\"\n", fallback},      // the home folder itself: switched off
        {"XDG_DOWNLOAD_DIR=\"$HOME/\"\n", fallback},
        {"XDG_DOWNLOAD_DIR=\"/\"\n", fallback},
        {"XDG_DOWNLOAD_DIR=\"$HOMEWORK/x\"\n", fallback},
        {"XDG_DOWNLOAD_DIR=\"dl\"\n", fallback},
        {"XDG_DOWNLOAD_DIR=$HOME/unquoted\n", fallback},
        {"XDG_DOWNLOAD_DIR=\"$HOME/unclosed\n", fallback},
        {"", fallback},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        user_dirs(c.file);
        EXPECT_EQ(downloads(), c.expected);
        EXPECT_EQ(at(Base::downloads, "setup.zip"), c.expected + "/setup.zip");
    }

    // Anything but a regular file is not read: a named pipe would otherwise wait for a writer.
    fs::remove(home.path() / ".config/user-dirs.dirs");
    ASSERT_EQ(mkfifo((home.path() / ".config/user-dirs.dirs").c_str(), 0600), 0);
    EXPECT_EQ(downloads(), fallback);

    // Read from the configuration folder the environment names, at every call.
    testing::TempDir other_config;
    testing::write_file(other_config.path() / "user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/Téléchargements\"\n");
    ScopedEnv config_home("XDG_CONFIG_HOME", other_config.str());
    EXPECT_EQ(resolve({Base::downloads, ""}, env_homes("/home/u")), "/home/u/Téléchargements");
}

// A folder below /var/tmp, the one place below /var a user may name.
class ScratchDir {
public:
    ScratchDir() {
        std::string pattern = "/var/tmp/pocavel-test-XXXXXX";
        if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    }
    ~ScratchDir() {
        if (!path_.empty()) fs::remove_all(path_);
    }
    const std::string& str() const { return path_; }

private:
    std::string path_;
};

// Outside the home folder a base or download folder counts only when the user owns it and it
// neither is nor lies in a folder of the system, judged where it leads; otherwise the default is
// used, as for any unusable value.
TEST_F(BaseFolders, OutsideHomeOnlyTheUsersOwnFoldersOutsideTheSystemCount) {
    testing::TempDir foreign;
    // CI runs as root, which may hand a folder to another user.
    ASSERT_EQ(chown(foreign.path().c_str(), 65534, 65534), 0) << "needs root";
    ScratchDir scratch;
    ASSERT_FALSE(scratch.str().empty());
    fs::create_directory_symlink("/etc", home.path() / "etc-link");
    fs::create_directory_symlink(outside.path(), home.path() / "outside-link");
    const std::string h = home.str();
    const std::string o = outside.str();
    struct Value {
        std::string set;
        bool used;
    };
    const Value values[] = {
        {"/etc", false},         {"/etc/", false},           {"/etc/xdg", false},       {"/usr", false},
        {"/usr/local/share", false}, {"/var", false},        {"/var/lib", false},       {"/var/cache/app", false},
        {"/boot", false},        {"/opt/app", false},        {"/srv", false},           {"/dev/shm", false},
        {"/proc/self", false},   {"/sys", false},            {"/run", false},           {"/run/lock", false},
        {"/bin", false},         {"/sbin", false},           {"/lib", false},           {"/lib32", false},
        {"/lib64", false},       {"/libx32", false},         {"/", false},              {"/tmp/../etc", false},
        {h + "/..", false},                 // around the home folder once resolved
        {h + "/etc-link", false},           // in the home folder by name, /etc where it leads
        {h + "/etc-link/cache", false},
        {o + "/missing/../../../etc", false},  // ".." below a folder not made yet cannot be judged
        {foreign.str(), false},             // someone else's
        {foreign.str() + "/not-yet", false},
        {o, true},
        {o + "/not-yet/cache", true},       // made later, in the user's own folder
        {h + "/outside-link", true},
        {scratch.str(), true},
    };
    const struct {
        Base base;
        const char* variable;
        const char* fallback;
    } bases[] = {{Base::xdg_cache, "XDG_CACHE_HOME", ".cache"},
                 {Base::xdg_config, "XDG_CONFIG_HOME", ".config"},
                 {Base::xdg_data, "XDG_DATA_HOME", ".local/share"},
                 {Base::xdg_state, "XDG_STATE_HOME", ".local/state"}};
    for (const Value& v : values) {
        SCOPED_TRACE(v.set);
        std::string expected = v.set;
        while (expected.size() > 1 && expected.ends_with('/')) expected.pop_back();
        for (const auto& b : bases) {
            ScopedEnv chosen(b.variable, v.set);
            EXPECT_EQ(at(b.base), v.used ? expected : h + "/" + b.fallback) << b.variable;
        }
        user_dirs("XDG_DOWNLOAD_DIR=\"" + v.set + "\"\n");
        EXPECT_EQ(downloads(), v.used ? expected : h + "/Downloads");
    }
}

TEST(Locate, ReadsHomeForEveryBaseFolder) {
    ScopedEnv no_home("HOME", std::nullopt);
    ScopedEnv cache("XDG_CACHE_HOME", "/srv/cache");
    for (Base base : {Base::xdg_cache, Base::xdg_config, Base::xdg_data, Base::xdg_state, Base::downloads}) {
        EXPECT_EQ(locate({base, "x"}, process_call().homes).error(), "environment variable not found");
    }
}

}  // namespace
}  // namespace pocavel::places
