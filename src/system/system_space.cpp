/*
 * Finds space outside the user's files that only an outside command can free: kept apt packages,
 * the system journal, old snap revisions, unused Flatpak runtimes, and container images and build
 * cache. scan_system_space_within calls the add_ helpers in turn. Each helper appends SystemSpace
 * rows holding a kind, a path, a size, the command that frees it and a description in the chosen
 * language. Flatpak rows come from reading installation folders and metadata directly; container
 * rows come from the tool's own df output. A source that is missing, unreadable or empty adds no
 * row, and none of them fails the scan.
 */
#include "system/system_space.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <map>
#include <set>
#include <system_error>

#include "core/key_file.hpp"
#include "core/lang.hpp"
#include "core/path.hpp"
#include "core/system_root.hpp"
#include "core/text.hpp"
#include "platform/files.hpp"
#include "storage/sizing.hpp"

namespace pocavel::system {

namespace {

namespace fs = std::filesystem;

// Each Label holds one description per language, and .in(lang) picks it when a row is added.
constexpr Label kAptArchives{"Packages the package manager downloaded and keeps after installing them",
                             "パッケージマネージャーがダウンロードして取っておいたパッケージ",
                             "패키지 관리자가 내려받아 설치 후에도 보관하는 패키지",
                             "套件管理程式下載後保留的套件"};
constexpr Label kJournal{"The system journal (logs of every service); it keeps itself within a limit",
                         "システムのジャーナル(全サービスのログ)。上限までは自分で保つよ",
                         "시스템 저널(모든 서비스의 로그), 한도 안에서 스스로 유지됩니다",
                         "系統日誌(所有服務的記錄),會自行維持在上限內"};
constexpr Label kSnapRevision{"An older revision snap keeps to roll back to",
                              "snap が巻き戻し用に残している古いリビジョン",
                              "snap이 되돌리기용으로 보관하는 이전 리비전",
                              "snap 為了還原而保留的舊版本"};

constexpr Label kFlatpakRuntime{"A Flatpak runtime that no installed application needs",
                                "インストールしとるアプリのどれも使わん Flatpak ランタイム",
                                "설치된 앱 중 아무것도 쓰지 않는 Flatpak 런타임",
                                "沒有任何已安裝的 App 需要的 Flatpak 執行環境"};
constexpr Label kContainerImages{"Container images that no container uses",
                                 "どのコンテナも使っとらんコンテナイメージ",
                                 "어떤 컨테이너도 쓰지 않는 컨테이너 이미지",
                                 "沒有任何容器在使用的容器映像檔"};
constexpr Label kContainerBuildCache{"Build cache kept to build container images faster",
                                     "コンテナイメージを速く作るために取っとるビルドキャッシュ",
                                     "컨테이너 이미지를 빨리 만들려고 보관하는 빌드 캐시",
                                     "為了更快建置容器映像檔而保留的建置快取"};

// Limits each docker or podman run, so a tool that hangs delays the scan by at most this much per
// tool. Callers of scan_system_space_within can pass another limit.
constexpr std::chrono::milliseconds kToolTimeout{5000};
// A metadata file or a repository's settings is a few hundred bytes.
constexpr std::uint64_t kKeyfileLimit = 256 * 1024;

// Snap names and revisions as snapd writes them; anything else is not a snap of its own.
bool snap_name(std::string_view s) {
    // Allows 1 to 64 characters of lowercase letters, digits and hyphens. The name is later joined
    // into a /snap path and a shell command, so anything with slashes, dots or spaces is skipped.
    return !s.empty() && s.size() <= 64 &&
           std::all_of(s.begin(), s.end(), [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; });
}
bool snap_revision(std::string_view s) {
    // One leading x is allowed before the digits, so "x1" and "123" pass while "x" and "12a" do
    // not.
    if (s.starts_with('x')) s.remove_prefix(1);
    return !s.empty() && s.size() <= 20 && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The regular files directly in `folder` whose names end with `suffix`.
std::vector<std::string> files_in(const std::string& folder, std::string_view suffix) {
    std::vector<std::string> out;
    std::error_code ec;
    // Iteration stops quietly at the first error, so a missing or unreadable folder gives an empty
    // list. Symbolic links are left out even when they point at a regular file. Sorting keeps the
    // order stable from one scan to the next.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code kind;
        if (it->is_regular_file(kind) && !it->is_symlink(kind) && it->path().filename().string().ends_with(suffix)) {
            out.push_back(it->path().string());
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

void add_apt_archives(std::vector<SystemSpace>& out, Lang lang) {
    const std::string folder = system_path("/var/cache/apt/archives");
    auto debs = files_in(folder, ".deb");
    if (debs.empty()) return;
    // Only the .deb files are summed, not anything else in the folder; a total of zero adds no
    // row.
    std::uint64_t size = storage::regular_files_usage(debs);
    if (size > 0) out.push_back({"apt-archives", folder, size, "sudo apt-get clean", kAptArchives.in(lang)});
}

void add_journal(std::vector<SystemSpace>& out, Lang lang) {
    const std::string folder = system_path("/var/log/journal");
    std::error_code ec;
    // symlink_status does not follow links, so a journal folder that is a symbolic link is
    // skipped; a missing folder also returns here.
    if (!fs::is_directory(fs::symlink_status(folder, ec))) return;
    auto size = storage::get_dir_size(folder);
    if (size && *size > 0) {
        out.push_back({"journal", folder, *size, "sudo journalctl --vacuum-size=200M", kJournal.in(lang)});
    }
}

void add_snap_revisions(std::vector<SystemSpace>& out, Lang lang) {
    for (const auto& file : files_in(system_path("/var/lib/snapd/snaps"), ".snap")) {
        std::string stem = fs::path(file).stem().string();
        // The file stem has the form NAME_REVISION and is split at the last underscore. For
        // example, core22_1380 gives the name core22 and the revision 1380.
        auto cut = stem.rfind('_');
        if (cut == std::string::npos) continue;
        std::string name = stem.substr(0, cut), revision = stem.substr(cut + 1);
        if (!snap_name(name) || !snap_revision(revision)) continue;
        std::error_code ec;
        // The target of /snap/NAME/current names the revision in use. Only its last component is
        // compared, and the file that matches it is skipped.
        auto current = fs::read_symlink(system_path("/snap/" + name + "/current"), ec);
        // Without a current revision to compare with, nothing tells which one is old.
        if (ec || current.filename().string() == revision) continue;
        std::uint64_t size = storage::regular_files_usage({file});
        out.push_back({"snap-revision", file, size,
                       "sudo snap remove " + text::shell_quote(name) + " --revision=" + text::shell_quote(revision),
                       kSnapRevision.in(lang)});
    }
}

// ---- Flatpak

// Flatpak's metadata and repository settings; an unreadable file has no groups.
KeyFile read_keyfile(const std::string& file) {
    // A failed open or read returns an empty KeyFile, so every lookup on it finds nothing.
    auto fd = platform::open_for_reading(file);
    if (!fd) return {};
    auto body = platform::read_regular(fd->get(), kKeyfileLimit);
    if (!body) return {};
    return KeyFile::parse(*body);
}

std::vector<std::string> list_of(std::string_view value) {
    std::vector<std::string> out;
    // Splits on semicolons, trims each piece and drops the empty ones. For example, " a; ;b;"
    // gives ["a", "b"].
    while (!value.empty()) {
        auto cut = value.find(';');
        std::string item = text::trim(value.substr(0, cut));
        if (!item.empty()) out.push_back(std::move(item));
        if (cut == std::string_view::npos) break;
        value.remove_prefix(cut + 1);
    }
    return out;
}

// An id, architecture or branch as Flatpak allows them; any other folder is not one of its refs.
bool ref_part(std::string_view s) {
    // Rejecting "." and ".." keeps a joined part from leaving the installation folder.
    return !s.empty() && s.size() <= 255 && s != "." && s != ".." &&
           std::all_of(s.begin(), s.end(), [](char c) {
               return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
                      c == '-';
           });
}

// One ref found installed on disk. installation is its index into both the installations list and
// pins in add_flatpak_runtimes, so a ref is checked only against its own installation's pins.
struct Deployed {
    bool app = false;
    std::string id, arch, branch;
    std::string folder;  // <installation>/{app,runtime}/ID/ARCH/BRANCH
    KeyFile metadata;    // the active deployment's
    std::size_t installation = 0;

    // Builds the same form that keep and the ExtensionOf key compare, for example
    // "runtime/org.x.Platform/x86_64/stable".
    std::string ref() const { return (app ? "app/" : "runtime/") + id + "/" + arch + "/" + branch; }
};

// Real folders directly in `folder`, sorted.
std::vector<std::string> folders_in(const fs::path& folder) {
    std::vector<std::string> out;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code kind;
        if (it->is_directory(kind) && !it->is_symlink(kind)) out.push_back(it->path().filename().string());
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Walks the three levels ID/ARCH/BRANCH below app or runtime, checking each folder name before
// going deeper.
void add_deployed(std::vector<Deployed>& out, const std::string& installation, std::size_t index, bool app) {
    const fs::path kind_folder = fs::path(installation) / (app ? "app" : "runtime");
    for (const auto& id : folders_in(kind_folder)) {
        if (!ref_part(id)) continue;
        for (const auto& arch : folders_in(kind_folder / id)) {
            if (!ref_part(arch)) continue;
            for (const auto& branch : folders_in(kind_folder / id / arch)) {
                if (!ref_part(branch)) continue;
                const fs::path folder = kind_folder / id / arch / branch;
                std::error_code ec;
                // Without an active deployment the ref is not installed (an interrupted install).
                if (!fs::exists(folder / "active/metadata", ec)) continue;
                out.push_back({app, id, arch, branch, folder.string(), read_keyfile((folder / "active/metadata").string()), index});
            }
        }
    }
}

// A pin pattern: a partial ref ("org.some.Runtime", "org.some.Runtime//unstable",
// "runtime/org.domain.*"), each given part matched with "*" as any run of characters.
bool pinned_by(std::string_view pattern, const Deployed& runtime) {
    // Application patterns never pin a runtime. After an optional "runtime/" is dropped, the id,
    // arch and branch parts are matched in that order.
    if (pattern.starts_with("app/")) return false;
    if (pattern.starts_with("runtime/")) pattern.remove_prefix(8);
    const std::string parts[3] = {runtime.id, runtime.arch, runtime.branch};
    for (const auto& part : parts) {
        auto cut = pattern.find('/');
        std::string_view wanted = pattern.substr(0, cut);
        // An empty part matches anything, and a pattern that ends early matches the rest. For
        // example, "org.some.Runtime//unstable" matches any arch but only the branch unstable.
        if (!wanted.empty() && !places::name_matches(wanted, part)) return false;
        if (cut == std::string_view::npos) return true;
        pattern.remove_prefix(cut + 1);
    }
    // Reached only when all three parts ended in a slash. An empty remainder, from a trailing
    // slash, passes; a fourth part fails.
    return pattern.empty();
}

// The runtimes that `flatpak uninstall --unused` would take: every installed application keeps its
// runtime and SDK, the refs its extension points name, and, in turn, what those runtimes keep; an
// extension whose parent is kept is kept; a pinned runtime is kept. What an application of one
// installation names keeps it in every installation read, since a user's application runs on
// system runtimes.
std::vector<const Deployed*> unused_runtimes(const std::vector<Deployed>& all,
                                             const std::vector<std::vector<std::string>>& pins) {
    std::set<std::string> kept;
    std::vector<const Deployed*> pending;
    // Each ref is queued at most once, which ends the walk even when metadata names refs in a
    // cycle. Every deployment with that ref is queued, one per installation that holds it.
    auto keep = [&](const std::string& ref) {
        if (!kept.insert(ref).second) return;
        for (const auto& d : all) {
            if (d.ref() == ref) pending.push_back(&d);
        }
    };
    for (const auto& d : all) {
        if (d.app) keep(d.ref());
    }
    // Repeats until nothing new is kept. The inner loop follows what the kept refs name; then one
    // pass keeps the extensions whose ExtensionOf parent is kept. The loop runs again because a
    // newly kept extension can name further runtimes.
    bool grew = true;
    while (grew) {
        while (!pending.empty()) {
            const Deployed* d = pending.back();
            pending.pop_back();
            const std::string group = d->app ? "Application" : "Runtime";
            for (const char* key : {"runtime", "sdk"}) {
                std::string named = d->metadata.value(group, key);
                // The runtime and sdk values may be written with or without the "runtime/" prefix,
                // so they are normalised to the full ref before keep.
                if (named.starts_with("runtime/")) named.erase(0, 8);
                if (!named.empty()) keep("runtime/" + named);
            }
            for (const auto& [name, keys] : d->metadata.groups()) {
                if (!name.starts_with("Extension ")) continue;
                // The group name has the form "Extension POINT"; the 10-character prefix is cut
                // off and the rest trimmed to get the extension point.
                const std::string point = text::trim(std::string_view(name).substr(10));
                std::vector<std::string> versions = list_of(d->metadata.value(name, "versions"));
                if (versions.empty()) versions = list_of(d->metadata.value(name, "version"));
                // The versions come from "versions", then from "version", and failing both from
                // the referring ref's own branch.
                if (versions.empty()) versions.push_back(d->branch);
                for (const auto& e : all) {
                    // Extensions below the point ("subdirectories") are counted whatever it says:
                    // keeping one too many is the safe side.
                    if (e.app || e.arch != d->arch || (e.id != point && !e.id.starts_with(point + "."))) continue;
                    if (std::ranges::find(versions, e.branch) != versions.end()) keep(e.ref());
                }
            }
        }
        grew = false;
        for (const auto& d : all) {
            if (d.app || kept.contains(d.ref())) continue;
            std::string parent = d.metadata.value("ExtensionOf", "ref");
            if (!parent.empty() && kept.contains(parent)) {
                keep(d.ref());
                grew = true;
            }
        }
    }
    std::vector<const Deployed*> out;
    for (const auto& d : all) {
        if (d.app || kept.contains(d.ref())) continue;
        // Only the pins of the runtime's own installation apply.
        const auto& own_pins = pins[d.installation];
        if (std::ranges::any_of(own_pins, [&](const std::string& p) { return pinned_by(p, d); })) continue;
        out.push_back(&d);
    }
    return out;
}

void add_flatpak_runtimes(std::vector<SystemSpace>& out, Lang lang, const places::Call& call) {
    // The system installation is always index 0; the user's becomes index 1 only when the home
    // resolves.
    std::vector<std::string> installations{system_path("/var/lib/flatpak")};
    if (call.home()) installations.push_back(call.resolve({places::Base::xdg_data, "flatpak"}));
    std::vector<Deployed> all;
    std::vector<std::vector<std::string>> pins;
    for (std::size_t i = 0; i < installations.size(); ++i) {
        add_deployed(all, installations[i], i, true);
        add_deployed(all, installations[i], i, false);
        // Pins come from the xa.pinned key of the core group in each installation's repo/config.
        // An unreadable config means no pins.
        pins.push_back(list_of(read_keyfile(installations[i] + "/repo/config").value("core", "xa.pinned")));
    }
    for (const Deployed* d : unused_runtimes(all, pins)) {
        auto size = storage::get_dir_size(d->folder);
        if (size && *size > 0) {
            // Every unused runtime gets its own row, but all of them share the one command, which
            // removes them together.
            out.push_back({"flatpak-runtime", d->folder, *size, "flatpak uninstall --unused", kFlatpakRuntime.in(lang)});
        }
    }
}

// ---- Containers

// A size as docker and podman print them ("1.5GB", "512kB", "0B", "3.2 MiB"), with whatever follows
// after a space ("1.2GB (45%)"); none for anything else or what would not fit.
std::optional<std::uint64_t> tool_size(std::string_view s) {
    // Anything from "(" onwards is dropped first, so "1.2GB (45%)" is parsed as "1.2GB".
    s = s.substr(0, s.find('('));
    std::string text = text::trim(s);
    std::string_view rest = text;
    double number = 0;
    // The fixed format accepts no exponent. For "1.5GB", the number is 1.5 and the unit text left
    // over is "GB".
    auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), number, std::chars_format::fixed);
    if (ec != std::errc() || !std::isfinite(number) || number < 0) return std::nullopt;
    rest.remove_prefix(static_cast<std::size_t>(end - rest.data()));
    while (rest.starts_with(' ')) rest.remove_prefix(1);
    struct Unit {
        std::string_view name;
        double factor;
    };
    static constexpr Unit kUnits[] = {{"B", 1},       {"kB", 1e3},          {"KB", 1e3},          {"MB", 1e6},
                                      {"GB", 1e9},    {"TB", 1e12},         {"PB", 1e15},         {"EB", 1e18},
                                      {"KiB", 1024.0}, {"MiB", 1048576.0}, {"GiB", 1073741824.0}, {"TiB", 1099511627776.0},
                                      {"PiB", 1125899906842624.0}};
    for (const auto& unit : kUnits) {
        // The unit must match exactly, and upper or lower case matters. For example, "3.2 MiB" is
        // 3.2 × 1048576 = 3355443.2 bytes, which becomes 3355443 by truncation.
        if (rest != unit.name) continue;
        const double bytes = number * unit.factor;
        // 2^64 and beyond is no disk's figure.
        if (bytes >= 18446744073709551616.0) return std::nullopt;
        return static_cast<std::uint64_t>(bytes);
    }
    return std::nullopt;
}

// The "system df" lines' Type and Reclaimable (keys in any case); the first line of a type counts.
std::map<std::string, std::uint64_t> reclaimable_by_type(const std::string& output) {
    std::map<std::string, std::uint64_t> out;
    // The format asked for puts one JSON object on each line; lines that do not parse as an object
    // are skipped.
    for (const auto& line : text::split_lines(output)) {
        auto row = parse_json_or_none(line);
        if (!row || !row->is_object()) continue;
        std::optional<std::string> type;
        std::optional<std::uint64_t> size;
        for (const auto& [key, value] : row->items()) {
            if (!value.is_string()) continue;
            const std::string lowered = text::to_lower(key);
            // Keys match in any case, and a value that is not a string is ignored.
            if (lowered == "type") type = value.get<std::string>();
            if (lowered == "reclaimable") size = tool_size(value.get<std::string>());
        }
        // emplace does not overwrite, so the first line of a type wins. A line whose size does not
        // parse adds nothing.
        if (type && size) out.emplace(*type, *size);
    }
    return out;
}

void add_container_tool(std::vector<SystemSpace>& out, Lang lang, const places::Call& call, const std::string& tool,
                        std::chrono::milliseconds timeout) {
    // When the tool is not on the search path, it is not run at all.
    if (!process::on_search_path(tool)) return;
    process::Bounds bounds;
    bounds.timeout = timeout;
    // The tool's output is capped at 64 KiB.
    bounds.max_bytes = 64 * 1024;
    auto ran = call.services->processes->run_bounded(tool, {"system", "df", "--format", "{{json .}}"}, bounds);
    // A daemon that is not running, a tool that hangs or says something else: nothing to tell.
    if (!ran || !ran->success()) return;
    const auto figures = reclaimable_by_type(ran->stdout_text);
    // What is shown is this program's own text: nothing the tool wrote reaches a path or a command.
    struct Shown {
        std::string_view type;
        std::string_view kind;
        std::string_view what;
        const Label* label;
    };
    static constexpr Shown kShown[] = {{"Images", "container-images", "images", &kContainerImages},
                                       {"Build Cache", "container-build-cache", "build cache", &kContainerBuildCache}};
    for (const auto& shown : kShown) {
        // The type must match "Images" or "Build Cache" exactly; a missing figure or a zero figure
        // adds no row.
        auto it = figures.find(std::string(shown.type));
        if (it == figures.end() || it->second == 0) continue;
        // The path field holds a label such as "docker images", not a file path.
        out.push_back({std::string(shown.kind), tool + " " + std::string(shown.what), it->second, tool + " system prune",
                       shown.label->in(lang)});
    }
}

}  // namespace

void to_json(Json& j, const SystemSpace& r) {
    // The path is converted with lossy_utf8 because file names need not be valid UTF-8, and JSON
    // text must be.
    j = Json{{"kind", r.kind}, {"path", text::lossy_utf8(r.path)}, {"size_bytes", r.size_bytes}, {"command", r.command},
             {"description", r.description}};
}

Result<std::vector<SystemSpace>> scan_system_space(const std::optional<std::string>& lang, const places::Call& call) {
    // Uses the default limit of five seconds per container tool.
    return scan_system_space_within(lang, call, kToolTimeout);
}

Result<std::vector<SystemSpace>> scan_system_space_within(const std::optional<std::string>& lang, const places::Call& call,
                                                          std::chrono::milliseconds tool_timeout) {
    const Lang l = select_lang(lang);
    std::vector<SystemSpace> out;
    add_apt_archives(out, l);
    add_journal(out, l);
    add_snap_revisions(out, l);
    add_flatpak_runtimes(out, l, call);
    // Both tools are tried, docker first, and each can add its own rows.
    for (const char* tool : {"docker", "podman"}) add_container_tool(out, l, call, tool, tool_timeout);
    // Rows are ordered largest first, and stable_sort keeps rows of equal size in the order the
    // helpers added them.
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.size_bytes > b.size_bytes; });
    return out;
}

}  // namespace pocavel::system
