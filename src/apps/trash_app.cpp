#include "apps/trash_app.hpp"

#include <cerrno>
#include <optional>
#include <vector>

#include "core/path.hpp"
#include "core/text.hpp"
#include "platform/places.hpp"
#include "storage/delete.hpp"

namespace pocavel::apps {

namespace {

// The layout's applications folder with a slash, taken literally: if the folder were a link to
// somewhere else, the bundles there would still lie outside it.
Result<std::string> applications_prefix(const platform::places::Layout& layout) {
    auto folder = platform::places::locate(layout.applications);
    if (!folder) return fail(folder.error());
    return text::lossy_utf8(*folder) + "/";
}

}  // namespace

Result<std::string> trash_app(const std::string& path, const platform::Services& os) {
    // The system would read the path only up to a NUL byte and resolve some other item.
    if (path.find('\0') != std::string::npos) return fail("パスの解決に失敗: " + path::error_text(EINVAL));
    auto canonical = path::canonicalize(path);
    if (!canonical) return fail("パスの解決に失敗: " + canonical.error());

    const std::string shown = text::lossy_utf8(*canonical);
    const auto& layout = platform::places::current_layout();
    auto prefix = applications_prefix(layout);
    if (!prefix) return fail(prefix.error());
    const std::string bundle_suffix = "." + std::string(layout.bundle_extension);
    if (shown.size() <= prefix->size() - 1 || !shown.starts_with(*prefix) || !shown.ends_with(bundle_suffix)) {
        return fail("安全のため /Applications 配下の .app のみ削除可能です");
    }

    // The caller's own spelling goes on, so the deletion rules see any link in it and the log
    // records what was asked for.
    auto results = storage::delete_items(std::vector<std::string>{path}, std::nullopt, os);
    if (!results) return fail(results.error());
    if (results->empty()) return fail("Move failed");
    const auto& first = results->front();
    if (first.success) return shown;
    return fail(first.error.value_or("Move failed"));
}

}  // namespace pocavel::apps
