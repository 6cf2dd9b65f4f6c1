#include "places/places.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <optional>

#include "core/path.hpp"
#include "core/system_root.hpp"
#include "core/text.hpp"
#include "platform/files.hpp"
#include "platform/services.hpp"

namespace pocavel::places {

namespace {

// Longer than any user-dirs.dirs a desktop writes; a bigger file is not one.
constexpr std::uint64_t kUserDirsLimit = 64 * 1024;

std::string without_trailing_slashes(std::string folder) {
    while (folder.size() > 1 && folder.ends_with('/')) folder.pop_back();
    return folder;
}

// Folders of the system, which a base folder may neither be nor lie in, since whatever lies
// strictly inside a base folder may be cleaned. Compared with canonical paths; "/" counts only as
// itself.
constexpr std::string_view kSystemFolders[] = {"/etc", "/usr",  "/boot", "/opt",  "/srv",   "/var",
                                               "/dev", "/proc", "/sys",  "/run",  "/bin",   "/sbin",
                                               "/lib", "/lib32", "/lib64", "/libx32"};

bool system_folder(std::string_view canonical) {
    if (path::components(canonical).empty()) return true;
    // The ones the user writes in: shared temporary files and the runtime folder logind makes.
    if (path::starts_with_components(canonical, "/var/tmp") ||
        path::starts_with_components(canonical, "/run/user/" + std::to_string(platform::current_user()))) {
        return false;
    }
    return std::ranges::any_of(kSystemFolders, [&](std::string_view folder) {
        return path::starts_with_components(canonical, folder);
    });
}

// A folder not made yet becomes its maker's, so its nearest existing ancestor speaks for it.
bool owned_by_user(const std::string& canonical) {
    for (std::string at = canonical;; at = path::parent(at)) {
        auto info = platform::file_info(at);
        if (info) return info->owner == platform::current_user();
        if (info.error() != ENOENT || at == "/") return false;
    }
}

// A folder named for a base is used only when it is absolute and does not hold HOME, and, when it
// lies outside the home folder (where it leads, links followed), only when the user owns it and it
// is not a system folder: everything strictly inside a base folder may be moved to the Trash.
std::optional<std::string> usable_folder(std::string folder, std::string_view home) {
    if (!folder.starts_with('/')) return std::nullopt;
    folder = without_trailing_slashes(std::move(folder));
    if (path::starts_with_components(home, folder)) return std::nullopt;
    auto canonical = path::canonicalize_allow_missing(folder);
    if (!canonical) return std::nullopt;
    const std::string real_home = path::canonicalize_allow_missing(std::string(home)).value_or(std::string(home));
    if (path::starts_with_components(real_home, *canonical)) return std::nullopt;
    if (path::starts_with_components(*canonical, real_home)) return folder;
    if (system_folder(*canonical) || !owned_by_user(*canonical)) return std::nullopt;
    return folder;
}

struct BaseFolder {
    const char* variable;
    std::string_view below_home;
};

BaseFolder base_folder(Base base) {
    switch (base) {
        case Base::xdg_cache: return {"XDG_CACHE_HOME", ".cache"};
        case Base::xdg_config: return {"XDG_CONFIG_HOME", ".config"};
        case Base::xdg_data: return {"XDG_DATA_HOME", ".local/share"};
        case Base::xdg_state: return {"XDG_STATE_HOME", ".local/state"};
        default: break;
    }
    return {nullptr, {}};
}

// The value of one `XDG_<NAME>_DIR="..."` line: "$HOME" followed by a path, or an absolute path,
// in double quotes with backslash escapes, as xdg-user-dirs writes it.
std::optional<std::string> user_dir_value(std::string_view line, std::string_view name, std::string_view home) {
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    const std::string key = "XDG_" + std::string(name) + "_DIR=";
    if (!line.starts_with(key)) return std::nullopt;
    line.remove_prefix(key.size());
    if (!line.starts_with('"')) return std::nullopt;
    std::string value;
    std::size_t i = 1;
    bool closed = false;
    for (; i < line.size(); ++i) {
        char c = line[i];
        if (c == '"') {
            closed = true;
            break;
        }
        if (c == '\\' && i + 1 < line.size()) c = line[++i];
        value += c;
    }
    if (!closed) return std::nullopt;
    if (value.starts_with("$HOME") && (value.size() == 5 || value[5] == '/')) {
        return std::string(home) + value.substr(5);
    }
    if (value.starts_with('/')) return value;
    return std::nullopt;
}

// The last line naming the folder counts, as when the shell reads the file. Anything there that is
// not a regular file is not read, so a named pipe cannot stall every rule that asks where a user
// folder is.
std::optional<std::string> user_dir_in(const std::string& config, std::string_view name, std::string_view home) {
    auto fd = platform::open_for_reading(path::join(config, "user-dirs.dirs"));
    if (!fd) return std::nullopt;
    auto text = platform::read_regular(fd->get(), kUserDirsLimit);
    if (!text) return std::nullopt;
    std::optional<std::string> found;
    for (const std::string& line : text::split_lines(*text)) {
        if (auto value = user_dir_value(line, name, home)) found = std::move(value);
    }
    if (!found) return std::nullopt;
    return usable_folder(std::move(*found), home);
}

// The chosen base folder (or download folder) `base` names; `H` is Homes with or without const.
template <class H>
auto& base_of(H& homes, Base base) {
    switch (base) {
        case Base::xdg_cache: return homes.cache;
        case Base::xdg_config: return homes.config;
        case Base::xdg_data: return homes.data;
        case Base::xdg_state: return homes.state;
        default: return homes.downloads;
    }
}

const Layout* layout_named(std::string_view name) {
    for (const Layout* layout : all_layouts()) {
        if (layout->name == name) return layout;
    }
    return nullptr;
}

}  // namespace

Homes homes_at(std::string home, const Layout& layout) {
    Homes homes;
    homes.layout = &layout;
    homes.home = std::move(home);
    return homes;
}

Homes resolve_homes(const platform::Environment& environment) {
    Homes homes;
    homes.layout = &default_layout();
    if (auto chosen = environment.raw("POCAVEL_HOME_LAYOUT"); chosen && !chosen->empty()) {
        if (const Layout* named = layout_named(*chosen)) {
            homes.layout = named;
        } else {
            homes.layout_error = "unknown home layout: " + *chosen + " (expected macos or xdg)";
        }
    }
    homes.home = environment.var("HOME");
    if (!homes.home) return homes;
    const std::string& home = *homes.home;
    for (Base base : {Base::xdg_cache, Base::xdg_config, Base::xdg_data, Base::xdg_state}) {
        if (auto value = environment.raw(base_folder(base).variable)) {
            base_of(homes, base) = usable_folder(std::move(*value), home);
        }
    }
    homes.downloads = user_dir_in(resolve({Base::xdg_config, ""}, homes), "DOWNLOAD", home);
    return homes;
}

std::optional<std::string> user_dir(std::string_view name, const Homes& homes) {
    return user_dir_in(resolve({Base::xdg_config, ""}, homes), name, homes.home_or_empty());
}

bool name_matches(std::string_view pattern, std::string_view name) {
    // Greedy matching with one back-tracking point, enough for "*" alone.
    std::size_t p = 0, n = 0, star = std::string_view::npos, resume = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = n;
        } else if (p < pattern.size() && pattern[p] == name[n]) {
            ++p;
            ++n;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

std::vector<Expansion> expand(const Place& row, const Homes& homes) {
    const Layout& layout = *homes.layout;
    std::vector<Expansion> found;
    if (row.expand.empty()) return found;
    const std::string root = resolve(row.at, homes);
    const std::vector<std::string> pattern = path::components(row.expand);

    if (row.unnamed_only) {
        auto names = path::list_dir(root);
        if (!names) return found;
        std::vector<std::string> named;
        for (const Place& other : layout.places) {
            if (&other != &row) named.push_back(resolve(other.at, homes));
        }
        for (const auto& name : *names) {
            const std::string entry = path::join(root, name);
            if (path::is_symlink(entry)) continue;
            bool kept = false;
            for (auto except : row.except) kept = kept || name_matches(except, name);
            for (const auto& other : named) kept = kept || path::starts_with_components(other, entry);
            if (!kept) found.push_back({entry, name});
        }
    } else {
        std::vector<Expansion> level{{root, {}}};
        for (const auto& part : pattern) {
            std::vector<Expansion> next;
            for (const auto& at : level) {
                if (part != "*") {
                    std::string folder = path::join(at.path, part);
                    if (path::is_real_dir(folder)) next.push_back({std::move(folder), at.name});
                    continue;
                }
                auto names = path::list_dir(at.path);
                if (!names) continue;
                for (const auto& name : *names) {
                    std::string folder = path::join(at.path, name);
                    if (name.starts_with('.') || !path::is_real_dir(folder)) continue;
                    next.push_back({std::move(folder), at.name.empty() ? name : at.name});
                }
            }
            level = std::move(next);
        }
        found = std::move(level);
    }
    std::sort(found.begin(), found.end(), [](const Expansion& a, const Expansion& b) { return a.path < b.path; });
    return found;
}

bool in_expansion(std::string_view path, const Place& row, const Homes& homes) {
    return in_expansion_below(path, row, resolve(row.at, homes));
}

bool in_expansion_below(std::string_view path, const Place& row, std::string_view root) {
    if (row.expand.empty() || row.unnamed_only) return false;
    // Whether the components below a place begin with a match of the pattern.
    auto begins_with_match = [&](std::string_view below, bool lowered) {
        const auto parts = path::components(below);
        const auto pattern = path::components(lowered ? text::to_lower(row.expand) : std::string(row.expand));
        if (parts.size() < pattern.size()) return false;
        for (std::size_t i = 0; i < pattern.size(); ++i) {
            if (pattern[i] == "*" ? parts[i].starts_with('.') : pattern[i] != parts[i]) return false;
        }
        return true;
    };
    if (path::starts_with_components(path, root) && begins_with_match(path.substr(root.size()), false)) return true;
    // The place may lie below another home, as the needles of other rows allow.
    const std::string lowered = text::to_lower(path);
    for (std::string_view needle : row.needles) {
        if (needle.empty()) continue;
        for (auto at = lowered.find(needle); at != std::string::npos; at = lowered.find(needle, at + 1)) {
            const std::size_t end = at + needle.size();
            if ((end == lowered.size() || lowered[end] == '/') && begins_with_match(std::string_view(lowered).substr(end), true)) {
                return true;
            }
        }
    }
    return false;
}

Anchored anchor(const Location& at, const Homes& homes) {
    const std::string home(homes.home_or_empty());
    switch (at.base) {
        case Base::home: return {home, std::string(at.path)};
        case Base::system: return {system_path(at.path), {}};
        case Base::absolute: return {std::string(at.path), {}};
        case Base::downloads: {
            if (homes.downloads) return {*homes.downloads, std::string(at.path)};
            return {home, path::join("Downloads", at.path)};
        }
        case Base::xdg_cache:
        case Base::xdg_config:
        case Base::xdg_data:
        case Base::xdg_state: break;
    }
    if (const auto& chosen = base_of(homes, at.base)) return {*chosen, std::string(at.path)};
    return {home, path::join(base_folder(at.base).below_home, at.path)};
}

std::string resolve(const Location& at, const Homes& homes) {
    if (at.base == Base::home) {
        std::string out(homes.home_or_empty());
        out += '/';
        out += at.path;
        return out;
    }
    Anchored where = anchor(at, homes);
    std::string out = where.below.empty() ? std::move(where.folder) : path::join(where.folder, where.below);
    return at.path.empty() ? without_trailing_slashes(std::move(out)) : out;
}

Result<std::string> locate(const Location& at, const Homes& homes) {
    if (at.base != Base::system && at.base != Base::absolute && !homes.home) return fail(homes.home.error());
    return resolve(at, homes);
}

std::span<const Layout* const> all_layouts() {
    static const std::array<const Layout*, 2> kLayouts{&macos(), &xdg()};
    return kLayouts;
}

const Layout& default_layout() {
#ifdef __APPLE__
    return macos();
#else
    return xdg();
#endif
}


}  // namespace pocavel::places
