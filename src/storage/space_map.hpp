#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"
#include "places/call.hpp"

// Where the space of a folder went: a map of its tree for the person to look at, never a list of
// what to move.
namespace pocavel::storage {

// Two rings of parts below the folder: as much as a map shows at once; a part is mapped on its own
// when the person goes into it.
inline constexpr int kSpaceDefaultDepth = 2;
inline constexpr int kSpaceMaxDepth = 6;
// Parts of one folder a map shows; the smaller ones are merged into one "other" part.
inline constexpr std::size_t kSpaceMaxChildren = 50;
inline constexpr std::uint64_t kLargeFileBytes = 100ULL << 20;

struct SpaceNode {
    std::string name;
    std::string path;              // empty for "other"
    std::string kind;              // "folder", "file" or "other"
    std::uint64_t size_bytes = 0;  // du's number
    // Largest first; only for folders above the map's depth (the others are mapped on their own).
    std::optional<std::vector<SpaceNode>> children;
    std::size_t count = 0;  // for "other": how many parts it merges
};

struct LargeFile {
    std::string path;
    std::uint64_t size_bytes = 0;
    std::int64_t accessed = 0;  // seconds since the epoch
    std::int64_t modified = 0;
};

struct SpaceMap {
    std::string path;
    int depth = kSpaceDefaultDepth;
    std::uint64_t size_bytes = 0;
    SpaceNode tree;
    std::vector<LargeFile> largest_files;  // of kLargeFileBytes or more, largest first
    std::size_t unreadable = 0;            // items left out because they could not be read
};

void to_json(Json& j, const SpaceNode& n);
void to_json(Json& j, const LargeFile& f);
void to_json(Json& j, const SpaceMap& m);

// Maps the home folder (or the absolute folder `path`) to `depth` levels in one walk, sending
// `sizing-progress` events with scan "space" through the call; stopped by cancel::request("space").
Result<SpaceMap> scan_space(const std::optional<std::string>& path, const std::optional<std::int64_t>& depth,
                            const places::Call& call);

}  // namespace pocavel::storage
