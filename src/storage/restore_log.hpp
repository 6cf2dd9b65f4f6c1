#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"
#include "places/call.hpp"
#include "storage/log_file.hpp"

namespace pocavel::storage {

// At most this many entries are kept, the newest ones, as in the deletion log.
inline constexpr std::size_t kRestoreLogLimit = 500;

// One put-back attempt: the original path as it was asked for (the deletion log's spelling) and
// how it ended.
struct RestoreLogEntry {
    std::string timestamp;
    std::string path;
    bool success = false;
    std::optional<std::string> error;
};

void to_json(Json& j, const RestoreLogEntry& r);
// Every key is required with its JSON type (error a string or null); throws
// nlohmann::json::exception otherwise.
void from_json(const Json& j, RestoreLogEntry& r);

// restore_log.json beside the deletion log.
Result<std::string> restore_log_path(const places::Homes& homes);

// The put-backs in file order (oldest first); reads as empty exactly when the deletion log would.
Result<std::vector<RestoreLogEntry>> get_restore_log(const places::Call& call);

// Appends under the same folder lock as the deletion log, replaced atomically and synced, so a
// put-back and a cleanup at the same moment lose no entry of either log.
void append_restore_log(const std::vector<RestoreLogEntry>& entries, const places::Call& call);

// The put-backs of one request, each recorded as it is decided (one write to the request's own
// journal) and written to the log once, by `finish`. A recorded entry survives the process ending
// before `finish`, as the deletion log's do (log_file::Journal). `call` must outlive the recorder.
class RestoreLogRecorder {
public:
    explicit RestoreLogRecorder(const places::Call& call);
    void record(const RestoreLogEntry& entry);
    void finish();

private:
    log_file::Journal journal_;
};

}  // namespace pocavel::storage
