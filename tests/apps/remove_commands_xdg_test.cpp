#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "apps/app_remnants.hpp"
#include "apps/app_usage.hpp"
#include "apps/trash_app.hpp"
#include "core/text.hpp"
#include "xdg_fixture.hpp"
#include "places/call.hpp"

// The commands offered to remove what a package manager installed are pasted into a terminal. The
// names in them come from desktop entries, file names and dpkg's database, which anyone may have
// written: a command is offered only for a valid name, and then removes exactly that one.

namespace pocavel::apps {
namespace {

using namespace pocavel::testing;

constexpr const char* kPackaged =
    "パッケージ管理で入れたアプリはゴミ箱に入れられんばい。このコマンドで削除してね / "
    "Installed by a package manager; remove it with: ";
constexpr const char* kNoCommand =
    "パッケージ管理で入れたアプリはゴミ箱に入れられんばい。名前が正しくないけん、削除コマンドは出せんよ / "
    "Installed by a package manager; no command to remove it is offered, since this is not a valid ";

using Calls = std::vector<std::vector<std::string>>;

// Stand-ins for the package managers and for sudo and pkexec, first on PATH, that record how they
// were called; sudo and pkexec then run what they were given. Commands run in a folder of their
// own, where a planted `touch PWNED` would leave its file.
class PastedCommands {
public:
    PastedCommands() {
        const std::string record = "{ printf '%s' \"${0##*/}\"; for a in \"$@\"; do printf '\\037%s' \"$a\"; done; "
                                   "printf '\\036'; } >> " + text::shell_quote(log().string()) + "\n";
        for (const char* tool : {"apt", "apt-get", "flatpak", "snap", "sudo", "pkexec"}) {
            const bool runs_on = std::string_view(tool) == "sudo" || std::string_view(tool) == "pkexec";
            write_file(bin() / tool, "#!/bin/sh\n" + record + (runs_on ? "exec \"$@\"\n" : ""));
            fs::permissions(bin() / tool, fs::perms::owner_all);
        }
        fs::create_directories(work());
    }

    // What the tools saw when `command` ran in bash, and whether it left anything in its folder.
    struct Pasted {
        Calls calls;
        bool planted = false;
    };
    Pasted paste(const std::string& command) {
        fs::remove(log());
        run_command({"env", "-C", work().string(), "PATH=" + bin().string() + ":/usr/bin:/bin", "bash", "-c", command});
        Pasted out;
        out.planted = !fs::is_empty(work());
        fs::remove_all(work());
        fs::create_directories(work());
        if (!fs::exists(log())) return out;
        for (const auto& record : split(read_file(log()), '\x1e')) out.calls.push_back(split(record, '\x1f'));
        return out;
    }

private:
    static std::vector<std::string> split(const std::string& s, char separator) {
        std::vector<std::string> parts;
        std::size_t begin = 0;
        for (std::size_t at; (at = s.find(separator, begin)) != std::string::npos; begin = at + 1) {
            parts.push_back(s.substr(begin, at - begin));
        }
        if (begin < s.size()) parts.push_back(s.substr(begin));
        return parts;
    }
    fs::path bin() const { return outside_.path() / "bin"; }
    fs::path log() const { return outside_.path() / "calls"; }
    const fs::path& work() const { return work_; }

