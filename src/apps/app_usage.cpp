#include "apps/app_usage.hpp"

#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>

#include "apps/bundle_info.hpp"
#include "apps/desktop_apps.hpp"
#include "core/env.hpp"
#include "apps/spotlight_date.hpp"
#include "core/path.hpp"
#include "core/process.hpp"
#include "core/text.hpp"
#include "places/places.hpp"
#include "storage/sizing.hpp"

namespace pocavel::apps {

namespace {

constexpr std::int64_t kSecondsPerDay = 86400;
constexpr std::uint64_t kRecentDays = 90;

void fill_last_use(types::AppUsageInfo& info, const std::string& bundle, std::int64_t now) {
    auto out = process::run("mdls", {"-name", "kMDItemLastUsedDate", bundle});
    if (!out) return;
    auto value = last_used_value(out->stdout_text);
    if (!value) return;
    info.last_used = date_part(*value);
    auto used_at = date_to_epoch(*value, now);
    if (used_at && now - *used_at > 0) {
        info.days_unused = static_cast<std::uint64_t>((now - *used_at) / kSecondsPerDay);
    }
}

std::string rate(const types::AppUsageInfo& info) {
    if (info.bundle_id && info.bundle_id->starts_with("com.apple.")) return "important";
    if (info.days_unused && *info.days_unused <= kRecentDays) return "important";
    return "caution";
}

}  // namespace

std::size_t app_usage_parallelism() {
    return std::max<std::size_t>(2, std::thread::hardware_concurrency());
}

std::vector<types::AppUsageInfo> scan_app_usage_at(std::int64_t now, const std::optional<std::string>& lang) {
    if (places::current_layout().catalog == places::AppCatalog::desktop_entries) {
        auto home = env::home();
        if (!home) return {};
        return scan_desktop_apps(*home, now, lang);
    }
    auto apps_dir_found = places::locate(places::current_layout().applications);
    if (!apps_dir_found) return {};
    const std::string& apps_dir = *apps_dir_found;
    auto names = path::list_dir(apps_dir);
    if (!names) return {};

    std::vector<std::string> bundles;  // real file names, bytes as listed
    for (auto& name : *names) {
        if (is_bundle_name(text::lossy_utf8(name))) bundles.push_back(std::move(name));
    }

    // Looked up once per scan: without it (any machine but a Mac, unless a test provides one) every
    // date is unknown, and trying to start it once per bundle would only cost time.
    const bool have_mdls = process::on_search_path("mdls");
    std::vector<std::string> bundle_paths;
    for (const auto& name : bundles) bundle_paths.push_back(path::join(apps_dir, name));
    storage::SizingProgress progress("app-usage", bundle_paths.size());
    const auto sizes = storage::get_dir_sizes(bundle_paths, &progress);

    std::vector<types::AppUsageInfo> infos(bundles.size());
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
        if (have_mdls) fill_last_use(info, bundle, now);
        info.safety = rate(info);
    });

    std::stable_sort(infos.begin(), infos.end(), [](const types::AppUsageInfo& a, const types::AppUsageInfo& b) {
        if (a.days_unused.has_value() != b.days_unused.has_value()) return a.days_unused.has_value();
        if (a.days_unused) return *a.days_unused > *b.days_unused;
        return a.size_bytes > b.size_bytes;
    });
    return infos;
}

Result<std::vector<types::AppUsageInfo>> scan_app_usage(const std::optional<std::string>& lang) {
    auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    std::int64_t now = std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
    return scan_app_usage_at(std::max<std::int64_t>(now, 0), lang);
}

}  // namespace pocavel::apps
