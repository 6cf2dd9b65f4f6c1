/*
 * Finds the desktop's applications by listing desktop-entry folders in search order, loading each
 * entry and deciding what installed it. entry_dirs gives the folders and the origin of each,
 * collect_entries walks them into one ordered list, and installed_apps filters that list, fills
 * each app from its entry and hands it to classify. take_package_of_copy then turns a user's copy
 * of a packaged entry into the package itself. One Dpkg serves the whole scan, so the file lists
 * it has read stay read. user_files_of works apart from the scan: it finds the user's own entries
 * and icon files for one program.
 */
#include "apps/xdg/installed.hpp"

#include <algorithm>

#include "apps/xdg/desktop_entry.hpp"
#include "apps/xdg/dpkg.hpp"
#include "apps/xdg/removal.hpp"
#include "core/path.hpp"
#include "core/system_root.hpp"
#include "core/text.hpp"
#include "platform/files.hpp"

namespace pocavel::apps::xdg {

namespace {

constexpr std::string_view kDesktopSuffix = ".desktop";
constexpr std::string_view kAppImageSuffix = ".AppImage";

bool inside(std::string_view path, std::string_view folder) { return path::starts_with_components(path, folder); }

std::string home_of(const places::Call& call) { return std::string(call.homes.home_or_empty()); }

// A system folder as the system names it, below the system root unless it lies in HOME (a data
// folder of the user's own named in XDG_DATA_DIRS).
std::string on_system(std::string_view absolute, const std::string& home) {
    if (inside(absolute, home)) return std::string(absolute);
    return system_path(absolute);
}

// The size test comes first so that substr never starts past the end; "Tool.APPIMAGE" matches
// ".AppImage" because both sides are lowered.
bool ends_with_nocase(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && text::to_lower(s.substr(s.size() - suffix.size())) == text::to_lower(suffix);
}

// Empty segments are dropped: "a::b:" gives {"a", "b"}. A leading colon finds colon == 0 and adds
// nothing, and a last segment without a colon is taken whole because npos makes substr run to the
// end.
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

// origin picks the kind for an entry that has no Flatpak or snap keys of its own.
struct EntryDir {
    std::string folder;  // where it lies now (system root included)
    std::string real;    // how the system names it (what dpkg's lists say)
    Origin origin;
};

// Order is the user's folder, then each absolute XDG_DATA_DIRS folder, then the Flatpak and Snap
// exports. add drops any folder already listed, so an export that XDG_DATA_DIRS names keeps its
// earlier place and is not searched twice.
std::vector<EntryDir> entry_dirs(const places::Call& call) {
    const std::string home = home_of(call);
    std::vector<EntryDir> dirs;
    auto add = [&](std::string folder, std::string real, Origin origin) {
        if (std::ranges::any_of(dirs, [&](const EntryDir& d) { return d.folder == folder; })) return;
        dirs.push_back({std::move(folder), std::move(real), origin});
    };
    const std::string user = call.resolve({places::Base::xdg_data, "applications"});
    add(user, user, Origin::user);
    const std::string flatpak_user = call.resolve({places::Base::xdg_data, "flatpak/exports/share/applications"});
    const std::string flatpak_system = "/var/lib/flatpak/exports/share/applications";
    const std::string snap = "/var/lib/snapd/desktop/applications";
    auto data_dirs = call.services->environment->raw("XDG_DATA_DIRS");
    // An unset or empty XDG_DATA_DIRS falls back to the usual pair; relative entries are skipped
    // at the loop's first step.
    std::vector<std::string> system_dirs = split_colons(data_dirs && !data_dirs->empty() ? *data_dirs : "/usr/local/share:/usr/share");
    for (const auto& dir : system_dirs) {
        if (!dir.starts_with('/')) continue;
        const std::string real = path::join(dir, "applications");
        Origin origin = Origin::system;
        // The origin follows the unrooted path, so an export named in XDG_DATA_DIRS is still known
        // as Flatpak or Snap.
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
    // Points into the vector that entry_dirs returned, so that vector must outlive every
    // FoundEntry; installed_apps keeps `dirs` alive for the whole scan.
    const EntryDir* dir;
};

// Entries of one folder and its subfolders; a subfolder's entries get ids with "-" for "/".
void collect_entries(const EntryDir& dir, const std::string& folder, const std::string& real, const std::string& prefix,
                     int depth, std::vector<FoundEntry>& out) {
    // Names are sorted so that discovery order, and with it which entry of an id wins, is the same
    // on every run.
    auto names = path::list_dir(folder);
    if (!names) return;
    std::sort(names->begin(), names->end());
    for (const auto& name : *names) {
        const std::string file = path::join(folder, name);
        // A file named only ".desktop" has no id and is skipped; applications/kde/foo.desktop
        // arrives here with prefix "kde-" and gets the id "kde-foo.desktop".
        if (name.ends_with(kDesktopSuffix) && name.size() > kDesktopSuffix.size()) {
            out.push_back({prefix + name, file, path::join(real, name), &dir});
        } else if (depth < 4 && !name.starts_with('.') && path::is_real_dir(file)) {
            collect_entries(dir, file, path::join(real, name), prefix + name + "-", depth + 1, out);
        }
    }
}


// Snap keeps each revision as NAME_REVISION.snap; the "_" in the prefix keeps "foo" from also
// taking "foobar_1.snap".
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

// The tests run in a fixed order: an X-Flatpak key, then snap origin or key, then an AppImage
// executable, then the user's folder, then dpkg ownership, and otherwise other. A user's entry
// that starts an AppImage is therefore an AppImage. The caller must fill program, executable, icon
// and wm_class first.
void classify(InstalledApp& app, const FoundEntry& found, const DesktopEntry& entry, Dpkg& dpkg,
              const places::Call& call) {
    const std::string home = home_of(call);
    if (auto flatpak = entry.string("X-Flatpak"); flatpak && !flatpak->empty()) {
        app.kind = AppKind::flatpak;
        app.id = *flatpak;
        app.path = found.file;
        auto installations = flatpak_installations(call);
        // An entry the system exports belongs to the system's installation first. A name that is
        // no Flatpak id ("../..") names no folder of one.
        if (!valid_flatpak_id(app.id)) installations.clear();
        // installations lists the user's first; for an entry outside HOME the list is reversed so
        // the system's folder is tried first. If no folder exists, path stays the entry file.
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
            // Without X-SnapInstanceName the id is cut at the first "_": "firefox_firefox.desktop"
            // gives "firefox", and "foo.desktop" has no "_" and loses its suffix instead, giving
            // "foo".
            app.id = found.id.substr(0, found.id.find('_'));
            if (app.id.ends_with(kDesktopSuffix)) app.id.resize(app.id.size() - kDesktopSuffix.size());
        }
        app.path = found.file;
        // Only a valid snap name is joined below /snap; otherwise path stays the entry file.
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
        // The program counts toward the size only when it lies in HOME, so a system program a user
        // entry starts is never counted as the user's.
        if (!app.executable.empty() && inside(app.executable, home)) app.size_paths.push_back(app.executable);
        return;
    }
    std::vector<std::string> hints{app.program, app.icon.value_or(""), entry.string("TryExec").value_or(""),
                                   app.wm_class.value_or("")};
    // The entry's name as the system sees it is used here, since dpkg's lists name files without
    // the system root.
    if (auto owner = dpkg.owner_of_entry(found.real, hints)) {
        app.kind = AppKind::package;
        app.id = *owner;
        app.path = found.file;
        app.essential = dpkg.package(*owner)->essential;
        // listed_files tells size counting to take these paths one by one rather than as trees.
        app.size_paths = dpkg.files_of(*owner);
        app.listed_files = true;
        return;
    }
    app.kind = AppKind::other;
    app.path = found.file;
    app.size_paths = {found.file};
    if (!app.executable.empty()) app.size_paths.push_back(app.executable);
}

// A user's entry that copies a system entry (the same id, or starting the same program) and
// a package's entry for it: the application is the package's, with its size and removal, so
// copying an entry to change how it starts hides nothing. `programs` keeps the resolved program
// of each system entry looked at; `seen_ids` takes the package entry's id, which then adds
// nothing more.
void take_package_of_copy(InstalledApp& app, const FoundEntry& copy, const std::vector<FoundEntry>& found, Dpkg& dpkg,
                          const places::Call& call, std::map<std::size_t, std::string>& programs,
                          std::set<std::string>& seen_ids) {
    // Canonical paths let a program reached through a link match its target; a path that cannot be
    // resolved compares as written.
    const std::string program = path::canonicalize(app.executable).value_or(app.executable);
    for (std::size_t i = 0; i < found.size(); ++i) {
        const FoundEntry& other = found[i];
        // Only system entries are asked. One with the copy's id matches at once; any other must
        // start the same resolved program.
        if (other.dir->origin != Origin::system) continue;
        if (other.id != copy.id) {
            // programs is keyed by index into `found` and kept across the scan, so each system
            // entry's Exec is resolved at most once. An unresolved one is stored as "" and never
            // matches, since the caller only comes here with a nonempty executable.
            auto it = programs.find(i);
            if (it == programs.end()) {
                const auto exec = DesktopEntry::load(other.file).string("Exec");
                std::string runs = find_executable(exec_program(exec.value_or("")), call);
                if (!runs.empty()) runs = path::canonicalize(runs).value_or(runs);
                it = programs.emplace(i, std::move(runs)).first;
            }
            if (it->second != program) continue;
        }
        // classify runs on a copy, so a result that is no package leaves `app` untouched; on
        // success only the package's fields are taken and the user's name, entry and id stay.
        InstalledApp packaged = app;
        classify(packaged, other, DesktopEntry::load(other.file), dpkg, call);
        if (packaged.kind != AppKind::package) continue;
        app.kind = packaged.kind;
        app.id = std::move(packaged.id);
        app.path = std::move(packaged.path);
        app.essential = packaged.essential;
        app.size_paths = std::move(packaged.size_paths);
        app.listed_files = true;
        // User entries come first in `found`, so marking the system entry's id makes the main loop
        // skip it when it reaches it.
        seen_ids.insert(other.id);
        return;
    }
}

}  // namespace

// AppKind::other, and any value outside the enum, reaches the return after the switch.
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

std::vector<std::string> application_dirs(const places::Call& call) {
    std::vector<std::string> out;
    for (const auto& dir : entry_dirs(call)) out.push_back(dir.folder);
    return out;
}

// The user's installation comes first; classify reverses this order for entries found outside
// HOME.
std::vector<std::string> flatpak_installations(const places::Call& call) {
    return {call.resolve({places::Base::xdg_data, "flatpak"}), system_path("/var/lib/flatpak")};
}

// Every subfolder of each installation's app folder counts as one id, and the set merges an id
// both installations hold.
std::set<std::string> flatpak_app_ids(const places::Call& call) {
    std::set<std::string> ids;
    for (const auto& installation : flatpak_installations(call)) {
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
    // Empty, "." and ".." are refused so that the join never names /snap itself or its parent.
    return !name.empty() && name != "." && name != ".." && path::is_dir(path::join(snap_mounts(), name));
}

std::string find_executable(std::string_view program, const places::Call& call) {
    const std::string home = home_of(call);
    auto runnable = [](const std::string& candidate) {
        auto info = platform::file_info(candidate);
        return info && info->is_regular() && platform::may_execute(candidate);
    };
    if (program.empty()) return {};
    // A program containing "/" must be absolute: "bin/tool" gives "". A bare name is looked up in
    // each absolute PATH folder, with a default PATH when it is unset or empty, and the first
    // regular file that may be executed wins.
    if (program.find('/') != std::string_view::npos) {
        if (!program.starts_with('/')) return {};
        std::string candidate = on_system(program, home);
        return runnable(candidate) ? candidate : std::string();
    }
    auto search = call.services->environment->raw("PATH");
    for (const auto& dir : split_colons(search && !search->empty() ? *search : "/usr/local/bin:/usr/bin:/bin")) {
        if (!dir.starts_with('/')) continue;
        std::string candidate = path::join(on_system(dir, home), program);
        if (runnable(candidate)) return candidate;
    }
    return {};
}

bool system_data_named(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    return path::exists(path::join(system_path("/usr/share"), name)) ||
           path::exists(path::join(system_path("/etc/xdg"), name));
}

std::vector<InstalledApp> installed_apps(const places::Call& call, std::string_view lang) {
    const auto dirs = entry_dirs(call);
    std::vector<FoundEntry> found;
    for (const auto& dir : dirs) collect_entries(dir, dir.folder, dir.real, "", 0, found);

    // The default Dpkg reads the system's database below the system root; one instance per scan
    // keeps each file list read at most once.
    Dpkg dpkg;
    std::map<std::size_t, std::string> programs;
    const auto desktops = current_desktops(*call.services->environment);
    std::set<std::string> seen_ids;
    std::set<std::string> seen_paths;
    std::vector<InstalledApp> apps;
    for (const auto& f : found) {
        // The first entry of an id decides, even one that hides the application.
        if (!seen_ids.insert(f.id).second) continue;
        const DesktopEntry entry = DesktopEntry::load(f.file);
        if (entry.string("Type") != "Application") continue;
        if (entry.boolean("Hidden") || entry.boolean("NoDisplay") || !shown_in(entry, desktops)) continue;
        // An empty TryExec is ignored rather than counted as missing.
        if (auto try_exec = entry.string("TryExec"); try_exec && !try_exec->empty() && find_executable(*try_exec, call).empty()) {
            continue;
        }
        InstalledApp app;
        app.desktop_id = f.id;
        app.entry = f.file;
        // Every found id ends in ".desktop", so stripping it is always in range:
        // "org.example.Tool.desktop" falls back to "org.example.Tool".
        app.name = entry.localized("Name", lang).value_or(f.id.substr(0, f.id.size() - kDesktopSuffix.size()));
        app.comment = entry.localized("Comment", lang);
        // An empty localized comment is treated as no comment.
        if (app.comment && app.comment->empty()) app.comment.reset();
        app.program = exec_program(entry.string("Exec").value_or(""));
        app.executable = find_executable(app.program, call);
        app.wm_class = entry.string("StartupWMClass");
        app.icon = entry.string("Icon");
        app.categories = entry.list("Categories");
        classify(app, f, entry, dpkg, call);
        // Only a user entry whose program lies outside HOME can copy a system entry; programs in
        // HOME are the user's own.
        if (app.kind == AppKind::user_entry && !app.executable.empty() && !inside(app.executable, home_of(call))) {
            take_package_of_copy(app, f, found, dpkg, call, programs, seen_ids);
            // Two copies of one packaged entry are one application.
            if (app.kind == AppKind::package && !seen_paths.insert(app.path).second) continue;
        }
        // A second entry for the same AppImage, Flatpak or snap adds nothing.
        if (app.kind != AppKind::package && app.kind != AppKind::user_entry && app.kind != AppKind::other &&
            !seen_paths.insert(app.path).second) {
            continue;
        }
        apps.push_back(std::move(app));
    }

    // An AppImage already standing for an app, through seen_paths or any app's path, is skipped;
    // only regular files count.
    const std::string appimages = places::resolve(places::xdg().applications, call.homes);
    if (auto names = path::list_dir(appimages)) {
        std::sort(names->begin(), names->end());
        for (const auto& name : *names) {
            if (!name.ends_with(kAppImageSuffix) || name.size() == kAppImageSuffix.size()) continue;
            const std::string file = path::join(appimages, name);
            if (seen_paths.contains(file) || std::ranges::any_of(apps, [&](const InstalledApp& a) { return a.path == file; })) {
                continue;
            }
            auto info = platform::file_info(file);
            if (!info || !info->is_regular()) continue;
            InstalledApp app;
            app.kind = AppKind::appimage;
            // The file name, minus the suffix, becomes the name, with bytes that are not UTF-8
            // replaced.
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

std::string canonical_or_self(const std::string& p) { return path::canonicalize(p).value_or(p); }

constexpr std::string_view kIconExtensions[] = {".png", ".svg", ".svgz", ".xpm"};

// The files of an icon named in an entry, in the user's own icon folders, as found there: the
// deletion rules then see any link on the way and refuse it, so a folder linked elsewhere never
// lends its files. An absolute path counts only when it lies, as written, in one of those folders.
void icon_files(const std::string& icon, const places::Call& call, std::vector<std::string>& out) {
    // link_info does not follow links, so a link where an icon file should be, or a path through
    // one, is not counted. Absolute names containing ".." are refused because containment is
    // judged on the path as written.
    if (icon.empty()) return;
    const std::string icons = call.resolve({places::Base::xdg_data, "icons"});
    const std::string pixmaps = call.resolve({places::Base::xdg_data, "pixmaps"});
    auto regular = [](const std::string& file) {
        auto info = platform::link_info(file);
        return info && info->is_regular();
    };
    if (icon.starts_with('/')) {
        const auto parts = path::components(icon);
        if (std::ranges::find(parts, "..") != parts.end()) return;
        if ((inside(icon, icons) || inside(icon, pixmaps)) && regular(icon)) out.push_back(icon);
        return;
    }
    // A relative name with a "/" names no file in these folders and gives nothing.
    if (icon.find('/') != std::string::npos) return;
    // Search order is pixmaps, the icons folder itself, then hicolor's size folders sorted by
    // name; each extension is tried in each folder, so one icon can give several files.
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

// program_file is compared with canonical paths, so it must itself be resolved. An entry whose
// program cannot be found does not match and lends its icon to the kept set instead.
std::vector<std::string> user_files_of(const std::string& program_file, const places::Call& call) {
    std::vector<std::string> entries;
    std::vector<std::string> icons;
    std::set<std::string> other_icons;
    const std::string folder = call.resolve({places::Base::xdg_data, "applications"});
    auto names = path::list_dir(folder);
    if (!names) return {};
    std::sort(names->begin(), names->end());
    for (const auto& name : *names) {
        if (!name.ends_with(kDesktopSuffix)) continue;
        const std::string file = path::join(folder, name);
        // Links in the applications folder are skipped, not followed.
        if (auto info = platform::link_info(file); !info || !info->is_regular()) continue;
        const DesktopEntry entry = DesktopEntry::load(file);
        const std::string program = find_executable(exec_program(entry.string("Exec").value_or("")), call);
        const std::string icon = entry.string("Icon").value_or("");
        if (!program.empty() && canonical_or_self(program) == program_file) {
            entries.push_back(file);
            icon_files(icon, call, icons);
        } else if (!icon.empty()) {
            other_icons.insert(icon);
        }
    }
    // An icon another entry still shows stays, by whatever way either names it.
    std::set<std::string> shared;
    {
        std::vector<std::string> found;
        for (const auto& icon : other_icons) icon_files(icon, call, found);
        // Shared icons are compared by resolved path, so an icon reached by two names counts as
        // shared either way.
        for (const auto& f : found) shared.insert(canonical_or_self(f));
    }
    std::set<std::string> taken;
    for (const auto& icon : icons) {
        const std::string resolved = canonical_or_self(icon);
        // taken keeps one file when two names resolve to the same file; the first as found is the
        // one returned.
        if (!shared.contains(resolved) && taken.insert(resolved).second) entries.push_back(icon);
    }
    return entries;
}


}  // namespace pocavel::apps::xdg
