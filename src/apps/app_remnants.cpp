/*
 * Turns a typed application name into a search name and asks the call's catalog for everything
 * that application left behind, then adds up the sizes of the entries found. The home folder must
 * resolve first; otherwise its error is returned before the query is even checked.
 */
#include "apps/app_remnants.hpp"

#include "apps/catalog.hpp"
#include "core/text.hpp"

namespace pocavel::apps {

Result<std::string> normalize_app_query(const std::string& query) {
    // Trimming comes before the suffix is removed, so trailing spaces cannot hide it: "
    // Foo.app.app " becomes "foo".
    std::string name = text::to_lower(text::strip_suffix_repeatedly(text::trim(text::lossy_utf8(query)), ".app"));
    if (text::char_count(name) < 2) return fail("アプリ名を2文字以上で指定してください / Enter a complete app name");
    return name;
}

Result<types::AppScanResult> scan_app_remnants(const places::Call& call, const std::string& query,
                                               const std::optional<std::string>& lang) {
    if (!call.home()) return fail(call.home().error());
    auto search_name = normalize_app_query(query);
    if (!search_name) return fail(search_name.error());
    // The catalog gets the query as typed (only made valid UTF-8) as the name to show, and the
    // normalized name for matching.
    auto result = catalog_for(call)->leftovers(text::lossy_utf8(query), *search_name, select_lang(lang));
    for (const auto& r : result.remnants) result.total_size += r.size_bytes;
    return result;
}

}  // namespace pocavel::apps
