#include "apps/xdg/dpkg.hpp"

#include <algorithm>
#include <array>
#include <set>
#include <thread>

#include "core/path.hpp"
#include "core/system_root.hpp"
#include "core/text.hpp"

namespace pocavel::apps::xdg {

namespace {

constexpr std::string_view kDesktopSuffix = ".desktop";
constexpr std::uint64_t kMaxListBytes = 64 << 20;

std::optional<std::string> read_text(const std::string& file) {
    auto fd = platform::open_for_reading(file);
    if (!fd) return std::nullopt;
    auto bytes = platform::read_regular(fd->get(), kMaxListBytes);
    if (!bytes) return std::nullopt;
    return std::move(*bytes);
}

// The entry index reads thousands of small lists, each with as few system calls as it allows.
bool read_small_at(int dir_fd, const std::string& name, std::string& out) {
    return platform::read_small_at(dir_fd, name, out, kMaxListBytes);
}

std::string package_of_list(const std::string& file) {
    std::string name = file.substr(0, file.size() - 5);
    if (auto colon = name.find(':'); colon != std::string::npos) name.resize(colon);
    return name;
}

bool lists_line(std::string_view list, std::string_view line) {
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

// Children of the folders names_in_list looks in that hold every package's files alike.
constexpr std::string_view kSharedFolders[] = {
    "doc",       "doc-base",   "man",        "info",        "locale",     "icons",       "pixmaps",
    "applications", "metainfo", "appdata",   "lintian",     "bug",        "menu",        "mime",
    "mime-info", "dbus-1",     "polkit-1",   "bash-completion", "zsh",    "fish",        "help",
    "sounds",    "fonts",      "themes",     "glib-2.0",    "gnome-shell", "gtk-3.0",    "gtk-4.0",
    "thumbnailers", "systemd", "udev",       "tmpfiles.d",  "sysusers.d", "apparmor.d",  "apport",
    "xdg",       "default",    "alternatives", "profile.d", "init.d",     "cron.d",      "cron.daily",
    "logrotate.d", "modprobe.d", "ld.so.conf.d", "sudoers.d", "environment.d", "pkgconfig", "cmake",
    "girepository-1.0", "gir-1.0", "perl5",  "perl",        "python3",    "dist-packages", "X11",
    "xsessions", "wayland-sessions", "dict", "emacs",       "vim",        "firmware",    "modules",
    "binfmts",   "debug",      "games",
};

// A folder child that names a package's own data: neither shared, hidden nor an architecture's
// library folder ("x86_64-linux-gnu") or a language's ("python3.11").
bool own_folder(std::string_view name) {
    if (name.empty() || name.starts_with('.')) return false;
    if (name.find("-linux-") != std::string_view::npos || name.starts_with("python3.")) return false;
    return std::ranges::find(kSharedFolders, name) == std::end(kSharedFolders);
}

// Whether a path has a ".." component: it names no file the package placed.
bool climbs(std::string_view line) {
    for (auto at = line.find("/.."); at != std::string_view::npos; at = line.find("/..", at + 1)) {
        if (at + 3 == line.size() || line[at + 3] == '/') return true;
    }
    return false;
}

// Components that place a line of a list: at most five (/usr/lib/systemd/user/NAME.service), and
// one more tells a deeper line from that.
constexpr std::size_t kPlacingParts = 6;

}  // namespace

std::vector<std::string> names_in_list(std::string_view list) {
    std::vector<std::string> out;
    std::set<std::string, std::less<>> seen;
    auto add = [&](std::string_view name) {
        // Names are compared with folder names as text; bytes that are no text name nothing.
        if (name.empty() || !text::is_valid_utf8(name) || seen.contains(name)) return;
        seen.emplace(name);
        out.emplace_back(name);
    };
    while (!list.empty()) {
        const auto end = list.find('\n');
        const std::string_view line = list.substr(0, end);
        list.remove_prefix(end == std::string_view::npos ? list.size() : end + 1);
        if (!line.starts_with('/') || climbs(line)) continue;
        // Only the first components place a line; a line as long as the whole list costs no more
        // than a short one.
        std::array<std::string_view, kPlacingParts> parts;
        std::size_t count = 0;
        for (std::string_view rest = line.substr(1); !rest.empty() && count < parts.size();) {
            const auto slash = rest.find('/');
            if (slash != 0) parts[count++] = rest.substr(0, slash);
            rest.remove_prefix(slash == std::string_view::npos ? rest.size() : slash + 1);
        }
        const bool usr = count > 0 && parts[0] == "usr";
        const std::size_t top = usr ? 1 : 0;
        // Programs: /bin/NAME, /usr/bin/NAME, /usr/libexec/NAME and the like. A daemon's program is
        // its data's name with a "d" on the first word: gvfsd-metadata keeps gvfs-metadata.
        if (count == top + 2) {
            const std::string_view folder = parts[top];
            const bool daemons = folder == "sbin" || (usr && folder == "libexec");
            if (folder == "bin" || daemons || (usr && folder == "games")) {
                const std::string_view program = parts[top + 1];
                add(program);
                const auto word_end = std::min(program.find_first_of("-_.+"), program.size());
                if (daemons && word_end > 1 && program[word_end - 1] == 'd') {
                    add(std::string(program.substr(0, word_end - 1)) + std::string(program.substr(word_end)));
                }
                continue;
            }
        }
        // The user's services, which run as the user and keep their data under their own names:
        // /usr/lib/systemd/user/NAME.service, NAME@.service for a template.
        if (count == top + 4 && parts[top] == "lib" && parts[top + 1] == "systemd" && parts[top + 2] == "user") {
            std::string_view unit = parts[top + 3];
            if (unit.ends_with(".service")) {
                unit.remove_suffix(8);
                if (unit.ends_with('@')) unit.remove_suffix(1);
                add(unit);
            }
            continue;
        }
        // Folders: a child of one of the roots with something listed below it.
        std::size_t child = 0;
        if (usr && count > 1 && (parts[1] == "lib" || parts[1] == "libexec" || parts[1] == "share")) {
            child = 2;
        } else if (count > 0 && (parts[0] == "etc" || parts[0] == "opt")) {
            child = 1;
        } else {
            continue;
        }
        if (count > child + 1 && own_folder(parts[child])) add(parts[child]);
    }
    return out;
}

std::unordered_map<std::string, DpkgPackage> parse_dpkg_status(std::string_view status) {
    std::unordered_map<std::string, DpkgPackage> packages;
    std::string name, arch, priority;
    bool installed = false;
    auto finish = [&] {
        // The name becomes a file name in the info folder: one with a slash names no package and
        // would reach a file elsewhere.
        if (installed && !name.empty() && name.find('/') == std::string::npos) {
            packages[name] = {arch, priority == "required" || priority == "important"};
        }
        name.clear();
        arch.clear();
        priority.clear();
        installed = false;
    };
    std::string_view rest = status;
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
    return packages;
}

Dpkg::Dpkg() : Dpkg(system_path("/var/lib/dpkg")) {}

Dpkg::Dpkg(std::string folder) : info_dir_(path::join(folder, "info")) {
    if (auto status = read_text(path::join(folder, "status"))) packages_ = parse_dpkg_status(*status);
}

const DpkgPackage* Dpkg::package(const std::string& name) const {
    auto it = packages_.find(name);
    return it == packages_.end() ? nullptr : &it->second;
}

const std::string& Dpkg::list_of(const std::string& name) const {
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

void Dpkg::each_list(const std::function<void(const std::string&, std::string_view)>& take) const {
    std::vector<std::string> names;
    names.reserve(packages_.size());
    for (const auto& [name, _] : packages_) names.push_back(name);
    std::sort(names.begin(), names.end());
    std::string text;
    for (const auto& name : names) {
        const DpkgPackage& p = packages_.at(name);
        bool read = info_fd() >= 0 && !p.arch.empty() && read_small_at(info_fd(), name + ":" + p.arch + ".list", text);
        if (!read && info_fd() >= 0) read = read_small_at(info_fd(), name + ".list", text);
        take(name, read ? std::string_view(text) : std::string_view());
    }
}

std::vector<std::string> Dpkg::files_of(const std::string& name) const {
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

std::optional<std::string> Dpkg::owner_of_entry(const std::string& real, const std::vector<std::string>& hints) {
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

std::optional<std::string> Dpkg::owner_of_file(const std::string& real) const {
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

// Every list is read once, on two threads (the reads are system calls, the work is small).
void Dpkg::index_entries() {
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
int Dpkg::info_fd() const {
    if (!info_fd_tried_) {
        info_fd_tried_ = true;
        if (auto dir = platform::open_dir(info_dir_)) info_fd_ = std::move(*dir);
    }
    return info_fd_.get();
}

std::optional<std::string> dpkg_owner(const std::string& file) { return Dpkg().owner_of_file(file); }

}  // namespace pocavel::apps::xdg
