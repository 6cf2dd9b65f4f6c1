/*
 * Builds the space map of one folder. scan_space checks the depth and path and resolves the folder
 * once through links. walk then runs platform::map_disk_usage on the shared walk pool while the
 * calling thread reports progress every 100 ms. to_node turns the returned tree of 512-byte block
 * counts into SpaceNode values, keeping at most kSpaceMaxChildren parts per folder and folding the
 * rest into one "other" part. Large files are copied out with their sizes converted the same way.
 * Cancellation reaches the walk through the scope's flag, and a walk that stops with ECANCELED
 * comes back as the cancelled error.
 */
#include "storage/space_map.hpp"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "core/cancel.hpp"
#include "platform/disk_usage.hpp"
#include "storage/sizing.hpp"

namespace pocavel::storage {
namespace {

using namespace std::chrono_literals;

constexpr const char* kDepthError = "深さは 1 から 6 までです / depth must be from 1 to 6";
constexpr const char* kRelativeError = "絶対パスを指定してください / The path must be absolute: ";
constexpr const char* kNoFolderError = "フォルダを開けません / The folder cannot be opened: ";

// du's number for a count of 512-byte blocks: whole KiB, rounded up.
std::uint64_t du_bytes(std::uint64_t blocks) { return (blocks + 1) / 2 * 1024; }

std::string join(const std::string& folder, const std::string& name) {
    // Avoids a doubled slash at the root: "/" and "usr" give "/usr".
    return folder.ends_with('/') ? folder + name : folder + "/" + name;
}

// The two overloads let one comparison lambda sort both folders and files by their blocks.
std::uint64_t blocks_of(const platform::MappedFolder& f) { return f.blocks; }
std::uint64_t blocks_of(const platform::MappedFile& f) { return f.blocks; }

// The folder's node; its parts beyond the largest kSpaceMaxChildren are merged into "other" before
// any of them is converted, so a wide tree costs no more than the parts shown.
SpaceNode to_node(platform::MappedFolder& folder, std::string path) {
    SpaceNode node{folder.name, std::move(path), "folder", du_bytes(folder.blocks), std::nullopt, 0};
    // An unlisted folder gets no children, and to_json then leaves the key out.
    if (!folder.listed) return node;

    // Folders and files are each largest first; the parts shown are the largest of both.
    auto larger = [](const auto& a, const auto& b) { return blocks_of(a) > blocks_of(b); };
    // stable_sort keeps the walk's order among parts of equal size.
    std::stable_sort(folder.folders.begin(), folder.folders.end(), larger);
    std::stable_sort(folder.files.begin(), folder.files.end(), larger);
    std::vector<SpaceNode> parts;
    // Starts from the files the walk counted only in aggregate, then adds whatever this merge
    // drops.
    std::uint64_t other_bytes = du_bytes(folder.other_file_blocks);
    std::size_t other_count = folder.other_files;
    std::size_t d = 0;
    std::size_t f = 0;
    // Merges the two sorted lists as a merge sort does, so the parts come out largest first across
    // both; on a tie the folder is taken first.
    while (d < folder.folders.size() || f < folder.files.size()) {
        const bool take_folder =
            f == folder.files.size() ||
            (d < folder.folders.size() && folder.folders[d].blocks >= folder.files[f].blocks);
        // Once 50 parts are shown, each remaining one only adds to "other" and is never converted:
        // 40 folders and 30 files give 50 parts and an "other" of 20, plus any the walk merged.
        if (parts.size() == kSpaceMaxChildren) {
            other_bytes += take_folder ? du_bytes(folder.folders[d++].blocks) : du_bytes(folder.files[f++].blocks);
            ++other_count;
        } else if (take_folder) {
            auto& sub = folder.folders[d++];
            parts.push_back(to_node(sub, join(node.path, sub.name)));
        } else {
            auto& file = folder.files[f++];
            parts.push_back({file.name, join(node.path, file.name), "file", du_bytes(file.blocks), std::nullopt, 0});
        }
    }
    // "other" has an empty path, comes after every shown part and appears only when it merges
    // something.
    if (other_count > 0) parts.push_back({"other", "", "other", other_bytes, std::nullopt, other_count});
    node.children = std::move(parts);
    return node;
}

// One map on the shared walk pool, with progress every 100 ms while it runs.
platform::SysResult<platform::DiskMap> walk(const std::string& path, int depth, const cancel::Scope& scope,
                                            SizingProgress& progress) {
    struct Outcome {
        std::mutex mutex;
        std::condition_variable finished;
        std::optional<platform::SysResult<platform::DiskMap>> map;
    };
    // Shared with the callback, which still touches the condition variable after the waiter may
    // already have returned.
    auto outcome = std::make_shared<Outcome>();
    platform::MapOptions options;
    options.depth = depth;
    // The walk keeps as many files per folder as a map can show.
    options.files_per_folder = kSpaceMaxChildren;
    options.large_file_bytes = kLargeFileBytes;
    options.cancelled = &scope.flag();
    options.counted = &progress.bytes();
    progress.place_started(path);
    platform::map_disk_usage(path, options, post_walk_piece, [outcome](platform::SysResult<platform::DiskMap> map) {
        {
            std::lock_guard lock(outcome->mutex);
            outcome->map = std::move(map);
        }
        outcome->finished.notify_all();
    });
    std::unique_lock lock(outcome->mutex);
    // Reports before each wait, so the first event goes out at once and later ones at most every
    // 100 ms.
    while (!outcome->map) {
        lock.unlock();
        progress.report();
        lock.lock();
        outcome->finished.wait_for(lock, 100ms, [&] { return outcome->map.has_value(); });
    }
    // The single place counts as done only once the map has arrived; this report is still subject
    // to the 100 ms throttle.
    progress.places_done(1);
    progress.report();
    return std::move(*outcome->map);
}

}  // namespace

void to_json(Json& j, const SpaceNode& n) {
    j = Json{{"name", n.name}, {"path", n.path}, {"kind", n.kind}, {"size_bytes", n.size_bytes}};
    if (n.children) j["children"] = *n.children;
    if (n.kind == "other") j["count"] = n.count;
}

void to_json(Json& j, const LargeFile& f) {
    j = Json{{"path", f.path}, {"size_bytes", f.size_bytes}, {"accessed", f.accessed}, {"modified", f.modified}};
}

void to_json(Json& j, const SpaceMap& m) {
    j = Json{{"path", m.path},         {"depth", m.depth},
             {"size_bytes", m.size_bytes}, {"tree", m.tree},
             {"largest_files", m.largest_files}, {"unreadable", m.unreadable}};
}

Result<SpaceMap> scan_space(const std::optional<std::string>& path, const std::optional<std::int64_t>& depth,
                            const places::Call& call) {
    // A missing depth means 2; 0 or 7 fail with kDepthError.
    const std::int64_t levels = depth.value_or(kSpaceDefaultDepth);
    if (levels < 1 || levels > kSpaceMaxDepth) return fail(kDepthError);
    std::string asked;
    if (path) {
        // A relative path is refused rather than resolved against any folder.
        if (!path->starts_with('/')) return fail(kRelativeError + *path);
        asked = *path;
    } else {
        if (!call.home()) return fail(call.home().error());
        asked = *call.home();
    }
    // A link given as the folder is followed once, to the folder it names; the walk follows none.
    std::error_code ec;
    std::string folder = std::filesystem::canonical(asked, ec).string();
    // canonical fails on a missing path and is_directory rejects a file, both reported with the
    // path as it was asked.
    if (ec || !std::filesystem::is_directory(folder, ec)) return fail(kNoFolderError + asked);

    cancel::Scope scope("space");
    // The whole folder counts as one place for progress.
    SizingProgress progress("space", 1, call.emit);
    auto map = walk(folder, static_cast<int>(levels), scope, progress);
    if (!map) {
        if (map.error() == ECANCELED) return fail(cancel::kCancelledError);
        // Any other walk failure is reported as the folder not opening.
        return fail(kNoFolderError + asked);
    }

    SpaceMap out;
    out.path = folder;
    out.depth = static_cast<int>(levels);
    out.tree = to_node(map->root, folder);
    out.tree.name = std::filesystem::path(folder).filename().string();
    // For "/" the last component is empty, so the full path becomes the name.
    if (out.tree.name.empty()) out.tree.name = folder;
    // The map's size is the root node's du size: 7 blocks show as 4096 bytes.
    out.size_bytes = out.tree.size_bytes;
    out.unreadable = map->unreadable;
    for (auto& file : map->large_files) {
        // Large files use the same block rounding as the tree.
        out.largest_files.push_back({std::move(file.name), du_bytes(file.blocks), file.accessed, file.modified});
    }
    return out;
}

}  // namespace pocavel::storage
