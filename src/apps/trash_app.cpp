#include "apps/trash_app.hpp"

#include <cerrno>

#include "apps/catalog.hpp"
#include "core/path.hpp"

namespace pocavel::apps {

Result<std::string> moved_or_why(const Result<std::vector<types::DeleteResult>>& results, const std::string& shown) {
    if (!results) return fail(results.error());
    if (results->empty()) return fail("Move failed");
    const auto& first = results->front();
    if (first.success) return shown;
    return fail(first.error.value_or("Move failed"));
}

Result<std::string> trash_app(const places::Call& call, const std::string& path) {
    // The system would read the path only up to a NUL byte and resolve some other item.
    if (path.find('\0') != std::string::npos) return fail("パスの解決に失敗: " + path::error_text(EINVAL));
    auto canonical = path::canonicalize(path);
    if (!canonical) return fail("パスの解決に失敗: " + canonical.error());
    return catalog_for(call)->move_to_trash(path, *canonical);
}

}  // namespace pocavel::apps
