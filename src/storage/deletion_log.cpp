#include "storage/deletion_log.hpp"

#include <utility>

#include "storage/disk.hpp"
#include "storage/log_file.hpp"

namespace pocavel::storage {

namespace {

const log_file::Log<types::DeletionLogEntry>& deletion_log() {
    static const log_file::Log<types::DeletionLogEntry> log{"", "deletion log", kDeletionLogLimit};
    return log;
}

types::DeletionLogEntry entry_of(const types::DeleteResult& r, const std::string& timestamp, Lang lang) {
    return {timestamp, r.path, detect_category(r.path, lang), r.freed_bytes, r.success};
}

}  // namespace

Result<std::string> deletion_log_path() { return deletion_log().path(); }

Result<std::vector<types::DeletionLogEntry>> get_deletion_log(const platform::Services& os) {
    return deletion_log().read(os);
}

void append_deletion_log(const std::vector<types::DeleteResult>& results, const std::string& timestamp, Lang lang,
                         const platform::Services& os) {
    std::vector<types::DeletionLogEntry> fresh;
    fresh.reserve(results.size());
    for (const auto& r : results) fresh.push_back(entry_of(r, timestamp, lang));
    deletion_log().append(fresh, os);
}

DeletionLogRecorder::DeletionLogRecorder(std::string timestamp, Lang lang, const platform::Services& os)
    : timestamp_(std::move(timestamp)), lang_(lang), journal_(deletion_log().kind(), os) {}

void DeletionLogRecorder::record(const types::DeleteResult& result) { journal_.add(entry_of(result, timestamp_, lang_)); }

void DeletionLogRecorder::finish() { journal_.finish(); }

}  // namespace pocavel::storage
