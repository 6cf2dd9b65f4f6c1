#include "apps/desktop_apps.hpp"

#include <algorithm>
#include <ctime>
#include <map>
#include <set>

#include "apps/orphaned_data.hpp"
#include "core/lang.hpp"
#include "core/path.hpp"
#include "core/text.hpp"
#include "platform/apps/desktop_entry.hpp"
#include "platform/apps/installed.hpp"
#include "platform/apps/last_use.hpp"
#include "places/places.hpp"
#include "storage/delete.hpp"
#include "storage/sizing.hpp"

namespace pocavel::apps {

namespace {

namespace pa = platform::apps;

constexpr std::int64_t kSecondsPerDay = 86400;
constexpr std::uint64_t kRecentDays = 90;

// The desktop's own tools: what the System and Settings categories hold, and the file manager,
// terminal and software centre, which their own categories name.
bool desktop_tool(const pa::InstalledApp& app) {
    static constexpr std::string_view kCategories[] = {"System", "Settings", "FileManager", "TerminalEmulator",
                                                       "PackageManager"};
    return std::ranges::any_of(app.categories, [](const std::string& c) {
        return std::ranges::find(kCategories, c) != std::end(kCategories);
    });
}

std::string lang_code(const std::optional<std::string>& lang) {
    switch (select_lang(lang)) {
        case Lang::ja: return "ja";
        case Lang::ko: return "ko";
        case Lang::zh_tw: return "zh-TW";
        case Lang::en: break;
    }
    return "en";
}

}  // namespace

std::vector<types::AppUsageInfo> scan_desktop_apps(const std::string& home, std::int64_t now,
                                                   const std::optional<std::string>& lang) {
    const auto apps = pa::installed_apps(home, lang_code(lang));
    const auto sources = pa::LastUseSources::load(home);

    // Trees (Flatpak folders) go to the sizing pool together; listed files are stat'ed one by one.
    std::vector<std::string> trees;
    std::vector<std::size_t> tree_owner;
    for (std::size_t i = 0; i < apps.size(); ++i) {
        if (apps[i].listed_files) continue;
        for (const auto& p : apps[i].size_paths) {
            trees.push_back(p);
            tree_owner.push_back(i);
        }
    }
    storage::SizingProgress progress("app-usage", trees.size());
    // Disk usage, as du gives it, for files and folders alike.
    const auto tree_sizes = storage::get_dir_sizes(trees, &progress);
    std::vector<std::uint64_t> sizes(apps.size(), 0);
    for (std::size_t t = 0; t < trees.size(); ++t) sizes[tree_owner[t]] += tree_sizes[t].value_or(0);

    std::vector<types::AppUsageInfo> infos(apps.size());
    storage::parallel_for(apps.size(), 2, [&](std::size_t i) {
        const auto& app = apps[i];
        auto& info = infos[i];
        info.name = text::lossy_utf8(app.name);
        info.path = text::lossy_utf8(app.path);
        info.size_bytes = app.listed_files ? storage::regular_files_usage(app.size_paths) : sizes[i];
        if (!app.desktop_id.empty()) {
            info.bundle_id = text::lossy_utf8(app.desktop_id.substr(0, app.desktop_id.size() - 8));
        }
        if (app.comment) info.description = text::lossy_utf8(*app.comment);
        types::AppOrigin origin{std::string(pa::kind_name(app.kind)), std::nullopt, std::nullopt};
        if (auto removal = pa::removal_of(app)) origin.remove_command = removal->command;
        if (auto used = sources.of(app)) {
            info.last_used = text::utc_time(static_cast<std::time_t>(used->at), "%Y-%m-%d");
            origin.last_used_source = std::string(used->source);
            if (now - used->at > 0) info.days_unused = static_cast<std::uint64_t>((now - used->at) / kSecondsPerDay);
        }
        info.origin = std::move(origin);
        const bool important = app.essential || desktop_tool(app) || (info.days_unused && *info.days_unused <= kRecentDays);
        info.safety = important ? "important" : "caution";
    });

    std::stable_sort(infos.begin(), infos.end(), [](const types::AppUsageInfo& a, const types::AppUsageInfo& b) {
        if (a.days_unused.has_value() != b.days_unused.has_value()) return a.days_unused.has_value();
        if (a.days_unused) return *a.days_unused > *b.days_unused;
        return a.size_bytes > b.size_bytes;
    });
    return infos;
}

}  // namespace pocavel::apps

