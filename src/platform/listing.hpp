#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/files.hpp"

// Folder listings for walks that look at many folders and few files.
namespace pocavel::platform {

// One entry of a folder listing, with the kind the listing itself reports (one lstat only where the
// file system does not say), so a walk that only tells folders from the rest stats nothing.
struct DirEntry {
    std::string name;
    FileInfo::Kind kind = FileInfo::Kind::other;
};

// The entries of the folder open at `dir_fd` ("." and ".." left out), or why it cannot be read.
SysResult<std::vector<DirEntry>> list_entries_at(int dir_fd);

// When the content of `name` in the folder `dir_fd` last changed (a link's own time), in seconds
// since the epoch.
SysResult<std::int64_t> modify_time_at(int dir_fd, const std::string& name);

}  // namespace pocavel::platform
