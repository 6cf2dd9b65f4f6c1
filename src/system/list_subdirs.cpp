#include "system/list_subdirs.hpp"

#include <algorithm>

#include "core/path.hpp"
#include "core/text.hpp"
#include "platform/files.hpp"
#include "places/places.hpp"
#include "storage/sizing.hpp"

namespace pocavel::system {

namespace {
constexpr std::size_t kMaxEntries = 20;

struct Child {
    std::string name;
    std::string path;
    std::string raw_path;  // the bytes the file system knows, for sizing
    bool is_dir = false;
    std::uint64_t size = 0;
};
}  // namespace

Result<std::vector<types::SubDirInfo>> list_subdirs(const std::string& requested, const places::Call& call) {
    if (!call.home()) return fail(call.home().error());

    auto canonical = path::canonicalize(requested);
    if (!canonical) return fail("パスの解決に失敗: " + canonical.error());

    const auto& rows = call.layout().places;
    // The home folder itself may be listed too (what takes the most room in it), but nothing below
    // it outside the listing roots. Like the roots, it is HOME as written.
    const bool whole_home = path::components(*canonical) == path::components(*call.home());
    bool allowed = whole_home || std::ranges::any_of(rows, [&](const places::Place& row) {
        return row.list && path::starts_with_components(*canonical, call.resolve(row.at));
    });
    if (!allowed) return fail("許可されていないパスけん");

    auto names = path::list_dir(*canonical);
    if (!names) return fail(names.error());

    // The Trash is where hidden items are worth seeing, and the home folder, whose hidden folders
    // hold the caches and the applications' data; elsewhere they are the system's own.
    const bool show_hidden = whole_home || std::ranges::any_of(rows, [&](const places::Place& row) {
        if (!row.show_hidden) return false;
        if (row.at.base == places::Base::home) return text::contains(requested, row.at.path);
        return path::starts_with_components(*canonical, call.resolve(row.at));
    });
    std::vector<Child> children;
    for (const auto& name : *names) {
        if (name.starts_with('.') && !show_hidden) continue;
        std::string child_path = path::join(*canonical, name);
        auto info = platform::link_info(child_path);
        if (!info || info->is_symlink()) continue;
        children.push_back({text::lossy_utf8(name), text::lossy_utf8(child_path), child_path, info->is_dir(), info->size});
    }

    std::vector<std::string> dirs;
    for (const auto& c : children) {
        if (c.is_dir) dirs.push_back(c.raw_path);
    }
    auto sizes = storage::get_dir_sizes(dirs);
    std::size_t next_dir = 0;
    for (auto& c : children) {
        if (c.is_dir) c.size = sizes[next_dir++].value_or(0);
    }

    std::vector<types::SubDirInfo> listing;
    for (auto& c : children) {
        if (c.size == 0) continue;
        listing.push_back({std::move(c.name), std::move(c.path), c.size, c.is_dir});
    }
    std::ranges::stable_sort(listing, std::greater<>{}, &types::SubDirInfo::size_bytes);
    if (listing.size() > kMaxEntries) listing.resize(kMaxEntries);
    return listing;
}

}  // namespace pocavel::system
