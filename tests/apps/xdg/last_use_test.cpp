/*
 * Tests where an application's last use is found. parse_xbel_time reads recent-files stamps into
 * Unix seconds. LastUseSources::load gathers the shell's application_state, recently-used.xbel and
 * program access times, and of() answers for an InstalledApp with a time and its source's name. A
 * source whose date is zero or unreadable knows nothing.
 */
#include "apps/xdg/last_use.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "apps/xdg_fixture.hpp"
#include "places/call.hpp"

namespace pocavel::apps::xdg {
namespace {

using namespace pocavel::testing;

// Only a whole UTC stamp is read, and fractional seconds are dropped, so the first two stamps give
// the same seconds. Month 13, day 32, hour 24, a date alone, empty text and words give nothing.
TEST(XbelTime, ReadsOnlyWholeValidStamps) {
    const struct {
        const char* stamp;
        std::optional<std::int64_t> at;
    } cases[] = {
        {"2024-05-01T10:00:00Z", 1714557600},
        {"2024-05-01T10:00:00.123456Z", 1714557600},
        {"1970-01-01T00:00:00Z", 0},
        {"2024-13-01T10:00:00Z", std::nullopt},
        {"2024-05-32T10:00:00Z", std::nullopt},
        {"2024-05-01T24:00:00Z", std::nullopt},
        {"2024-05-01", std::nullopt},
        {"", std::nullopt},
        {"yesterday", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_xbel_time(c.stamp), c.at) << c.stamp;
}

TEST(LastUse, TakesTheBestSourceThatKnowsTheApplication) {
    XdgSystem s;
    // editor.desktop appears twice, and the larger last-seen is the one expected whatever the
    // order or score. A last-seen of 0, or one that is no number, counts as none.
    write_file(s.user(".local/share/gnome-shell/application_state"),
               "<?xml version=\"1.0\"?>\n<application-state>\n"
               "  <context id=\"\">\n"
               "    <application id=\"editor.desktop\" score=\"5\" last-seen=\"1700000000\"/>\n"
               "    <application id=\"editor.desktop\" score=\"1\" last-seen=\"1600000000\"/>\n"
               "    <application id=\"zero.desktop\" score=\"1\" last-seen=\"0\"/>\n"
               "    <application id=\"garbage.desktop\" score=\"1\" last-seen=\"soon\"/>\n"
               "  </context>\n</application-state>\n");
    // Names and exec values are XML-escaped and decoded before matching. The Viewer stamp comes to
    // 1700000000 seconds, and the Broken stamp is unreadable.
    write_file(s.user(".local/share/recently-used.xbel"),
               "<?xml version=\"1.0\"?>\n<xbel version=\"1.0\" xmlns:bookmark=\"http://www.freedesktop.org/standards/desktop-bookmarks\">\n"
               "<bookmark href=\"file:///tmp/a.txt\"><info><metadata><bookmark:applications>\n"
               "<bookmark:application name=\"Editor\" exec=\"&apos;editor %u&apos;\" modified=\"2020-01-01T00:00:00Z\" count=\"1\"/>\n"
               "<bookmark:application name=\"Viewer &amp; Co\" exec=\"&apos;/usr/bin/viewer %u&apos;\" modified=\"2023-11-14T22:13:20Z\" count=\"1\"/>\n"
               "<bookmark:application name=\"Broken\" exec=\"&apos;broken&apos;\" modified=\"not a date\" count=\"1\"/>\n"
               "</bookmark:applications></metadata></info></bookmark>\n</xbel>\n");
    XdgSystem::program(s.sys("/usr/bin/plain"));
    // The access time is read from the file at the app's executable path, the last source tried.
    XdgSystem::accessed(s.sys("/usr/bin/plain"), 1650000000);

    // Loaded once, then asked per application through of().
    const auto sources = LastUseSources::load(places::process_call());
    // Builds an InstalledApp from the four fields these cases vary.
    auto app = [](std::string id, std::string name, std::string program, std::string executable = "") {
        InstalledApp a;
        a.desktop_id = std::move(id);
        a.name = std::move(name);
        a.program = std::move(program);
        a.executable = std::move(executable);
        return a;
    };
    // Recent files match an app by its program's file name against the program in the recorded
    // Exec, or by its name against the recorded name lowered, so viewer & co finds Viewer & Co.
    const struct {
        const char* what;
        InstalledApp app;
        std::optional<std::int64_t> at;
        std::string_view source;
    } cases[] = {
        {"GNOME Shell's newest date wins over recent files", app("editor.desktop", "Editor", "editor"), 1700000000, "gnome-shell"},
        {"recent files by the program's file name", app("viewer.desktop", "Other", "viewer"), 1700000000, "recently-used"},
        {"recent files by the lowered name", app("v.desktop", "viewer & co", ""), 1700000000, "recently-used"},
        {"a zero date counts as none", app("zero.desktop", "Zero", ""), std::nullopt, ""},
        {"an unreadable date counts as none", app("garbage.desktop", "Garbage", ""), std::nullopt, ""},
        {"an unreadable stamp counts as none", app("broken.desktop", "Broken", "broken"), std::nullopt, ""},
        {"the program's access time last", app("plain.desktop", "Plain", "plain", s.sys("/usr/bin/plain").string()),
         1650000000, "access-time"},
    };
    for (const auto& c : cases) {
        const auto used = sources.of(c.app);
        // The time is compared in every case; the source's name is checked only where a use was
        // found.
        EXPECT_EQ(used ? std::optional(used->at) : std::nullopt, c.at) << c.what;
        if (used) {
            EXPECT_EQ(used->source, c.source) << c.what;
        }
    }
}

// Truncated XML in both files and a file that is no database at the activity database's path give
// no answer and no failure.
TEST(LastUse, MissingOrHostileSourcesKnowNothing) {
    XdgSystem s;
    write_file(s.user(".local/share/gnome-shell/application_state"), "<application id=\"a.desktop\" last-seen=\"17");
    write_file(s.user(".local/share/recently-used.xbel"), "<bookmark:application name=\"A\" modified=\"2024-05-01T10:00:00Z");
    write_file(s.user(".local/share/kactivitymanagerd/resources/database"), "not a database");
    InstalledApp a;
    a.desktop_id = "a.desktop";
    a.name = "A";
    EXPECT_EQ(LastUseSources::load(places::process_call()).of(a), std::nullopt);
}

}  // namespace
}  // namespace pocavel::apps::xdg
