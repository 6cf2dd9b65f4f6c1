#include "apps/app_remnants.hpp"

#include <functional>

#include "apps/bundle_info.hpp"
#include "apps/desktop_apps.hpp"
#include "core/env.hpp"
#include "core/lang.hpp"
#include "core/path.hpp"
#include "core/text.hpp"
#include "places/places.hpp"
#include "storage/sizing.hpp"

namespace pocavel::apps {

namespace {

// Sizes of single paths, measured all at once on the sizing pool, in input order.
std::vector<std::uint64_t> sizes_of(const std::vector<std::string>& paths) { return storage::path_sizes_each(paths); }

}  // namespace

Result<std::string> normalize_app_query(const std::string& query) {
    std::string name = text::to_lower(text::strip_suffix_repeatedly(text::trim(text::lossy_utf8(query)), ".app"));
    if (text::char_count(name) < 2) return fail("アプリ名を2文字以上で指定してください / Enter a complete app name");
    return name;
}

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

Result<types::AppScanResult> scan_app_remnants(const std::string& query, const std::optional<std::string>& lang) {
    auto home = env::home();
    if (!home) return fail(home.error());
    auto search_name = normalize_app_query(query);
    if (!search_name) return fail(search_name.error());
    const auto& layout = places::current_layout();
    if (layout.catalog == places::AppCatalog::desktop_entries) {
        return scan_desktop_remnants(*home, text::lossy_utf8(query), *search_name, lang);
    }
    const Lang language = select_lang(lang);

    types::AppScanResult result;
    result.app_name = text::lossy_utf8(query);

    // The bundle, found by name in the Applications folder only.
    const std::string apps_dir = places::resolve(layout.applications, *home);
    std::vector<std::string> bundles;
    if (auto names = path::list_dir(apps_dir)) {
        for (const auto& name : *names) {
            const std::string shown = text::lossy_utf8(name);
            if (is_bundle_name(shown) && text::to_lower(app_name_of(shown)) == *search_name) {
                bundles.push_back(path::join(apps_dir, name));
            }
        }
    }
    auto bundle_sizes = storage::get_dir_sizes(bundles);
    for (std::size_t i = 0; i < bundles.size(); ++i) {
        if (auto id = PropertyList::load(info_plist_of(bundles[i])).string("CFBundleIdentifier")) result.bundle_id = id;
        result.remnants.push_back({layout.bundle_label->in(language), text::lossy_utf8(bundles[i]),
                                   bundle_sizes[i].value_or(0), false, text::lossy_utf8(path::file_name(bundles[i]))});
    }

    std::vector<std::string> terms{*search_name};
    if (result.bundle_id) terms.push_back(text::to_lower(*result.bundle_id));

    // Places below HOME: every matching entry, sized.
    std::vector<std::string> found;
    const std::size_t first_library = result.remnants.size();
    for (const auto& place : layout.remnant_places) {
        const std::string folder = places::resolve(place.at, *home);
        for_each_match(folder, terms, [&](const std::string& name, const std::string& shown) {
            found.push_back(path::join(folder, name));
            result.remnants.push_back({place.label->in(language), text::lossy_utf8(found.back()), 0, false,
                                       std::string(place.shown) + "/" + shown});
        });
    }
    auto sizes = sizes_of(found);
    for (std::size_t i = 0; i < sizes.size(); ++i) result.remnants[first_library + i].size_bytes = sizes[i];

    // System places: listed for the user to know about, never sized.
    for (const auto& place : layout.remnant_system_places) {
        const std::string folder = places::resolve(place.at, *home);
        for_each_match(folder, terms, [&](const std::string& name, const std::string& shown) {
            result.remnants.push_back(
                {place.label->in(language), text::lossy_utf8(path::join(folder, name)), 0, true, shown});
        });
    }

    for (const auto& r : result.remnants) result.total_size += r.size_bytes;
    return result;
}

}  // namespace pocavel::apps
