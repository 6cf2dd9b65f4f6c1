#include "system/system_space.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "core/lang.hpp"
#include "core/system_root.hpp"
#include "core/text.hpp"
#include "storage/sizing.hpp"

namespace pocavel::system {

namespace {

namespace fs = std::filesystem;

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

// Snap names and revisions as snapd writes them; anything else is not a snap of its own.
bool snap_name(std::string_view s) {
    return !s.empty() && s.size() <= 64 &&
           std::all_of(s.begin(), s.end(), [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; });
}
bool snap_revision(std::string_view s) {
    if (s.starts_with('x')) s.remove_prefix(1);
    return !s.empty() && s.size() <= 20 && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The regular files directly in `folder` whose names end with `suffix`.
std::vector<std::string> files_in(const std::string& folder, std::string_view suffix) {
    std::vector<std::string> out;
    std::error_code ec;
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
    std::uint64_t size = storage::regular_files_usage(debs);
    if (size > 0) out.push_back({"apt-archives", folder, size, "sudo apt-get clean", kAptArchives.in(lang)});
}

void add_journal(std::vector<SystemSpace>& out, Lang lang) {
    const std::string folder = system_path("/var/log/journal");
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(folder, ec))) return;
    auto size = storage::get_dir_size(folder);
    if (size && *size > 0) {
        out.push_back({"journal", folder, *size, "sudo journalctl --vacuum-size=200M", kJournal.in(lang)});
    }
}

void add_snap_revisions(std::vector<SystemSpace>& out, Lang lang) {
    for (const auto& file : files_in(system_path("/var/lib/snapd/snaps"), ".snap")) {
        std::string stem = fs::path(file).stem().string();
        auto cut = stem.rfind('_');
        if (cut == std::string::npos) continue;
        std::string name = stem.substr(0, cut), revision = stem.substr(cut + 1);
        if (!snap_name(name) || !snap_revision(revision)) continue;
        std::error_code ec;
        auto current = fs::read_symlink(system_path("/snap/" + name + "/current"), ec);
        // Without a current revision to compare with, nothing tells which one is old.
        if (ec || current.filename().string() == revision) continue;
        std::uint64_t size = storage::regular_files_usage({file});
        out.push_back({"snap-revision", file, size,
                       "sudo snap remove " + text::shell_quote(name) + " --revision=" + text::shell_quote(revision),
                       kSnapRevision.in(lang)});
    }
}

}  // namespace

void to_json(Json& j, const SystemSpace& r) {
    j = Json{{"kind", r.kind}, {"path", text::lossy_utf8(r.path)}, {"size_bytes", r.size_bytes}, {"command", r.command},
             {"description", r.description}};
}

Result<std::vector<SystemSpace>> scan_system_space(const std::optional<std::string>& lang) {
    const Lang l = select_lang(lang);
    std::vector<SystemSpace> out;
    add_apt_archives(out, l);
    add_journal(out, l);
    add_snap_revisions(out, l);
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.size_bytes > b.size_bytes; });
    return out;
}

}  // namespace pocavel::system
