/*
 * Finds project artifact folders below the home folder and collects the small files that name
 * toolchains. Area decides which folders may be entered: those inside the canonical home, not
 * hidden at its top level, not bundles, and not places the layout already governs. checked_roots
 * turns the caller's roots into canonical start points, dropping a root that lies inside another.
 * walk runs one Walker over each root, depth-first with a stack of open folder descriptors, and
 * stays on each root's device. A folder told as an artifact, by its name or by what it holds, is
 * recorded and not entered. last_change separately finds a project's newest file change.
 */
#include "projects/walk.hpp"

#include <algorithm>
#include <chrono>
#include <deque>

#include "core/path.hpp"
#include "platform/files.hpp"
#include "platform/listing.hpp"

namespace pocavel::projects {

namespace {

constexpr const char* kNotFound = "パスが見つからんばい";
constexpr const char* kOutsideHome =
    "ホームフォルダの中のフォルダしか調べられんばい / Only folders inside the home folder can be scanned: ";

// Deeper than any project tree a person keeps; it also bounds the folders held open at once.
constexpr std::size_t kMaxDepth = 32;
// Files that name a toolchain are a line or a few; anything larger is not one.
constexpr std::uint64_t kNamingFileLimit = 16 * 1024;

// These are read in every folder that is entered. pyvenv.cfg and gradle-wrapper.properties are
// read only in their own places in push.
constexpr std::string_view kNamingFiles[] = {"rust-toolchain", "rust-toolchain.toml", ".python-version", ".nvmrc"};

using Kind_ = platform::FileInfo::Kind;

// A path that cannot be canonicalised is kept as written, so a place that does not exist still
// lands in skipped_.
std::string canonical_or_as_is(const std::string& at) {
    return path::canonicalize_allow_missing(at).value_or(at);
}

// Equal paths do not count, so a root is never strictly inside itself.
bool strictly_inside(const std::string& p, const std::string& root) {
    return p.size() > root.size() && path::starts_with_components(p, root);
}

}  // namespace

Area::Area(const places::Homes& homes) {
    // A relative or missing home leaves home_ empty. Every check below then refuses all folders
    // and checked_roots fails.
    if (!homes.home || !homes.home->starts_with('/')) return;
    auto home = path::canonicalize(*homes.home);
    if (!home) return;
    home_ = *home;
    const places::Layout& layout = *homes.layout;
    bundle_suffix_ = "." + std::string(layout.bundle_extension);
    auto skip = [&](const places::Location& at) {
        const std::string resolved = places::resolve(at, homes);
        if (resolved.starts_with('/')) skipped_.insert(canonical_or_as_is(resolved));
    };
    for (const auto& row : layout.places) {
        // A layout place is skipped when it is scanned by default, protected, or cleaned outside a
        // user-files scan. Other places may be walked.
        const bool governed = row.scan == places::Scan::by_default || row.protect ||
                              (row.clean && row.scan != places::Scan::with_user_files);
        if (governed) skip(row.at);
    }
    skip(layout.support);
    skip(layout.applications);
    for (const auto& at : layout.installed_apps) skip(at);
}

bool Area::enters(const std::string& canonical) const {
    if (home_.empty() || !path::starts_with_components(canonical, home_)) return false;
    if (canonical.size() == home_.size()) return true;
    const std::string name = path::file_name(canonical);
    // Hidden folders are refused only directly under the home. A hidden folder deeper down, inside
    // a project, is still entered.
    if (name.starts_with('.') && path::parent(canonical) == home_) return false;
    // A name must be longer than the bundle suffix to count as a bundle, so a name that is only
    // the suffix is not refused here.
    if (never_entered(name) || (name.size() > bundle_suffix_.size() && name.ends_with(bundle_suffix_))) return false;
    // skipped_ holds canonical paths, so callers must pass canonical paths for this check to
    // match.
    return !skipped_.contains(canonical);
}

bool Area::reachable(const std::string& canonical) const {
    if (!strictly_inside(canonical, home_)) return false;
    // Every folder from this one up to, but not including, the home must be enterable. Example:
    // home/.x/b is unreachable because .x is hidden at the top level, even though b on its own
    // would pass.
    for (std::string at = canonical; at.size() > home_.size(); at = path::parent(at)) {
        if (!enters(at)) return false;
    }
    return true;
}

Result<std::vector<std::string>> checked_roots(const Area& area, const std::optional<std::vector<std::string>>& roots) {
    if (area.home().empty()) return fail(kNotFound);
    if (!roots || roots->empty()) return std::vector<std::string>{area.home()};
    std::vector<std::string> out;
    for (const auto& root : *roots) {
        // Relative roots, and roots with a NUL byte, are refused before any file-system call is
        // made.
        if (!root.starts_with('/') || root.find('\0') != std::string::npos) return fail(kOutsideHome + root);
        auto canonical = path::canonicalize(root);
        if (!canonical) return fail(kNotFound);
        // Checked after canonicalisation, so a link that points out of the home is refused.
        if (!path::starts_with_components(*canonical, area.home())) return fail(kOutsideHome + root);
        if (!path::is_real_dir(*canonical)) return fail(kNotFound);
        out.push_back(*canonical);
    }
    // A root inside another is walked with it.
    std::ranges::sort(out);
    std::vector<std::string> kept;
    for (auto& r : out) {
        // Example: the sorted roots /h/a, /h/a/b and /h/c keep /h/a and /h/c. /h/a/b starts with
        // the last kept root, so it is walked as part of /h/a.
        if (!kept.empty() && path::starts_with_components(r, kept.back())) continue;
        kept.push_back(std::move(r));
    }
    return kept;
}

namespace {

// One open folder on the walk's stack. Its descriptor stays open while its children are opened
// beneath it. next indexes the entry to look at next.
struct Frame {
    platform::UniqueFd fd;
    std::string path;
    std::vector<platform::DirEntry> entries;
    std::size_t next = 0;
};

class Walker {
public:
    Walker(const Area& area, const WalkProgress& progress, const std::atomic<bool>* stop)
        : area_(area), progress_(progress), stop_(stop) {}

