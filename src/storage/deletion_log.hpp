#pragma once

#include <string>
#include <vector>

#include "core/lang.hpp"
#include "core/result.hpp"
#include "places/call.hpp"
#include "storage/disk.hpp"
#include "storage/log_file.hpp"
#include "storage/types.hpp"

namespace pocavel::storage {

// At most this many entries are kept, the newest ones.
inline constexpr std::size_t kDeletionLogLimit = 500;

// Where the current home layout keeps the log below HOME (in the macos layout
// HOME + "/Library/Application Support/Pocavel/deletion_log.json").
Result<std::string> deletion_log_path(const places::Homes& homes);

// The history in file order (oldest first), followed by what requests that were cut short had
// recorded (see DeletionLogRecorder), within the limit. An unreadable or damaged log, anything at
// its name that is not a regular file (a link, a pipe, a folder) and a linked folder on the way
// from HOME all read as empty; fails only when HOME is missing. By default in the process's own call.
Result<std::vector<types::DeletionLogEntry>> get_deletion_log(const places::Call& call = places::process_call());

// Records one entry per result, in result order, all with `timestamp`, each labelled with
// detect_category of its path in `lang`. Never fails visibly: the results it records are already
// decided. Appends from threads and from other processes are serialised, and the file is replaced
// atomically and synced before it returns, so no entry is lost and a crash leaves the old or the
// new log, never a torn one. Links are never followed below HOME; what is not written is reported
// with one "[Pocavel] " line on standard error.
void append_deletion_log(const std::vector<types::DeleteResult>& results, const std::string& timestamp, Lang lang,
                         const places::Call& call);

// The entries of one deletion request, recorded as each result is decided and written to the log
// once, by `finish`, after the request's last item. Every recorded entry survives the process
// ending before `finish`: get_deletion_log shows it from then on, and the next append writes it
// to the log ahead of its own entries (log_file::Journal). While the request runs, its entries
// are not shown yet. `call` must outlive the recorder.
class DeletionLogRecorder {
public:
    DeletionLogRecorder(std::string timestamp, Lang lang, const places::Call& call);
    void record(const types::DeleteResult& result);
    void finish();

private:
    std::string timestamp_;
    Lang lang_;
    Categories categories_;
    log_file::Journal journal_;
};

}  // namespace pocavel::storage
