#include "storage/delete.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <set>
#include <string_view>

#include "core/lang.hpp"
#include "core/path.hpp"
#include "core/system_root.hpp"
#include "core/text.hpp"
#include "platform/files.hpp"
#include "places/places.hpp"
#include "platform/trash.hpp"
#include "projects/artifacts.hpp"
#include "storage/deletion_log.hpp"
#include "storage/sizing.hpp"

namespace pocavel::storage {

namespace {

constexpr const char* kNotFound = "パスが見つからんばい";
constexpr const char* kResolveFailed = "パスの解決に失敗: ";
constexpr const char* kNotAbsolute = "not an absolute path";
constexpr const char* kRefused = "保護されたフォルダ・リンク・重複項目は移動できません / Protected or duplicate path";
constexpr const char* kMetadataFailed = "メタデータ取得失敗: ";
constexpr const char* kIsSymlink = "シンボリックリンクの削除は許可されていません";
constexpr const char* kTrashFailed = "Trash operation failed: ";
constexpr const char* kStillThere = "Trash operation returned, but the source still exists";

bool same_path(std::string_view a, std::string_view b) { return path::components(a) == path::components(b); }

// The extension as the part after the last dot of the file name, none for a name like ".app".
std::string_view extension(std::string_view name) {
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return {};
    return name.substr(dot + 1);
}

bool begins_with(const std::vector<std::string>& parts, const std::vector<std::string>& root) {
    return root.size() <= parts.size() && std::equal(root.begin(), root.end(), parts.begin());
}

}  // namespace

CleaningRules::CleaningRules(const places::Homes& homes) : homes_(homes), layout_(homes.layout) {
    const std::string home(homes.home_or_empty());
    // A relative spelling (a relative HOME) never names where a resolved path lies.
    auto add = [](std::vector<Parts>& to, const std::string& at) {
        if (!at.starts_with('/')) return;
        to.push_back(path::components(at));
        if (auto real = path::canonicalize_allow_missing(at); real && path::components(*real) != to.back()) {
            to.push_back(path::components(*real));
        }
    };
    add(kept_, home);
    for (const auto& row : layout_->places) {
        const std::string at = places::resolve(row.at, homes);
        if (row.clean) add(kept_, at);
        if (row.protect) add(sealed_, at);
        if (at.starts_with('/')) roots_.push_back({&row, path::components(at)});
    }
    add(sealed_, places::resolve(layout_->support, homes));
    applications_ = places::resolve(layout_->applications, homes);
}

bool CleaningRules::holds_kept(const Parts& parts, bool strictly) const {
    auto held = [&](const Parts& kept) { return (!strictly || kept.size() > parts.size()) && begins_with(kept, parts); };
    return std::ranges::any_of(kept_, held) || std::ranges::any_of(sealed_, held);
}

bool CleaningRules::holds_kept(const std::string& path) const {
    return path.starts_with('/') && holds_kept(path::components(path), false);
}

bool CleaningRules::holds_kept_inside(const std::string& path) const {
    return path.starts_with('/') && holds_kept(path::components(path), true);
}

bool CleaningRules::guards(const Parts& parts, const std::string& canonical) const {
    if (holds_kept(parts, false)) return true;
    for (const Parts& sealed : sealed_) {
        if (begins_with(parts, sealed)) return true;
    }
    for (const Root& root : roots_) {
        const auto& row = *root.row;
        if (!begins_with(parts, root.parts)) continue;
        if (row.protect) return true;
        const std::size_t depth = root.parts.size();
        if (!row.protect_prefix.empty() && parts.size() > depth && parts[depth].starts_with(row.protect_prefix)) {
            return true;
        }
    }
    std::string lowered_name = text::to_lower(path::file_name(canonical));
    return lowered_name == text::to_lower(path::file_name(layout_->launch_agent.path)) ||
           lowered_name == text::to_lower(layout_->own_bundle);
}

bool CleaningRules::guards(const std::string& canonical) const {
    return !canonical.starts_with('/') || guards(path::components(canonical), canonical);
}

bool CleaningRules::allow(const std::string& canonical) const {
    if (!canonical.starts_with('/')) return false;
    const Parts parts = path::components(canonical);
    if (guards(parts, canonical)) return false;

    for (const Root& root : roots_) {
        const auto& row = *root.row;
        if (row.only_below.empty() || !begins_with(parts, root.parts)) continue;
        Parts below = root.parts;
        for (auto& part : path::components(row.only_below)) below.push_back(std::move(part));
        if (!begins_with(parts, below)) return false;
    }

    // The cleaning roots are disjoint, so at most one of them holds the path.
    for (const Root& root : roots_) {
        const auto& row = *root.row;
        if (!row.clean || !begins_with(parts, root.parts)) continue;
        const std::size_t depth = root.parts.size();
        if (parts.size() <= depth) continue;
        if (!row.system_prefix.empty() && parts[depth].starts_with(row.system_prefix)) continue;
        return true;
    }

    return same_path(path::parent(canonical), applications_) &&
           extension(path::file_name(canonical)) == layout_->bundle_extension;
}

bool CleaningRules::allow_artifact(const std::string& canonical) const {
    return !guards(canonical) && projects::movable(canonical, homes_);
}

bool CleaningRules::artifact_place(const std::string& canonical) const {
    return !guards(canonical) && projects::artifact_place(canonical, homes_);
}

bool CleaningRules::restore_artifact(const std::string& destination, const std::string& item) const {
    return !guards(destination) && projects::restorable(destination, item, homes_);
}

bool place_allowed(const std::string& canonical, const places::Homes& homes) {
    return CleaningRules(homes).allow(canonical);
}

namespace {

// The path as sent and every ancestor up to "/", none of them followed.
bool any_symlink_on_the_way(const std::string& requested) {
    std::string current = requested;
    // With a slash at the end, lstat would resolve a final link and report its target instead.
    while (current.size() > 1 && current.ends_with('/')) current.pop_back();
    while (!current.empty()) {
        if (auto info = platform::link_info(current); info && info->is_symlink()) return true;
        std::string up = path::parent(current);
        if (up == current) break;
        current = std::move(up);
    }
    return false;
}

types::DeleteResult refused(const std::string& shown, std::string message) {
    return {shown, false, 0, std::move(message)};
}

// An item that passed the checks made before anything is touched.
struct Checked {
    platform::FileInfo info;
    std::string canonical;
};

// The checks that decide, from paths alone, whether an item may go; the refusal's message when not.
Result<Checked> check_item(const std::string& requested, const CleaningRules& rules, const std::set<std::string>& vouched) {
    // The system sees a path only up to its first NUL byte, which would name some other item.
    if (requested.empty() || requested.find('\0') != std::string::npos) return fail(kNotFound);
    // A relative path would be taken from whatever folder this process happens to run in.
    if (!requested.starts_with('/')) return fail(std::string(kResolveFailed) + kNotAbsolute);
    auto info = platform::file_info(requested);
    if (!info) return fail(kNotFound);

    auto canonical = path::canonicalize(requested);
    if (!canonical) return fail(kResolveFailed + canonical.error());

    // A vouched item is one file the rules guard by where it lies; never a folder that holds what they keep.
    if (rules.holds_kept(*canonical)) return fail(kRefused);
    if (!rules.allow(*canonical) && !vouched.contains(*canonical) && !rules.allow_artifact(*canonical)) {
        return fail(kRefused);
    }
    if (any_symlink_on_the_way(requested)) return fail(kRefused);
    return Checked{*info, std::move(*canonical)};
}

types::DeleteResult delete_one(const std::string& requested, const CleaningRules& rules, std::set<std::string>& accepted,
                               const std::set<std::string>& vouched, const platform::Services& os) {
    // Records carry UTF-8 only; the file system is addressed with the bytes as sent.
    std::string shown = text::lossy_utf8(requested);

    auto checked = check_item(requested, rules, vouched);
    if (!checked) return refused(shown, checked.error());
    const std::string& canonical = checked->canonical;
    // The checks above read paths; from here on the item's folder is held open, reached without
    // following links, so a folder swapped for a link meanwhile cannot redirect the move.
    auto pinned = platform::pin_item(canonical);
    if (!pinned) {
        if (pinned.error() == path::error_text(ELOOP)) return refused(shown, kRefused);
        return refused(shown, kMetadataFailed + pinned.error());
    }
    if (!accepted.insert(canonical).second) return refused(shown, kRefused);

    // Measured first: once moved, the item is gone.
    std::uint64_t size = get_dir_size(canonical).value_or(0);

    auto item = platform::link_info_at(pinned->parent.get(), pinned->name);
    if (!item) return refused(shown, kMetadataFailed + path::error_text(item.error()));
    if (item->is_symlink()) return refused(shown, kIsSymlink);
    if (!item->same_item(checked->info)) return refused(shown, kRefused);

    platform::TrashRequest request{pinned->parent.get(), pinned->name, item->device, item->inode, canonical};
    if (auto moved = os.trash->move(request); !moved) return refused(shown, kTrashFailed + moved.error());

    if (auto after = platform::link_info_at(pinned->parent.get(), pinned->name); after && after->same_item(*item)) {
        return refused(shown, kStillThere);
    }
    return {shown, true, size, std::nullopt};
}

}  // namespace

bool CleaningRules::may_move(const std::string& path) const { return check_item(path, *this, {}).has_value(); }

namespace {

Result<std::vector<types::DeleteResult>> delete_checked(const std::vector<std::string>& paths,
                                                        const std::optional<std::string>& lang,
                                                        const std::set<std::string>& vouched,
                                                        const places::Call& call) {
    if (!call.home()) return fail(call.home().error());
    const platform::Services& os = *call.services;

    const CleaningRules rules(call.homes);
    std::set<std::string> accepted;
    std::vector<types::DeleteResult> results;
    results.reserve(paths.size());
    const std::string timestamp = text::local_time(os.clock->now(), "%Y-%m-%d %H:%M:%S");
    const Lang log_lang = select_lang(lang);
    // Recorded as each item is decided, so a crash in a long request loses at most the item in hand;
    // the log itself is rewritten once, at the end.
    DeletionLogRecorder log(timestamp, log_lang, call);
    bool moved_any = false;
    for (const auto& requested : paths) {
        results.push_back(delete_one(requested, rules, accepted, vouched, os));
        moved_any = moved_any || results.back().success;
        log.record(results.back());
    }
    // The restore notes are synced once for the whole request, before any item is reported moved.
    // The items are in the Trash whatever this answers, so a failure leaves the results as they are.
    if (moved_any) (void)os.trash->sync_notes();
    log.finish();
    return results;
}

}  // namespace

Result<std::vector<types::DeleteResult>> delete_items(const std::vector<std::string>& paths,
                                                      const std::optional<std::string>& lang,
                                                      const places::Call& call) {
    return delete_checked(paths, lang, {}, call);
}

Result<std::vector<types::DeleteResult>> delete_items_vouched(const std::vector<std::string>& paths,
                                                              const std::set<std::string>& vouched,
                                                              const places::Call& call) {
    return delete_checked(paths, std::nullopt, vouched, call);
}

}  // namespace pocavel::storage
