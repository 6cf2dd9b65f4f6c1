#include "platform/apps/installed.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>
#include <unordered_map>

#include "core/env.hpp"
#include "core/path.hpp"
#include "core/system_root.hpp"
#include "core/text.hpp"
#include "platform/apps/desktop_entry.hpp"
#include "platform/files.hpp"
#include "places/places.hpp"

namespace pocavel::platform::apps {

namespace {

constexpr std::string_view kDesktopSuffix = ".desktop";
constexpr std::string_view kAppImageSuffix = ".AppImage";
constexpr std::uint64_t kMaxListBytes = 64 << 20;

std::optional<std::string> read_text(const std::string& file, std::uint64_t max_bytes = kMaxListBytes) {
    auto fd = open_for_reading(file);
    if (!fd) return std::nullopt;
    auto bytes = read_regular(fd->get(), max_bytes);
    if (!bytes) return std::nullopt;
    return std::move(*bytes);
}

// A whole regular file in the open folder `dir_fd`, into `out` (reused between calls), with as
// few system calls as a small file allows; never waits on a pipe. The dpkg index reads thousands
// of small lists this way.
bool read_small_at(int dir_fd, const std::string& name, std::string& out) {
    UniqueFd fd(::openat(dir_fd, name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd) return false;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) > kMaxListBytes) {
        return false;
    }
    // One byte more than the file holds, so one read that comes back short has reached the end.
    out.resize(static_cast<std::size_t>(st.st_size) + 1);
    std::size_t got = 0;
    for (;;) {
        ssize_t n = ::read(fd.get(), out.data() + got, out.size() - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        got += static_cast<std::size_t>(n);
        if (got < out.size()) break;
        // It grew since it was measured.
        if (out.size() > kMaxListBytes) return false;
        out.resize(out.size() * 2);
    }
    out.resize(got);
    return true;
}

bool inside(std::string_view path, std::string_view folder) { return path::starts_with_components(path, folder); }

// A system folder as the system names it, below the system root unless it lies in HOME (a data
// folder of the user's own named in XDG_DATA_DIRS).
std::string on_system(std::string_view absolute, const std::string& home) {
    if (inside(absolute, home)) return std::string(absolute);
    return system_path(absolute);
}

bool ends_with_nocase(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && text::to_lower(s.substr(s.size() - suffix.size())) == text::to_lower(suffix);
}

std::vector<std::string> split_colons(std::string_view value) {
    std::vector<std::string> out;
    while (!value.empty()) {
        auto colon = value.find(':');
        if (colon != 0) out.emplace_back(value.substr(0, colon));
        value.remove_prefix(colon == std::string_view::npos ? value.size() : colon + 1);
    }
    return out;
}

// Where desktop entries come from, which decides what an entry without other marks is.
enum class Origin { user, system, flatpak, snap };

struct EntryDir {
    std::string folder;  // where it lies now (system root included)
    std::string real;    // how the system names it (what dpkg's lists say)
    Origin origin;
};

std::vector<EntryDir> entry_dirs(const std::string& home) {
    std::vector<EntryDir> dirs;
    auto add = [&](std::string folder, std::string real, Origin origin) {
        if (std::ranges::any_of(dirs, [&](const EntryDir& d) { return d.folder == folder; })) return;
        dirs.push_back({std::move(folder), std::move(real), origin});
    };
    const std::string user = places::resolve({places::Base::xdg_data, "applications"}, home);
    add(user, user, Origin::user);
    const std::string flatpak_user = places::resolve({places::Base::xdg_data, "flatpak/exports/share/applications"}, home);
    const std::string flatpak_system = "/var/lib/flatpak/exports/share/applications";
    const std::string snap = "/var/lib/snapd/desktop/applications";
    auto data_dirs = env::raw("XDG_DATA_DIRS");
    std::vector<std::string> system_dirs = split_colons(data_dirs && !data_dirs->empty() ? *data_dirs : "/usr/local/share:/usr/share");
    for (const auto& dir : system_dirs) {
        if (!dir.starts_with('/')) continue;
        const std::string real = path::join(dir, "applications");
        Origin origin = Origin::system;
        if (real == flatpak_user || real == flatpak_system) origin = Origin::flatpak;
        if (real == snap) origin = Origin::snap;
        add(on_system(real, home), real, origin);
    }
    add(flatpak_user, flatpak_user, Origin::flatpak);
    add(system_path(flatpak_system), flatpak_system, Origin::flatpak);
    add(system_path(snap), snap, Origin::snap);
    return dirs;
}

// One entry file found: its desktop-file id and paths.
struct FoundEntry {
    std::string id;
    std::string file;
    std::string real;
    const EntryDir* dir;
};

// Entries of one folder and its subfolders; a subfolder's entries get ids with "-" for "/".
void collect_entries(const EntryDir& dir, const std::string& folder, const std::string& real, const std::string& prefix,
                     int depth, std::vector<FoundEntry>& out) {
    auto names = path::list_dir(folder);
    if (!names) return;
    std::sort(names->begin(), names->end());
    for (const auto& name : *names) {
        const std::string file = path::join(folder, name);
        if (name.ends_with(kDesktopSuffix) && name.size() > kDesktopSuffix.size()) {
            out.push_back({prefix + name, file, path::join(real, name), &dir});
        } else if (depth < 4 && !name.starts_with('.') && path::is_real_dir(file)) {
            collect_entries(dir, file, path::join(real, name), prefix + name + "-", depth + 1, out);
        }
    }
}

struct DpkgPackage {
    std::string arch;
    bool essential = false;
};

// dpkg's database: the status file read once, the file lists read as ownership needs them.
class Dpkg {
public:
    Dpkg() {
        info_dir_ = system_path("/var/lib/dpkg/info");
        auto status = read_text(system_path("/var/lib/dpkg/status"));
        if (!status) return;
        std::string name, arch, priority;
        bool installed = false;
        auto finish = [&] {
            if (installed && !name.empty()) {
                packages_[name] = {arch, priority == "required" || priority == "important"};
            }
            name.clear();
            arch.clear();
            priority.clear();
            installed = false;
        };
        std::string_view rest = *status;
        while (true) {
            auto end = rest.find('\n');
            std::string_view line = rest.substr(0, end);
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            if (line.empty()) {
                finish();
            } else if (line.starts_with("Package:")) {
                name = text::trim(line.substr(8));
            } else if (line.starts_with("Status:")) {
                installed = line.ends_with(" installed");
            } else if (line.starts_with("Priority:")) {
                priority = text::trim(line.substr(9));
            } else if (line.starts_with("Architecture:")) {
                arch = text::trim(line.substr(13));
            }
            if (end == std::string_view::npos) break;
            rest.remove_prefix(end + 1);
        }
        finish();
    }

