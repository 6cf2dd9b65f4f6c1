#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"
#include "places/call.hpp"
#include "platform/files.hpp"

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

// The log's full path in the call's layout.
Result<std::string> path(const Kind& kind, const places::Homes& homes);

// The entries in file order (oldest first), followed by those of journals whose writers are gone
// (see Journal), within the log's limit: what the next append would write before its own entries.
// An unreadable or damaged log, anything at its name that is not a regular file and a linked
// folder on the way from HOME all read as empty; fails only when HOME is missing. Waits while an
// append is writing the log, so it never shows a journal's entries both in the log and beside it.
Result<std::vector<Json>> read(const Kind& kind, const places::Call& call);

// Appends `fresh` in order. Appends to every log of the folder, from threads and from other
// processes, are serialised by one lock on the folder; the file is replaced atomically and synced
// before this returns. Entries that journals of earlier, unfinished writers left behind go in
// first (see Journal). What is not written is reported with one "[Pocavel] " line on standard
// error: the caller's results are already decided.
void append(const Kind& kind, const std::vector<Json>& fresh, const places::Call& call);

// One request's entries on their way into the log, for a request that decides them one at a time.
// Each `add` is a single write to the request's own journal file beside the log (created on the
// first one), so an entry is kept from the moment it is decided, whatever becomes of the process;
// `finish` syncs the journal, appends every entry to the log in one replacement and removes the
// journal. Rewriting the whole log for each entry would cost a replacement and two syncs apiece.
//
// A journal whose writer is gone (killed midway) is merged by the next append of its log, its
// entries before that append's own, and readers see its entries meanwhile; a journal still being
// written is locked by its writer and left alone, so a request's entries appear together when it
// finishes. A log that cannot be replaced at `finish` is reported as append reports it, and the
// request's journal goes with its entries. Without a usable journal (a folder that cannot be
// written or is reached through a link) the entries are kept in memory until `finish`.
//
// Merging is safe to repeat. Before the log is replaced, every journal whose entries the new log
// holds gets a line naming that log by a digest of its text, synced; a journal whose mark names
// the log as it stands is already in it, so a process killed between the replacement and the
// removal of its journals neither loses nor repeats an entry. A journal too large for a request
// the log can hold, or anything at a journal's name that is not a regular file, is never read:
// the next append keeps it aside as it keeps a damaged log and says so on standard error.
class Journal {
public:
    // `call` must outlive the journal.
    Journal(const Kind& kind, const places::Call& call);
    Journal(const Journal&) = delete;
    Journal& operator=(const Journal&) = delete;
    // Without `finish` the journal stays for the next append to merge.
    ~Journal() = default;

    void add(const Json& entry);
    void finish();

private:
    void open_file();

    const Kind& kind_;
    const places::Call& call_;
    std::vector<Json> entries_;
    bool tried_ = false;
    bool broken_ = false;
    platform::UniqueFd file_;  // locked while open, which tells other writers it is in use
    std::string name_;         // the journal's name in the log folder; empty without one
};

// The steps of an append that a process may be stopped between, in order; `merge_step_hook`, when
// set, is called at each. Only tests set it, to stop a process at each step.
enum class MergeStep {
    read,            // the log and the journals left behind are read, nothing written yet
    marked,          // the journals are marked with the new log's digest, the log not yet replaced
    replaced,        // the log is replaced, no journal removed yet
    left_removed,    // the journals left behind are removed, the writer's own not yet
};
extern void (*merge_step_hook)(MergeStep step);

// What a log of records of type `Entry` (written with to_json, read back with from_json) shares
// with every other: its kind, whose reading-back rewrites each entry through `Entry`, and the
// entries handed out and taken in as `Entry`.
template <class Entry>
class Log {
public:
    Log(std::string name, std::string label, std::size_t limit)
        : kind_{std::move(name), std::move(label), limit, &normalize} {}
    Log(const Log&) = delete;
    Log& operator=(const Log&) = delete;

    const Kind& kind() const { return kind_; }
    Result<std::string> path(const places::Homes& homes) const { return log_file::path(kind_, homes); }

    Result<std::vector<Entry>> read(const places::Call& call) const {
        auto entries = log_file::read(kind_, call);
        if (!entries) return fail(entries.error());
        std::vector<Entry> out;
        out.reserve(entries->size());
        for (const auto& e : *entries) out.push_back(e.template get<Entry>());
        return out;
    }

    void append(const std::vector<Entry>& entries, const places::Call& call) const {
        log_file::append(kind_, std::vector<Json>(entries.begin(), entries.end()), call);
    }

private:
    static std::optional<Json> normalize(const Json& array) {
        try {
            Json out = Json::array();
            for (const auto& item : array) out.push_back(item.template get<Entry>());
            return out;
        } catch (const Json::exception&) {
            return std::nullopt;
        }
    }

    Kind kind_;
};

}  // namespace pocavel::storage::log_file
