#pragma once

#include <string>

#include "core/result.hpp"

namespace pocavel::platform {

// Moves the item at `path` (an absolute path; a symbolic link is moved itself, not its target)
// into the current user's Trash, where a file manager can put it back.
// The error is the system's description alone; callers put their own fixed text in front.
Result<void> move_to_trash(const std::string& path);

}  // namespace pocavel::platform
