/*
 * Checks the three validators whose names may go into a package manager's remove command: Debian
 * package names, Flatpak ids and snap names with optional instance keys. Each case pairs a
 * validator with a name and the answer expected, and one loop runs them all, printing the name of
 * any case that fails.
 */
#include <gtest/gtest.h>

#include <string>

#include "apps/xdg/removal.hpp"

// The names a package manager's remove command is built from come from files anyone can write; a
// name counts only when it follows its manager's own rules.

namespace pocavel::apps::xdg {
namespace {

TEST(PackageNames, EachKindFollowsItsManagersRules) {
    // A validator to call, the name given to it, and whether it must accept that name.
    struct Case {
        bool (*valid)(std::string_view);
        std::string name;
        bool ok;
    };
    // 12 + 243 = 255 characters, so the case after it, one character longer, tests the Flatpak id
    // length bound.
    const std::string long_flatpak = "org.example." + std::string(243, 'a');  // 255 characters
    const Case cases[] = {
        // Debian packages.
        {valid_package_name, "code", true},
        {valid_package_name, "g++-12", true},
        {valid_package_name, "libc6.1-dev+x", true},
        {valid_package_name, "0ad", true},
        {valid_package_name, "x", false},
        {valid_package_name, "", false},
        {valid_package_name, "-help", false},
        {valid_package_name, "+x", false},
        {valid_package_name, ".x", false},
        {valid_package_name, "Code", false},
        {valid_package_name, "foo bar", false},
        {valid_package_name, "foo;touch", false},
        {valid_package_name, "foo_bar", false},
        {valid_package_name, "foo\n", false},
        // Flatpak ids.
        {valid_flatpak_id, "org.example.Tool", true},
        {valid_flatpak_id, "io.github.some_one.Tool-Two", true},
        {valid_flatpak_id, "org._1x.Y", true},
        {valid_flatpak_id, long_flatpak, true},
        {valid_flatpak_id, long_flatpak + "a", false},
        {valid_flatpak_id, "org.Tool", false},
        {valid_flatpak_id, "org.my-site.Tool", false},
        {valid_flatpak_id, "org.1example.Tool", false},
        {valid_flatpak_id, ".org.example.Tool", false},
        {valid_flatpak_id, "org..example.Tool", false},
        {valid_flatpak_id, "org.example.Tool.", false},
        {valid_flatpak_id, "--help", false},
        {valid_flatpak_id, "org.example.Tool; touch x", false},
        {valid_flatpak_id, "org.example.Tool org.example.Other", false},
        {valid_flatpak_id, "org.example.Tööl", false},
        {valid_flatpak_id, "", false},
        // Snap names and instances.
        {valid_snap_name, "firefox", true},
        {valid_snap_name, "a", true},
        {valid_snap_name, "1password", true},
        {valid_snap_name, "my-tool-2", true},
        {valid_snap_name, std::string(40, 'a'), true},
        {valid_snap_name, std::string(41, 'a'), false},
        {valid_snap_name, "firefox_work", true},
        {valid_snap_name, "firefox_0123456789", true},
        {valid_snap_name, "firefox_01234567890", false},
        {valid_snap_name, "firefox_", false},
        {valid_snap_name, "firefox_Work", false},
        {valid_snap_name, "firefox_a_b", false},
        {valid_snap_name, "_work", false},
        {valid_snap_name, "123", false},
        {valid_snap_name, "-firefox", false},
        {valid_snap_name, "firefox-", false},
        {valid_snap_name, "fire--fox", false},
        {valid_snap_name, "Firefox", false},
        {valid_snap_name, "fire.fox", false},
        {valid_snap_name, "..", false},
        {valid_snap_name, "x;touch", false},
        {valid_snap_name, "", false},
    };
    // Each failing case prints its name, which is enough to find it in the table.
    for (const auto& c : cases) EXPECT_EQ(c.valid(c.name), c.ok) << c.name;
}

}  // namespace
}  // namespace pocavel::apps::xdg
