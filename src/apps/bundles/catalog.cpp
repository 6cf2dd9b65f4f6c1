/*
 * Implements the bundle catalog over the call's folder layout. It lists installed applications
 * with size, identifier, description, last use and a rating, and finds what a named application
 * leaves behind. It also groups data folders that no installed application accounts for, and moves
 * a bundle to the Trash once its canonical path is shown to lie in the applications folder. A
 * folder that cannot be listed contributes nothing rather than failing the call. Names are shown
 * as lossy UTF-8, while paths are built from the raw listed bytes.
 */
#include "apps/bundles/catalog.hpp"

#include <algorithm>
#include <functional>
#include <string_view>
#include <unordered_map>

#include "apps/app_usage.hpp"
#include "apps/bundles/bundle_info.hpp"
#include "apps/bundles/spotlight_date.hpp"
#include "apps/trash_app.hpp"
#include "core/path.hpp"
#include "core/process.hpp"
#include "core/text.hpp"
#include "storage/delete.hpp"
#include "storage/sizing.hpp"

namespace pocavel::apps::bundles {

namespace {

constexpr std::int64_t kSecondsPerDay = 86400;
constexpr std::uint64_t kRecentDays = 90;

void fill_last_use(types::AppUsageInfo& info, const std::string& bundle, std::int64_t now,
                   const platform::Processes& processes) {
    // A failed run or an unreadable value leaves last_used and days_unused unset.
    auto out = processes.run("mdls", {"-name", "kMDItemLastUsedDate", bundle});
    if (!out) return;
    auto value = last_used_value(out->stdout_text);
    if (!value) return;
    info.last_used = date_part(*value);
    auto used_at = date_to_epoch(*value, now);
    // Whole days, rounded down: a use 200000 seconds ago gives 2. A use at or after now leaves the
    // count unset.
    if (used_at && now - *used_at > 0) {
        info.days_unused = static_cast<std::uint64_t>((now - *used_at) / kSecondsPerDay);
    }
}

std::string rate(const types::AppUsageInfo& info) {
    // Apple's own applications and any used within 90 days rate "important"; everything else,
    // including applications with no known last use, rates "caution".
    if (info.bundle_id && info.bundle_id->starts_with("com.apple.")) return "important";
    if (info.days_unused && *info.days_unused <= kRecentDays) return "important";
    return "caution";
}

}  // namespace

std::vector<types::AppUsageInfo> BundleCatalog::applications(std::int64_t now, Lang) const {
    auto apps_dir_found = call_.locate(call_.layout().applications);
    // A missing applications folder, or one that cannot be listed, gives an empty list rather than
    // an error.
    if (!apps_dir_found) return {};
    const std::string& apps_dir = *apps_dir_found;
    auto names = path::list_dir(apps_dir);
    if (!names) return {};

    std::vector<std::string> bundles;  // real file names, bytes as listed
    for (auto& name : *names) {
        // The test uses the shown name, but the raw bytes are kept so the path built from them
        // still names the real entry.
        if (is_bundle_name(text::lossy_utf8(name))) bundles.push_back(std::move(name));
    }

    // Looked up once per scan: without it (any machine but a Mac, unless a test provides one) every
    // date is unknown, and trying to start it once per bundle would only cost time.
    const bool have_mdls = process::on_search_path("mdls");
    std::vector<std::string> bundle_paths;
    for (const auto& name : bundles) bundle_paths.push_back(path::join(apps_dir, name));
    storage::SizingProgress progress("app-usage", bundle_paths.size());
    // All bundles are sized before the parallel loop, with progress reported under "app-usage";
    // each size lines up by index with bundle_paths, and a failed size becomes 0 below.
    const auto sizes = storage::get_dir_sizes(bundle_paths, &progress);

    std::vector<types::AppUsageInfo> infos(bundles.size());
    // Each index writes only its own slot of infos, which is allocated above, so the results keep
    // the listing order.
    storage::parallel_for(bundles.size(), app_usage_parallelism(), [&](std::size_t i) {
        const std::string& bundle = bundle_paths[i];
        const std::string shown = text::lossy_utf8(bundles[i]);
        types::AppUsageInfo& info = infos[i];
        info.name = app_name_of(shown);
        info.path = text::lossy_utf8(bundle);
        info.size_bytes = sizes[i].value_or(0);
        const auto plist = PropertyList::load(info_plist_of(bundle));
        info.bundle_id = plist.string("CFBundleIdentifier");
        info.description = plist.string("NSHumanReadableCopyright");
        if (!info.description) info.description = plist.string("CFBundleGetInfoString");
        if (have_mdls) fill_last_use(info, bundle, now, *call_.services->processes);
        info.safety = rate(info);
    });
    return infos;
}

// Lower-cased, a name matches a term when it equals the term, equals the term plus ".plist", or
// starts with the term followed by a dot: for "foo", the names "Foo", "foo.plist" and
// "foo.bar.cache" match, but "foobar" does not. Terms are compared as given, so both callers here
// pass lower-cased terms.
bool matches_terms(const std::string& file_name, const std::vector<std::string>& terms) {
    const std::string name = text::to_lower(file_name);
    for (const auto& term : terms) {
        if (name == term || name == term + ".plist") return true;
        if (name.size() > term.size() && name.starts_with(term) && name[term.size()] == '.') return true;
    }
    return false;
}

namespace {

// Calls `found(name, shown)` for each entry of `folder` whose name matches; a folder that cannot be
// read contributes nothing.
void for_each_match(const std::string& folder, const std::vector<std::string>& terms,
                    const std::function<void(const std::string& name, const std::string& shown)>& found) {
    auto names = path::list_dir(folder);
    if (!names) return;
    for (const auto& name : *names) {
        const std::string shown = text::lossy_utf8(name);
        if (matches_terms(shown, terms)) found(name, shown);
    }
}

}  // namespace

types::AppScanResult BundleCatalog::leftovers(const std::string& app_name, const std::string& search_name,
                                              Lang language) const {
    const auto& layout = call_.layout();
    types::AppScanResult result;
    result.app_name = app_name;

    // The bundle, found by name in the applications folder only.
    const std::string apps_dir = call_.resolve(layout.applications);
    std::vector<std::string> bundles;
    if (auto names = path::list_dir(apps_dir)) {
        for (const auto& name : *names) {
            const std::string shown = text::lossy_utf8(name);
            // Compares the lower-cased name without ".app" to the search name, so "Foo.app" is
            // found by "foo".
            if (is_bundle_name(shown) && text::to_lower(app_name_of(shown)) == search_name) {
                bundles.push_back(path::join(apps_dir, name));
            }
        }
    }
    auto bundle_sizes = storage::get_dir_sizes(bundles);
    for (std::size_t i = 0; i < bundles.size(); ++i) {
        // When several bundles match, the last one that has an identifier sets bundle_id.
        if (auto id = PropertyList::load(info_plist_of(bundles[i])).string("CFBundleIdentifier")) result.bundle_id = id;
        result.remnants.push_back({layout.bundle_label->in(language), text::lossy_utf8(bundles[i]),
                                   bundle_sizes[i].value_or(0), false, text::lossy_utf8(path::file_name(bundles[i]))});
    }

    std::vector<std::string> terms{search_name};
    // The identifier, lower-cased, becomes a second term, so entries named after it match as well.
    if (result.bundle_id) terms.push_back(text::to_lower(*result.bundle_id));

    // Places below HOME: every matching entry, sized.
    std::vector<std::string> found;
    // Remnants from first_library on correspond one-to-one, in order, with found, so the sizes can
    // be written back by index.
    const std::size_t first_library = result.remnants.size();
    for (const auto& place : layout.remnant_places) {
        const std::string folder = call_.resolve(place.at);
        for_each_match(folder, terms, [&](const std::string& name, const std::string& shown) {
            found.push_back(path::join(folder, name));
            // The size stays 0 until path_sizes_each fills it in; the shown name is the place's
            // display prefix, a slash, and the entry name.
            result.remnants.push_back({place.label->in(language), text::lossy_utf8(found.back()), 0, false,
                                       std::string(place.shown) + "/" + shown});
        });
    }
    auto sizes = storage::path_sizes_each(found);
    for (std::size_t i = 0; i < sizes.size(); ++i) result.remnants[first_library + i].size_bytes = sizes[i];

    // System places: listed for the user to know about, never sized.
    for (const auto& place : layout.remnant_system_places) {
        const std::string folder = call_.resolve(place.at);
        for_each_match(folder, terms, [&](const std::string& name, const std::string& shown) {
            // These entries never go into found, so they keep size 0 and carry true where the
            // user's own entries carry false.
            result.remnants.push_back(
                {place.label->in(language), text::lossy_utf8(path::join(folder, name)), 0, true, shown});
        });
    }
    return result;
}

namespace {

// Removes only ASCII spaces; tabs and other whitespace stay.
std::string without_spaces(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        if (c != ' ') out += c;
    }
    return out;
}

struct Installed {
    std::string name;
    std::string compact;  // without spaces
};

// Lower-cased names, without ".app", of the bundles in every installed-apps folder; a folder that
// cannot be listed is skipped.
std::vector<Installed> installed_names(const places::Call& call) {
    std::vector<Installed> out;
    for (const auto& at : call.layout().installed_apps) {
        const std::string folder = call.resolve(at);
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

// Containment in either direction, with and without spaces: the folder "google chrome" matches the
// app "chrome", and the folder "googlechrome" matches the app "google chrome" through the compact
// forms.
bool corresponds_compact(const std::string& folder, const std::string& folder_compact, const Installed& app) {
    return text::contains(folder, app.name) || text::contains(app.name, folder) ||
           text::contains(folder_compact, app.compact) || text::contains(app.compact, folder_compact);
}

}  // namespace

bool corresponds(const std::string& folder, const std::string& installed) {
    return corresponds_compact(folder, without_spaces(folder), {installed, without_spaces(installed)});
}

std::vector<OrphanGroup> BundleCatalog::orphaned_data() const {
    const auto& layout = call_.layout();
    const std::string support = call_.resolve(layout.app_data);
    auto entries = path::list_dir(support);
    if (!entries) return {};

    const auto installed = installed_names(call_);
    // The check runs on the lower-cased name, so a prefix containing upper case can never match.
    auto excluded = [&](std::string_view lower_name) {
        return std::ranges::any_of(layout.system_data_prefixes,
                                   [&](std::string_view prefix) { return lower_name.starts_with(prefix); });
    };

    // Groups keep the order their folders were listed in; equal totals keep that order after sorting.
    std::vector<OrphanGroup> groups;
    std::unordered_map<std::string, std::size_t> group_of;
    for (const auto& name : *entries) {
        const std::string path = path::join(support, name);
        // A link is not a candidate, even when it points to a folder.
        if (!path::is_dir(path) || path::is_symlink(path)) continue;
        const std::string shown = text::lossy_utf8(name);
        const std::string lower = text::to_lower(shown);
        if (excluded(lower)) continue;
        const std::string compact = without_spaces(lower);
        // A folder that corresponds to any installed application is not orphaned.
        if (std::any_of(installed.begin(), installed.end(),
                        [&](const Installed& app) { return corresponds_compact(lower, compact, app); })) {
            continue;
        }
        // Different invalid byte sequences can show as the same name; they share a group.
        auto [it, inserted] = group_of.try_emplace(shown, groups.size());
        // The first folder with a given shown name fixes that group's position in the list.
        if (inserted) groups.push_back({shown, {}});
        groups[it->second].paths.push_back(path);
    }

    // Related entries, found by the lower-cased group name with nothing, ".plist" or ".savedstate" after it.
    std::unordered_map<std::string, std::vector<std::size_t>> groups_by_lower;
    // Groups can share a lower-cased name, such as "Foo" and "foo", so each key keeps every
    // matching group index.
    for (std::size_t g = 0; g < groups.size(); ++g) groups_by_lower[text::to_lower(groups[g].name)].push_back(g);
    for (const auto& at : layout.related_places) {
        const std::string folder = call_.resolve(at);
        auto names = path::list_dir(folder);
        if (!names) continue;
        for (const auto& name : *names) {
            const std::string lower = text::to_lower(text::lossy_utf8(name));
            std::vector<std::string> keys{lower};
            // A name ending in a known suffix is tried both whole and without it: "Foo.plist"
            // tries "foo.plist" and "foo".
            if (lower.ends_with(".plist")) keys.push_back(lower.substr(0, lower.size() - 6));
            if (lower.ends_with(".savedstate")) keys.push_back(lower.substr(0, lower.size() - 11));
            const std::string path = path::join(folder, name);
            for (const auto& key : keys) {
                auto it = groups_by_lower.find(key);
                if (it == groups_by_lower.end()) continue;
                for (std::size_t g : it->second) {
                    auto& paths = groups[g].paths;
                    // Keeps a path from appearing twice in one group when several keys or places
                    // lead to it.
                    if (std::find(paths.begin(), paths.end(), path) == paths.end()) paths.push_back(path);
                }
            }
        }
    }
    return groups;
}

Result<std::string> BundleCatalog::move_to_trash(const std::string& path, const std::string& canonical) const {
    const auto& layout = call_.layout();
    // The applications folder with a slash, taken literally: if the folder were a link to
    // somewhere else, the bundles there would still lie outside it.
    auto folder = call_.locate(layout.applications);
    if (!folder) return fail(folder.error());
    const std::string prefix = text::lossy_utf8(*folder) + "/";
    const std::string shown = text::lossy_utf8(canonical);
    const std::string bundle_suffix = "." + std::string(layout.bundle_extension);
    // Only a path strictly inside the folder and ending in the bundle extension passes. With
    // "/Applications" and "app", "/Applications/Foo.app" passes, while "/Applications",
    // "/ApplicationsX/Foo.app" and "/Applications/Foo" fail.
    if (shown.size() <= prefix.size() - 1 || !shown.starts_with(prefix) || !shown.ends_with(bundle_suffix)) {
        return fail("安全のため /Applications 配下の .app のみ削除可能です");
    }

    // The caller's own spelling goes on, so the deletion rules see any link in it and the log
    // records what was asked for.
    return moved_or_why(storage::delete_items(std::vector<std::string>{path}, std::nullopt, call_), shown);
}

}  // namespace pocavel::apps::bundles
