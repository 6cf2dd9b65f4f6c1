#include "platform/places.hpp"

#include <array>
#include <optional>

#include "core/env.hpp"
#include "core/path.hpp"
#include "core/system_root.hpp"
#include "core/text.hpp"
#include "platform/files.hpp"

namespace pocavel::platform::places {

namespace {

// Longer than any user-dirs.dirs a desktop writes; a bigger file is not one.
constexpr std::uint64_t kUserDirsLimit = 64 * 1024;

std::string without_trailing_slashes(std::string folder) {
    while (folder.size() > 1 && folder.ends_with('/')) folder.pop_back();
    return folder;
}

// A folder named for a base is used only when it is absolute and does not hold HOME.
std::optional<std::string> usable_folder(std::string folder, std::string_view home) {
    if (!folder.starts_with('/')) return std::nullopt;
    folder = without_trailing_slashes(std::move(folder));
    if (path::starts_with_components(home, folder)) return std::nullopt;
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

// The value of one `XDG_DOWNLOAD_DIR="..."` line: "$HOME" followed by a path, or an absolute path,
// in double quotes with backslash escapes, as xdg-user-dirs writes it.
std::optional<std::string> download_dir_value(std::string_view line, std::string_view home) {
    constexpr std::string_view kKey = "XDG_DOWNLOAD_DIR=";
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    if (!line.starts_with(kKey)) return std::nullopt;
    line.remove_prefix(kKey.size());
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

// The download folder named in user-dirs.dirs; the last line naming it counts, as when the shell
// reads the file. Anything there that is not a regular file is not read, so a named pipe cannot
// stall every rule that asks where the download folder is.
std::optional<std::string> user_download_dir(std::string_view home) {
    auto fd = open_for_reading(path::join(resolve({Base::xdg_config, ""}, home), "user-dirs.dirs"));
    if (!fd) return std::nullopt;
    auto text = read_regular(fd->get(), kUserDirsLimit);
    if (!text) return std::nullopt;
    std::optional<std::string> found;
    for (const std::string& line : text::split_lines(*text)) {
        if (auto value = download_dir_value(line, home)) found = std::move(value);
    }
    if (!found) return std::nullopt;
    return usable_folder(std::move(*found), home);
}

}  // namespace

Anchored anchor(const Location& at, std::string_view home) {
    switch (at.base) {
        case Base::home: return {std::string(home), std::string(at.path)};
        case Base::system: return {system_path(at.path), {}};
        case Base::absolute: return {std::string(at.path), {}};
        case Base::downloads: {
            if (auto chosen = user_download_dir(home)) return {std::move(*chosen), std::string(at.path)};
            return {std::string(home), path::join("Downloads", at.path)};
        }
        case Base::xdg_cache:
        case Base::xdg_config:
        case Base::xdg_data:
        case Base::xdg_state: break;
    }
    const BaseFolder base = base_folder(at.base);
    if (auto value = env::raw(base.variable)) {
        if (auto chosen = usable_folder(std::move(*value), home)) return {std::move(*chosen), std::string(at.path)};
    }
    return {std::string(home), path::join(base.below_home, at.path)};
}

std::string resolve(const Location& at, std::string_view home) {
    if (at.base == Base::home) {
        std::string out(home);
        out += '/';
        out += at.path;
        return out;
    }
    Anchored where = anchor(at, home);
    std::string out = where.below.empty() ? std::move(where.folder) : path::join(where.folder, where.below);
    return at.path.empty() ? without_trailing_slashes(std::move(out)) : out;
}

Result<std::string> locate(const Location& at) {
    if (at.base == Base::system || at.base == Base::absolute) return resolve(at, {});
    auto home = env::home();
    if (!home) return fail(home.error());
    return resolve(at, *home);
}

std::span<const Layout* const> all_layouts() {
    static const std::array<const Layout*, 2> kLayouts{&macos(), &xdg()};
    return kLayouts;
}

Result<const Layout*> chosen_layout() {
    auto chosen = env::raw("POCAVEL_HOME_LAYOUT");
    if (!chosen || chosen->empty()) return &macos();
    for (const Layout* layout : all_layouts()) {
        if (layout->name == *chosen) return layout;
    }
    return fail("unknown home layout: " + *chosen + " (expected macos or xdg)");
}

const Layout& current_layout() { return *chosen_layout().value_or(&macos()); }

}  // namespace pocavel::platform::places
