/*
 * Gathers cache folders kept inside application data and container folders, then keeps the large
 * ones. Candidates go into one list in discovery order, and that list is sized in a single batch
 * whose results line up with it by index. The results are filtered by the threshold and sorted by
 * size.
 */
#include "apps/deep_caches.hpp"

#include <algorithm>
#include <optional>
#include <string_view>

#include "core/path.hpp"
#include "core/text.hpp"
#include "storage/sizing.hpp"

namespace pocavel::apps {

namespace {

// Strict lower bound: a folder of exactly 1048576 bytes is dropped, one of 1048577 is kept.
constexpr std::uint64_t kMinBytes = 1048576;

struct Candidate {
    std::string owner;
    std::string path;
    std::string type;
};

}  // namespace

Result<std::vector<types::DeepCacheItem>> scan_deep_caches(const places::Call& call) {
    // Without a home nothing is scanned, and the home's error becomes the failure.
    if (!call.home()) return fail(call.home().error());

    // Candidates in discovery order: Application Support before Containers, listing order within
    // a folder, the first depth before the second, cache names in list order.
    std::vector<Candidate> found;
    const auto& layout = call.layout();
    // Records only those cache names that exist as folders below `folder`, using the cache name as
    // the item's type.
    auto probe = [&](const std::string& folder, const std::string& owner) {
        for (std::string_view cache : layout.deep_cache_names) {
            std::string candidate = path::join(folder, cache);
            if (path::is_dir(candidate)) found.push_back({owner, std::move(candidate), std::string(cache)});
        }
    };
    // Each application folder of `data` and each folder inside it, named after `owner` when given.
    auto probe_data = [&](const std::string& data, const std::optional<std::string>& owner) {
        auto entries = path::list_dir(data);
        if (!entries) return;
        for (const auto& name : *entries) {
            const std::string entry = path::join(data, name);
            if (!path::is_dir(entry)) continue;
            // Inside a container, the container's name owns every candidate; otherwise the data
            // folder's own name does.
            const std::string named = owner.value_or(text::lossy_utf8(name));
            probe(entry, named);
            auto inner = path::list_dir(entry);
            if (!inner) continue;
            for (const auto& sub : *inner) {
                const std::string folder = path::join(entry, sub);
                if (path::is_dir(folder)) probe(folder, named);
            }
        }
    };

    probe_data(call.resolve(layout.app_data), std::nullopt);

    const std::string containers = call.resolve(layout.containers);
    // A container that keeps its own settings folder (a Flatpak's config) is searched like app_data.
    if (!layout.container_app_data.empty()) {
        // Runs before the container caches loop, so these candidates come first whenever sizes
        // tie.
        if (auto entries = path::list_dir(containers)) {
            for (const auto& name : *entries) {
                probe_data(path::join(path::join(containers, name), layout.container_app_data), text::lossy_utf8(name));
            }
        }
    }
    if (auto entries = path::list_dir(containers)) {
        for (const auto& name : *entries) {
            std::string candidate = path::join(path::join(containers, name), layout.container_caches);
            if (path::is_dir(candidate)) found.push_back({text::lossy_utf8(name), std::move(candidate), "Container Caches"});
        }
    }

    std::vector<std::string> paths;
    paths.reserve(found.size());
    for (const auto& c : found) paths.push_back(c.path);
    // Sizes come back in the order of `paths`; a folder that could not be measured counts as 0 and
    // is therefore dropped.
    auto sizes = storage::get_dir_sizes(paths);

    std::vector<types::DeepCacheItem> items;
    for (std::size_t i = 0; i < found.size(); ++i) {
        std::uint64_t size = sizes[i].value_or(0);
        if (size <= kMinBytes) continue;
        items.push_back({found[i].owner, text::lossy_utf8(found[i].path), size, found[i].type});
    }
    // Stable, so candidates of equal size keep their discovery order.
    std::stable_sort(items.begin(), items.end(), [](const types::DeepCacheItem& a, const types::DeepCacheItem& b) {
        return a.size_bytes > b.size_bytes;
    });
    return items;
}

}  // namespace pocavel::apps