    TempDir outside_;
    fs::path work_ = outside_.path() / "work";
};

class XdgRemoveCommands : public ::testing::Test, protected XdgSystem {};

TEST_F(XdgRemoveCommands, OfferedOnlyForValidNamesAndRemoveExactlyThatOne) {
    struct Case {
        std::string name;                      // the entry's Name=, which the scans find it by
        std::optional<std::string> command;    // what removes it, when its name is valid
        std::vector<std::string> tool_argv;    // what the package manager then sees
        fs::path trash;                        // a part of it that trash_app is asked to move
        std::string refusal;                   // what trash_app answers
    };
    std::vector<Case> cases;
    // The user's own entries claiming a Flatpak or a snap by a name that is none.
    auto hostile_key = [&](const std::string& name, const std::string& key, const std::string& value,
                           const std::string& kind, const std::string& shown) {
        const std::string id = text::to_lower(name) + ".desktop";
        user_entry(id, entry(name, "tool", key + "=" + value + "\n"));
        cases.push_back({name, std::nullopt, {}, user(".local/share/applications/" + id),
                         kNoCommand + kind + ": " + shown});
    };
    const std::string flatpak_id = "Flatpak application id";
    hostile_key("Alpha", "X-Flatpak", "org.x.App; touch PWNED", flatpak_id, "'org.x.App; touch PWNED'");
    hostile_key("Bravo", "X-Flatpak", "$(touch PWNED)", flatpak_id, "'$(touch PWNED)'");
    hostile_key("Charlie", "X-Flatpak", "`touch PWNED`", flatpak_id, "'`touch PWNED`'");
    hostile_key("Delta", "X-Flatpak", "org.x.App|touch PWNED", flatpak_id, "'org.x.App|touch PWNED'");
    hostile_key("Echo", "X-Flatpak", "org.x.App&touch PWNED", flatpak_id, "'org.x.App&touch PWNED'");
    hostile_key("Foxtrot", "X-Flatpak", "org.x.App\\ntouch PWNED", flatpak_id, "'org.x.App\ntouch PWNED'");
    hostile_key("Golf", "X-Flatpak", "--help", flatpak_id, "--help");
    hostile_key("Hotel", "X-Flatpak", "org.x.App org.y.Other", flatpak_id, "'org.x.App org.y.Other'");
    hostile_key("India", "X-SnapInstanceName", "india;touch PWNED", "snap name", "'india;touch PWNED'");
    hostile_key("Juliet", "X-SnapInstanceName", "juliet --purge", "snap name", "'juliet --purge'");
    hostile_key("Kilo", "X-SnapInstanceName", "../../etc", "snap name", "../../etc");

    // A snap known only by its entry's file name and its kept file.
    write_file(sys("/var/lib/snapd/desktop/applications/lima$(touch PWNED)_lima.desktop"), entry("Lima", "lima"));
    write_sized(sys("/var/lib/snapd/snaps/lima$(touch PWNED)_1.snap"), 1000);
    cases.push_back({"Lima", std::nullopt, {}, sys("/var/lib/snapd/snaps/lima$(touch PWNED)_1.snap"),
                     kNoCommand + std::string("snap name: 'lima$(touch PWNED)'")});

    // Packages by names dpkg itself would never accept.
    struct Hostile {
        std::string name, owner, shown;
    };
    for (const auto& h : {Hostile{"Mike", "mike;touch PWNED", "'mike;touch PWNED'"},
                          Hostile{"November", "--assumeyes", "--assumeyes"},
                          Hostile{"Oscar", "oscar papa", "'oscar papa'"}}) {
        const std::string id = text::to_lower(h.name) + ".desktop";
        package(h.owner, {"/usr/share/applications/" + id});
        system_entry(id, entry(h.name, "tool"));
        cases.push_back({h.name, std::nullopt, {}, sys("/usr/share/applications/" + id),
                         kNoCommand + std::string("Debian package name: ") + h.shown});
    }

    // Valid names, the rarer characters included.
    package("c++-papa1.2", {"/usr/share/applications/papa.desktop"});
    system_entry("papa.desktop", entry("Papa", "tool"));
    cases.push_back({"Papa", "apt remove -- c++-papa1.2", {"apt", "remove", "--", "c++-papa1.2"},
                     sys("/usr/share/applications/papa.desktop"), kPackaged + std::string("apt remove -- c++-papa1.2")});
    const fs::path quebec = flatpak("org.example.Quebec_2-x", "Quebec");
    cases.push_back({"Quebec", "flatpak uninstall -- org.example.Quebec_2-x",
                     {"flatpak", "uninstall", "--", "org.example.Quebec_2-x"}, quebec,
                     kPackaged + std::string("flatpak uninstall -- org.example.Quebec_2-x")});
    snap("romeo", {5});
    cases.push_back({"romeo", "snap remove -- romeo", {"snap", "remove", "--", "romeo"}, sys("/snap/romeo"),
                     kPackaged + std::string("snap remove -- romeo")});
    // A second instance of a snap: its own name, not the snap's.
    write_file(sys("/var/lib/snapd/desktop/applications/sierra+work_sierra.desktop"),
               entry("Sierra", "sierra", "X-SnapInstanceName=sierra_work\n"));
    write_sized(sys("/var/lib/snapd/snaps/sierra_work_3.snap"), 1000);
    cases.push_back({"Sierra", "snap remove -- sierra_work", {"snap", "remove", "--", "sierra_work"},
                     sys("/var/lib/snapd/snaps/sierra_work_3.snap"), kPackaged + std::string("snap remove -- sierra_work")});

    std::map<std::string, types::AppUsageInfo> apps;
    for (auto& app : scan_app_usage_at(places::process_call(), 1750000000, "en")) apps[app.name] = app;
    PastedCommands terminal;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(apps.contains(c.name));
        const auto offered = apps.at(c.name).origin->remove_command;
        EXPECT_EQ(offered, c.command);

        const auto remnants = scan_app_remnants(places::process_call(), c.name, "en").value();
        ASSERT_FALSE(remnants.remnants.empty());
        EXPECT_TRUE(remnants.remnants.front().needs_sudo);  // the Trash is not the way, command or not
        // What an administrator pastes: the same command after sudo, but a Flatpak is the user's to remove.
        std::vector<std::string> expected_sudo;
        Calls sudo_calls;
        if (c.command) {
            const bool administrator = c.tool_argv.front() != "flatpak";
            expected_sudo.push_back((administrator ? "sudo " : "") + *c.command);
            if (administrator) {
                sudo_calls.push_back({"sudo"});
                sudo_calls.back().insert(sudo_calls.back().end(), c.tool_argv.begin(), c.tool_argv.end());
            }
            sudo_calls.push_back(c.tool_argv);
        }
        EXPECT_EQ(remnants.sudo_commands, expected_sudo);

        const auto refused = trash_app(places::process_call(), c.trash.string());
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), c.refusal);
        EXPECT_TRUE(fs::exists(c.trash));

        // Whatever is offered, pasted: it plants nothing and names exactly the one application.
        if (offered) {
            const auto pasted = terminal.paste(*offered);
            EXPECT_FALSE(pasted.planted) << *offered;
            EXPECT_EQ(pasted.calls, c.command ? Calls{c.tool_argv} : Calls{}) << *offered;
        }
        for (const auto& sudo : remnants.sudo_commands) {
            const auto pasted = terminal.paste(sudo);
            EXPECT_FALSE(pasted.planted) << sudo;
            EXPECT_EQ(pasted.calls, sudo_calls) << sudo;
        }
    }
}

}  // namespace
}  // namespace pocavel::apps
