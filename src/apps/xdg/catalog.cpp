#include "apps/xdg/catalog.hpp"

#include <algorithm>
#include <ctime>
#include <map>
#include <set>

#include "apps/xdg/desktop_entry.hpp"
#include "apps/xdg/dpkg.hpp"
#include "apps/xdg/installed.hpp"
#include "apps/xdg/last_use.hpp"
#include "apps/xdg/removal.hpp"
#include "core/path.hpp"
#include "core/text.hpp"
#include "storage/delete.hpp"
#include "storage/sizing.hpp"

namespace pocavel::apps::xdg {

namespace {

constexpr std::int64_t kSecondsPerDay = 86400;
constexpr std::uint64_t kRecentDays = 90;

// The desktop's own tools: what the System and Settings categories hold, and the file manager,
// terminal and software centre, which their own categories name.
bool desktop_tool(const InstalledApp& app) {
    static constexpr std::string_view kCategories[] = {"System", "Settings", "FileManager", "TerminalEmulator",
                                                       "PackageManager"};
    return std::ranges::any_of(app.categories, [](const std::string& c) {
        return std::ranges::find(kCategories, c) != std::end(kCategories);
    });
}


}  // namespace

std::vector<types::AppUsageInfo> DesktopCatalog::applications(std::int64_t now, Lang lang) const {
    if (!call_.home()) return {};
    const auto apps = installed_apps(call_, lang_code(lang));
    const auto sources = LastUseSources::load(call_);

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
        types::AppOrigin origin{std::string(kind_name(app.kind)), std::nullopt, std::nullopt};
        if (auto removal = removal_of(app)) origin.remove_command = removal->command;
        if (auto used = sources.of(app)) {
            info.last_used = text::utc_time(static_cast<std::time_t>(used->at), "%Y-%m-%d");
            origin.last_used_source = std::string(used->source);
            if (now - used->at > 0) info.days_unused = static_cast<std::uint64_t>((now - used->at) / kSecondsPerDay);
        }
        info.origin = std::move(origin);
        const bool important = app.essential || desktop_tool(app) || (info.days_unused && *info.days_unused <= kRecentDays);
        info.safety = important ? "important" : "caution";
    });

    return infos;
}

namespace {

constexpr std::size_t kMinClaimChars = 3;

// Added to a place's label for what an application that is still installed keeps there: its
// settings and profiles are in use, so they are listed for the user to know about, not offered.
constexpr Label kStillInstalled{" (app still installed)", "（アプリはインストール済み）", " (앱이 아직 설치됨)",
                                "（App 仍在安裝中）"};

// A user's entry whose program is gone: it starts nothing and keeps nothing installed.
bool stale(const InstalledApp& app) { return app.kind == AppKind::user_entry && app.executable.empty(); }

// A name's first word, as "-", "_", "." or "+" end it: "gvfs" of gvfs-daemons.
std::string_view first_word(std::string_view name) { return name.substr(0, name.find_first_of("-_.+")); }

// A name without the versions at its end: "enchant" of enchant-2, "goa" of goa-1.0-0b.
std::string_view unversioned(std::string_view name) {
    for (auto at = name.find_last_of("-_."); at != std::string_view::npos && at > 0 && at + 1 < name.size() &&
                                             name[at + 1] >= '0' && name[at + 1] <= '9';
         at = name.find_last_of("-_.")) {
        name = name.substr(0, at);
    }
    return name;
}

// Every name an application is known by, as claim_name gives them.
std::set<std::string> claims_of(const InstalledApp& app, const places::Layout& layout) {
    std::set<std::string> out;
    auto add = [&](std::string_view name) {
        if (auto c = claim_name(name, layout); !c.empty()) out.insert(std::move(c));
    };
    add(app.name);
    add(app.desktop_id);
    add(app.id);
    if (!app.program.empty()) add(path::file_name(app.program));
    if (app.wm_class) add(*app.wm_class);
    if (app.kind == AppKind::appimage) {
        std::string file = path::file_name(app.path);
        if (auto dot = file.rfind('.'); dot != std::string::npos) file.resize(dot);
        add(file);
    }
    return out;
}

// The claim names of one entry of a user folder: its whole name and its name without the last
// extension; a desktop entry also by the program it starts.
std::vector<std::string> entry_claims(const std::string& folder, const std::string& name,
                                      const places::Layout& layout) {
    std::vector<std::string> out;
    const std::string shown = text::lossy_utf8(name);
    if (auto c = claim_name(shown, layout); !c.empty()) out.push_back(c);
    if (auto dot = shown.rfind('.'); dot != std::string::npos && dot > 0) {
        if (auto c = claim_name(shown.substr(0, dot), layout); !c.empty()) out.push_back(c);
    }
    if (shown.ends_with(".desktop")) {
        auto entry = DesktopEntry::load(path::join(folder, name));
        std::string program = exec_program(entry.string("Exec").value_or(""));
        if (!program.empty()) {
            if (auto c = claim_name(path::file_name(program), layout); !c.empty()) out.push_back(c);
        }
    }
    return out;
}

}  // namespace

