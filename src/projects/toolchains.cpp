#include "projects/toolchains.hpp"

#include <algorithm>
#include <charconv>
#include <map>
#include <mutex>
#include <optional>
#include <set>

#include "core/path.hpp"
#include "core/text.hpp"
#include "platform/files.hpp"
#include "platform/listing.hpp"
#include "platform/process_info.hpp"

namespace pocavel::projects {

namespace {

constexpr std::uint64_t kSettingsLimit = 256 * 1024;

constexpr std::string_view kRustup = ".rustup/toolchains";
constexpr std::string_view kPyenv = ".pyenv/versions";
constexpr std::string_view kNvm = ".nvm/versions/node";
constexpr std::string_view kGradle = ".gradle/wrapper/dists";
constexpr std::string_view kNpx = ".npm/_npx";

std::string read_text(const std::string& file) {
    auto fd = platform::open_for_reading(file);
    if (!fd) return {};
    return platform::read_regular(fd->get(), kSettingsLimit).value_or(std::string());
}

std::string unquoted(std::string_view value) {
    std::string v = text::trim(value);
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) v = v.substr(1, v.size() - 2);
    return v;
}

// `key = value` of a TOML line, the value unquoted; none for other lines.
std::optional<std::pair<std::string, std::string>> toml_pair(std::string_view line) {
    auto eq = line.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    return std::pair{unquoted(line.substr(0, eq)), unquoted(line.substr(eq + 1))};
}

// Real folders directly in `folder` (links are another tool's aliases, never a toolchain of their own).
std::vector<std::string> real_folders(const std::string& folder) {
    std::vector<std::string> out;
    auto fd = platform::open_dir(folder);
    if (!fd) return out;
    auto entries = platform::list_entries_at(fd->get());
    if (!entries) return out;
    for (const auto& e : *entries) {
        if (e.kind == platform::FileInfo::Kind::directory) out.push_back(e.name);
    }
    std::ranges::sort(out);
    return out;
}

// A name matches a folder when it is the folder's name, or the start of it up to a "-" (a rustup
// host suffix) or a "." (a version prefix that tools resolve to an installed version). Erring
// towards a match only ever keeps a toolchain.
bool names(std::string_view named, std::string_view folder) {
    if (named.empty()) return false;
    if (folder == named) return true;
    return folder.size() > named.size() && folder.starts_with(named) &&
           (folder[named.size()] == '-' || folder[named.size()] == '.');
}

bool named_by_any(const std::set<std::string>& named, std::string_view folder) {
    return std::ranges::any_of(named, [&](const std::string& n) { return names(n, folder); });
}

// ---- rustup

std::set<std::string> rustup_settings(const std::string& home) {
    std::set<std::string> named;
    std::string section;
    for (const auto& raw : text::split_lines(read_text(home + "/.rustup/settings.toml"))) {
        const std::string line = text::trim(raw);
        if (line.starts_with('[')) {
            section = line;
            continue;
        }
        auto pair = toml_pair(line);
        if (!pair) continue;
        // Folder overrides name a toolchain each, as the default does.
        if ((section.empty() && pair->first == "default_toolchain") || section == "[overrides]") named.insert(pair->second);
    }
    return named;
}

// A rust-toolchain file: TOML with `channel = "..."`, or the channel alone on its first line.
std::optional<std::string> rust_channel(const std::string& body) {
    for (const auto& raw : text::split_lines(body)) {
        if (auto pair = toml_pair(text::trim(raw)); pair && pair->first == "channel") return pair->second;
    }
    auto lines = text::split_lines(body);
    if (!lines.empty()) {
        std::string first = text::trim(lines.front());
        if (!first.empty() && first.find_first_of("=[") == std::string::npos) return first;
    }
    return std::nullopt;
}

// ---- pyenv

// The versions a version file lists (whitespace-separated; "system" is not one of pyenv's).
void add_python_versions(std::set<std::string>& named, const std::string& body) {
    for (auto& word : text::split_whitespace(body)) {
        if (!word.starts_with('#') && word != "system") named.insert(std::move(word));
    }
}

// A name that is a link in the versions folder (a pyenv-virtualenv environment) keeps the version
// its target lies in.
void add_link_targets(std::set<std::string>& named, const std::string& versions) {
    std::set<std::string> more;
    for (const auto& name : named) {
        if (name.find('/') != std::string::npos) continue;
        auto target = platform::link_target(path::join(versions, name));
        if (!target) continue;
        const std::string absolute = target->starts_with('/') ? *target : path::join(versions, *target);
        auto parts = path::components(absolute);
        auto base = path::components(versions);
        if (parts.size() > base.size() && std::equal(base.begin(), base.end(), parts.begin())) more.insert(parts[base.size()]);
    }
    named.insert(more.begin(), more.end());
}

std::set<std::string> pyenv_global(const std::string& home) {
    std::set<std::string> named;
    add_python_versions(named, read_text(home + "/.pyenv/version"));
    add_link_targets(named, path::join(home, kPyenv));
    return named;
}

// A virtual environment made with one of pyenv's versions names it in its pyvenv.cfg.
void add_venv_base(std::set<std::string>& named, const std::string& body, const std::string& versions) {
    const std::string prefix = versions + "/";
    for (const auto& line : text::split_lines(body)) {
        auto pair = toml_pair(line);
        if (!pair || !pair->second.starts_with(prefix)) continue;
        auto rest = std::string_view(pair->second).substr(prefix.size());
        named.insert(std::string(rest.substr(0, rest.find('/'))));
    }
}

// ---- nvm

// The installed versions an nvm version or alias names, following aliases; none when it names none
// of them (so nothing can be said to be unused).
std::optional<std::set<std::string>> nvm_resolve(const std::string& home, std::string value,
                                                 const std::vector<std::string>& installed) {
    for (int hop = 0; hop < 8; ++hop) {
        value = text::trim(value.substr(0, value.find('\n')));
        if (value.empty() || value.find("..") != std::string::npos) return std::nullopt;
        const std::string alias = home + "/.nvm/alias/" + value;
        if (!path::is_real_dir(alias) && path::exists(alias)) {
            value = read_text(alias);
            continue;
        }
        break;
    }
    if (value == "node" || value == "stable") {
        if (installed.empty()) return std::nullopt;
        return std::set<std::string>{installed.back()};
    }
    std::set<std::string> out;
    for (const auto& folder : installed) {
        if (names(value, folder) || names("v" + value, folder)) out.insert(folder);
    }
    if (out.empty()) return std::nullopt;
    return out;
}

// Node versions in version order ("v9.0.0" before "v10.0.0").
std::vector<std::string> nvm_installed(const std::string& home) {
    auto folders = real_folders(path::join(home, kNvm));
    auto key = [](const std::string& name) {
        std::vector<long> parts;
        std::string_view rest = name;
        if (rest.starts_with('v')) rest.remove_prefix(1);
        while (!rest.empty()) {
            long n = -1;
            auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), n);
            parts.push_back(ec == std::errc() ? n : -1);
            auto dot = rest.find('.');
            if (dot == std::string_view::npos) break;
            rest.remove_prefix(dot + 1);
        }
        return parts;
    };
    std::ranges::sort(folders, [&](const std::string& a, const std::string& b) { return key(a) < key(b); });
    return folders;
}

