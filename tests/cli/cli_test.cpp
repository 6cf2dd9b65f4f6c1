// The command line for people: its words follow the terminal's language, its tables line up, and
// scan, clean, undo and history go through the same rules and logs as the page.
#include <gtest/gtest.h>

#include <map>

#include "cli/cli.hpp"
#include "core/json.hpp"
#include "support/fixture.hpp"

namespace pocavel::testing {
namespace {

// An Environment backed by a fixed map, so terminal_lang sees exactly the variables a row gives.
// var fails for a missing name, and raw gives nullopt.
class MapEnvironment final : public platform::Environment {
public:
    // The rows show the precedence LC_ALL, then LC_MESSAGES, then LANG. An empty LC_ALL is passed
    // over, and C, zh_CN or no variables at all give English.
    explicit MapEnvironment(std::map<std::string, std::string> vars) : vars_(std::move(vars)) {}
    Result<std::string> var(const char* name) const override {
        auto it = vars_.find(name);
        if (it == vars_.end()) return fail("environment variable not found");
        return it->second;
    }
    std::optional<std::string> raw(const char* name) const override {
        auto it = vars_.find(name);
        return it == vars_.end() ? std::nullopt : std::optional(it->second);
    }

private:
    std::map<std::string, std::string> vars_;
};

TEST(PersonCli, TheTerminalsLanguage) {
    const struct {
        std::map<std::string, std::string> vars;
        Lang lang;
    } cases[] = {
        {{}, Lang::en},
        {{{"LANG", "C"}}, Lang::en},
        {{{"LANG", "ja_JP.UTF-8"}}, Lang::ja},
        {{{"LANG", "ko_KR.UTF-8"}}, Lang::ko},
        {{{"LANG", "zh_TW.UTF-8"}}, Lang::zh_tw},
        {{{"LANG", "zh_HK.UTF-8"}}, Lang::zh_tw},
        {{{"LANG", "zh_CN.UTF-8"}}, Lang::en},
        {{{"LANG", "ja_JP.UTF-8"}, {"LC_MESSAGES", "ko_KR.UTF-8"}}, Lang::ko},
        {{{"LANG", "ja_JP.UTF-8"}, {"LC_MESSAGES", "ko_KR"}, {"LC_ALL", "en_US"}}, Lang::en},
        {{{"LANG", "ja_JP.UTF-8"}, {"LC_ALL", ""}}, Lang::ja},
    };
    for (const auto& c : cases) {
        // PrintToString of the map labels which row failed.
        EXPECT_EQ(cli::terminal_lang(MapEnvironment(c.vars)), c.lang) << ::testing::PrintToString(c.vars);
    }
}

TEST(PersonCli, DisplayWidthCountsWideCharactersTwice) {
    // ASCII and é take one column each, kana and hangul two. Each byte of an invalid sequence
    // counts one.
    EXPECT_EQ(cli::display_width("SIZE"), 4u);
    EXPECT_EQ(cli::display_width("サイズ"), 6u);
    EXPECT_EQ(cli::display_width("크기"), 4u);
    EXPECT_EQ(cli::display_width("~/.cache/é"), 10u);
    EXPECT_EQ(cli::display_width("\xff\xfe"), 2u);  // broken bytes count one column each
}

// A Linux home with one safe cache, and the program run on it in a chosen language.
struct Home {
    // The home sits one level inside the temp dir, so dir itself is a place outside the home for
    // the refusal tests.
    TempDir dir;
    fs::path home = dir.path() / "home";
    fs::path pip = home / ".cache/pip";

    // A 300 KiB blob under ~/.cache/pip is the one safe cache that scans find and clean moves.
    Home() { write_sized(pip / "wheels/blob", 300 * 1024); }

