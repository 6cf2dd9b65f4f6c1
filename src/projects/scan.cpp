/*
 * Turns walks of the home folder into two lists the caller can show: the build and dependency
 * folders of projects, and toolchain folders that no project names. Each scan walks with walk(),
 * which reports the folders it has seen through the call's emit. It then keeps only candidates
 * that are valid UTF-8 paths and that no cleaning rule guards; for projects it also drops folders
 * git keeps. All the kept candidates are sized in one get_dir_sizes call, and sizes[i] is paired
 * with the i-th candidate. Empty folders are dropped and the rest are sorted largest first, with
 * texts in the language select_lang picks.
 */
#include "projects/scan.hpp"

#include <algorithm>
#include <map>
#include <set>

#include "core/cancel.hpp"
#include "core/lang.hpp"
#include "core/path.hpp"
#include "core/text.hpp"
#include "projects/kinds.hpp"
#include "projects/toolchains.hpp"
#include "projects/version_control.hpp"
#include "projects/walk.hpp"
#include "storage/delete.hpp"
#include "storage/sizing.hpp"

namespace pocavel::projects {

namespace {

constexpr const char* kUnreadableDescription = "読み取り不可・容量不明 / Could not read; size unknown";
// Thirty days in seconds. An artifact whose project's newest own change is at least this old is
// marked "safe".
constexpr std::int64_t kQuietSeconds = 30 * 24 * 60 * 60;

// Pairs a key with its texts in each language; Label::in picks the one to show.
struct ToolchainText {
    std::string_view kind;
    Label description;
};

// Descriptions keyed by Unused::kind and looked up by text_of.
constexpr ToolchainText kToolchainTexts[] = {
    {"rustup_toolchain",
     {"A Rust toolchain installed with rustup", "rustup で入れた Rust のツールチェーン", "rustup으로 설치한 Rust 툴체인",
      "用 rustup 安裝的 Rust 工具鏈"}},
    {"pyenv_version",
     {"A Python version installed with pyenv", "pyenv で入れた Python のバージョン", "pyenv로 설치한 Python 버전",
      "用 pyenv 安裝的 Python 版本"}},
    {"nvm_node",
     {"A Node.js version installed with nvm", "nvm で入れた Node.js のバージョン", "nvm으로 설치한 Node.js 버전",
      "用 nvm 安裝的 Node.js 版本"}},
    {"gradle_dist",
     {"A Gradle version the Gradle wrapper downloaded", "Gradle ラッパーがダウンロードした Gradle",
      "Gradle 래퍼가 내려받은 Gradle 버전", "Gradle wrapper 下載的 Gradle 版本"}},
    {"npx_cache",
     {"Packages npx downloaded to run a command", "npx がコマンドを動かすためにダウンロードしたパッケージ",
      "npx가 명령을 실행하려고 내려받은 패키지", "npx 為了執行指令而下載的套件"}},
};

// Reason texts keyed by Unused::reason. "npx_cache" is both a kind and a reason, so it has a row
// in each table.
constexpr ToolchainText kReasonTexts[] = {
    {"not_default",
     {"Not the default, and no project found names it", "いつも使う設定になっとらんし、名前を書いとるプロジェクトも見つからんよ",
      "기본값이 아니고, 이름을 적어 둔 프로젝트도 없어", "不是預設值，也沒有找到指定它的專案"}},
    {"not_named",
     {"No version file or environment found names it", "バージョンファイルにも仮想環境にも名前が見つからんよ",
      "버전 파일에도 가상 환경에도 이름이 없어", "沒有任何版本檔或虛擬環境指定它"}},
    {"older_in_major",
     {"A newer version of the same major is here, and no project found names this one",
      "同じメジャーの新しいバージョンがあるし、これを指定しとるプロジェクトも見つからんよ",
      "같은 메이저의 더 새로운 버전이 있고, 이걸 지정한 프로젝트도 없어", "已有同一主版本的較新版本，也沒有找到指定它的專案"}},
    {"npx_cache",
     {"npx downloads them again when a command needs them", "コマンドで要るときは npx がまたダウンロードするけん",
      "명령에 필요하면 npx가 다시 내려받아", "指令需要時 npx 會再下載"}},
};

// A linear search of a few rows. An unknown key yields an empty string rather than a failure, so a
// kind or reason with no row here is shown without text.
const char* text_of(std::span<const ToolchainText> table, std::string_view key, Lang lang) {
    for (const auto& row : table) {
        if (row.kind == key) return row.description.in(lang);
    }
    return "";
}

// The walk's own events, before anything is measured: how many folders it has looked at.
WalkProgress walk_events(const places::Call& call) {
    // The callback captures call by reference, so it must not outlive call. Both scans use it only
    // while walk() runs.
    return [&call](std::uint64_t folders, const std::string& current) {
        call.emit("projects-progress",
                  Json{{"scan", "projects"}, {"folders_seen", folders}, {"current", text::lossy_utf8(current)}});
    };
}

// A path that is not valid UTF-8, or that a cleaning rule guards, is silently left out of both
// scans.
bool offerable(const std::string& p, const storage::CleaningRules& rules) {
    return text::is_valid_utf8(p) && !rules.guards(p);
}


}  // namespace

void to_json(Json& j, const ProjectArtifact& r) {
    j = Json{{"project", r.project},
             {"kind", r.kind},
             {"path", r.path},
             {"size_bytes", r.size_bytes},
             {"last_change", r.last_change ? Json(*r.last_change) : Json(nullptr)},
             {"description", r.description},
             {"safety", r.safety}};
}

void to_json(Json& j, const UnusedToolchain& r) {
    j = Json{{"kind", r.kind},          {"name", r.name},   {"path", r.path},
             {"size_bytes", r.size_bytes}, {"description", r.description}, {"reason", r.reason},
             {"reason_text", r.reason_text}, {"safety", r.safety}};
}

Result<std::vector<ProjectArtifact>> scan_projects(const std::optional<std::vector<std::string>>& roots,
                                                   const std::optional<std::string>& lang, const places::Call& call) {
    // Without a home folder nothing can be scanned, so the home's own error is returned.
    if (!call.home()) return fail(call.home().error());
    const Lang language = select_lang(lang);
    const Area area(call.homes);
    // With no roots given, the canonical home itself is the only root. Given roots are
    // canonicalised and checked to lie inside the home.
    auto walked_roots = checked_roots(area, roots);
    if (!walked_roots) return fail(walked_roots.error());
    // The walker polls the scope's flag, so a cancel ends the walk early. The check after the walk
    // turns a partial walk into a cancellation error rather than a short list.
    cancel::Scope scope("projects");
    WalkOutcome outcome = walk(area, *walked_roots, walk_events(call), &scope.flag());
    if (scope.cancelled()) return fail(cancel::kCancelledError);

    const storage::CleaningRules rules(call.homes);
    // Asked once per candidate. Its repository cache lets candidates in the same working tree
    // share one opened repository.
    VersionControl git(area.home());
    std::vector<Found> offered;
    for (auto& found : outcome.found) {
        if (offerable(found.path, rules) && !git.keeps(found.path)) offered.push_back(std::move(found));
    }

    // paths keeps the order of offered, so sizes[i] belongs to offered[i]. found_paths lets
    // last_change skip the artifact folders when it looks for a project's newest change.
    std::vector<std::string> paths;
    std::set<std::string> found_paths;
    for (const auto& f : offered) {
        paths.push_back(f.path);
        found_paths.insert(f.path);
    }
    storage::SizingProgress progress("projects", paths.size(), call.emit);
    auto sizes = storage::get_dir_sizes(paths, &progress);
    // A cancel during sizing is caught here, before any results are built.
    if (scope.cancelled()) return fail(cancel::kCancelledError);

    // The time comes from the call's clock service, so the 30-day rule follows whatever clock the
    // call supplies.
    const std::time_t now = call.services->clock->now();
    // Caches last_change by project, so several artifacts of one project share a single walk of
    // its files.
    std::map<std::string, std::optional<std::int64_t>> changes;
    std::vector<ProjectArtifact> results;
    for (std::size_t i = 0; i < offered.size(); ++i) {
        const Found& f = offered[i];
        // A folder whose size is known and is zero, or that is empty, is not offered. A folder
        // whose size is unknown is kept and shown as unreadable.
        if (sizes[i] && (*sizes[i] == 0 || path::is_empty_dir(f.path))) continue;
        auto known = changes.find(f.project);
        if (known == changes.end()) known = changes.emplace(f.project, last_change(f.project, found_paths)).first;
        const auto& changed = known->second;
        // Every artifact starts as "confirm" with size 0. The branches below either lower it to
        // "danger" or raise it to "safe".
        ProjectArtifact r{f.project, std::string(f.kind->key), f.path, 0, changed, f.kind->description.in(language), "confirm"};
        if (!sizes[i]) {
            r.description = kUnreadableDescription;
            r.safety = "danger";
        } else {
            r.size_bytes = *sizes[i];
            // Example: a change 40 days ago gives now - changed = 3,456,000, which is at least
            // 2,592,000, so the artifact is "safe". With no known change time it stays "confirm".
            if (changed && now - *changed >= kQuietSeconds) r.safety = "safe";
        }
        results.push_back(std::move(r));
    }
    // stable_sort keeps walk order among equal sizes. Unreadable artifacts all have size 0, so
    // they end up last, in the order they were found.
    std::stable_sort(results.begin(), results.end(),
                     [](const ProjectArtifact& a, const ProjectArtifact& b) { return a.size_bytes > b.size_bytes; });
    return results;
}

Result<std::vector<UnusedToolchain>> scan_toolchains(const std::optional<std::string>& lang, const places::Call& call) {
    if (!call.home()) return fail(call.home().error());
    const Lang language = select_lang(lang);
    const Area area(call.homes);
    // Here an unusable home gives an empty list as a success, whereas scan_projects fails in the
    // same case through checked_roots.
    if (area.home().empty()) return std::vector<UnusedToolchain>{};
    // What the projects name counts as in use, so the home is walked for their naming files first.
    WalkOutcome outcome = walk(area, {area.home()}, walk_events(call));

    const storage::CleaningRules rules(call.homes);
    std::vector<Unused> unused;
    // Only the naming files the walk read matter here; the artifacts it found are not used.
    for (auto& u : unused_toolchains(area.home(), outcome.naming)) {
        if (offerable(u.path, rules)) unused.push_back(std::move(u));
    }
    std::vector<std::string> paths;
    for (const auto& u : unused) paths.push_back(u.path);
    storage::SizingProgress progress("toolchains", paths.size(), call.emit);
    auto sizes = storage::get_dir_sizes(paths, &progress);

    std::vector<UnusedToolchain> results;
    for (std::size_t i = 0; i < unused.size(); ++i) {
        const Unused& u = unused[i];
        if (sizes[i] && (*sizes[i] == 0 || path::is_empty_dir(u.path))) continue;
        // An unreadable toolchain is listed with size 0 and is not marked "danger". Every
        // toolchain is "confirm".
        results.push_back({u.kind, u.name, u.path, sizes[i].value_or(0), text_of(kToolchainTexts, u.kind, language), u.reason,
                           text_of(kReasonTexts, u.reason, language), "confirm"});
    }
    std::stable_sort(results.begin(), results.end(),
                     [](const UnusedToolchain& a, const UnusedToolchain& b) { return a.size_bytes > b.size_bytes; });
    return results;
}

}  // namespace pocavel::projects
