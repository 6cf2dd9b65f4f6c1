#pragma once

#include <sys/types.h>

#include <string>

#include "core/result.hpp"
#include "platform/files.hpp"

namespace pocavel::platform {

// An item reached from "/" without following any symbolic link: its folder is held open, so a
// folder on the way swapped for a link afterwards cannot redirect what is moved.
struct PinnedItem {
    UniqueFd parent;   // the item's folder (opened for path operations only)
    std::string name;  // the item's name in that folder
};

// Opens the folder of the absolute path `path` one component at a time with O_NOFOLLOW. The error
// is the system error's text: "Too many levels of symbolic links" for a link on the way.
Result<PinnedItem> pin_item(const std::string& path);

// What the caller checked, and the path a restore puts the item back to.
struct TrashRequest {
    int parent_fd = -1;
    std::string name;
    dev_t dev = 0;
    ino_t ino = 0;
    std::string original_path;  // absolute
};

// Moves `name` in `parent_fd` itself (a symbolic link is moved, not its target) into the current
// user's freedesktop.org Trash, where a file manager can put it back, and returns the path it now
// has. Nothing is moved when the item is no longer the one with `dev`/`ino`, or when its restore
// note cannot be written in full. The error is a description without a fixed prefix.
Result<std::string> move_to_trash(const TrashRequest& request);

}  // namespace pocavel::platform