    void run(const std::string& root) {
        // The home is not strictly inside itself, so it is let through by name.
        if (!area_.reachable(root) && root != area_.home()) return;
        auto fd = platform::open_dir(root);
        if (!fd) return;
        auto info = platform::open_file_info(fd->get());
        if (!info) return;
        // The root's device bounds this run. Each root sets its own device.
        device_ = info->device;
        std::vector<Frame> stack;
        if (!push(stack, std::move(*fd), root)) return;
        // Depth-first: the top frame is worked on until its entries run out. stopped() is polled
        // once per entry, so a cancel takes effect between entries.
        while (!stack.empty() && !stopped()) {
            Frame& top = stack.back();
            if (top.next == top.entries.size()) {
                stack.pop_back();
                continue;
            }
            const platform::DirEntry& entry = top.entries[top.next++];
            // Only entries listed as directories are looked at, so links to folders are never
            // followed.
            if (entry.kind != Kind_::directory) continue;
            const std::string child = path::join(top.path, entry.name);
            if (!area_.enters(child)) continue;
            // A folder told by its name and its siblings is recorded without being opened.
            if (const Kind* kind = kind_by_name(entry.name, top.entries)) {
                // Another file system mounted here is not the user's project tree.
                if (auto info = platform::link_info_at(top.fd.get(), entry.name); info && info->device == device_) {
                    outcome.found.push_back({top.path, kind, child});
                }
                continue;
            }
            // At kMaxDepth open frames, deeper folders are no longer entered. Artifacts at that
            // level are still recorded, because the name check comes first.
            if (stack.size() >= kMaxDepth) continue;
            auto opened = platform::open_dir_beneath(top.fd.get(), entry.name);
            if (!opened) continue;
            auto opened_info = platform::open_file_info(opened->get());
            // A folder on another device, such as a mount point, is not descended into.
            if (!opened_info || opened_info->device != device_) continue;
            // Copied because push may reallocate the stack, which would leave top dangling while
            // parent is still read.
            const std::string parent = top.path;
            push(stack, std::move(*opened), child, &parent);
        }
    }

    WalkOutcome outcome;

