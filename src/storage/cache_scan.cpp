#include "storage/cache_scan.hpp"

#include <algorithm>
#include <cerrno>

#include "core/env.hpp"
#include "core/lang.hpp"
#include "core/path.hpp"
#include "core/text.hpp"
#include "platform/files.hpp"
#include "platform/places.hpp"
#include "storage/delete.hpp"
#include "storage/sizing.hpp"

namespace pocavel::storage {

namespace {

constexpr const char* kUnreadableDescription = "読み取り不可・容量不明 / Could not read; size unknown";

// Only a definite "not there" skips a place; when the question itself fails (no permission on a
// parent, for instance) the place is measured anyway, so it shows up as unreadable.
bool may_exist(const std::string& path) {
    auto info = platform::file_info(path);
    return info || (info.error() != ENOENT && info.error() != ENOTDIR);
}

// One place to measure: a row's own place, or one match of a row that expands.
struct Found {
    const platform::places::Place* row;
    std::string path;
    std::string name;  // the match's name, empty for a row's own place
};

// A match is offered only when it could be moved to the Trash, and only under a name the page can
// show and send back unchanged.
bool offerable(const platform::places::Expansion& match, const std::string& home) {
    if (text::lossy_utf8(match.path) != match.path) return false;
    auto canonical = path::canonicalize(match.path);
    return canonical && place_allowed(*canonical, home);
}

}  // namespace

Result<std::vector<types::ScanResult>> scan_caches(const std::optional<std::string>& lang,
                                                   const std::optional<bool>& include_user_files) {
    auto home = env::home();
    if (!home) return fail(home.error());
    Lang language = select_lang(lang);
    const bool with_user_files = include_user_files.value_or(false);

    const auto& layout = platform::places::current_layout();
    std::vector<Found> present;
    for (const auto& row : layout.places) {
        if (row.scan == platform::places::Scan::no) continue;
        if (row.scan == platform::places::Scan::with_user_files && !with_user_files) continue;
        if (!row.expand.empty()) {
            for (auto& match : platform::places::expand(layout, row, *home)) {
                if (offerable(match, *home)) present.push_back({&row, std::move(match.path), std::move(match.name)});
            }
            continue;
        }
        std::string path = platform::places::resolve(row.at, *home);
        if (!may_exist(path)) continue;
        present.push_back({&row, std::move(path), {}});
    }

    std::vector<std::string> paths;
    paths.reserve(present.size());
    for (const auto& f : present) paths.push_back(f.path);
    SizingProgress progress("caches", paths.size());
    auto sizes = get_dir_sizes(paths, &progress);

    std::vector<types::ScanResult> results;
    for (std::size_t i = 0; i < present.size(); ++i) {
        const platform::places::Place& row = *present[i].row;
        const char* category = row.label->in(language);
        if (!sizes[i]) {
            results.push_back({category, paths[i], 0, kUnreadableDescription, "danger"});
        } else if (*sizes[i] > 0 && !path::is_empty_dir(paths[i])) {
            // A match is named in front of its explanation, since its group holds many.
            std::string description = row.description.in(language);
            if (!present[i].name.empty()) description = present[i].name + ": " + description;
            results.push_back({category, paths[i], *sizes[i], std::move(description), std::string(row.safety)});
        }
    }
    std::stable_sort(results.begin(), results.end(),
                     [](const types::ScanResult& a, const types::ScanResult& b) { return a.size_bytes > b.size_bytes; });
    return results;
}

}  // namespace pocavel::storage
