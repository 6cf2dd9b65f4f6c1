/*
 * Ties RestoreLogEntry to one shared log_file::Log, made on first use with its file name, label
 * and kRestoreLogLimit, and forwards every call to it. Reads, the path lookup, bulk appends and
 * RestoreLogRecorder all reach that same log. The recorder adds each entry to its own journal and
 * writes them all out in finish.
 */
#include "storage/restore_log.hpp"

#include "storage/log_file.hpp"

namespace pocavel::storage {

namespace {

const log_file::Log<RestoreLogEntry>& restore_log() {
    static const log_file::Log<RestoreLogEntry> log{"restore_log.json", "restore log", kRestoreLogLimit};
    return log;
}

}  // namespace

void to_json(Json& j, const RestoreLogEntry& r) {
    j = Json{{"timestamp", r.timestamp}, {"path", r.path}, {"success", r.success},
             {"error", r.error ? Json(*r.error) : Json(nullptr)}};
}

void from_json(const Json& j, RestoreLogEntry& r) {
    r.timestamp = j.at("timestamp").get<std::string>();
    r.path = j.at("path").get<std::string>();
    r.success = j.at("success").get<bool>();
    const Json& error = j.at("error");
    // A null error reads back as an empty optional, the reverse of to_json; any other non-string
    // value throws from get.
    r.error = error.is_null() ? std::nullopt : std::optional<std::string>(error.get<std::string>());
}

Result<std::string> restore_log_path(const places::Homes& homes) { return restore_log().path(homes); }

Result<std::vector<RestoreLogEntry>> get_restore_log(const places::Call& call) { return restore_log().read(call); }

RestoreLogRecorder::RestoreLogRecorder(const places::Call& call) : journal_(restore_log().kind(), call) {}

void RestoreLogRecorder::record(const RestoreLogEntry& entry) { journal_.add(entry); }

void RestoreLogRecorder::finish() { journal_.finish(); }

void append_restore_log(const std::vector<RestoreLogEntry>& entries, const places::Call& call) {
    restore_log().append(entries, call);
}

}  // namespace pocavel::storage