std::string claim_name(std::string_view name, const places::Layout& layout) {
    std::string lower = text::to_lower(text::trim(name));
    if (lower.ends_with(".desktop")) lower.resize(lower.size() - 8);
    std::erase_if(lower, [](char c) { return c == ' ' || c == '-' || c == '_'; });
    if (text::char_count(lower) < kMinClaimChars) return {};
    const auto& generic = layout.generic_names;
    if (std::ranges::find(generic, lower) != generic.end()) return {};
    return lower;
}

types::AppScanResult DesktopCatalog::leftovers(const std::string& app_name, const std::string& search_name,
                                               Lang language) const {
    const auto& layout = call_.layout();
    const std::string home(call_.homes.home_or_empty());
    const auto apps = installed_apps(call_, lang_code(language));

    types::AppScanResult result;
    result.app_name = app_name;

    // The application itself: every installation known by the typed name.
    const std::string wanted = claim_name(search_name, layout);
    std::set<std::string> terms;
    if (!wanted.empty()) terms.insert(wanted);
    std::vector<const InstalledApp*> matched;
    std::set<std::string> others;  // what the other installed applications claim
    for (const auto& app : apps) {
        auto claims = claims_of(app, layout);
        const bool named = text::to_lower(app.name) == search_name || (!wanted.empty() && claims.contains(wanted));
        if (named) {
            matched.push_back(&app);
            terms.insert(claims.begin(), claims.end());
        } else if (!stale(app)) {  // an entry that starts nothing shares nothing
            others.insert(claims.begin(), claims.end());
        }
    }
    // A package also keeps its data under the names of its own folders and programs
    // (firefox-esr's /usr/lib/firefox-esr and /usr/share/mozilla: ~/.config/mozilla is its).
    Dpkg dpkg;
    for (const auto* app : matched) {
        if (app->kind != AppKind::package) continue;
        for (const auto& name : names_in_list(dpkg.list_of(app->id))) {
            if (auto c = claim_name(name, layout); !c.empty() && !others.contains(c)) terms.insert(std::move(c));
        }
    }
    // Only what the move then takes is offered; the rest (a desktop entry in the guarded
    // applications folder, a link, ...) is listed for the user to know about.
    const storage::CleaningRules rules(call_.homes);
    std::vector<std::string> snaps;
    for (const auto* app : matched) {
        if (!result.bundle_id && !app->desktop_id.empty()) {
            result.bundle_id = text::lossy_utf8(app->desktop_id.substr(0, app->desktop_id.size() - 8));
        }
        const auto removal = removal_of(*app);
        // A package manager's goes with its command, and a system file no package claims only with
        // an administrator; a Flatpak of the user's own is removed by its command without one.
        const bool in_home = path::starts_with_components(app->path, home);
        const bool by_command = removal.has_value() || !in_home;
        const bool administrator = !in_home || (removal.has_value() && app->kind != AppKind::flatpak);
        std::uint64_t size = 0;
        if (app->listed_files) {
            size = storage::regular_files_usage(app->size_paths);
        } else {
            for (const auto& measured : storage::get_dir_sizes(app->size_paths)) size += measured.value_or(0);
        }
        const std::string shown = text::lossy_utf8(app->path);
        result.remnants.push_back({(administrator ? &places::labels::kSystemPackage : layout.bundle_label)->in(language),
                                   shown, size, by_command || !rules.may_move(shown),
                                   text::lossy_utf8(path::file_name(app->path))});
        if (removal && removal->command) {
            std::string sudo = (app->kind == AppKind::flatpak ? "" : "sudo ") + *removal->command;
            if (std::ranges::find(result.sudo_commands, sudo) == result.sudo_commands.end()) result.sudo_commands.push_back(sudo);
        }
        if (app->kind == AppKind::snap && valid_snap_name(app->id)) snaps.push_back(app->id);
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
            auto claims = entry_claims(folder, name, layout);
            const bool ours = std::ranges::any_of(claims, [&](const std::string& c) { return terms.contains(c); });
            const bool shared = std::ranges::any_of(claims, [&](const std::string& c) { return others.contains(c); });
            if (!ours || shared) continue;
            listed.insert(entry);
            take(entry, name);
        }
    };
    // While the application is installed only its caches go; the rest is what it runs on.
    const bool installed = std::ranges::any_of(matched, [](const InstalledApp* app) { return !stale(*app); });
    for (const auto& place : layout.remnant_places) {
        const bool kept = installed && place.at.base != places::Base::xdg_cache;
        const std::string label = std::string(place.label->in(language)) + (kept ? kStillInstalled.in(language) : "");
        each_claimed(call_.resolve(place.at), [&](const std::string& entry, const std::string& name) {
            found.push_back(entry);
            // The page sends back the path as shown, which must name the entry itself.
            const std::string shown = text::lossy_utf8(entry);
            result.remnants.push_back({label, shown, 0, kept || !rules.may_move(shown),
                                       std::string(place.shown) + "/" + text::lossy_utf8(name)});
        });
    }
    auto sizes = storage::path_sizes_each(found);
    for (std::size_t i = 0; i < sizes.size(); ++i) result.remnants[first_user + i].size_bytes = sizes[i];

    // Listed for the user to know about, never sized or offered: a snap's system-wide data (which
    // `snap remove` takes) and the user's entries in the guarded desktop folders.
    for (const auto& place : layout.remnant_system_places) {
        const std::string folder = call_.resolve(place.at);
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

    return result;
}

