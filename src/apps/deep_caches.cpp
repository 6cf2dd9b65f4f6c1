#include "apps/deep_caches.hpp"

#include <algorithm>

#include "core/env.hpp"
#include "core/path.hpp"
#include "core/text.hpp"
#include "platform/places.hpp"
#include "storage/sizing.hpp"

namespace pocavel::apps {

namespace {

constexpr const char* kCacheNames[] = {"Cache", "Caches", "Code Cache", "GPUCache", "ShaderCache", "Service Worker"};
constexpr std::uint64_t kMinBytes = 1048576;

struct Candidate {
    std::string owner;
    std::string path;
    std::string type;
};

}  // namespace

Result<std::vector<types::DeepCacheItem>> scan_deep_caches() {
    auto home = env::home();
    if (!home) return fail(home.error());

    // Candidates in discovery order: Application Support before Containers, listing order within
    // a folder, the first depth before the second, cache names in list order.
    std::vector<Candidate> found;
    auto probe = [&](const std::string& folder, const std::string& owner) {
        for (const char* cache : kCacheNames) {
            std::string candidate = path::join(folder, cache);
            if (path::is_dir(candidate)) found.push_back({owner, std::move(candidate), cache});
        }
    };

    const auto& layout = platform::places::current_layout();
    const std::string support = platform::places::resolve(layout.app_data, *home);
    if (auto entries = path::list_dir(support)) {
        for (const auto& name : *entries) {
            const std::string entry = path::join(support, name);
            if (!path::is_dir(entry)) continue;
            const std::string owner = text::lossy_utf8(name);
            probe(entry, owner);
            auto inner = path::list_dir(entry);
            if (!inner) continue;
            for (const auto& sub : *inner) {
                const std::string folder = path::join(entry, sub);
                if (path::is_dir(folder)) probe(folder, owner);
            }
        }
    }

    const std::string containers = platform::places::resolve(layout.containers, *home);
    if (auto entries = path::list_dir(containers)) {
        for (const auto& name : *entries) {
            std::string candidate = path::join(path::join(containers, name), layout.container_caches);
            if (path::is_dir(candidate)) found.push_back({text::lossy_utf8(name), std::move(candidate), "Container Caches"});
        }
    }

    std::vector<std::string> paths;
    paths.reserve(found.size());
    for (const auto& c : found) paths.push_back(c.path);
    auto sizes = storage::get_dir_sizes(paths);

    std::vector<types::DeepCacheItem> items;
    for (std::size_t i = 0; i < found.size(); ++i) {
        std::uint64_t size = sizes[i].value_or(0);
        if (size <= kMinBytes) continue;
        items.push_back({found[i].owner, text::lossy_utf8(found[i].path), size, found[i].type});
    }
    std::stable_sort(items.begin(), items.end(), [](const types::DeepCacheItem& a, const types::DeepCacheItem& b) {
        return a.size_bytes > b.size_bytes;
    });
    return items;
}

}  // namespace pocavel::apps
