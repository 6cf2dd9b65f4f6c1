#include "storage/restore.hpp"

#include <cerrno>
#include <string_view>
#include <tuple>

#include "core/path.hpp"
#include "core/text.hpp"
#include "platform/files.hpp"
#include "platform/trash.hpp"
#include "storage/delete.hpp"
#include "storage/restore_log.hpp"

namespace pocavel::storage {

namespace {

constexpr const char* kTrashUnreadable = "ゴミ箱を読み取れんかったばい / The Trash could not be read: ";
constexpr const char* kNotInTrash = "ゴミ箱に見つからんばい / Not found in the Trash";
constexpr const char* kOccupied = "元の場所にもう別の項目があるけん戻せません / Something already exists at the original path";
constexpr const char* kRefusedPlace =
    "ホームフォルダの中の掃除できる場所にしか戻せません / Only places inside the home folder that may be cleaned can be "
    "put back";
constexpr const char* kUnsafeNote =
    "ゴミ箱の記録が壊れとるか、ホームフォルダの外を指しとります / The Trash record is damaged or points outside the home "
    "folder";
constexpr const char* kRestoreFailed = "元に戻せんかったばい / Put back failed: ";

bool same_path(std::string_view a, std::string_view b) { return path::components(a) == path::components(b); }

// An absolute path that names one place as written, with nothing for the system to resolve.
bool plain_absolute(const std::string& p) {
    if (!p.starts_with('/') || p.find('\0') != std::string::npos) return false;
    for (const auto& part : path::components(p)) {
        if (part == "." || part == "..") return false;
    }
    return true;
}

// Later deletion dates first; within one second, the note written last.
bool newer(const platform::TrashEntry& a, const platform::TrashEntry& b) {
    return std::tie(a.deletion_date, a.noted_at_ns) > std::tie(b.deletion_date, b.noted_at_ns);
}

struct Match {
    const platform::TrashEntry* newest = nullptr;  // the newest item whose note may be followed
    bool unsafe_only = false;                      // items came from the path, but none with a usable note
};

Match find(const std::vector<platform::TrashEntry>& trash, const std::string& original) {
    Match match;
    bool unsafe = false;
    for (const auto& entry : trash) {
        if (entry.original_path) {
            if (same_path(*entry.original_path, original) && (match.newest == nullptr || newer(entry, *match.newest))) {
                match.newest = &entry;
            }
        } else if (same_path(entry.backend_path, original)) {
            unsafe = true;
        }
    }
    match.unsafe_only = match.newest == nullptr && unsafe;
    return match;
}

RestoreResult refused(const std::string& shown, std::string message) { return {shown, false, std::move(message)}; }

// Where the item would land, checked as delete_items checks what it moves: strictly inside the
// home folder, no link on the way below it, and in a place the layout lets it clean. The folders
// that do not exist yet are resolved as written, which is all they can be.
Result<std::string> checked_destination(const std::string& requested, const std::string& home,
                                        const CleaningRules& rules, bool& as_artifact) {
    if (!plain_absolute(requested)) return fail(kRefusedPlace);
    const auto home_parts = path::components(home);
    const auto parts = path::components(requested);
    if (parts.size() <= home_parts.size() || !path::starts_with_components(requested, home)) return fail(kRefusedPlace);

    auto canonical = path::canonicalize(home);
    if (!canonical) return fail(kRestoreFailed + canonical.error());
    std::string at = home;
    std::string resolved = *canonical;
    for (std::size_t i = home_parts.size(); i + 1 < parts.size(); ++i) {
        at = path::join(at, parts[i]);
        resolved = path::join(resolved, parts[i]);
        auto info = platform::link_info(at);
        if (!info) continue;
        if (info->is_symlink()) return fail(kRefusedPlace);
    }
    resolved = path::join(resolved, parts.back());
    if (rules.allow(resolved)) return resolved;
    // A project's build folder or a toolchain comes back only as what it was (checked once its
    // copy in the Trash is found).
    if (!rules.artifact_place(resolved)) return fail(kRefusedPlace);
    as_artifact = true;
    return resolved;
}

RestoreResult restore_one(const std::string& requested, const std::string& home, const CleaningRules& rules,
                          std::vector<platform::TrashEntry>& trash, const platform::Services& os) {
    const std::string shown = text::lossy_utf8(requested);
    bool as_artifact = false;
    auto destination = checked_destination(requested, home, rules, as_artifact);
    if (!destination) return refused(shown, destination.error());

    Match match = find(trash, requested);
    // Outside the cleaning roots only what the Trash holds can tell whether the place takes it.
    if (as_artifact && (match.newest == nullptr || !rules.restore_artifact(*destination, match.newest->uri))) {
        return refused(shown, kRefusedPlace);
    }
    if (match.newest == nullptr) return refused(shown, match.unsafe_only ? kUnsafeNote : kNotInTrash);

    if (platform::link_info(requested)) return refused(shown, kOccupied);

    // Missing folders are made from the home folder down without following a link, so a link
    // swapped in on the way cannot carry them, or the item, out of the home folder.
    const auto parent_parts = path::components(path::parent(requested));
    std::string below_home;
    for (std::size_t i = path::components(home).size(); i < parent_parts.size(); ++i) {
        below_home = path::join(below_home, parent_parts[i]);
    }
    auto home_fd = platform::open_dir(home);
    if (!home_fd) return refused(shown, kRestoreFailed + home_fd.error());
    auto parent_fd = platform::open_dir_beneath(home_fd->get(), below_home, true);
    if (!parent_fd) {
        if (parent_fd.error() == path::error_text(ELOOP)) return refused(shown, kRefusedPlace);
        return refused(shown, kRestoreFailed + parent_fd.error());
    }

    auto moved = os.trash->restore(match.newest->uri, *destination);
    if (!moved) return refused(shown, moved.error().exists ? std::string(kOccupied) : kRestoreFailed + moved.error().text);
    // Gone from the Trash: a second request for the same path takes the next older item.
    std::erase_if(trash, [&](const platform::TrashEntry& e) { return &e == match.newest; });
    return {shown, true, std::nullopt};
}

}  // namespace

void to_json(Json& j, const TrashStatus& r) { j = Json{{"path", r.path}, {"in_trash", r.in_trash}}; }

void to_json(Json& j, const RestoreResult& r) {
    j = Json{{"path", r.path}, {"success", r.success}, {"error", r.error ? Json(*r.error) : Json(nullptr)}};
}

Result<std::vector<TrashStatus>> trash_status(const std::vector<std::string>& paths, const places::Call& call) {
    if (!call.home()) return fail(call.home().error());
    auto trash = call.services->trash->list();
    if (!trash) return fail(kTrashUnreadable + trash.error());
    std::vector<TrashStatus> out;
    out.reserve(paths.size());
    for (const auto& p : paths) {
        out.push_back({text::lossy_utf8(p), plain_absolute(p) && find(*trash, p).newest != nullptr});
    }
    return out;
}

Result<std::vector<RestoreResult>> restore_items(const std::vector<std::string>& paths, const places::Call& call) {
    if (!call.home()) return fail(call.home().error());
    const platform::Services& os = *call.services;
    auto trash = os.trash->list();
    if (!trash) return fail(kTrashUnreadable + trash.error());

    const std::string timestamp = text::local_time(os.clock->now(), "%Y-%m-%d %H:%M:%S");
    const CleaningRules rules(call.homes);
    std::vector<RestoreResult> results;
    results.reserve(paths.size());
    RestoreLogRecorder log(call);
    for (const auto& requested : paths) {
        results.push_back(restore_one(requested, *call.home(), rules, *trash, os));
        const auto& r = results.back();
        // Recorded as each path is decided, so a crash midway loses at most the path in hand.
        log.record({timestamp, r.path, r.success, r.error});
    }
    log.finish();
    return results;
}

}  // namespace pocavel::storage