std::vector<OrphanGroup> DesktopCatalog::orphaned_data() const {
    const auto& layout = call_.layout();
    const std::string home(call_.homes.home_or_empty());
    const auto apps = installed_apps(call_, "en");
    std::set<std::string> claimed;
    for (const auto& app : apps) {
        if (stale(app)) continue;
        auto claims = claims_of(app, layout);
        claimed.insert(claims.begin(), claims.end());
    }
    // Every installed package, with or without an entry, claims its name, its name's first word
    // (evolution-data-server keeps ~/.config/evolution), a library's name without "lib"
    // (libenchant-2-2 keeps ~/.config/enchant) and the names its files give its data
    // (gvfs-daemons' gvfsd-metadata keeps ~/.local/share/gvfs-metadata), each also without the
    // versions at its end.
    auto claim_forms = [&](std::string_view name) {
        for (std::string_view form : {name, unversioned(name)}) {
            if (auto c = claim_name(form, layout); !c.empty()) claimed.insert(std::move(c));
        }
    };
    Dpkg().each_list([&](const std::string& package, std::string_view list) {
        claim_forms(package);
        claim_forms(first_word(package));
        if (package.starts_with("lib")) claim_forms(std::string_view(package).substr(3));
        for (const auto& name : names_in_list(list)) claim_forms(name);
    });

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
    const auto flatpaks = flatpak_app_ids(call_);
    const std::string flatpak_homes = call_.resolve({places::Base::home, ".var/app"});
    for (const auto& id : real_dirs(flatpak_homes)) {
        if (!flatpaks.contains(id)) add(text::lossy_utf8(id), path::join(flatpak_homes, id));
    }
    const std::string snap_homes = call_.resolve({places::Base::home, "snap"});
    for (const auto& name : real_dirs(snap_homes)) {
        if (!snap_installed(name)) add(text::lossy_utf8(name), path::join(snap_homes, name));
    }

    // Likely: a settings or data folder that nothing installed, on PATH or in the system's data claims.
    const std::vector<std::string> candidates_in = {call_.resolve({places::Base::xdg_config, ""}),
                                                    call_.resolve({places::Base::xdg_data, ""})};
    const storage::CleaningRules rules(call_.homes);
    for (const auto& folder : candidates_in) {
        for (const auto& name : real_dirs(folder)) {
            const std::string shown = text::lossy_utf8(name);
            const std::string lower = text::to_lower(shown);
            if (shown != name) continue;  // every path the page gets back must name the folder exactly
            if (std::ranges::any_of(layout.system_data_prefixes, [&](std::string_view p) { return lower.starts_with(p); })) continue;
            const std::string full = path::join(folder, name);
            if (!rules.allow(path::canonicalize(full).value_or(full))) continue;
            const std::string claim = claim_name(shown, layout);
            if (claim.empty() || claimed.contains(claim) || claimed.contains(claim_name(unversioned(shown), layout))) continue;
            if (!find_executable(name, call_).empty() || !find_executable(lower, call_).empty()) continue;
            if (system_data_named(name) || system_data_named(lower)) continue;
            add(shown, full);
        }
    }

    // The same application's cache and state, by the group's exact name.
    for (const auto& at : layout.related_places) {
        const std::string folder = call_.resolve(at);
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

    return groups;
}

}  // namespace pocavel::apps::xdg