    // A relaxed load suffices: the flag only has to be seen eventually, and nothing else is
    // ordered by it.
    bool stopped() const { return stop_ != nullptr && stop_->load(std::memory_order_relaxed); }

private:
    // Lists the folder; a folder told by what it holds is recorded and not entered. False when
    // nothing is to be walked in it.
    bool push(std::vector<Frame>& stack, platform::UniqueFd fd, const std::string& at, const std::string* parent = nullptr) {
        auto entries = platform::list_entries_at(fd.get());
        if (!entries) return false;  // unreadable: passed over
        ++folders_;
        report(at);
        // A root has no parent here, so a root is never recorded as an artifact by its content.
        if (parent != nullptr) {
            if (const Kind* kind = kind_by_content(*entries)) {
                outcome.found.push_back({*parent, kind, at});
                // pyvenv.cfg is the one naming file read from inside an artifact; it names the
                // venv's base interpreter.
                if (kind->key == "python_venv") read_naming(fd.get(), at, "pyvenv.cfg");
                return false;
            }
        }
        for (auto name : kNamingFiles) {
            if (has_file(*entries, name)) read_naming(fd.get(), at, name);
        }
        // Only a gradle/wrapper folder's properties file counts, as in
        // project/gradle/wrapper/gradle-wrapper.properties.
        if (path::file_name(at) == "wrapper" && path::file_name(path::parent(at)) == "gradle" &&
            has_file(*entries, "gradle-wrapper.properties")) {
            read_naming(fd.get(), at, "gradle-wrapper.properties");
        }
        // fd moves into the frame so that the folder stays open while its children are opened
        // beneath it.
        stack.push_back({std::move(fd), at, std::move(*entries), 0});
        return true;
    }

    void read_naming(int fd, const std::string& at, std::string_view name) {
        std::string text;
        // A file that read_small_at cannot read within kNamingFileLimit is not recorded.
        if (platform::read_small_at(fd, std::string(name), text, kNamingFileLimit)) {
            outcome.naming.push_back({at, std::string(name), std::move(text)});
        }
    }

    void report(const std::string& at) {
        if (!progress_) return;
        const auto now = std::chrono::steady_clock::now();
        // The first folder is always reported. After that, reports come at most once every 100 ms.
        if (folders_ > 1 && now - last_ < std::chrono::milliseconds(100)) return;
        last_ = now;
        progress_(folders_, at);
    }

    const Area& area_;
    // Held by reference, so the callback must outlive the Walker. walk() holds both for the length
    // of its call.
    const WalkProgress& progress_;
    const std::atomic<bool>* stop_;
    std::uint64_t device_ = 0;
    std::uint64_t folders_ = 0;
    std::chrono::steady_clock::time_point last_{};
};

}  // namespace

WalkOutcome walk(const Area& area, const std::vector<std::string>& roots, const WalkProgress& progress,
                 const std::atomic<bool>* stop) {
    Walker walker(area, progress, stop);
    for (const auto& root : roots) {
        // One Walker serves all roots, so found and naming collect across them. A stop skips the
        // remaining roots.
        if (!walker.stopped()) walker.run(root);
    }
    return std::move(walker.outcome);
}

// Breadth-first from the project folder, bounded by max_entries and max_depth. Only the times of
// entries that are not folders count. Folders that are never entered, that bear artifact names, or
// that are found artifacts are skipped, so an artifact's contents do not make the project look
// recently changed.
std::optional<std::int64_t> last_change(const std::string& project, const std::set<std::string>& found,
                                        std::size_t max_entries, std::size_t max_depth) {
    std::optional<std::int64_t> newest;
    std::size_t seen = 0;
    struct Pending {
        std::string path;
        std::size_t depth;
    };
    auto root = platform::open_dir(project);
    // A project folder that cannot be opened gives no time, and scan_projects then leaves its
    // artifacts at "confirm".
    if (!root) return newest;
    std::deque<Pending> queue{{"", 0}};
    while (!queue.empty() && seen < max_entries) {
        Pending at = std::move(queue.front());
        queue.pop_front();
        // Each folder is opened beneath the project's descriptor by its relative path. The first
        // path is "", the project folder itself.
        auto fd = platform::open_dir_beneath(root->get(), at.path);
        if (!fd) continue;
        auto entries = platform::list_entries_at(fd->get());
        if (!entries) continue;
        for (const auto& entry : *entries) {
            // seen counts every entry, folders included. Once it passes max_entries, this listing
            // stops and the outer loop ends.
            if (++seen > max_entries) break;
            if (entry.kind == Kind_::directory) {
                const std::string relative = at.path.empty() ? entry.name : at.path + "/" + entry.name;
                // Example with max_depth 3: the project is depth 0, and subfolders at depths 1 and
                // 2 are queued. Folders at depth 3 are not queued, so their files are never looked
                // at.
                if (at.depth + 1 < max_depth && !never_entered(entry.name) && !artifact_name(entry.name) &&
                    !found.contains(path::join(project, relative))) {
                    queue.push_back({relative, at.depth + 1});
                }
                continue;
            }
            // A file whose modification time cannot be read is passed over.
            if (auto changed = platform::modify_time_at(fd->get(), entry.name)) {
                if (!newest || *changed > *newest) newest = *changed;
            }
        }
    }
    return newest;
}

}  // namespace pocavel::projects
