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

// One item of the user's Trash with what its restore note says.
struct TrashEntry {
    std::string uri;           // the item's path in its Trash folder, what restore_from_trash takes
    std::string backend_path;  // the note's Path as a lenient reader takes it (a relative one resolved)
    // The note's own Path, decoded, when it passes every rule: no "." or ".." parts, NUL bytes or
    // broken escapes, a single Path in a single "[Trash Info]" group, absolute in the home Trash
    // (relative to the top of the file system, or absolute, in a mount's Trash); none otherwise.
    std::optional<std::string> original_path;
    std::string deletion_date;    // "YYYY-MM-DDTHH:MM:SS" in local time as noted; empty when missing or malformed
    std::int64_t noted_at_ns = 0;  // when the note was last written, to order items of the same second
};

// Every item at the top of the user's Trash folders: the home Trash ($XDG_DATA_HOME/Trash) and
// those at the top of each mounted file system ("$top/.Trash/$uid" in a sticky, link-free
// ".Trash", or "$top/.Trash-$uid", owned by the user). Read directly, with no other process. A
// note is opened only when it is a regular file of at most 64 KiB, and an item only listed when
// it is a file, folder or link; a note left without its item is not listed. Fails only when the
// home Trash exists but cannot be read.
Result<std::vector<TrashEntry>> list_trash();

struct RestoreFailure {
    bool exists = false;  // something is at the destination; nothing was moved
    std::string text;     // the system's description
};

// Moves `uri` (a TrashEntry's) back to the absolute path `destination`, never replacing what is
// there, then removes its restore note and its line in the Trash's "directorysizes". The
// destination's folder is reached from "/" without following a link; `destination` must be
// written without links (the caller resolves the folders above the home). On the same file system
// the item is renamed; across file systems it is copied under a temporary name, compared, named,
// and only then is the Trash copy let go (its note first). An interrupted move leaves it listed in
// the Trash or in place, never both, at worst with a leftover note or an unlisted Trash copy.
std::expected<void, RestoreFailure> restore_from_trash(const std::string& uri, const std::string& destination);

}  // namespace pocavel::platform
