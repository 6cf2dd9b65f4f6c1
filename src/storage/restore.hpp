#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"
#include "places/call.hpp"

// Putting back what a cleanup moved to the Trash. Paths are original paths as the deletion log
// records them; the user's Trash is read through its backend at every call.
namespace pocavel::storage {

struct TrashStatus {
    std::string path;
    bool in_trash = false;
};

struct RestoreResult {
    std::string path;
    bool success = false;
    std::optional<std::string> error;
};

void to_json(Json& j, const TrashStatus& r);
void to_json(Json& j, const RestoreResult& r);

// Whether the Trash holds an item that came from each path, one answer per path in input order.
// Items whose restore note is damaged, relative or not plain count as absent. Fails as a whole
// when HOME is missing or the Trash cannot be read.
Result<std::vector<TrashStatus>> trash_status(const std::vector<std::string>& paths, const places::Call& call);

// Puts back, for each path, the most recently trashed item that came from exactly that path,
// through the Trash backend's own move, creating missing folders on the way inside the home
// folder. Only paths inside the home folder that the current layout lets delete_items clean are
// restored, nothing is ever replaced, and a note whose path is damaged, relative or has "." or
// ".." parts is never followed. One result per path in input order, each recorded in the restore
// log as soon as it is decided; a failure of one path never stops the others. Fails as a whole,
// moving nothing, when HOME is missing or the Trash cannot be read.
Result<std::vector<RestoreResult>> restore_items(const std::vector<std::string>& paths, const places::Call& call);

}  // namespace pocavel::storage