// ---- Gradle

struct GradleVersion {
    long major = 0;
    std::vector<long> parts;  // a pre-release ("8.0-rc-1") sorts before its release
};

std::optional<GradleVersion> gradle_version(std::string_view folder) {
    if (!folder.starts_with("gradle-")) return std::nullopt;
    std::string_view rest = folder.substr(7);
    GradleVersion v;
    while (true) {
        long n = 0;
        auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), n);
        if (ec != std::errc()) return std::nullopt;
        v.parts.push_back(n);
        rest.remove_prefix(static_cast<std::size_t>(end - rest.data()));
        if (!rest.starts_with('.')) break;
        rest.remove_prefix(1);
    }
    // What follows is the flavour ("-bin", "-all") or a pre-release mark before it.
    if (!rest.ends_with("-bin") && !rest.ends_with("-all")) return std::nullopt;
    if (rest != "-bin" && rest != "-all") v.parts.push_back(-1);
    v.major = v.parts.front();
    return v;
}

// The Gradle distributions that are older than the newest of their major.
std::set<std::string> older_gradle(const std::vector<std::string>& folders) {
    std::map<long, std::vector<long>> newest;
    for (const auto& f : folders) {
        if (auto v = gradle_version(f); v && v->parts > newest[v->major]) newest[v->major] = v->parts;
    }
    std::set<std::string> older;
    for (const auto& f : folders) {
        if (auto v = gradle_version(f); v && v->parts < newest[v->major]) older.insert(f);
    }
    return older;
}

