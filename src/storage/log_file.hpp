#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"
#include "platform/services.hpp"

// The program's logs: JSON arrays in the folder the home layout gives the deletion log, appended
// under a lock, replaced atomically and kept aside when damaged. The deletion log and the restore
// log share this code so both behave alike when a cleanup and a put-back run at the same moment.
namespace pocavel::storage::log_file {

// Which log: its file, its name in messages, its length and how its entries are read back.
struct Kind {
    // The file's name in the log folder; empty for the deletion log's own name from the layout.
    std::string name;
    // Names the log in the "[Pocavel] ... not written: " line.
    std::string label;
    // At most this many entries are kept, the newest ones.
    std::size_t limit = 500;
    // The parsed array rewritten through the log's record type (which drops unknown keys and
    // fixes the key order), or nothing when an entry is not one this log can read back: a log
    // with one bad entry is damaged as a whole.
    std::optional<Json> (*normalize)(const Json& array) = nullptr;
};

// The log's full path on the current layout.
Result<std::string> path(const Kind& kind);

// The entries in file order (oldest first). An unreadable or damaged log, anything at its name
// that is not a regular file and a linked folder on the way from HOME all read as empty; fails
// only when HOME is missing.
Result<std::vector<Json>> read(const Kind& kind, const platform::Services& os);

// Appends `fresh` in order. Appends to every log of the folder, from threads and from other
// processes, are serialised by one lock on the folder; the file is replaced atomically and synced
// before this returns. What is not written is reported with one "[Pocavel] " line on standard
// error: the caller's results are already decided.
void append(const Kind& kind, const std::vector<Json>& fresh, const platform::Services& os);

}  // namespace pocavel::storage::log_file
