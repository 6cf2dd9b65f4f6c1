#include "storage/restore_log.hpp"

#include "storage/log_file.hpp"

namespace pocavel::storage {

namespace {

std::optional<Json> normalize(const Json& array) {
    try {
        Json out = Json::array();
        for (const auto& item : array) out.push_back(item.get<RestoreLogEntry>());
        return out;
    } catch (const Json::exception&) {
        return std::nullopt;
    }
}

const log_file::Kind& kind() {
    static const log_file::Kind restore_log{"restore_log.json", "restore log", kRestoreLogLimit, normalize};
    return restore_log;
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
    r.error = error.is_null() ? std::nullopt : std::optional<std::string>(error.get<std::string>());
}

Result<std::string> restore_log_path() { return log_file::path(kind()); }

Result<std::vector<RestoreLogEntry>> get_restore_log(const platform::Services& os) {
    auto entries = log_file::read(kind(), os);
    if (!entries) return fail(entries.error());
    std::vector<RestoreLogEntry> out;
    out.reserve(entries->size());
    for (const auto& e : *entries) out.push_back(e.get<RestoreLogEntry>());
    return out;
}

void append_restore_log(const std::vector<RestoreLogEntry>& entries, const platform::Services& os) {
    std::vector<Json> fresh(entries.begin(), entries.end());
    log_file::append(kind(), fresh, os);
}

}  // namespace pocavel::storage