    CliRun run(const std::vector<std::string>& args, const std::string& lang = "en_US.UTF-8",
               const std::string& redirect = "") const {
        // The binary becomes sh's $0 and each argument a positional parameter, so arguments reach
        // it without shell splitting. For example, {"scan","--json"} gives exec "$0" "$1" "$2".
        std::string line = "exec \"$0\"";
        for (std::size_t i = 0; i < args.size(); ++i) line += " \"$" + std::to_string(i + 1) + "\"";
        // env -u drops the XDG and locale overrides, so LANG alone picks the language and HOME
        // alone picks the places. The redirect is appended raw to the shell line.
        std::vector<std::string> argv{"env", "-u", "XDG_DATA_HOME", "-u", "XDG_CACHE_HOME", "-u", "XDG_CONFIG_HOME",
                                      "-u", "XDG_STATE_HOME", "-u", "LC_ALL", "-u", "LC_MESSAGES",
                                      "HOME=" + home.string(), "LANG=" + lang, "POCAVEL_HOME_LAYOUT=xdg",
                                      "sh", "-c", line + redirect, pocavel_binary()};
        argv.insert(argv.end(), args.begin(), args.end());
        return run_command(argv);
    }
};

TEST(PersonCli, ScanSaysWhatItFoundInTheTerminalsLanguage) {
    Home h;
    const struct {
        std::vector<std::string> args;
        std::string lang;
        int status;
        std::vector<std::string> said;
    } cases[] = {
        {{"scan"}, "en_US.UTF-8", 0, {"SIZE", "RATING", "~/.cache/pip", "safe", "Total: 30", "(1 item)"}},
        {{"scan"}, "ja_JP.UTF-8", 0, {"サイズ", "~/.cache/pip", "安全", "合計: 30"}},
        {{"scan", "--all"}, "ko_KR.UTF-8", 0, {"크기", "~/.cache/pip", "합계"}},
        {{"--version"}, "C", 0, {"pocavel " POCAVEL_VERSION "\n"}},
        {{"scan", "--help"}, "zh_TW.UTF-8", 0, {"用法: pocavel"}},
    };
    for (const auto& c : cases) {
        auto r = h.run(c.args, c.lang);
        // The trace carries the arguments, the language and all output, so a missing word can be
        // seen in context.
        SCOPED_TRACE(c.args.front() + " " + c.lang + "\n" + r.out + r.err);
        EXPECT_EQ(r.exit_code, c.status);
        // Each expected word must appear somewhere in stdout. Order and layout are checked
        // elsewhere.
        for (const auto& s : c.said) EXPECT_NE(r.out.find(s), std::string::npos) << s;
        // Piped: no colour, no progress.
        EXPECT_EQ(r.out.find('\033'), std::string::npos);
        EXPECT_EQ(r.err.find('\033'), std::string::npos);
    }

    // --json prints an array with exactly one entry, for the pip cache, carrying its full path and
    // safety.
    auto json = h.run({"scan", "--json"});
    ASSERT_EQ(json.exit_code, 0) << json.err;
    auto parsed = parse_json(json.out);
    ASSERT_TRUE(parsed && parsed->is_array() && parsed->size() == 1) << json.out;
    EXPECT_EQ((*parsed)[0]["path"], h.pip.string());
    EXPECT_EQ((*parsed)[0]["safety"], "safe");

    // For apps and history, only the JSON array shape is checked here.
    for (const char* command : {"apps", "history"}) {
        auto listed = h.run({command, "--json"});
        ASSERT_EQ(listed.exit_code, 0) << listed.err;
        auto list = parse_json(listed.out);
        EXPECT_TRUE(list && list->is_array()) << command << ": " << listed.out;
    }
    // package.json marks code/web as a project, so its node_modules folder is the one reported.
    write_file(h.home / "code/web/package.json", "{}");
    write_sized(h.home / "code/web/node_modules/left-pad/index.js", 20'000);
    auto projects = h.run({"projects", "--json"});
    ASSERT_EQ(projects.exit_code, 0) << projects.err;
    auto folders = parse_json(projects.out);
    ASSERT_TRUE(folders && folders->size() == 1) << projects.out;
    EXPECT_EQ((*folders)[0]["path"], (h.home / "code/web/node_modules").string());
    // h.dir is the parent of the home, so scanning it is refused with exit 1.
    auto outside = h.run({"projects", h.dir.str()});
    EXPECT_EQ(outside.exit_code, 1);
    EXPECT_NE(outside.err.find("Only folders inside the home folder can be scanned"), std::string::npos) << outside.err;

    auto system_space = h.run({"system", "--json"});
    ASSERT_EQ(system_space.exit_code, 0) << system_space.err;
    EXPECT_TRUE(parse_json(system_space.out).value_or(Json()).is_array()) << system_space.out;

    // An application name that matches nothing answers an object with an empty remnants array.
    auto leftovers = h.run({"leftovers", "Gone Editor", "--json"});
    ASSERT_EQ(leftovers.exit_code, 0) << leftovers.err;
    auto found = parse_json(leftovers.out);
    ASSERT_TRUE(found && found->is_object()) << leftovers.out;
    EXPECT_EQ((*found)["remnants"], Json::array());
}

TEST(PersonCli, SpaceShowsWhereTheSpaceWent) {
    Home h;
    // The 600 KiB video outweighs the 300 KiB cache, which is why Videos/ must be listed before
    // .cache/.
    write_sized(h.home / "Videos/holiday.mkv", 600 * 1024);
    for (const auto& [lang, said] : std::vector<std::pair<std::string, std::vector<std::string>>>{
             {"en_US.UTF-8", {"~  ", "SIZE", "SHARE", "Videos/", ".cache/"}},
             {"ja_JP.UTF-8", {"サイズ", "割合", "Videos/"}},
         }) {
        auto r = h.run({"space"}, lang);
        SCOPED_TRACE(lang + "\n" + r.out + r.err);
        EXPECT_EQ(r.exit_code, 0);
        for (const auto& s : said) EXPECT_NE(r.out.find(s), std::string::npos) << s;
        // The largest part comes first.
        EXPECT_LT(r.out.find("Videos/"), r.out.find(".cache/"));
    }
    auto json = h.run({"space", (h.home / "Videos").string(), "--json"});
    ASSERT_EQ(json.exit_code, 0) << json.err;
    auto map = parse_json(json.out);
    ASSERT_TRUE(map) << json.out;
    EXPECT_EQ((*map)["path"], (h.home / "Videos").string());
    // With a path given, the JSON tree's first child is the only file in that folder.
    EXPECT_EQ((*map)["tree"]["children"][0]["name"], "holiday.mkv");

    auto missing = h.run({"space", (h.home / "missing").string()});
    EXPECT_EQ(missing.exit_code, 1);
    EXPECT_NE(missing.err.find("The folder cannot be opened"), std::string::npos) << missing.err;
    auto two = h.run({"space", "a", "b"});
    // Two paths make an unusable command line, so the exit is 2.
    EXPECT_EQ(two.exit_code, 2);
}

TEST(PersonCli, UnusableCommandLinesExitWithTwoAndSayWhy) {
    Home h;
    const struct {
        std::vector<std::string> args;
        const char* said;
    } cases[] = {
        {{"scan", "--bogus"}, "unknown option: --bogus"},
        {{"scan", "extra"}, "unknown option: extra"},
        {{"clean"}, "clean needs --safe or at least one PATH"},
        {{"clean", "--safe", "/tmp/x"}, "clean needs --safe or at least one PATH"},
        {{"undo"}, "undo needs --last or at least one PATH"},
        {{"history", "--yes"}, "unknown option: --yes"},
        {{"leftovers"}, "leftovers needs the application's NAME"},
        {{"leftovers", "a", "b"}, "leftovers needs the application's NAME"},
    };
    // Each row exits 2, names its problem and also prints the usage line.
    for (const auto& c : cases) {
        auto r = h.run(c.args);
        EXPECT_EQ(r.exit_code, 2) << c.said;
        EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("usage: pocavel"), std::string::npos) << r.err;
    }
    // The error text itself follows the terminal's language.
    auto ja = h.run({"clean"}, "ja_JP.UTF-8");
    EXPECT_NE(ja.err.find("エラー: clean には --safe か PATH"), std::string::npos) << ja.err;
}

TEST(PersonCli, CleanAsksOrRefusesThenMovesAndUndoPutsBack) {
    Home h;
    // Not on a terminal and no --yes: nothing moves.
    auto refused = h.run({"clean", "--safe"}, "en_US.UTF-8", " </dev/null");
    EXPECT_EQ(refused.exit_code, 2);
    EXPECT_NE(refused.err.find("not on a terminal: add --yes"), std::string::npos) << refused.err;
    auto dry = h.run({"clean", "--safe", "--dry-run"});
    EXPECT_EQ(dry.exit_code, 0);
    EXPECT_NE(dry.out.find("Would move to the Trash:"), std::string::npos);
    // The dry run only lists, and the cache is still in place.
    ASSERT_TRUE(fs::exists(h.pip));

    auto moved = h.run({"clean", "--safe", "--yes"});
    ASSERT_EQ(moved.exit_code, 0) << moved.out << moved.err;
    EXPECT_NE(moved.out.find("moved  3"), std::string::npos) << moved.out;  // du's figure: 300 KiB and the folders
    EXPECT_NE(moved.out.find(" KiB  ~/.cache/pip\n"), std::string::npos) << moved.out;
    EXPECT_NE(moved.out.find("pocavel undo --last"), std::string::npos);
    EXPECT_FALSE(fs::exists(h.pip));
    // Under the xdg layout the cache lands in the freedesktop Trash under ~/.local/share.
    EXPECT_TRUE(fs::exists(h.home / ".local/share/Trash/files/pip"));

    auto history = h.run({"history", "--json"});
    auto entries = parse_json(history.out);
    ASSERT_TRUE(entries && entries->size() == 1) << history.out;
    EXPECT_EQ((*entries)[0]["path"], h.pip.string());
    EXPECT_EQ((*entries)[0]["success"], true);

    // A path outside the home is refused by the same rules as the page's, and the exit says so.
    auto outside = h.run({"clean", "--yes", (h.dir.path() / "elsewhere").string()});
    EXPECT_EQ(outside.exit_code, 1);
    EXPECT_NE(outside.err.find("failed"), std::string::npos) << outside.err;

    auto undone = h.run({"undo", "--last"});
    ASSERT_EQ(undone.exit_code, 0) << undone.err;
    // Undo puts the folder back with its full 300 KiB content.
    EXPECT_NE(undone.out.find("put back  ~/.cache/pip"), std::string::npos) << undone.out;
    EXPECT_EQ(read_file(h.pip / "wheels/blob").size(), 300u * 1024);
    auto again = h.run({"undo", "--last"});
    EXPECT_EQ(again.exit_code, 1);  // already back: not in the Trash any more
}

TEST(PersonCli, NamesFromTheDiskCannotSendControlCharactersToTheTerminal) {
    Home h;
    const struct {
        std::string name;
        std::string shown;
    } cases[] = {
        {"a\033]0;pwned\007b", "a\\x1B]0;pwned\\x07b"},
        {"line\nbreak", "line\\x0Abreak"},
        {"c1\xc2\x9b" "31m", "c1\\x9B31m"},
        {"bad\xff", "bad\xef\xbf\xbd"},
    };
    // Each name is created as a folder in the home and shown by a dry-run clean. Control bytes
    // must appear as \xNN escapes, and invalid UTF-8 must appear as the replacement character.
    for (const auto& c : cases) {
        const fs::path item = h.home / c.name;
        fs::create_directories(item);
        auto r = h.run({"clean", "--dry-run", item.string()});
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_NE(r.out.find("~/" + c.shown), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find('\033'), std::string::npos);
        EXPECT_EQ(r.out.find('\007'), std::string::npos);
        // This is the two-byte UTF-8 form of the C1 control 0x9B, which must not reach the
        // terminal raw.
        EXPECT_EQ(r.out.find("\xc2\x9b"), std::string::npos);
    }
}

TEST(PersonCli, OnATerminalItShowsProgressAndColourUnlessNoColor) {
    Home h;
    auto on_terminal = [&](const std::string& extra_env) {
        // script -qec runs the scan under a pseudo-terminal and copies what it writes to stdout,
        // with /dev/null as the typescript file. extra_env is a variable assignment placed before
        // script.
        return run_command({"env", "-u", "XDG_CACHE_HOME", "-u", "XDG_DATA_HOME", "-u", "LC_ALL", "-u", "NO_COLOR",
                            "HOME=" + h.home.string(), "LANG=en_US.UTF-8", "POCAVEL_HOME_LAYOUT=xdg", "TERM=xterm",
                            "sh", "-c", extra_env + " script -qec \"$0 scan\" /dev/null", pocavel_binary()});
    };
    auto coloured = on_terminal("");
    ASSERT_EQ(coloured.exit_code, 0) << coloured.err;
    EXPECT_NE(coloured.out.find("Scanning..."), std::string::npos) << coloured.out;
    // A carriage return followed by erase-line redraws the progress line in place.
    EXPECT_NE(coloured.out.find("\r\033[K"), std::string::npos);
    // The green colour code shows colour is on for a terminal by default.
    EXPECT_NE(coloured.out.find("\033[32m"), std::string::npos);
    auto plain = on_terminal("NO_COLOR=1");
    EXPECT_NE(plain.out.find("Scanning..."), std::string::npos);
    // NO_COLOR removes the colour but keeps the progress text.
    EXPECT_EQ(plain.out.find("\033[32m"), std::string::npos) << plain.out;
}

}  // namespace
}  // namespace pocavel::testing
