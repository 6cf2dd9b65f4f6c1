/*
 * Measures the orphaned data that the call's catalog finds and turns each group into a sized
 * entry. Every group's paths are flattened into one job list, each tagged with its group index,
 * and measured in one pass. The sizes are summed back per group; groups holding nothing are
 * dropped and the rest are sorted by total.
 */
#include "apps/orphaned_data.hpp"

#include <algorithm>

#include "core/path.hpp"
#include "core/text.hpp"
#include "storage/sizing.hpp"

namespace pocavel::apps {

Result<std::vector<types::OrphanedApp>> scan_orphaned_data(const places::Call& call) {
    // The catalog is only asked once the home is known to be set.
    if (!call.home()) return fail(call.home().error());
    return sized_orphans(catalog_for(call)->orphaned_data());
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
        // A group whose paths are all zero-sized or empty folders stays false and is left out
        // below.
        if (sizes[j] > 0 && !path::is_empty_dir(job_paths[j])) holds_something[job_group[j]] = true;
    }

    std::vector<types::OrphanedApp> result;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        if (!holds_something[g]) continue;
        types::OrphanedApp app{groups[g].name, {}, totals[g]};
        for (const auto& p : groups[g].paths) app.paths.push_back(text::lossy_utf8(p));
        result.push_back(std::move(app));
    }
    // Stable, so groups with equal totals keep the catalog's order.
    std::stable_sort(result.begin(), result.end(),
                     [](const types::OrphanedApp& a, const types::OrphanedApp& b) { return a.total_size > b.total_size; });
    return result;
}

}  // namespace pocavel::apps
