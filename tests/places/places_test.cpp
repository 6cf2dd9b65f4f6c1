/*
 * Checks every home layout's table of Place rows against the rules that consume it. These rules
 * are category detection, place_allowed (wrapped as cleanable), reveal roots and the program's own
 * file locations. Paths are resolved with HOME at /home/u through env_homes, and shown() turns a
 * pattern row into one concrete example. The EachLayout fixture unsets the system root and the XDG
 * base variables, and then for_each_layout reruns a check with each layout chosen through
 * POCAVEL_HOME_LAYOUT. The assertions are written over whatever rows a layout has, so adding or
 * changing a row is checked without touching these tests.
 */
#include "places/places.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/lang.hpp"
#include "core/path.hpp"
#include "places/call.hpp"
#include "places/env_homes.hpp"
#include "storage/delete.hpp"
#include "storage/deletion_log.hpp"
#include "storage/disk.hpp"
#include "support/fixture.hpp"
#include "system/auto_launch.hpp"

// The rows of each layout checked against the rules that read them: what a scan shows, how it is
// labelled and whether it may be removed must agree, whatever rows a layout has.

namespace pocavel::places {
namespace {

using testing::ScopedEnv;

constexpr const char* kHome = "/home/u";

std::string at(const Location& place) { return resolve(place, env_homes(kHome)); }
std::string child(const Location& place, std::string_view name = "item") { return path::join(at(place), name); }
// Where a scanned row's results lie: its place, or one match of its pattern.
std::string shown(const Place& row) {
    if (row.expand.empty()) return at(row.at);
    std::string example;
    for (const auto& part : path::components(row.expand)) example = path::join(example, part == "*" ? "com.example.tool" : part);
    return path::join(at(row.at), example);
}
// The rules of a call with HOME at kHome, the chosen layout and the base folders set.
bool cleanable(const std::string& canonical) {
    // Every call rebuilds the homes from the current environment, so variables set by the
    // surrounding test take effect.
    return storage::place_allowed(canonical, env_homes(kHome));
}

// Each test runs its checks once per layout, with that layout chosen and no test system root.
class EachLayout : public ::testing::Test {
protected:
    ScopedEnv no_system_root{"POCAVEL_SYSTEM_ROOT", std::nullopt};
    // Every base folder at its default below HOME.
    ScopedEnv no_cache_home{"XDG_CACHE_HOME", std::nullopt};
    ScopedEnv no_config_home{"XDG_CONFIG_HOME", std::nullopt};
    ScopedEnv no_data_home{"XDG_DATA_HOME", std::nullopt};
    ScopedEnv no_state_home{"XDG_STATE_HOME", std::nullopt};

