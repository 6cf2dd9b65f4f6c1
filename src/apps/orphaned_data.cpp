#include "apps/orphaned_data.hpp"

#include <algorithm>
#include <string_view>
#include <unordered_map>

#include "apps/bundle_info.hpp"
#include "apps/desktop_apps.hpp"
#include "core/env.hpp"
#include "core/path.hpp"
#include "core/text.hpp"
#include "places/places.hpp"
#include "storage/sizing.hpp"

namespace pocavel::apps {

namespace {

std::string without_spaces(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        if (c != ' ') out += c;
    }
    return out;
}

bool excluded(std::string_view lower_name) {
    return std::ranges::any_of(places::current_layout().system_data_prefixes,
                               [&](std::string_view prefix) { return lower_name.starts_with(prefix); });
}

struct Installed {
    std::string name;
    std::string compact;  // without spaces
};

std::vector<Installed> installed_names(const std::string& home) {
    std::vector<Installed> out;
    for (const auto& at : places::current_layout().installed_apps) {
        const std::string folder = places::resolve(at, home);
        auto names = path::list_dir(folder);
        if (!names) continue;
        for (const auto& name : *names) {
            const std::string shown = text::lossy_utf8(name);
            if (!is_bundle_name(shown)) continue;
            std::string lower = text::to_lower(app_name_of(shown));
            std::string compact = without_spaces(lower);
            out.push_back({std::move(lower), std::move(compact)});
        }
    }
    return out;
}

bool corresponds_compact(const std::string& folder, const std::string& folder_compact, const Installed& app) {
    return text::contains(folder, app.name) || text::contains(app.name, folder) ||
           text::contains(folder_compact, app.compact) || text::contains(app.compact, folder_compact);
}

using Group = OrphanGroup;

}  // namespace

bool corresponds(const std::string& folder, const std::string& installed) {
    return corresponds_compact(folder, without_spaces(folder), {installed, without_spaces(installed)});
}

Result<std::vector<types::OrphanedApp>> scan_orphaned_data() {
    auto home = env::home();
    if (!home) return fail(home.error());

    const auto& layout = places::current_layout();
    if (layout.catalog == places::AppCatalog::desktop_entries) return scan_desktop_orphans(*home);
    const std::string support = places::resolve(layout.app_data, *home);
    auto entries = path::list_dir(support);
    if (!entries) return std::vector<types::OrphanedApp>{};

    const auto installed = installed_names(*home);

    // Groups keep the order their folders were listed in; equal totals keep that order after sorting.
    std::vector<Group> groups;
    std::unordered_map<std::string, std::size_t> group_of;
    for (const auto& name : *entries) {
        const std::string path = path::join(support, name);
        // A link is not a candidate, even when it points to a folder.
        if (!path::is_dir(path) || path::is_symlink(path)) continue;
        const std::string shown = text::lossy_utf8(name);
        const std::string lower = text::to_lower(shown);
        if (excluded(lower)) continue;
        const std::string compact = without_spaces(lower);
        if (std::any_of(installed.begin(), installed.end(),
                        [&](const Installed& app) { return corresponds_compact(lower, compact, app); })) {
            continue;
        }
        // Different invalid byte sequences can show as the same name; they share a group.
        auto [it, inserted] = group_of.try_emplace(shown, groups.size());
        if (inserted) groups.push_back({shown, {}});
        groups[it->second].paths.push_back(path);
    }

    // Related entries, found by the lower-cased group name with nothing, ".plist" or ".savedstate" after it.
    std::unordered_map<std::string, std::vector<std::size_t>> groups_by_lower;
    for (std::size_t g = 0; g < groups.size(); ++g) groups_by_lower[text::to_lower(groups[g].name)].push_back(g);
    for (const auto& at : layout.related_places) {
        const std::string folder = places::resolve(at, *home);
        auto names = path::list_dir(folder);
        if (!names) continue;
        for (const auto& name : *names) {
            const std::string lower = text::to_lower(text::lossy_utf8(name));
            std::vector<std::string> keys{lower};
            if (lower.ends_with(".plist")) keys.push_back(lower.substr(0, lower.size() - 6));
            if (lower.ends_with(".savedstate")) keys.push_back(lower.substr(0, lower.size() - 11));
            const std::string path = path::join(folder, name);
            for (const auto& key : keys) {
                auto it = groups_by_lower.find(key);
                if (it == groups_by_lower.end()) continue;
                for (std::size_t g : it->second) {
                    auto& paths = groups[g].paths;
                    if (std::find(paths.begin(), paths.end(), path) == paths.end()) paths.push_back(path);
                }
            }
        }
    }

    return sized_orphans(groups);
}

std::vector<types::OrphanedApp> sized_orphans(const std::vector<OrphanGroup>& groups) {
    // A group's total is the sum of its paths, exactly what measuring the group's set at once gives.
    std::vector<std::size_t> job_group;
    std::vector<std::string> job_paths;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        for (const auto& p : groups[g].paths) {
            job_group.push_back(g);
            job_paths.push_back(p);
        }
    }
    storage::SizingProgress progress("orphaned-data", job_paths.size());
    auto sizes = storage::path_sizes_each(job_paths, &progress);
    std::vector<std::uint64_t> totals(groups.size(), 0);
    std::vector<bool> holds_something(groups.size(), false);
    for (std::size_t j = 0; j < job_paths.size(); ++j) {
        totals[job_group[j]] += sizes[j];
        if (sizes[j] > 0 && !path::is_empty_dir(job_paths[j])) holds_something[job_group[j]] = true;
    }

    std::vector<types::OrphanedApp> result;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        if (!holds_something[g]) continue;
        types::OrphanedApp app{groups[g].name, {}, totals[g]};
        for (const auto& p : groups[g].paths) app.paths.push_back(text::lossy_utf8(p));
        result.push_back(std::move(app));
    }
    std::stable_sort(result.begin(), result.end(),
                     [](const types::OrphanedApp& a, const types::OrphanedApp& b) { return a.total_size > b.total_size; });
    return result;
}

}  // namespace pocavel::apps