    const DpkgPackage* package(const std::string& name) const {
        auto it = packages_.find(name);
        return it == packages_.end() ? nullptr : &it->second;
    }

    // The lines of a package's file list ("" when it has none), read once per scan.
    const std::string& list_of(const std::string& name) const {
        auto cached = lists_.find(name);
        if (cached != lists_.end()) return cached->second;
        std::string text;
        if (const DpkgPackage* p = package(name); p != nullptr && info_fd() >= 0) {
            bool read = !p->arch.empty() && read_small_at(info_fd(), name + ":" + p->arch + ".list", text);
            if (!read) read = read_small_at(info_fd(), name + ".list", text);
            if (!read) text.clear();
        }
        return lists_.emplace(name, std::move(text)).first->second;
    }

    std::vector<std::string> files_of(const std::string& name) const {
        std::vector<std::string> files;
        std::string_view rest = list_of(name);
        while (!rest.empty()) {
            auto end = rest.find('\n');
            std::string_view line = rest.substr(0, end);
            if (line.starts_with('/') && line != "/.") files.push_back(system_path(line));
            rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        }
        return files;
    }

    // The package whose list names `real`, a desktop entry as the system names it. The packages
    // named like the entry, or like a name the entry gives (`hints`: the program it starts, its
    // icon, its TryExec, its window class), are asked first, since most are: each costs one list,
    // and a package counts only when its list names the entry. Only otherwise is every list read,
    // once per scan, which on a system of a few thousand packages is most of the scan's time.
    std::optional<std::string> owner_of_entry(const std::string& real, const std::vector<std::string>& hints) {
        std::string stem = path::file_name(real);
        stem.resize(stem.size() - kDesktopSuffix.size());
        std::vector<std::string> guesses;
        auto guess_from = [&](std::string_view name) {
            if (name.empty()) return;
            std::string lower = text::to_lower(name);
            guesses.push_back(lower);
            // A reverse-DNS name (org.gnome.Nautilus) is often packaged under its last part.
            if (auto dot = lower.rfind('.'); dot != std::string::npos && dot + 1 < lower.size()) {
                guesses.push_back(lower.substr(dot + 1));
            }
        };
        guess_from(stem);
        for (const auto& hint : hints) {
            // Only a bare name or the file name of a path: an icon given as a path names a file.
            guess_from(path::file_name(hint));
        }
        std::set<std::string> asked;
        for (const auto& guess : guesses) {
            if (!asked.insert(guess).second || !package(guess)) continue;
            if (lists_line(list_of(guess), real)) return guess;
        }
        if (!owners_) index_entries();
        auto it = owners_->find(real);
        if (it == owners_->end()) return std::nullopt;
        return it->second;
    }

