/*
 * Tests the desktop entry reader and its helpers. DesktopEntry::parse keeps the [Desktop Entry]
 * group and answers string, localized, list and boolean lookups; exec_program takes the program
 * out of an Exec line; current_desktops and shown_in decide visibility from XDG_CURRENT_DESKTOP
 * with OnlyShowIn and NotShowIn.
 */
#include "apps/xdg/desktop_entry.hpp"

#include <gtest/gtest.h>

#include "platform/services.hpp"
#include "support/fixture.hpp"

namespace pocavel::apps::xdg {
namespace {

using testing::ScopedEnv;

TEST(DesktopEntry, ReadsTheDesktopEntryGroupWithLocalesEscapesAndLists) {
    // Keys in other groups are ignored. Spaces around "=" and a trailing carriage return are
    // trimmed, a repeated key keeps its first value, and a line without "=" is skipped.
    const auto entry = DesktopEntry::parse(
        "# comment\n"
        "[Other Group]\nName=Wrong\n"
        "[Desktop Entry]\n"
        "Name = Tool \r\n"
        "Name[ja]=ツール\n"
        "Name[zh_TW]=工具\n"
        "Comment=Line\\none\\sand\\ttab \\\\ done\n"
        "Comment[ko]=\n"
        "Name=Second wins nothing\n"
        "Categories=System;Utility;;\n"
        "Keywords=a\\;b;c\n"
        "NoDisplay=true\n"
        "Hidden=True\n"
        "malformed line\n"
        "[Desktop Action new]\nName=Action\n");
    EXPECT_EQ(entry.string("Name"), "Tool");
    EXPECT_EQ(entry.localized("Name", "ja"), "ツール");
    // A locale written with a hyphen finds the key written with an underscore.
    EXPECT_EQ(entry.localized("Name", "zh-TW"), "工具");
    EXPECT_EQ(entry.localized("Name", "en"), "Tool");
    // A locale with no translation falls back to the plain value.
    EXPECT_EQ(entry.localized("Name", "ko"), "Tool");
    EXPECT_EQ(entry.string("Comment"), "Line\none and\ttab \\ done");
    EXPECT_EQ(entry.localized("Comment", "ko"), "Line\none and\ttab \\ done");  // an empty translation is none
    EXPECT_EQ(entry.list("Categories"), (std::vector<std::string>{"System", "Utility"}));
    // An escaped semicolon stays inside its item; empty items from doubled separators are dropped,
    // as the Categories line shows.
    EXPECT_EQ(entry.list("Keywords"), (std::vector<std::string>{"a;b", "c"}));
    EXPECT_TRUE(entry.boolean("NoDisplay"));
    EXPECT_FALSE(entry.boolean("Hidden"));  // only "true" is true
    EXPECT_FALSE(entry.string("Missing"));
    EXPECT_TRUE(DesktopEntry::parse("Name=Outside any group\n").empty());
}

TEST(DesktopEntry, FindsTheProgramAnExecStarts) {
    struct Case {
        const char* exec;
        const char* program;
    } cases[] = {
        {"chromium %U", "chromium"},
        {"\"/opt/My Tool/tool\" --flag %f", "/opt/My Tool/tool"},
        {"\"/opt/with \\\"quote\\\"/t\"", "/opt/with \"quote\"/t"},
        {"env BAMF_DESKTOP_FILE_HINT=/x.desktop /snap/bin/firefox %u", "/snap/bin/firefox"},
        {"/usr/bin/env A=1 B=2 tool", "tool"},
        {"%U", ""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(exec_program(c.exec), c.program) << c.exec;
}

TEST(DesktopEntry, ShowsOnlyForTheCurrentDesktop) {
    ScopedEnv desktop("XDG_CURRENT_DESKTOP", "ubuntu:GNOME");
    const auto desktops = current_desktops(platform::process_environment());
    // The variable is split on colons, keeping order.
    EXPECT_EQ(desktops, (std::vector<std::string>{"ubuntu", "GNOME"}));
    struct Case {
        const char* keys;
        bool shown;
    } cases[] = {
        {"", true},
        {"OnlyShowIn=KDE;\n", false},
        {"OnlyShowIn=KDE;GNOME;\n", true},
        {"NotShowIn=GNOME;\n", false},
        {"NotShowIn=KDE;\n", true},
    };
    for (const auto& c : cases) {
        // OnlyShowIn needs one of the current desktops listed; NotShowIn hides the entry when any
        // of them is listed.
        EXPECT_EQ(shown_in(DesktopEntry::parse(std::string("[Desktop Entry]\n") + c.keys), desktops), c.shown) << c.keys;
    }
}

}  // namespace
}  // namespace pocavel::apps::xdg
