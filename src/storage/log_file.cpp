#include "storage/log_file.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <limits>
#include <mutex>
#include <optional>

#include <sodium.h>

#include "core/path.hpp"
#include "core/text.hpp"
#include "platform/files.hpp"
#include "places/places.hpp"

namespace pocavel::storage::log_file {

namespace {

using platform::UniqueFd;

// Where the layout keeps the log: the folder it hangs from (HOME, or a base folder the user named),
// opened as it is; the folders below that, walked one component at a time; and its name, which
// also names the lock of earlier versions and the temporary files of a replacement.
struct LogPlace {
    std::string anchor;
    bool anchor_is_home = true;
    std::string folder;  // relative to the anchor
    std::string name;
    std::string deletion_log_name;
    std::string lock_name() const { return deletion_log_name + ".lock"; }
    std::string temp_prefix() const { return name + ".tmp-"; }
    std::string journal_prefix() const { return name + ".journal-"; }
};

// Every log lives in the deletion log's folder; `name` empty is the deletion log itself.
LogPlace log_place(const places::Homes& homes, const std::string& name) {
    const std::string& home = *homes.home;
    auto where = places::anchor(homes.layout->deletion_log, homes);
    const bool at_home = where.folder == home;
    std::string own = path::file_name(where.below);
    return {std::move(where.folder), at_home, path::parent(where.below), name.empty() ? own : name, own};
}

// Held across read, trim and write: two requests of this process that finish together would
// otherwise both read the same old log and the later write would drop the earlier one's entries.
// One for every log of the folder, as the folder lock is.
std::mutex LOG_FOLDER_MUTEX;

// The append has no caller to tell (its results are already decided), so a log left unwritten is
// reported where a person running the program can see it.
void report_not_written(const Kind& kind, const std::string& why) {
    std::fprintf(stderr, "[Pocavel] %s not written: %s\n", kind.label.c_str(), why.c_str());
}

void report_journal_not_merged(const Kind& kind, const std::string& why) {
    std::fprintf(stderr, "[Pocavel] %s journal not merged: %s\n", kind.label.c_str(), why.c_str());
}

void at_step(MergeStep step) {
    if (merge_step_hook != nullptr) merge_step_hook(step);
}

// Opens the log's folder below its anchor one component at a time without following a link, so a
// linked folder on the way (Library, Application Support or Pocavel in the macos layout, .local,
// state or pocavel in the xdg one) cannot send the log elsewhere or feed it someone else's file.
// The anchor itself is opened as it is: the user chose it.
Result<UniqueFd> open_log_dir(const LogPlace& log, bool create) {
    auto current = platform::open_dir(log.anchor);
    if (!current && create && !log.anchor_is_home) {
        // A base folder the user named may not exist yet; the base directory rules say to create
        // it, readable by its owner only.
        std::error_code ec;
        if (std::filesystem::create_directories(log.anchor, ec)) {
            std::filesystem::permissions(log.anchor, std::filesystem::perms::owner_all, ec);
        }
        current = platform::open_dir(log.anchor);
    }
    if (!current) {
        return fail((log.anchor_is_home ? "the home folder " : "the folder ") + log.anchor +
                    " cannot be opened: " + current.error());
    }
    std::string walked;
    for (const std::string& part : path::components(log.folder)) {
        walked += walked.empty() ? part : "/" + part;
        auto next = platform::open_dir_beneath(current->get(), part, create);
        if (!next) {
            if (next.error() == path::error_text(ELOOP)) return fail(walked + " is a symbolic link");
            return fail(walked + ": " + next.error());
        }
        current = std::move(next);
    }
    return current;
}

enum class ReadState { missing, unusable, ok };

struct ReadOutcome {
    ReadState state = ReadState::missing;
    std::string text;
};

// Never follows a link and never waits on a named pipe: anything at the log's name that is not a
// regular file is unusable and is never read.
ReadOutcome read_log(int dir_fd, const LogPlace& log, const platform::Files& files) {
    auto fd = platform::open_for_reading_at(dir_fd, log.name);
    if (!fd) return {fd.error() == ENOENT ? ReadState::missing : ReadState::unusable, {}};
    auto text = files.read_regular(fd->get(), std::numeric_limits<std::uint64_t>::max());
    if (!text) return {ReadState::unusable, {}};
    return {ReadState::ok, std::move(*text)};
}

std::optional<std::vector<Json>> parse_log(const Kind& kind, const std::string& text) {
    Json doc = parse_json_or_none(text).value_or(Json());
    if (!doc.is_array()) return std::nullopt;
    if (kind.normalize != nullptr) {
        auto normal = kind.normalize(doc);
        if (!normal) return std::nullopt;
        doc = std::move(*normal);
    }
    return doc.get<std::vector<Json>>();
}

std::optional<std::string> serialize(const std::vector<Json>& entries) {
    try {
        Json doc = Json::array();
        for (const auto& e : entries) doc.push_back(e);
        return doc.dump(2, ' ', false, nlohmann::detail::error_handler_t::replace);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Earlier versions lock the deletion log's ".lock" file rather than the folder; holding it as well keeps a copy of the
// app started before an update from writing at the same time. Anything but a regular file there is
// replaced, which is safe because the folder lock is already held. Failing to take it is not
// fatal: the folder lock excludes this version.
UniqueFd lock_earlier_versions_out(int dir_fd, const LogPlace& log) {
    UniqueFd fd = platform::open_lock_file(dir_fd, log.lock_name());
    if (fd) (void)platform::lock_exclusive(fd.get());
    return fd;
}

// A kept log stays private. A folder keeps its execute bit so it can still be opened, and a link
// is left alone (opening it fails here), so its target is never touched.
void narrow_kept_mode(int dir_fd, const std::string& name) {
    auto fd = platform::open_for_reading_at(dir_fd, name);
    if (!fd) return;
    auto info = platform::open_file_info(fd->get());
    if (!info) return;
    platform::set_mode(fd->get(), info->is_dir() ? 0700 : 0600);
}

// Moves whatever sits at `name` (a damaged log or journal, a pipe, a link, a folder) to a name of
// its own, never over an earlier one, so its history survives, and gives that name. A link is
// renamed itself.
Result<std::string> keep_aside(int dir_fd, const std::string& name) {
    const std::string stamp = text::local_time(std::time(nullptr), "%Y%m%d-%H%M%S");
    for (int n = 1; n <= 1000; ++n) {
        std::string kept = name + "." + stamp + (n > 1 ? "-" + std::to_string(n) : "") + ".corrupt";
        auto renamed = platform::rename_no_replace(dir_fd, name, kept);
        if (renamed) {
            narrow_kept_mode(dir_fd, kept);
            return kept;
        }
        if (renamed.error() != EEXIST) return fail(path::error_text(renamed.error()));
    }
    return fail(path::error_text(EEXIST));
}

// Temporary files of a writer that was killed midway; only reached while holding the lock, so
// no live writer owns one.
void remove_stale_temps(int dir_fd, const LogPlace& log) {
    for (const auto& name : platform::list_dir_at(dir_fd)) {
        if (name.starts_with(log.temp_prefix())) (void)platform::remove_at(dir_fd, name);
    }
}

// A fresh journal name: the creation time first, so that names sort in the order the journals
// were started, then a number that tells apart two started in the same nanosecond.
std::string journal_name(const LogPlace& log, unsigned attempt) {
    static std::atomic<unsigned> sequence{0};
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
    char stamp[48];
    std::snprintf(stamp, sizeof stamp, "%020lld-%08x", static_cast<long long>(ns), sequence.fetch_add(1) + attempt);
    return log.journal_prefix() + stamp;
}

// A journal's longest line: an entry whose path has the system's longest length (4096 bytes),
// every byte of it written as a six-character escape, with the entry's other fields.
constexpr std::uint64_t kLongestJournalLine = 32 * 1024;

// A journal holds the entries of one request, and the log keeps no more than its limit of them.
// Nothing larger is read: a file named like a journal could otherwise take any amount of memory.
std::uint64_t journal_bound(const Kind& kind) { return kind.limit * kLongestJournalLine; }

// Names a log by its text, for the marks below.
std::string digest(std::string_view text) {
    static const bool ready = sodium_init() >= 0;
    (void)ready;
    unsigned char hash[16];
    crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(text.data()), text.size(), nullptr, 0);
    char hex[2 * sizeof hash + 1];
    sodium_bin2hex(hex, sizeof hex, hash, sizeof hash);
    return hex;
}

// The line that marks a journal as merged into the log whose text has `log_digest`. It starts on a
// line of its own even after a line cut short, and is no JSON object, so code that reads entries
// alone passes it over as it passes over a torn line.
std::string mark_line(const std::string& log_digest) { return "\n" + Json::array({"merged", log_digest}).dump() + "\n"; }

struct JournalText {
    std::vector<Json> entries;
    std::vector<std::string> marks;  // digests of the logs it was merged into
};

// The entries of one journal, one JSON object a line, and its marks. A line cut short (a crash in
// the middle of a write to a disk that lost it) or one this log cannot read back is passed over:
// the entries around it still count.
JournalText parse_journal(const Kind& kind, std::string_view text) {
    JournalText out;
    while (!text.empty()) {
        auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        Json entry = parse_json_or_none(line).value_or(Json());
        if (entry.is_array() && entry.size() == 2 && entry[0] == "merged" && entry[1].is_string()) {
            out.marks.push_back(entry[1].get<std::string>());
            continue;
        }
        if (!entry.is_object()) continue;
        if (kind.normalize != nullptr) {
            auto normal = kind.normalize(Json::array({entry}));
            if (!normal || normal->size() != 1) continue;
            entry = std::move((*normal)[0]);
        }
        out.entries.push_back(std::move(entry));
    }
    return out;
}

// The log as it stands, against which a journal's marks are checked: a mark naming it means the
// journal's merge replaced the log and nothing has replaced it since (every append settles every
// journal left behind first). Its digest is worked out only for a journal that has a mark.
class CurrentLog {
public:
    // `text` is null when there is no log that parses.
    explicit CurrentLog(const std::string* text) : text_(text) {}
    bool holds(const JournalText& journal) {
        if (text_ == nullptr || journal.marks.empty()) return false;
        if (!digest_) digest_ = digest(*text_);
        return std::ranges::find(journal.marks, *digest_) != journal.marks.end();
    }

private:
    const std::string* text_;
    std::optional<std::string> digest_;
};

void keep_newest(std::vector<Json>& entries, std::size_t limit) {
    if (entries.size() > limit) entries.erase(entries.begin(), entries.end() - static_cast<std::ptrdiff_t>(limit));
}

// The names of this log's journals, oldest first; one kept aside still starts like them and is left out.
std::vector<std::string> journal_names(int dir_fd, const LogPlace& log) {
    std::vector<std::string> names;
    for (auto& name : platform::list_dir_at(dir_fd)) {
        if (name.starts_with(log.journal_prefix()) && !name.ends_with(".corrupt")) names.push_back(std::move(name));
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Reached only under the folder lock: nothing else creates or merges journals meanwhile, and no
// writer is at work on anything at a journal's name that is not a locked regular file.
void keep_journal_aside(int dir_fd, const Kind& kind, const std::string& name, const std::string& why) {
    auto kept = keep_aside(dir_fd, name);
    if (kept) return report_journal_not_merged(kind, name + " " + why + "; kept aside as " + *kept);
    report_journal_not_merged(kind, name + " " + why + " and cannot be kept aside: " + kept.error());
}

// A journal whose writer is gone, held locked until it has been merged and removed.
struct LeftJournal {
    std::string name;
    UniqueFd fd;
};

// The journals of this log that no writer holds, oldest first, with the entries of those the log
// does not hold yet appended to `entries`; each stays locked while the result lives. Only regular
// files within the bound are read; a link is never followed; anything else is kept aside. Called
// under the folder lock.
std::vector<LeftJournal> take_left_journals(int dir_fd, const LogPlace& log, const Kind& kind,
                                            const platform::Files& files, CurrentLog& current,
                                            std::vector<Json>& entries) {
    std::vector<LeftJournal> left;
    for (auto& name : journal_names(dir_fd, log)) {
        auto fd = platform::open_for_reading_at(dir_fd, name);
        if (!fd) {
            if (fd.error() == ELOOP) keep_journal_aside(dir_fd, kind, name, "is a symbolic link");
            continue;
        }
        auto free = platform::try_lock_exclusive(fd->get());
        if (!free || !*free) continue;  // its writer is still at work
        auto held = platform::open_file_info(fd->get());
        auto named = platform::link_info_at(dir_fd, name);
        if (!held || !named || !held->same_item(*named)) continue;
        auto text = files.read_regular(fd->get(), journal_bound(kind));
        if (!text) {
            if (text.error() == EFBIG) {
                keep_journal_aside(dir_fd, kind, name, "is larger than " + std::to_string(journal_bound(kind)) + " bytes");
            } else if (text.error() == EINVAL) {
                keep_journal_aside(dir_fd, kind, name, "is not a regular file");
            }
            continue;
        }
        auto journal = parse_journal(kind, *text);
        if (!current.holds(journal)) {
            entries.insert(entries.end(), std::make_move_iterator(journal.entries.begin()),
                           std::make_move_iterator(journal.entries.end()));
            keep_newest(entries, kind.limit);
        }
        left.push_back({std::move(name), std::move(*fd)});
    }
    return left;
}

// Appends `line` to the journal held at `journal.fd` and syncs it, through a descriptor of its own
// that is checked to reach the same file.
bool mark_journal(int dir_fd, const LeftJournal& journal, const std::string& line) {
    auto fd = platform::open_for_appending_at(dir_fd, journal.name);
    if (!fd) return false;
    auto opened = platform::open_file_info(fd->get());
    auto held = platform::open_file_info(journal.fd.get());
    if (!opened || !held || !opened->same_item(*held)) return false;
    return platform::write_all(fd->get(), line) && platform::sync_data(fd->get());
}

// Appends the journals left behind and then `fresh` to the log; once the log holds them, removes
// those journals and the caller's own (`own_journal`, open at `own_fd`, whose entries are `fresh`).
// When the log cannot be written, the journals left behind stay for a later append, while the
// caller's own entries are reported as not written and its journal goes, as an append of them
// alone would have.
void write_log(const Kind& kind, const std::vector<Json>& fresh, int own_fd, const std::string& own_journal,
               const places::Call& call) {
    if (!call.home()) return;
    const platform::Services& os = *call.services;

    std::lock_guard guard(LOG_FOLDER_MUTEX);
    const LogPlace log = log_place(call.homes, kind.name);
    auto dir = open_log_dir(log, true);
    if (!dir) return report_not_written(kind, dir.error());
    // The lock is on the folder itself: a log is replaced by rename, so a lock on it would no
    // longer exclude anyone, and the folder is already open from the walk above, so nothing at a
    // name inside it can redirect or disable the lock. Writing unlocked could lose entries.
    if (auto locked = platform::lock_exclusive(dir->get()); !locked) {
        return report_not_written(kind, "its folder cannot be locked: " + path::error_text(locked.error()));
    }
    UniqueFd earlier_lock = lock_earlier_versions_out(dir->get(), log);
    remove_stale_temps(dir->get(), log);

    std::vector<Json> entries;
    auto read = read_log(dir->get(), log, *os.files);
    std::optional<std::vector<Json>> existing;
    if (read.state == ReadState::ok) existing = parse_log(kind, read.text);
    if (existing) {
        entries = std::move(*existing);
    } else if (read.state != ReadState::missing) {
        // Unreadable, damaged or not a file: the fresh log starts empty, but the old content is
        // kept rather than overwritten. If it cannot be kept, writing would destroy it, so stop.
        auto kept = keep_aside(dir->get(), log.name);
        if (!kept) {
            return report_not_written(kind, log.name + " is unreadable, damaged or not a file and cannot be kept aside: " +
                                                kept.error());
        }
    }

    CurrentLog current(existing ? &read.text : nullptr);
    auto left = take_left_journals(dir->get(), log, kind, *os.files, current, entries);
    entries.insert(entries.end(), fresh.begin(), fresh.end());
    keep_newest(entries, kind.limit);
    auto text = serialize(entries);
    at_step(MergeStep::read);
    auto drop_own = [&] {
        if (!own_journal.empty()) (void)platform::remove_at(dir->get(), own_journal);
    };
    if (!text) {
        drop_own();
        return report_not_written(kind, "its entries cannot be written as JSON");
    }
    // Every journal the new log holds says so before the log is replaced, and the caller's own
    // journal is synced with its mark (one sync for the request): if the process stops after the
    // replacement, the next append or reader finds the log named by the marks and takes nothing
    // from those journals again; if it stops before, the marks name no log and the journals count
    // whole. A journal that cannot be marked (a full disk) is still removed right after the
    // replacement, as before there were marks.
    const std::string mark = mark_line(digest(*text));
    for (const auto& journal : left) (void)mark_journal(dir->get(), journal, mark);
    if (own_fd >= 0) {
        (void)platform::write_all(own_fd, mark);
        (void)platform::sync_data(own_fd);
    }
    at_step(MergeStep::marked);
    auto written = os.files->write_atomically(dir->get(), log.name, *text, 0600);
    if (!written) {
        drop_own();
        return report_not_written(kind, log.name + " cannot be replaced: " + written.error().text());
    }
    at_step(MergeStep::replaced);
    for (const auto& journal : left) (void)platform::remove_at(dir->get(), journal.name);
    at_step(MergeStep::left_removed);
    drop_own();
}

}  // namespace

Result<std::string> path(const Kind& kind, const places::Homes& homes) {
    auto full = places::locate(homes.layout->deletion_log, homes);
    if (!full) return fail(full.error());
    if (kind.name.empty()) return full;
    return path::join(path::parent(*full), kind.name);
}

Result<std::vector<Json>> read(const Kind& kind, const places::Call& call) {
    if (!call.home()) return fail(call.home().error());
    const platform::Services& os = *call.services;
    const LogPlace log = log_place(call.homes, kind.name);
    auto dir = open_log_dir(log, false);
    if (!dir) return std::vector<Json>{};
    // Shared among readers and exclusive of appends, so the log and the journals are seen as one
    // append left them: none merged in between. Without the lock (a file system that has none)
    // the reading goes ahead as it is.
    (void)platform::lock_shared(dir->get());
    auto read = read_log(dir->get(), log, *os.files);
    std::optional<std::vector<Json>> parsed;
    if (read.state == ReadState::ok) parsed = parse_log(kind, read.text);
    std::vector<Json> entries = parsed.value_or(std::vector<Json>{});
    keep_newest(entries, kind.limit);

    // Then what the next append would add from journals of writers that are gone. One its writer
    // still holds is passed over, so a request's entries appear together when it finishes; what
    // the append would keep aside is passed over too.
    CurrentLog current(parsed ? &read.text : nullptr);
    for (const auto& name : journal_names(dir->get(), log)) {
        auto fd = platform::open_for_reading_at(dir->get(), name);
        if (!fd) continue;
        auto free = platform::try_lock_shared(fd->get());
        if (!free || !*free) continue;
        auto text = os.files->read_regular(fd->get(), journal_bound(kind));
        if (!text) continue;
        auto journal = parse_journal(kind, *text);
        if (current.holds(journal)) continue;
        entries.insert(entries.end(), std::make_move_iterator(journal.entries.begin()),
                       std::make_move_iterator(journal.entries.end()));
        keep_newest(entries, kind.limit);
    }
    return entries;
}

void (*merge_step_hook)(MergeStep step) = nullptr;

void append(const Kind& kind, const std::vector<Json>& fresh, const places::Call& call) {
    write_log(kind, fresh, -1, "", call);
}

Journal::Journal(const Kind& kind, const places::Call& call) : kind_(kind), call_(call) {}

// Created under the folder lock, and locked before that lock is released: an append looking for
// journals left behind never sees this one unlocked.
void Journal::open_file() {
    tried_ = true;
    if (!call_.home()) return;
    std::lock_guard guard(LOG_FOLDER_MUTEX);
    const LogPlace log = log_place(call_.homes, kind_.name);
    auto dir = open_log_dir(log, true);
    if (!dir || !platform::lock_exclusive(dir->get())) return;
    for (unsigned attempt = 0; attempt < 16; ++attempt) {
        std::string name = journal_name(log, attempt);
        auto fd = platform::create_for_appending_at(dir->get(), name);
        if (!fd && fd.error() == EEXIST) continue;
        if (!fd) return;
        if (auto locked = platform::try_lock_exclusive(fd->get()); !locked || !*locked) {
            (void)platform::remove_at(dir->get(), name);
            return;
        }
        file_ = std::move(*fd);
        name_ = std::move(name);
        return;
    }
}

void Journal::add(const Json& entry) {
    entries_.push_back(entry);
    if (!tried_) open_file();
    if (!file_ || broken_) return;
    std::string line;
    try {
        line = entry.dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace) + "\n";
    } catch (const std::exception&) {
        return;  // the entry still reaches the log from memory
    }
    // One write, so the process ending cannot leave half a line. After a failed one (a full
    // disk) the journal takes nothing more; memory still holds every entry for finish.
    if (!platform::write_all(file_.get(), line)) broken_ = true;
}

void Journal::finish() {
    write_log(kind_, entries_, file_ ? file_.get() : -1, name_, call_);
    entries_.clear();
    file_.reset();
    name_.clear();
}

}  // namespace pocavel::storage::log_file
