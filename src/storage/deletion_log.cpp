/*
 * Turns deletion results into log entries, each with the request's timestamp, the path, its
 * category label in the chosen language, the bytes freed and whether the move succeeded. The
 * entries go to one shared log, either all at once through append_deletion_log, or one by one
 * through a DeletionLogRecorder whose journal is written out by finish.
 */
#include "storage/deletion_log.hpp"

#include <utility>

#include "storage/log_file.hpp"

namespace pocavel::storage {

namespace {

const log_file::Log<types::DeletionLogEntry>& deletion_log() {
    // Built once, on first use, and shared by every function here.
    static const log_file::Log<types::DeletionLogEntry> log{"", "deletion log", kDeletionLogLimit};
    return log;
}

types::DeletionLogEntry entry_of(const types::DeleteResult& r, const std::string& timestamp, Lang lang,
                                 const Categories& categories) {
    return {timestamp, r.path, categories.of(r.path, lang), r.freed_bytes, r.success};
}

}  // namespace

Result<std::string> deletion_log_path(const places::Homes& homes) { return deletion_log().path(homes); }

Result<std::vector<types::DeletionLogEntry>> get_deletion_log(const places::Call& call) {
    return deletion_log().read(call);
}

void append_deletion_log(const std::vector<types::DeleteResult>& results, const std::string& timestamp, Lang lang,
                         const places::Call& call) {
    // Every place is resolved once for the whole batch, not once per result.
    const Categories categories(call.homes);
    std::vector<types::DeletionLogEntry> fresh;
    fresh.reserve(results.size());
    for (const auto& r : results) fresh.push_back(entry_of(r, timestamp, lang, categories));
    deletion_log().append(fresh, call);
}

DeletionLogRecorder::DeletionLogRecorder(std::string timestamp, Lang lang, const places::Call& call)
    : timestamp_(std::move(timestamp)), lang_(lang), categories_(call.homes), journal_(deletion_log().kind(), call) {}

void DeletionLogRecorder::record(const types::DeleteResult& result) {
    // Only the journal takes the entry here; the log itself is written by finish.
    journal_.add(entry_of(result, timestamp_, lang_, categories_));
}

void DeletionLogRecorder::finish() { journal_.finish(); }

}  // namespace pocavel::storage
