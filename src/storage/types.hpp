#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json.hpp"

// The records that cross the page boundary, and the one stored on disk (DeletionLogEntry).
// Keys are written in declaration order; optional values are written as null, never omitted.
namespace pocavel::types {

struct ScanResult {
    std::string category;
    std::string path;
    std::uint64_t size_bytes = 0;
    std::string description;
    std::string safety;
};

struct SubDirInfo {
    std::string name;
    std::string path;
    std::uint64_t size_bytes = 0;
    bool is_dir = false;
};

struct DeleteResult {
    std::string path;
    bool success = false;
    std::uint64_t freed_bytes = 0;
    std::optional<std::string> error;
};

struct DiskInfo {
    std::uint64_t total_bytes = 0;
    std::uint64_t free_bytes = 0;
    std::uint64_t used_bytes = 0;
};

struct StorageCategory {
    std::string name;
    std::uint64_t size_bytes = 0;
    std::string color;
};

struct StorageBreakdown {
    std::uint64_t total_bytes = 0;
    std::uint64_t free_bytes = 0;
    std::vector<StorageCategory> categories;
};

struct DeletionLogEntry {
    std::string timestamp;
    std::string path;
    std::string category;
    std::uint64_t size_bytes = 0;
    bool success = false;
};

// What the xdg home layout says of an application beyond the macOS record, written after its keys:
// the kind of installation ("package", "flatpak", "snap", "appimage", "desktop-entry", "other"),
// which source gave `last_used` ("gnome-shell", "kde", "recently-used", "access-time"; the last
// only approximate), and the command that removes an application the Trash cannot take.
struct AppOrigin {
    std::string kind;
    std::optional<std::string> last_used_source;
    std::optional<std::string> remove_command;
};

struct AppUsageInfo {
    std::string name;
    std::string path;
    std::uint64_t size_bytes = 0;
    std::optional<std::string> last_used;
    std::optional<std::uint64_t> days_unused;
    std::optional<std::string> bundle_id;
    std::optional<std::string> description;
    std::string safety;
    std::optional<AppOrigin> origin{};  // xdg only; the macOS record has exactly the keys above
};

struct AppRemnant {
    std::string location;
    std::string path;
    std::uint64_t size_bytes = 0;
    bool needs_sudo = false;
    std::string description;
};

struct AppScanResult {
    std::string app_name;
    std::optional<std::string> bundle_id;
    std::vector<AppRemnant> remnants;
    std::uint64_t total_size = 0;
    std::vector<std::string> sudo_commands;
};

struct OrphanedApp {
    std::string app_name;
    std::vector<std::string> paths;
    std::uint64_t total_size = 0;
};

struct DeepCacheItem {
    std::string app_name;
    std::string path;
    std::uint64_t size_bytes = 0;
    std::string cache_type;
};

void to_json(Json& j, const ScanResult& r);
void to_json(Json& j, const SubDirInfo& r);
void to_json(Json& j, const DeleteResult& r);
void to_json(Json& j, const DiskInfo& r);
void to_json(Json& j, const StorageCategory& r);
void to_json(Json& j, const StorageBreakdown& r);
void to_json(Json& j, const DeletionLogEntry& r);
void to_json(Json& j, const AppUsageInfo& r);
void to_json(Json& j, const AppRemnant& r);
void to_json(Json& j, const AppScanResult& r);
void to_json(Json& j, const OrphanedApp& r);
void to_json(Json& j, const DeepCacheItem& r);

// All five keys are required with their JSON types; unknown keys are ignored. Throws
// nlohmann::json::exception on a missing key or a wrong type.
void from_json(const Json& j, DeletionLogEntry& r);

}  // namespace pocavel::types
