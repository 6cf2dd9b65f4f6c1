/*
 * Lists installed applications through the call's catalog and orders them for display.
 * scan_app_usage reads the system clock and hands "now" to scan_app_usage_at, which does the work
 * with whatever time it is given.
 */
#include "apps/app_usage.hpp"

#include <algorithm>
#include <chrono>
#include <thread>

#include "apps/catalog.hpp"

namespace pocavel::apps {

std::size_t app_usage_parallelism() {
    return std::max<std::size_t>(2, std::thread::hardware_concurrency());
}

std::vector<types::AppUsageInfo> scan_app_usage_at(const places::Call& call, std::int64_t now,
                                                   const std::optional<std::string>& lang) {
    auto infos = catalog_for(call)->applications(now, select_lang(lang));
    std::stable_sort(infos.begin(), infos.end(), [](const types::AppUsageInfo& a, const types::AppUsageInfo& b) {
        // Known counts come before unknown ones: when only one side has a value, a comes first
        // exactly when it is that side.
        if (a.days_unused.has_value() != b.days_unused.has_value()) return a.days_unused.has_value();
        if (a.days_unused) return *a.days_unused > *b.days_unused;
        return a.size_bytes > b.size_bytes;
    });
    return infos;
}

Result<std::vector<types::AppUsageInfo>> scan_app_usage(const places::Call& call, const std::optional<std::string>& lang) {
    auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    std::int64_t now = std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
    // A clock set before the epoch is clamped to 0.
    return scan_app_usage_at(call, std::max<std::int64_t>(now, 0), lang);
}

}  // namespace pocavel::apps