    template <class Check>
    void for_each_layout(Check check) {
        for (const Layout* layout : all_layouts()) {
            // Selecting the layout by name must return the very same Layout object, which the
            // ASSERT checks by address. If the ASSERT fails, the remaining layouts are skipped.
            ScopedEnv chosen("POCAVEL_HOME_LAYOUT", std::string(layout->name));
            ASSERT_EQ(&process_call().layout(), layout);
            SCOPED_TRACE(layout->name);
            check(*layout);
        }
    }
};

TEST(CurrentLayout, UnknownOrMissingNamesGiveTheDefault) {
    // On Linux a home folder is a freedesktop.org one unless told otherwise.
    EXPECT_EQ(&default_layout(), &xdg());
    // Case counts: "MACOS" and unknown names fall back to xdg just as unset or empty values do.
    // Only the exact "macos" picks the other layout.
    const std::pair<std::optional<std::string>, const Layout*> cases[] = {
        {std::nullopt, &xdg()}, {"", &xdg()}, {"macos", &macos()}, {"MACOS", &xdg()}, {"plan9", &xdg()},
    };
    for (const auto& [name, expected] : cases) {
        ScopedEnv chosen("POCAVEL_HOME_LAYOUT", name);
        EXPECT_EQ(&process_call().layout(), expected) << name.value_or("(unset)");
    }
}

TEST_F(EachLayout, ScannedPlacesAreDescribedAndLabelledAsTheirGroup) {
    for_each_layout([](const Layout& layout) {
        for (const Place& row : layout.places) {
            if (row.scan == Scan::no) continue;
            SCOPED_TRACE(row.at.path);
            // Only these three safety values are accepted. The cleaning test below acts on "safe"
            // and "danger".
            EXPECT_TRUE(row.safety == "safe" || row.safety == "confirm" || row.safety == "danger");
            ASSERT_NE(row.label, nullptr);
            for (Lang lang : {Lang::ja, Lang::en, Lang::ko, Lang::zh_tw}) {
                ASSERT_NE(row.description.in(lang), nullptr);
                EXPECT_NE(std::string(row.description.in(lang)), "");
                // A place removed from the scan is logged under the group it was shown in; the
                // other caches under the group of the folder that holds them.
                if (row.unnamed_only) {
                    // An unnamed_only row must not fall into the "other" group. Its results,
                    // however, may carry the label of the folder that holds them rather than its
                    // own.
                    EXPECT_STRNE(storage::detect_category(shown(row), lang).c_str(), labels::kOther.in(lang));
                } else {
                    EXPECT_EQ(storage::detect_category(shown(row), lang), row.label->in(lang));
                }
            }
        }
    });
}

TEST_F(EachLayout, EveryLabelledPlaceGivesItsLabelToWhatLiesInside) {
    for_each_layout([](const Layout& layout) {
        for (const Place& row : layout.places) {
            bool has_needle = false;
            // A row with even one non-empty needle must have a label to give.
            for (auto needle : row.needles) has_needle = has_needle || !needle.empty();
            SCOPED_TRACE(row.at.path);
            if (has_needle) {
                ASSERT_NE(row.label, nullptr);
            }
            if (row.label == nullptr || row.unnamed_only) continue;
            const std::string place = shown(row);
            // Both a direct child and a deeper path below the place must take the row's label, in
            // English and in Japanese alike.
            EXPECT_STREQ(storage::detect_category(path::join(place, "item"), Lang::en).c_str(), row.label->en);
            EXPECT_STREQ(storage::detect_category(path::join(place, "Sub/Item"), Lang::ja).c_str(), row.label->ja);
        }
        // A path outside every place falls back to the "other" label.
        EXPECT_STREQ(storage::detect_category("/srv/elsewhere/item", Lang::en).c_str(), labels::kOther.en);
    });
}

TEST_F(EachLayout, SafetyDecidesWhetherAScannedPlaceCanBeCleaned) {
    for_each_layout([](const Layout& layout) {
        for (const Place& row : layout.places) {
            if (row.scan == Scan::no) continue;
            SCOPED_TRACE(row.at.path);
            if (row.safety == "safe") {
                // A safe row's shown place and anything inside it may be removed.
                EXPECT_TRUE(cleanable(shown(row)));
                EXPECT_TRUE(cleanable(path::join(shown(row), "item")));
            }
            if (row.safety == "danger") {
                EXPECT_FALSE(cleanable(path::join(shown(row), "item")));
            }
            // For pattern rows, one concrete match of the pattern must be removable whatever the
            // row's safety is.
            if (!row.expand.empty()) {
                EXPECT_TRUE(cleanable(shown(row)));
            }
        }
    });
}

TEST_F(EachLayout, CleaningRootsAcceptWhatLiesInsideUnderTheirRules) {
    for_each_layout([](const Layout& layout) {
        for (const Place& row : layout.places) {
            SCOPED_TRACE(row.at.path);
            // A protected place, its child and anything deeper are refused, and a row cannot be
            // both protected and a cleaning root.
            if (row.protect) {
                EXPECT_FALSE(cleanable(at(row.at)));
                EXPECT_FALSE(cleanable(child(row.at)));
                EXPECT_FALSE(cleanable(child(row.at, "Deeper/Item")));
                EXPECT_FALSE(row.clean);
            }
            if (!row.protect_prefix.empty()) {
                // Appending "x" gives a name that starts with the prefix without being equal to
                // it, such as a prefix "P" giving "Px".
                const std::string guarded = std::string(row.protect_prefix) + "x";
                EXPECT_FALSE(cleanable(child(row.at, guarded)));
                EXPECT_FALSE(cleanable(child(row.at, guarded + "/Deeper/Item")));
                EXPECT_FALSE(row.clean);
            }
            if (!row.clean) continue;
            EXPECT_FALSE(cleanable(at(row.at)));  // the root itself stays
            // With only_below set, only that subfolder and what lies in it qualify. Any other
            // child of the root is refused.
            if (!row.only_below.empty()) {
                EXPECT_TRUE(cleanable(child(row.at, row.only_below)));
                EXPECT_TRUE(cleanable(path::join(child(row.at, row.only_below), "item")));
                EXPECT_FALSE(cleanable(child(row.at)));
                continue;
            }
            EXPECT_TRUE(cleanable(child(row.at, "com.example.tool")));
            EXPECT_TRUE(cleanable(child(row.at, "com.example.tool/Deeper")));
            if (!row.system_prefix.empty()) {
                // A name that starts with system_prefix is refused, along with everything inside
                // it, even though other children of the root are accepted.
                const std::string system_name = std::string(row.system_prefix) + "Notes";
                EXPECT_FALSE(cleanable(child(row.at, system_name)));
                EXPECT_FALSE(cleanable(child(row.at, system_name + "/Deeper")));
            }
        }
    });
}

// Whatever the base folders name, a folder that is or holds what the rules keep (a cleaning root,
// a protected place, the program's own state, the home folder) never goes.
TEST_F(EachLayout, NothingThatHoldsWhatTheRulesKeepCanBeCleaned) {
    struct Bases {
        std::optional<std::string> cache{}, config{}, data{}, state{};
    };
    // An empty optional leaves a variable unset. Each entry nests one base folder inside another,
    // so a kept place can turn up under an unexpected parent.
    const Bases named[] = {
        {},
        {.cache = "/home/u/.local"},                        // around the data and state folders
        {.state = "/home/u/.cache/kept/state"},             // the program's state inside the cache
        {.cache = "/home/u/.config/c", .data = "/home/u/.cache/d"},
        {.config = "/home/u/.local/share/config"},          // the autostart folder inside the data
    };
    for (const Bases& b : named) {
        ScopedEnv cache("XDG_CACHE_HOME", b.cache);
        ScopedEnv config("XDG_CONFIG_HOME", b.config);
        ScopedEnv data("XDG_DATA_HOME", b.data);
        ScopedEnv state("XDG_STATE_HOME", b.state);
        for_each_layout([](const Layout& layout) {
            std::vector<std::string> kept{kHome, at(layout.support)};
            for (const Place& row : layout.places) {
                if (row.clean || row.protect) kept.push_back(at(row.at));
            }
            for (const std::string& place : kept) {
                // The walk climbs from each kept place up to "/". It checks every folder on the
                // way, since removing any of them would take the kept place with it.
                for (std::string up = place;; up = path::parent(up)) {
                    EXPECT_FALSE(cleanable(up)) << up << " holds " << place;
                    if (up == "/") break;
                }
            }
        });
    }
}

TEST_F(EachLayout, CleaningRootsAreDisjointSoTheirOrderDecidesNothing) {
    for_each_layout([](const Layout& layout) {
        for (const Place& a : layout.places) {
            for (const Place& b : layout.places) {
                // A clean root lying inside another would let the order in which roots are checked
                // change the verdict, so no pair of clean roots may nest.
                if (&a == &b || !a.clean || !b.clean) continue;
                EXPECT_FALSE(path::starts_with_components(at(a.at), at(b.at))) << a.at.path << " in " << b.at.path;
            }
        }
    });
}

TEST_F(EachLayout, WhatIsShownOrListedCanBeRevealed) {
    for_each_layout([](const Layout& layout) {
        auto revealable = [&](const std::string& target) {
            for (const Place& root : layout.places) {
                // A target counts as revealable when it lies at or below some row marked reveal.
                if (root.reveal && path::starts_with_components(target, at(root.at))) return true;
            }
            return false;
        };
        for (const Place& row : layout.places) {
            // Every row that is listed or scanned needs a reveal root above its children.
            if (row.list || row.scan != Scan::no) {
                EXPECT_TRUE(revealable(child(row.at))) << row.at.path;
            }
        }
    });
}

TEST_F(EachLayout, TheProgramsOwnFilesAreNeverCleaned) {
    for_each_layout([](const Layout& layout) {
        // The deletion log must sit inside the support folder, which is itself excluded from
        // cleaning.
        EXPECT_TRUE(path::starts_with_components(at(layout.deletion_log), at(layout.support)));
        for (const std::string& own : {at(layout.support), child(layout.support), at(layout.deletion_log),
                                       at(layout.launch_agent), child(layout.applications, layout.own_bundle)}) {
            EXPECT_FALSE(cleanable(own)) << own;
        }
        // In the applications folder only bundles with the layout's extension can be removed,
        // never other files and never the folder itself.
        EXPECT_TRUE(cleanable(child(layout.applications, "Example." + std::string(layout.bundle_extension))));
        EXPECT_FALSE(cleanable(child(layout.applications, "Example.txt")));
        EXPECT_FALSE(cleanable(at(layout.applications)));
    });
}

TEST_F(EachLayout, TheProgramsOwnFilesLieWhereTheLayoutSays) {
    for_each_layout([](const Layout& layout) {
        // TempHome provides a real home folder, so the log and launch agent files are actually
        // written there.
        testing::TempHome home;
        // The log's folders are walked down from where it hangs without following links.
        ASSERT_TRUE(path::starts_with_components(anchor(layout.deletion_log, homes_at(home.str(), layout)).folder, home.str()));
        // The part below the anchor must contain at least one folder, so the walk down from the
        // anchor has a step to take.
        ASSERT_FALSE(path::parent(anchor(layout.deletion_log, homes_at(home.str(), layout)).below).empty());
        const std::string log = resolve(layout.deletion_log, env_homes(home.str()));
        EXPECT_EQ(storage::deletion_log_path(places::process_call().homes).value(), log);
        // One entry is written, and reading the log back must return exactly that one entry from
        // the resolved path.
        storage::append_deletion_log({{"/gone", true, 1, std::nullopt}}, "2026-01-01 00:00:00", Lang::en, places::process_call());
        EXPECT_TRUE(std::filesystem::is_regular_file(log));
        EXPECT_EQ(storage::get_deletion_log().value().size(), 1u);

        ASSERT_TRUE(system::set_auto_launch(true, places::process_call()).has_value());
        EXPECT_TRUE(std::filesystem::is_regular_file(resolve(layout.launch_agent, env_homes(home.str()))));
        EXPECT_EQ(system::launch_agent_path(homes_at(home.str(), layout)), resolve(layout.launch_agent, env_homes(home.str())));

        EXPECT_EQ(locate(layout.applications, process_call().homes).value(), resolve(layout.applications, env_homes(home.str())));
        EXPECT_EQ(locate(layout.support, process_call().homes).value(), resolve(layout.support, env_homes(home.str())));
    });
}

TEST(Locate, ReadsHomeOnlyForPlacesBelowIt) {
    // With HOME unset, only home-based locations fail. System locations are placed under
    // POCAVEL_SYSTEM_ROOT ("/fake" plus "/Applications"), and absolute ones pass through
    // unchanged.
    ScopedEnv no_home("HOME", std::nullopt);
    ScopedEnv system_root("POCAVEL_SYSTEM_ROOT", "/fake");
    EXPECT_EQ(locate({Base::home, "Library"}, process_call().homes).error(), "environment variable not found");
    EXPECT_EQ(locate({Base::system, "/Applications"}, process_call().homes).value(), "/fake/Applications");
    EXPECT_EQ(locate({Base::absolute, "/tmp"}, process_call().homes).value(), "/tmp");
}

TEST_F(EachLayout, WhatTheApplicationScansFindBelowHomeCanBeCleaned) {
    for_each_layout([](const Layout& layout) {
        std::vector<Location> places{layout.app_data, layout.containers};
        for (const RemnantPlace& remnant : layout.remnant_places) places.push_back(remnant.at);
        places.insert(places.end(), layout.related_places.begin(), layout.related_places.end());
        for (const Location& place : places) EXPECT_TRUE(cleanable(child(place, "com.example.tool"))) << place.path;
        // The caches folder inside an application's container is cleanable as well as the
        // container itself.
        EXPECT_TRUE(cleanable(path::join(child(layout.containers, "com.example.tool"), layout.container_caches)));
        // Listed for the user to know about; removing them needs the administrator.
        for (const RemnantPlace& remnant : layout.remnant_system_places) {
            EXPECT_FALSE(cleanable(child(remnant.at, "com.example.tool"))) << remnant.at.path;
        }
    });
}

}  // namespace
}  // namespace pocavel::places
