#include "storage/deletion_log.hpp"

#include <optional>
#include <utility>

#include "storage/disk.hpp"
#include "storage/log_file.hpp"

namespace pocavel::storage {

namespace {

std::optional<Json> normalize(const Json& array) {
    try {
        Json out = Json::array();
        for (const auto& item : array) out.push_back(item.get<types::DeletionLogEntry>());
        return out;
    } catch (const Json::exception&) {
        return std::nullopt;
    }
}

const log_file::Kind& kind() {
    static const log_file::Kind deletion_log{"", "deletion log", kDeletionLogLimit, normalize};
    return deletion_log;
}

}  // namespace

Result<std::string> deletion_log_path() { return log_file::path(kind()); }

Result<std::vector<types::DeletionLogEntry>> get_deletion_log(const platform::Services& os) {
    auto entries = log_file::read(kind(), os);
    if (!entries) return fail(entries.error());
    std::vector<types::DeletionLogEntry> out;
    out.reserve(entries->size());
    for (const auto& e : *entries) out.push_back(e.get<types::DeletionLogEntry>());
    return out;
}

namespace {

Json entry_of(const types::DeleteResult& r, const std::string& timestamp, Lang lang) {
    return types::DeletionLogEntry{timestamp, r.path, detect_category(r.path, lang), r.freed_bytes, r.success};
}

}  // namespace

void append_deletion_log(const std::vector<types::DeleteResult>& results, const std::string& timestamp, Lang lang,
                         const platform::Services& os) {
    std::vector<Json> fresh;
    fresh.reserve(results.size());
    for (const auto& r : results) fresh.push_back(entry_of(r, timestamp, lang));
    log_file::append(kind(), fresh, os);
}

DeletionLogRecorder::DeletionLogRecorder(std::string timestamp, Lang lang, const platform::Services& os)
    : timestamp_(std::move(timestamp)), lang_(lang), journal_(kind(), os) {}

void DeletionLogRecorder::record(const types::DeleteResult& result) { journal_.add(entry_of(result, timestamp_, lang_)); }

void DeletionLogRecorder::finish() { journal_.finish(); }

}  // namespace pocavel::storage
