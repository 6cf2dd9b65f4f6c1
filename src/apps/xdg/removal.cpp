/*
 * Works out how a package manager would remove an application and builds the command line for it.
 * removal_of maps an application's kind straight to apt, flatpak or snap, using its id.
 * owning_removal starts from a resolved path instead and tries, in turn: Flatpak installations,
 * snap mounts, kept snap files, the X-Flatpak and X-SnapInstanceName keys of a desktop entry, and
 * finally dpkg's file lists. Both end in removal, which fills in a command only when the name
 * passes that manager's validator; an invalid name still yields a Removal with its name and kind,
 * but no command.
 */
#include "apps/xdg/removal.hpp"

#include <algorithm>

#include "apps/xdg/desktop_entry.hpp"
#include "apps/xdg/dpkg.hpp"
#include "core/path.hpp"
#include "core/system_root.hpp"
#include "core/text.hpp"

namespace pocavel::apps::xdg {

namespace {

constexpr std::string_view kDesktopSuffix = ".desktop";

bool lower_or_digit(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// The enumerators' order is the index into kRows in removal, so reordering one without the other
// would pair a manager with another manager's tool.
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
        // For a valid package name such as foo, this gives `apt remove -- ` followed by foo as
        // text::shell_quote renders it.
        out.command = std::string(row.tool) + " " + std::string(row.verb) + " -- " + text::shell_quote(out.name);
    }
    return out;
}

}  // namespace

// Needs at least two characters, and the first must be a lower-case letter or digit, so a leading
// `-`, `+` or `.` is refused. "g++" passes; "-x" and "a" do not.
bool valid_package_name(std::string_view name) {
    if (name.size() < 2 || !lower_or_digit(name.front())) return false;
    return std::ranges::all_of(name, [](char c) { return lower_or_digit(c) || c == '+' || c == '-' || c == '.'; });
}

// Walks the id one element at a time between dots. `last` is true only for the element after the
// final dot, and only there is `-` allowed. "org.example.App" has two dots and passes, "org.App"
// fails for having one, and "org..App" fails on its empty element.
bool valid_flatpak_id(std::string_view id) {
    if (id.empty() || id.size() > 255) return false;
    const std::size_t last_dot = id.rfind('.');
    std::size_t dots = 0;
    std::size_t begin = 0;
    while (true) {
        // After the last dot, find returns npos, and min turns that into the id's end so the final
        // element runs to the end.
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

// An underscore splits off an instance key, which is checked on its own before the name: "foo_2"
// checks the key "2" and the name "foo". Only the first underscore splits, so a second one lands
// in the key and fails it.
bool valid_snap_name(std::string_view name) {
    if (auto underscore = name.find('_'); underscore != std::string_view::npos) {
        std::string_view key = name.substr(underscore + 1);
        if (key.empty() || key.size() > 10 || !std::ranges::all_of(key, lower_or_digit)) return false;
        name = name.substr(0, underscore);
    }
    if (name.empty() || name.size() > 40 || name.front() == '-' || name.back() == '-') return false;
    if (name.find("--") != std::string_view::npos) return false;
    // "123" fails here, because a name needs at least one letter.
    if (!std::ranges::any_of(name, [](char c) { return c >= 'a' && c <= 'z'; })) return false;
    return std::ranges::all_of(name, [](char c) { return lower_or_digit(c) || c == '-'; });
}

// Any other kind gives nullopt rather than a Removal without a command.
std::optional<Removal> removal_of(const InstalledApp& app) {
    switch (app.kind) {
        case AppKind::package: return removal(Manager::apt, app.id);
        case AppKind::flatpak: return removal(Manager::flatpak, app.id);
        case AppKind::snap: return removal(Manager::snap, app.id);
        default: return std::nullopt;
    }
}

namespace {

// The component of `path` right after `folder`, when `path` lies strictly inside it.
std::optional<std::string> child_of(const std::string& path, const std::string& folder) {
    // Compares whole components, so /a/bc is not inside /a/b. The component at the folder's depth
    // is the first one below it, and a path equal to the folder yields nothing.
    if (!path::starts_with_components(path, folder)) return std::nullopt;
    auto parts = path::components(path);
    auto depth = path::components(folder).size();
    if (parts.size() <= depth) return std::nullopt;
    return parts[depth];
}

// Falls back to the path as given when it cannot be resolved, so that comparisons against a
// resolved `canonical` still run.
std::string canonical_or_self(const std::string& p) { return path::canonicalize(p).value_or(p); }

}  // namespace

// The checks run from the most specific to the broadest, and the first hit wins. Each folder is
// resolved before comparing, because `canonical` is itself resolved and a link in the folder's
// path would otherwise never match.
std::optional<Removal> owning_removal(const std::string& canonical, const places::Call& call) {
    for (const auto& installation : flatpak_installations(call)) {
        if (auto id = child_of(canonical, canonical_or_self(path::join(installation, "app")))) {
            return removal(Manager::flatpak, *id);
        }
    }
    if (auto name = child_of(canonical, canonical_or_self(snap_mounts()))) return removal(Manager::snap, *name);
    // For "foo_12.snap", rfind('_') cuts at the revision and leaves "foo". For "foo_bar_12.snap"
    // it leaves "foo_bar", which valid_snap_name reads as a name and a key.
    if (auto file = child_of(canonical, canonical_or_self(system_path("/var/lib/snapd/snaps")))) {
        // NAME_REVISION.snap, or NAME_KEY_REVISION.snap for an instance.
        return removal(Manager::snap, file->substr(0, file->rfind('_')));
    }
    // A desktop entry that names its Flatpak app or snap instance is attributed to that manager
    // even outside the folders above. An empty value falls through to the later checks.
    if (canonical.ends_with(kDesktopSuffix)) {
        const DesktopEntry entry = DesktopEntry::load(canonical);
        if (auto id = entry.string("X-Flatpak"); id && !id->empty()) return removal(Manager::flatpak, *id);
        if (auto name = entry.string("X-SnapInstanceName"); name && !name->empty()) return removal(Manager::snap, *name);
    }
    // Anything inside the home ends here and is never looked up in dpkg's lists.
    if (path::starts_with_components(canonical, canonical_or_self(std::string(call.homes.home_or_empty())))) {
        return std::nullopt;
    }
    // dpkg's lists name files as the system does, without the root the tests put in front.
    std::string real = canonical;
    const std::string root = canonical_or_self(system_path(""));
    // When system_path("") is empty, the path is looked up as it is. Otherwise a path under the
    // root loses the root's characters: with root /tmp/r, /tmp/r/usr/bin/foo becomes /usr/bin/foo.
    if (!system_path("").empty() && path::starts_with_components(canonical, root)) real = canonical.substr(root.size());
    // The owner is taken as the package name and still has to pass valid_package_name inside
    // removal.
    if (auto owner = dpkg_owner(real)) return removal(Manager::apt, *owner);
    return std::nullopt;
}

}  // namespace pocavel::apps::xdg