    // The package whose list names `real`, any file.
    std::optional<std::string> owner_of_file(const std::string& real) const {
        auto names = path::list_dir(info_dir_);
        if (!names) return std::nullopt;
        std::sort(names->begin(), names->end());
        for (const auto& file : *names) {
            if (!file.ends_with(".list")) continue;
            std::string name = package_of_list(file);
            if (!package(name)) continue;
            auto list = read_text(path::join(info_dir_, file));
            if (list && lists_line(*list, real)) return name;
        }
        return std::nullopt;
    }

private:
    static std::string package_of_list(const std::string& file) {
        std::string name = file.substr(0, file.size() - 5);
        if (auto colon = name.find(':'); colon != std::string::npos) name.resize(colon);
        return name;
    }

    static bool lists_line(std::string_view list, std::string_view line) {
        std::size_t at = 0;
        while ((at = list.find(line, at)) != std::string_view::npos) {
            bool starts = at == 0 || list[at - 1] == '\n';
            std::size_t end = at + line.size();
            bool ends = end == list.size() || list[end] == '\n';
            if (starts && ends) return true;
            at = end;
        }
        return false;
    }

    // Every list is read once, on two threads (the reads are system calls, the work is small).
    void index_entries() {
        owners_.emplace();
        auto names = path::list_dir(info_dir_);
        if (!names) return;
        std::sort(names->begin(), names->end());
        std::vector<std::pair<std::string, std::string>> lists;  // package, list file
        for (const auto& file : *names) {
            if (!file.ends_with(".list")) continue;
            std::string name = package_of_list(file);
            if (package(name)) lists.emplace_back(std::move(name), file);
        }
        // Entry paths found by each half, in list order; merged in that order so the first list wins.
        std::vector<std::pair<std::string, std::string>> found[2];
        if (info_fd() < 0) return;
        auto work = [&](std::size_t half) {
            std::string list;
            for (std::size_t i = half; i < lists.size(); i += 2) {
                if (!read_small_at(info_fd(), lists[i].second, list)) continue;
                std::string_view rest = list;
                // Only desktop entries matter here; the search skips straight to each one.
                std::size_t at = 0;
                while ((at = rest.find(kDesktopSuffix, at)) != std::string_view::npos) {
                    std::size_t end = at + kDesktopSuffix.size();
                    if (end == rest.size() || rest[end] == '\n') {
                        std::size_t begin = rest.rfind('\n', at);
                        begin = begin == std::string_view::npos ? 0 : begin + 1;
                        found[half].emplace_back(std::string(rest.substr(begin, end - begin)), lists[i].first);
                    }
                    at = end;
                }
            }
        };
        std::thread other(work, 1);
        work(0);
        other.join();
        // try_emplace keeps the first owner; packages are in name order within each half, and a
        // file two packages list is a conflict dpkg itself refuses, so the order rarely matters.
        for (auto& half : found) {
            for (auto& [file, owner] : half) owners_->try_emplace(std::move(file), std::move(owner));
        }
    }

    // The info folder, opened once so that each list is opened by its name alone; -1 when it
    // cannot be opened.
    int info_fd() const {
        if (!info_fd_tried_) {
            info_fd_tried_ = true;
            if (auto dir = open_dir(info_dir_)) info_fd_ = std::move(*dir);
        }
        return info_fd_.get();
    }

