#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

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
    std::uint64_t dev = 0;
    std::uint64_t ino = 0;
    std::string original_path;  // absolute
};

// Moves `name` in `parent_fd` itself (a symbolic link is moved, not its target) into the current
// user's freedesktop.org Trash, where a file manager can put it back, and returns the path it now
// has. Nothing is moved when the item is no longer the one with `dev`/`ino`, or when its restore
// note cannot be written in full. The note is written but not synced: a caller moving many items
// calls sync_trash_notes once after the last one, before it reports them moved. The error is a
// description without a fixed prefix.
Result<std::string> move_to_trash(const TrashRequest& request);

// Makes every restore note written so far in the home Trash durable, with one sync of its file
// system rather than one per note. Items of other file systems went through GIO, which writes
// their notes itself.
Result<void> sync_trash_notes();

// One item of the user's Trash as the Trash backend lists it, with what its restore note says.
struct TrashEntry {
    std::string uri;           // the item in the backend (trash:///...), what restore_from_trash takes
    std::string backend_path;  // trash::orig-path: the backend's reading of the note
    // The note's own Path, decoded, when it is an absolute path without "." or ".." parts, NUL
    // bytes or broken escapes, and the backend reads the same path from it; none otherwise. The
    // backend resolves a relative Path against the top of the Trash's file system, so only the
    // note itself tells a relative one apart.
    std::optional<std::string> original_path;
    std::string deletion_date;    // trash::deletion-date, "YYYY-MM-DDTHH:MM:SS" in local time; empty when missing
    std::int64_t noted_at_ns = 0;  // when the note was last written, to order items of the same second
};

// Every item at the top of the user's Trash (the home Trash and those of other file systems),
// listed through GIO's trash backend (trash:///), so what a file manager shows is what is found.
Result<std::vector<TrashEntry>> list_trash();

struct RestoreFailure {
    bool exists = false;  // something is at the destination; nothing was moved
    std::string text;     // the backend's description
};

// Moves `uri` (a TrashEntry's) back to the absolute path `destination` through the Trash backend's
// own move, which also removes its restore note, never replacing what is at `destination`. The
// item is moved before its note is removed, so an interrupted move leaves it in the Trash or in
// place, at worst with a note left over.
std::expected<void, RestoreFailure> restore_from_trash(const std::string& uri, const std::string& destination);

}  // namespace pocavel::platform