namespace pocavel::apps {

namespace {

namespace pa = platform::apps;
namespace places = places;

constexpr std::size_t kMinClaimChars = 3;

// Every name an application is known by, as claim_name gives them.
std::set<std::string> claims_of(const pa::InstalledApp& app) {
    std::set<std::string> out;
    auto add = [&](std::string_view name) {
        if (auto c = claim_name(name); !c.empty()) out.insert(std::move(c));
    };
    add(app.name);
    add(app.desktop_id);
    add(app.id);
    if (!app.program.empty()) add(path::file_name(app.program));
    if (app.wm_class) add(*app.wm_class);
    if (app.kind == pa::AppKind::appimage) {
        std::string file = path::file_name(app.path);
        if (auto dot = file.rfind('.'); dot != std::string::npos) file.resize(dot);
        add(file);
    }
    return out;
}

// The claim names of one entry of a user folder: its whole name and its name without the last
// extension; a desktop entry also by the program it starts.
std::vector<std::string> entry_claims(const std::string& folder, const std::string& name) {
    std::vector<std::string> out;
    const std::string shown = text::lossy_utf8(name);
    if (auto c = claim_name(shown); !c.empty()) out.push_back(c);
    if (auto dot = shown.rfind('.'); dot != std::string::npos && dot > 0) {
        if (auto c = claim_name(shown.substr(0, dot)); !c.empty()) out.push_back(c);
    }
    if (shown.ends_with(".desktop")) {
        auto entry = pa::DesktopEntry::load(path::join(folder, name));
        std::string program = pa::exec_program(entry.string("Exec").value_or(""));
        if (!program.empty()) {
            if (auto c = claim_name(path::file_name(program)); !c.empty()) out.push_back(c);
        }
    }
    return out;
}

}  // namespace

std::string claim_name(std::string_view name) {
    std::string lower = text::to_lower(text::trim(name));
    if (lower.ends_with(".desktop")) lower.resize(lower.size() - 8);
    std::erase_if(lower, [](char c) { return c == ' ' || c == '-' || c == '_'; });
    if (text::char_count(lower) < kMinClaimChars) return {};
    const auto& generic = places::current_layout().generic_names;
    if (std::ranges::find(generic, lower) != generic.end()) return {};
    return lower;
}

types::AppScanResult scan_desktop_remnants(const std::string& home, const std::string& app_name,
                                           const std::string& search_name, const std::optional<std::string>& lang) {
    const Lang language = select_lang(lang);
    const auto& layout = places::current_layout();
    const auto apps = pa::installed_apps(home, lang_code(lang));

    types::AppScanResult result;
    result.app_name = app_name;

    // The application itself: every installation known by the typed name.
    const std::string wanted = claim_name(search_name);
    std::set<std::string> terms;
    if (!wanted.empty()) terms.insert(wanted);
    std::vector<const pa::InstalledApp*> matched;
    std::set<std::string> others;  // what the other installed applications claim
    for (const auto& app : apps) {
        auto claims = claims_of(app);
        const bool named = text::to_lower(app.name) == search_name || (!wanted.empty() && claims.contains(wanted));
        if (named) {
            matched.push_back(&app);
            terms.insert(claims.begin(), claims.end());
        } else {
            others.insert(claims.begin(), claims.end());
        }
    }
    std::vector<std::string> snaps;
    for (const auto* app : matched) {
        if (!result.bundle_id && !app->desktop_id.empty()) {
            result.bundle_id = text::lossy_utf8(app->desktop_id.substr(0, app->desktop_id.size() - 8));
        }
        const auto removal = pa::removal_of(*app);
        // A package manager's, or a system file no package claims: only an administrator removes it.
        const bool administrator = removal.has_value() || !path::starts_with_components(app->path, home);
        std::uint64_t size = 0;
        if (app->listed_files) {
            size = storage::regular_files_usage(app->size_paths);
        } else {
            for (const auto& measured : storage::get_dir_sizes(app->size_paths)) size += measured.value_or(0);
        }
        result.remnants.push_back({(administrator ? &places::labels::kSystemPackage : layout.bundle_label)->in(language),
                                   text::lossy_utf8(app->path), size, administrator,
                                   text::lossy_utf8(path::file_name(app->path))});
        if (removal && removal->command) {
            std::string sudo = (app->kind == pa::AppKind::flatpak ? "" : "sudo ") + *removal->command;
            if (std::ranges::find(result.sudo_commands, sudo) == result.sudo_commands.end()) result.sudo_commands.push_back(sudo);
        }
        if (app->kind == pa::AppKind::snap && pa::valid_snap_name(app->id)) snaps.push_back(app->id);
    }

    // The user's folders: whole names only, and never what another application also claims.
    std::vector<std::string> found;
    const std::size_t first_user = result.remnants.size();
    std::set<std::string> listed;
    for (const auto* app : matched) listed.insert(app->path);
    // Each entry of `folder`, in name order, that this application's names claim and no other
    // installed application's do, once.
    auto each_claimed = [&](const std::string& folder, auto&& take) {
        auto names = path::list_dir(folder);
        if (!names) return;
        std::sort(names->begin(), names->end());
        for (const auto& name : *names) {
            const std::string entry = path::join(folder, name);
            if (listed.contains(entry)) continue;
            auto claims = entry_claims(folder, name);
            const bool ours = std::ranges::any_of(claims, [&](const std::string& c) { return terms.contains(c); });
            const bool shared = std::ranges::any_of(claims, [&](const std::string& c) { return others.contains(c); });
            if (!ours || shared) continue;
            listed.insert(entry);
            take(entry, name);
        }
    };
    for (const auto& place : layout.remnant_places) {
        each_claimed(places::resolve(place.at, home), [&](const std::string& entry, const std::string& name) {
            found.push_back(entry);
            result.remnants.push_back({place.label->in(language), text::lossy_utf8(entry), 0, false,
                                       std::string(place.shown) + "/" + text::lossy_utf8(name)});
        });
    }
    auto sizes = storage::path_sizes_each(found);
    for (std::size_t i = 0; i < sizes.size(); ++i) result.remnants[first_user + i].size_bytes = sizes[i];

    // Listed for the user to know about, never sized or offered: a snap's system-wide data (which
    // `snap remove` takes) and the user's entries in the guarded desktop folders.
    for (const auto& place : layout.remnant_system_places) {
        const std::string folder = places::resolve(place.at, home);
        if (place.at.base == places::Base::system) {
            for (const auto& snap : snaps) {
                const std::string data = path::join(folder, snap);
                if (!path::is_dir(data)) continue;
                result.remnants.push_back({place.label->in(language), text::lossy_utf8(data), 0, true, text::lossy_utf8(snap)});
            }
            continue;
        }
        each_claimed(folder, [&](const std::string& entry, const std::string& name) {
            result.remnants.push_back({place.label->in(language), text::lossy_utf8(entry), 0, true,
                                       std::string(place.shown) + "/" + text::lossy_utf8(name)});
        });
    }

    for (const auto& r : result.remnants) result.total_size += r.size_bytes;
    return result;
}

std::vector<types::OrphanedApp> scan_desktop_orphans(const std::string& home) {
    const auto& layout = places::current_layout();
    const auto apps = pa::installed_apps(home, "en");
    std::set<std::string> claimed;
    for (const auto& app : apps) {
        auto claims = claims_of(app);
        claimed.insert(claims.begin(), claims.end());
    }

    std::vector<OrphanGroup> groups;
    std::map<std::string, std::size_t> group_of;  // by lowered name
    auto add = [&](const std::string& name, const std::string& p) {
        auto [it, inserted] = group_of.try_emplace(text::to_lower(name), groups.size());
        if (inserted) groups.push_back({name, {}});
        auto& paths = groups[it->second].paths;
        if (std::ranges::find(paths, p) == paths.end()) paths.push_back(p);
    };
    auto real_dirs = [](const std::string& folder) {
        std::vector<std::string> out;
        auto names = path::list_dir(folder);
        if (!names) return out;
        std::sort(names->begin(), names->end());
        for (auto& name : *names) {
            if (!name.starts_with('.') && path::is_real_dir(path::join(folder, name))) out.push_back(std::move(name));
        }
        return out;
    };

    // Certain: the home of a Flatpak or snap that is no longer installed.
    const auto flatpaks = pa::flatpak_app_ids(home);
    const std::string flatpak_homes = places::resolve({places::Base::home, ".var/app"}, home);
    for (const auto& id : real_dirs(flatpak_homes)) {
        if (!flatpaks.contains(id)) add(text::lossy_utf8(id), path::join(flatpak_homes, id));
    }
    const std::string snap_homes = places::resolve({places::Base::home, "snap"}, home);
    for (const auto& name : real_dirs(snap_homes)) {
        if (!pa::snap_installed(name)) add(text::lossy_utf8(name), path::join(snap_homes, name));
    }

    // Likely: a settings or data folder that nothing installed, on PATH or in the system's data claims.
    const std::vector<std::string> candidates_in = {places::resolve({places::Base::xdg_config, ""}, home),
                                                    places::resolve({places::Base::xdg_data, ""}, home)};
    const storage::CleaningRules rules(home);
    for (const auto& folder : candidates_in) {
        for (const auto& name : real_dirs(folder)) {
            const std::string shown = text::lossy_utf8(name);
            const std::string lower = text::to_lower(shown);
            if (shown != name) continue;  // every path the page gets back must name the folder exactly
            if (std::ranges::any_of(layout.system_data_prefixes, [&](std::string_view p) { return lower.starts_with(p); })) continue;
            const std::string full = path::join(folder, name);
            if (!rules.allow(path::canonicalize(full).value_or(full))) continue;
            const std::string claim = claim_name(shown);
            if (claim.empty() || claimed.contains(claim)) continue;
            if (!pa::find_executable(name, home).empty() || !pa::find_executable(lower, home).empty()) continue;
            if (pa::system_data_named(name) || pa::system_data_named(lower)) continue;
            add(shown, full);
        }
    }

    // The same application's cache and state, by the group's exact name.
    for (const auto& at : layout.related_places) {
        const std::string folder = places::resolve(at, home);
        auto names = path::list_dir(folder);
        if (!names) continue;
        for (const auto& name : *names) {
            auto it = group_of.find(text::to_lower(text::lossy_utf8(name)));
            if (it == group_of.end()) continue;
            const std::string p = path::join(folder, name);
            auto& paths = groups[it->second].paths;
            if (std::ranges::find(paths, p) == paths.end()) paths.push_back(p);
        }
    }

    return sized_orphans(groups);
}

}  // namespace pocavel::apps