    std::string info_dir_;
    mutable bool info_fd_tried_ = false;
    mutable UniqueFd info_fd_;
    std::unordered_map<std::string, DpkgPackage> packages_;
    std::optional<std::unordered_map<std::string, std::string>> owners_;
    mutable std::unordered_map<std::string, std::string> lists_;
};

std::vector<std::string> kept_snaps(std::string_view name) {
    std::vector<std::string> out;
    const std::string folder = system_path("/var/lib/snapd/snaps");
    auto names = path::list_dir(folder);
    if (!names) return out;
    std::sort(names->begin(), names->end());
    const std::string prefix = std::string(name) + "_";
    for (const auto& file : *names) {
        if (file.starts_with(prefix) && file.ends_with(".snap")) out.push_back(path::join(folder, file));
    }
    return out;
}

void classify(InstalledApp& app, const FoundEntry& found, const DesktopEntry& entry, Dpkg& dpkg,
              const std::string& home) {
    if (auto flatpak = entry.string("X-Flatpak"); flatpak && !flatpak->empty()) {
        app.kind = AppKind::flatpak;
        app.id = *flatpak;
        app.path = found.file;
        auto installations = flatpak_installations(home);
        // An entry the system exports belongs to the system's installation first. A name that is
        // no Flatpak id ("../..") names no folder of one.
        if (!valid_flatpak_id(app.id)) installations.clear();
        if (!inside(found.file, home)) std::reverse(installations.begin(), installations.end());
        for (const auto& installation : installations) {
            std::string folder = path::join(path::join(installation, "app"), app.id);
            if (path::is_dir(folder)) {
                app.path = folder;
                break;
            }
        }
        app.size_paths = {app.path};
        app.executable.clear();  // the flatpak launcher, which every Flatpak shares
        return;
    }
    auto snap_name = entry.string("X-SnapInstanceName");
    if (found.dir->origin == Origin::snap || (snap_name && !snap_name->empty())) {
        app.kind = AppKind::snap;
        if (snap_name && !snap_name->empty()) {
            app.id = *snap_name;
        } else {
            app.id = found.id.substr(0, found.id.find('_'));
            if (app.id.ends_with(kDesktopSuffix)) app.id.resize(app.id.size() - kDesktopSuffix.size());
        }
        app.path = found.file;
        if (valid_snap_name(app.id)) {
            app.path = path::join(snap_mounts(), app.id);
            app.size_paths = kept_snaps(app.id);
        }
        app.executable.clear();  // /snap/bin links to the snap launcher, which every snap shares
        return;
    }
    if (!app.executable.empty() && ends_with_nocase(app.executable, kAppImageSuffix)) {
        app.kind = AppKind::appimage;
        app.path = app.executable;
        app.size_paths = {app.executable};
        return;
    }
    if (found.dir->origin == Origin::user) {
        app.kind = AppKind::user_entry;
        app.path = found.file;
        app.size_paths = {found.file};
        if (!app.executable.empty() && inside(app.executable, home)) app.size_paths.push_back(app.executable);
        return;
    }
    std::vector<std::string> hints{app.program, app.icon.value_or(""), entry.string("TryExec").value_or(""),
                                   app.wm_class.value_or("")};
    if (auto owner = dpkg.owner_of_entry(found.real, hints)) {
        app.kind = AppKind::package;
        app.id = *owner;
        app.path = found.file;
        app.essential = dpkg.package(*owner)->essential;
        app.size_paths = dpkg.files_of(*owner);
        app.listed_files = true;
        return;
    }
    app.kind = AppKind::other;
    app.path = found.file;
    app.size_paths = {found.file};
    if (!app.executable.empty()) app.size_paths.push_back(app.executable);
}

}  // namespace

std::string_view kind_name(AppKind kind) {
    switch (kind) {
        case AppKind::package: return "package";
        case AppKind::flatpak: return "flatpak";
        case AppKind::snap: return "snap";
        case AppKind::appimage: return "appimage";
        case AppKind::user_entry: return "desktop-entry";
        case AppKind::other: break;
    }
    return "other";
}

std::vector<std::string> application_dirs(const std::string& home) {
    std::vector<std::string> out;
    for (const auto& dir : entry_dirs(home)) out.push_back(dir.folder);
    return out;
}

std::vector<std::string> flatpak_installations(const std::string& home) {
    return {places::resolve({places::Base::xdg_data, "flatpak"}, home), system_path("/var/lib/flatpak")};
}

std::set<std::string> flatpak_app_ids(const std::string& home) {
    std::set<std::string> ids;
    for (const auto& installation : flatpak_installations(home)) {
        const std::string folder = path::join(installation, "app");
        auto names = path::list_dir(folder);
        if (!names) continue;
        for (const auto& name : *names) {
            if (path::is_dir(path::join(folder, name))) ids.insert(name);
        }
    }
    return ids;
}

std::string snap_mounts() { return system_path("/snap"); }

bool snap_installed(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && path::is_dir(path::join(snap_mounts(), name));
}

std::string find_executable(std::string_view program, const std::string& home) {
    auto runnable = [](const std::string& candidate) {
        auto info = file_info(candidate);
        return info && info->is_regular() && ::access(candidate.c_str(), X_OK) == 0;
    };
    if (program.empty()) return {};
    if (program.find('/') != std::string_view::npos) {
        if (!program.starts_with('/')) return {};
        std::string candidate = on_system(program, home);
        return runnable(candidate) ? candidate : std::string();
    }
    auto search = env::raw("PATH");
    for (const auto& dir : split_colons(search && !search->empty() ? *search : "/usr/local/bin:/usr/bin:/bin")) {
        if (!dir.starts_with('/')) continue;
        std::string candidate = path::join(on_system(dir, home), program);
        if (runnable(candidate)) return candidate;
    }
    return {};
}

std::optional<std::string> dpkg_owner(const std::string& file) { return Dpkg().owner_of_file(file); }

bool system_data_named(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    return path::exists(path::join(system_path("/usr/share"), name)) ||
           path::exists(path::join(system_path("/etc/xdg"), name));
}

namespace {

bool lower_or_digit(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

enum class Manager { apt, flatpak, snap };

Removal removal(Manager manager, std::string name) {
    struct Row {
        std::string_view kind;
        bool (*valid)(std::string_view);
        std::string_view tool, verb;
    };
    static constexpr Row kRows[] = {
        {"Debian package name", valid_package_name, "apt", "remove"},
        {"Flatpak application id", valid_flatpak_id, "flatpak", "uninstall"},
        {"snap name", valid_snap_name, "snap", "remove"},
    };
    const Row& row = kRows[static_cast<int>(manager)];
    Removal out{std::nullopt, std::move(name), row.kind};
    // Two guards keep the name from becoming an option: apt, flatpak and snap each read "--" as
    // the end of their options, and no valid name starts with "-".
    if (row.valid(out.name)) {
        out.command = std::string(row.tool) + " " + std::string(row.verb) + " -- " + text::shell_quote(out.name);
    }
    return out;
}

}  // namespace

bool valid_package_name(std::string_view name) {
    if (name.size() < 2 || !lower_or_digit(name.front())) return false;
    return std::ranges::all_of(name, [](char c) { return lower_or_digit(c) || c == '+' || c == '-' || c == '.'; });
}

bool valid_flatpak_id(std::string_view id) {
    if (id.empty() || id.size() > 255) return false;
    const std::size_t last_dot = id.rfind('.');
    std::size_t dots = 0;
    std::size_t begin = 0;
    while (true) {
        const std::size_t end = std::min(id.find('.', begin), id.size());
        std::string_view element = id.substr(begin, end - begin);
        const bool last = begin > last_dot || last_dot == std::string_view::npos;
        if (element.empty() || (element.front() >= '0' && element.front() <= '9')) return false;
        for (char c : element) {
            const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                            (c == '-' && last);
            if (!ok) return false;
        }
        if (end == id.size()) break;
        ++dots;
        begin = end + 1;
    }
    return dots >= 2;
}

bool valid_snap_name(std::string_view name) {
    if (auto underscore = name.find('_'); underscore != std::string_view::npos) {
        std::string_view key = name.substr(underscore + 1);
        if (key.empty() || key.size() > 10 || !std::ranges::all_of(key, lower_or_digit)) return false;
        name = name.substr(0, underscore);
    }
    if (name.empty() || name.size() > 40 || name.front() == '-' || name.back() == '-') return false;
    if (name.find("--") != std::string_view::npos) return false;
    if (!std::ranges::any_of(name, [](char c) { return c >= 'a' && c <= 'z'; })) return false;
    return std::ranges::all_of(name, [](char c) { return lower_or_digit(c) || c == '-'; });
}

std::optional<Removal> removal_of(const InstalledApp& app) {
    switch (app.kind) {
        case AppKind::package: return removal(Manager::apt, app.id);
        case AppKind::flatpak: return removal(Manager::flatpak, app.id);
        case AppKind::snap: return removal(Manager::snap, app.id);
        default: return std::nullopt;
    }
}

std::vector<InstalledApp> installed_apps(const std::string& home, std::string_view lang) {
    const auto dirs = entry_dirs(home);
    std::vector<FoundEntry> found;
    for (const auto& dir : dirs) collect_entries(dir, dir.folder, dir.real, "", 0, found);

    Dpkg dpkg;
    const auto desktops = current_desktops();
    std::set<std::string> seen_ids;
    std::set<std::string> seen_paths;
    std::vector<InstalledApp> apps;
    for (const auto& f : found) {
        // The first entry of an id decides, even one that hides the application.
        if (!seen_ids.insert(f.id).second) continue;
        const DesktopEntry entry = DesktopEntry::load(f.file);
        if (entry.string("Type") != "Application") continue;
        if (entry.boolean("Hidden") || entry.boolean("NoDisplay") || !shown_in(entry, desktops)) continue;
        if (auto try_exec = entry.string("TryExec"); try_exec && !try_exec->empty() && find_executable(*try_exec, home).empty()) {
            continue;
        }
        InstalledApp app;
        app.desktop_id = f.id;
        app.entry = f.file;
        app.name = entry.localized("Name", lang).value_or(f.id.substr(0, f.id.size() - kDesktopSuffix.size()));
        app.comment = entry.localized("Comment", lang);
        if (app.comment && app.comment->empty()) app.comment.reset();
        app.program = exec_program(entry.string("Exec").value_or(""));
        app.executable = find_executable(app.program, home);
        app.wm_class = entry.string("StartupWMClass");
        app.icon = entry.string("Icon");
        app.categories = entry.list("Categories");
        classify(app, f, entry, dpkg, home);
        // A second entry for the same AppImage, Flatpak or snap adds nothing.
        if (app.kind != AppKind::package && app.kind != AppKind::user_entry && app.kind != AppKind::other &&
            !seen_paths.insert(app.path).second) {
            continue;
        }
        apps.push_back(std::move(app));
    }

    const std::string appimages = places::resolve(places::xdg().applications, home);
    if (auto names = path::list_dir(appimages)) {
        std::sort(names->begin(), names->end());
        for (const auto& name : *names) {
            if (!name.ends_with(kAppImageSuffix) || name.size() == kAppImageSuffix.size()) continue;
            const std::string file = path::join(appimages, name);
            if (seen_paths.contains(file) || std::ranges::any_of(apps, [&](const InstalledApp& a) { return a.path == file; })) {
                continue;
            }
            auto info = file_info(file);
            if (!info || !info->is_regular()) continue;
            InstalledApp app;
            app.kind = AppKind::appimage;
            app.name = text::lossy_utf8(name.substr(0, name.size() - kAppImageSuffix.size()));
            app.path = file;
            app.executable = file;
            app.size_paths = {file};
            apps.push_back(std::move(app));
        }
    }
    return apps;
}

namespace {

// The component of `path` right after `folder`, when `path` lies strictly inside it.
std::optional<std::string> child_of(const std::string& path, const std::string& folder) {
    if (!inside(path, folder)) return std::nullopt;
    auto parts = path::components(path);
    auto depth = path::components(folder).size();
    if (parts.size() <= depth) return std::nullopt;
    return parts[depth];
}

std::string canonical_or_self(const std::string& p) { return path::canonicalize(p).value_or(p); }

constexpr std::string_view kIconExtensions[] = {".png", ".svg", ".svgz", ".xpm"};

// The files of an icon named in an entry, in the user's own icon folders, as found there: the
// deletion rules then see any link on the way and refuse it, so a folder linked elsewhere never
// lends its files. An absolute path counts only when it lies, as written, in one of those folders.
void icon_files(const std::string& icon, const std::string& home, std::vector<std::string>& out) {
    if (icon.empty()) return;
    const std::string icons = places::resolve({places::Base::xdg_data, "icons"}, home);
    const std::string pixmaps = places::resolve({places::Base::xdg_data, "pixmaps"}, home);
    auto regular = [](const std::string& file) {
        auto info = link_info(file);
        return info && info->is_regular();
    };
    if (icon.starts_with('/')) {
        const auto parts = path::components(icon);
        if (std::ranges::find(parts, "..") != parts.end()) return;
        if ((inside(icon, icons) || inside(icon, pixmaps)) && regular(icon)) out.push_back(icon);
        return;
    }
    if (icon.find('/') != std::string::npos) return;
    std::vector<std::string> folders{pixmaps, icons};
    const std::string hicolor = path::join(icons, "hicolor");
    if (auto sizes = path::list_dir(hicolor)) {
        std::sort(sizes->begin(), sizes->end());
        for (const auto& size : *sizes) folders.push_back(path::join(path::join(hicolor, size), "apps"));
    }
    for (const auto& folder : folders) {
        for (auto ext : kIconExtensions) {
            const std::string file = path::join(folder, icon + std::string(ext));
            if (regular(file)) out.push_back(file);
        }
    }
}

}  // namespace

std::optional<Removal> owning_removal(const std::string& canonical, const std::string& home) {
    for (const auto& installation : flatpak_installations(home)) {
        if (auto id = child_of(canonical, canonical_or_self(path::join(installation, "app")))) {
            return removal(Manager::flatpak, *id);
        }
    }
    if (auto name = child_of(canonical, canonical_or_self(snap_mounts()))) return removal(Manager::snap, *name);
    if (auto file = child_of(canonical, canonical_or_self(system_path("/var/lib/snapd/snaps")))) {
        // NAME_REVISION.snap, or NAME_KEY_REVISION.snap for an instance.
        return removal(Manager::snap, file->substr(0, file->rfind('_')));
    }
    if (canonical.ends_with(kDesktopSuffix)) {
        const DesktopEntry entry = DesktopEntry::load(canonical);
        if (auto id = entry.string("X-Flatpak"); id && !id->empty()) return removal(Manager::flatpak, *id);
        if (auto name = entry.string("X-SnapInstanceName"); name && !name->empty()) return removal(Manager::snap, *name);
    }
    if (inside(canonical, canonical_or_self(home))) return std::nullopt;
    // dpkg's lists name files as the system does, without the root the tests put in front.
    std::string real = canonical;
    const std::string root = canonical_or_self(system_path(""));
    if (!system_path("").empty() && inside(canonical, root)) real = canonical.substr(root.size());
    if (auto owner = dpkg_owner(real)) return removal(Manager::apt, *owner);
    return std::nullopt;
}

std::vector<std::string> user_files_of(const std::string& program_file, const std::string& home) {
    std::vector<std::string> entries;
    std::vector<std::string> icons;
    std::set<std::string> other_icons;
    const std::string folder = places::resolve({places::Base::xdg_data, "applications"}, home);
    auto names = path::list_dir(folder);
    if (!names) return {};
    std::sort(names->begin(), names->end());
    for (const auto& name : *names) {
        if (!name.ends_with(kDesktopSuffix)) continue;
        const std::string file = path::join(folder, name);
        if (auto info = link_info(file); !info || !info->is_regular()) continue;
        const DesktopEntry entry = DesktopEntry::load(file);
        const std::string program = find_executable(exec_program(entry.string("Exec").value_or("")), home);
        const std::string icon = entry.string("Icon").value_or("");
        if (!program.empty() && canonical_or_self(program) == program_file) {
            entries.push_back(file);
            icon_files(icon, home, icons);
        } else if (!icon.empty()) {
            other_icons.insert(icon);
        }
    }
    // An icon another entry still shows stays, by whatever way either names it.
    std::set<std::string> shared;
    {
        std::vector<std::string> found;
        for (const auto& icon : other_icons) icon_files(icon, home, found);
        for (const auto& f : found) shared.insert(canonical_or_self(f));
    }
    std::set<std::string> taken;
    for (const auto& icon : icons) {
        const std::string resolved = canonical_or_self(icon);
        if (!shared.contains(resolved) && taken.insert(resolved).second) entries.push_back(icon);
    }
    return entries;
}

}  // namespace pocavel::platform::apps
