/*
 * Turns the storage and application records into JSON objects, with one to_json overload per
 * record and one from_json for the deletion log entry that is read back from disk. Each optional
 * field goes through the local nullable helper, so an empty value is written as a null key and the
 * key is never left out. Records that hold vectors start with an empty array and append each
 * element, and each element is converted by its own overload.
 */
#include "storage/types.hpp"

namespace pocavel::types {

namespace {
// Turns an empty optional into JSON null and a filled one into its value. For example, an
// AppUsageInfo with no last_used writes "last_used": null.
template <class T>
Json nullable(const std::optional<T>& v) {
    return v ? Json(*v) : Json(nullptr);
}
}  // namespace

void to_json(Json& j, const ScanResult& r) {
    j = Json{{"category", r.category}, {"path", r.path}, {"size_bytes", r.size_bytes},
             {"description", r.description}, {"safety", r.safety}};
}

void to_json(Json& j, const SubDirInfo& r) {
    j = Json{{"name", r.name}, {"path", r.path}, {"size_bytes", r.size_bytes}, {"is_dir", r.is_dir}};
}

void to_json(Json& j, const DeleteResult& r) {
    // error is null whenever the optional is empty; a failure that carries a message writes it as
    // a string.
    j = Json{{"path", r.path}, {"success", r.success}, {"freed_bytes", r.freed_bytes}, {"error", nullable(r.error)}};
}

void to_json(Json& j, const DiskInfo& r) {
    j = Json{{"total_bytes", r.total_bytes}, {"free_bytes", r.free_bytes}, {"used_bytes", r.used_bytes}};
}

void to_json(Json& j, const StorageCategory& r) {
    j = Json{{"name", r.name}, {"size_bytes", r.size_bytes}, {"color", r.color}};
}

void to_json(Json& j, const StorageBreakdown& r) {
    // The array is built before the loop, so a breakdown with no categories still writes
    // "categories": [] rather than null.
    j = Json{{"total_bytes", r.total_bytes}, {"free_bytes", r.free_bytes}, {"categories", Json::array()}};
    for (const auto& c : r.categories) j["categories"].push_back(c);
}

void to_json(Json& j, const DeletionLogEntry& r) {
    j = Json{{"timestamp", r.timestamp}, {"path", r.path}, {"category", r.category},
             {"size_bytes", r.size_bytes}, {"success", r.success}};
}

void to_json(Json& j, const AppUsageInfo& r) {
    j = Json{{"name", r.name},
             {"path", r.path},
             {"size_bytes", r.size_bytes},
             {"last_used", nullable(r.last_used)},
             {"days_unused", nullable(r.days_unused)},
             {"bundle_id", nullable(r.bundle_id)},
             {"description", nullable(r.description)},
             {"safety", r.safety}};
    // The origin keys are added only when origin is set, so a record without it has exactly the
    // eight keys above. When origin is set, kind is always a string, and the two other origin keys
    // may be null.
    if (r.origin) {
        j["kind"] = r.origin->kind;
        j["last_used_source"] = nullable(r.origin->last_used_source);
        j["remove_command"] = nullable(r.origin->remove_command);
    }
}

void to_json(Json& j, const AppRemnant& r) {
    j = Json{{"location", r.location}, {"path", r.path}, {"size_bytes", r.size_bytes},
             {"needs_sudo", r.needs_sudo}, {"description", r.description}};
}

void to_json(Json& j, const AppScanResult& r) {
    j = Json{{"app_name", r.app_name}, {"bundle_id", nullable(r.bundle_id)}, {"remnants", Json::array()},
             {"total_size", r.total_size}, {"sudo_commands", Json::array()}};
    // Each remnant is converted by the AppRemnant overload; sudo_commands stays an empty array
    // when there are none.
    for (const auto& x : r.remnants) j["remnants"].push_back(x);
    for (const auto& x : r.sudo_commands) j["sudo_commands"].push_back(x);
}

void to_json(Json& j, const OrphanedApp& r) {
    j = Json{{"app_name", r.app_name}, {"paths", Json::array()}, {"total_size", r.total_size}};
    for (const auto& p : r.paths) j["paths"].push_back(p);
}

void to_json(Json& j, const DeepCacheItem& r) {
    j = Json{{"app_name", r.app_name}, {"path", r.path}, {"size_bytes", r.size_bytes}, {"cache_type", r.cache_type}};
}

void from_json(const Json& j, DeletionLogEntry& r) {
    // at() throws on a missing key and get<T>() on a wrong type, so a damaged entry fails the whole read.
    r.timestamp = j.at("timestamp").get<std::string>();
    r.path = j.at("path").get<std::string>();
    r.category = j.at("category").get<std::string>();
    const Json& size = j.at("size_bytes");
    // This check runs before get<uint64_t>, because get<uint64_t> would convert a negative or
    // fractional number instead of refusing it. For example, -5 or 1.5 throw type error 302 rather
    // than being stored as a size.
    if (!size.is_number_unsigned()) throw Json::type_error::create(302, "size_bytes must be an unsigned integer", &size);
    r.size_bytes = size.get<std::uint64_t>();
    r.success = j.at("success").get<bool>();
}

}  // namespace pocavel::types