std::optional<std::string> wrapper_distribution(const std::string& body) {
    for (const auto& line : text::split_lines(body)) {
        auto pair = toml_pair(line);
        if (!pair || pair->first != "distributionUrl") continue;
        std::string name = path::file_name(pair->second);
        if (name.ends_with(".zip")) name.resize(name.size() - 4);
        return name;
    }
    return std::nullopt;
}

bool directly_in(const std::string& canonical, const std::string& home, std::string_view folder) {
    return path::parent(canonical) == path::join(home, folder);
}

}  // namespace

std::vector<Unused> unused_toolchains(const std::string& home, const std::vector<NamingFile>& naming) {
    std::vector<Unused> out;
    const std::string pyenv_versions = path::join(home, kPyenv);

    std::set<std::string> rust = rustup_settings(home);
    std::set<std::string> python = pyenv_global(home);
    std::set<std::string> gradle;
    std::vector<std::string> nvmrc;
    for (const auto& file : naming) {
        if (file.name == "rust-toolchain" || file.name == "rust-toolchain.toml") {
            if (auto channel = rust_channel(file.text)) rust.insert(*channel);
        } else if (file.name == ".python-version") {
            add_python_versions(python, file.text);
        } else if (file.name == "pyvenv.cfg") {
            add_venv_base(python, file.text, pyenv_versions);
        } else if (file.name == ".nvmrc") {
            nvmrc.push_back(file.text);
        } else if (file.name == "gradle-wrapper.properties") {
            if (auto dist = wrapper_distribution(file.text)) gradle.insert(*dist);
        }
    }
    add_link_targets(python, pyenv_versions);

    for (const auto& name : real_folders(path::join(home, kRustup))) {
        if (!named_by_any(rust, name)) out.push_back({"rustup_toolchain", name, path::join(home, kRustup) + "/" + name, "not_default"});
    }
    for (const auto& name : real_folders(pyenv_versions)) {
        if (!named_by_any(python, name)) out.push_back({"pyenv_version", name, pyenv_versions + "/" + name, "not_named"});
    }
    const auto node = nvm_installed(home);
    if (auto kept = nvm_resolve(home, read_text(home + "/.nvm/alias/default"), node)) {
        for (const auto& rc : nvmrc) {
            if (auto more = nvm_resolve(home, rc, node)) kept->insert(more->begin(), more->end());
        }
        for (const auto& name : node) {
            if (!kept->contains(name)) out.push_back({"nvm_node", name, path::join(home, kNvm) + "/" + name, "not_default"});
        }
    }
    const auto dists = real_folders(path::join(home, kGradle));
    for (const auto& name : older_gradle(dists)) {
        if (!gradle.contains(name)) out.push_back({"gradle_dist", name, path::join(home, kGradle) + "/" + name, "older_in_major"});
    }
    if (path::is_real_dir(path::join(home, kNpx))) out.push_back({"npx_cache", "_npx", path::join(home, kNpx), "npx_cache"});
    return out;
}

namespace {

std::mutex remembered_mutex;
std::map<std::string, std::vector<std::string>> remembered;  // by home

}  // namespace

void remember_naming_folders(const std::string& home, std::vector<std::string> folders) {
    std::lock_guard lock(remembered_mutex);
    remembered[home] = std::move(folders);
}

bool unused_now(const std::string& canonical, const std::string& home) {
    if (!toolchain_place(canonical, home)) return false;
    std::vector<std::string> folders;
    {
        std::lock_guard lock(remembered_mutex);
        if (auto it = remembered.find(home); it != remembered.end()) folders = it->second;
    }
    // The same decision the scan made, on what the settings and the naming files say now: a default
    // switched or a version file written since the scan keeps the toolchain.
    const auto unused = unused_toolchains(home, naming_files_in(home, folders));
    return std::ranges::any_of(unused, [&](const Unused& u) { return u.path == canonical; });
}

bool toolchain_place(const std::string& canonical, const std::string& home) {
    for (auto folder : {kRustup, kPyenv, kNvm, kGradle}) {
        if (directly_in(canonical, home, folder)) return true;
    }
    return canonical == path::join(home, kNpx);
}

}  // namespace pocavel::projects
