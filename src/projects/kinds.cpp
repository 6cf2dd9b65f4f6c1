/*
 * Holds the table of build and dependency folder kinds and tells a folder's kind from its name and
 * the markers beside it, or from a file it holds. Both lookups walk the table in order and take
 * the first kind that fits. The fixed-size name and marker arrays are padded with empty strings,
 * which every lookup has to skip.
 */
#include "projects/kinds.hpp"

#include <algorithm>

#include "places/places.hpp"

namespace pocavel::projects {

namespace {

// Texts shown for a kind, one per language; several kinds share one.
constexpr Label kPackages{"Installed JavaScript packages. npm install brings them back",
                          "インストール済みの JavaScript パッケージ。npm install でまた入るけん消してOK",
                          "설치된 JavaScript 패키지. npm install 하면 다시 설치돼",
                          "已安裝的 JavaScript 套件。npm install 就會裝回來"};
constexpr Label kBuildOutput{"Build output. The next build makes it again",
                             "ビルドの出力。次にビルドすればまた作られるけん消してOK",
                             "빌드 결과물. 다음에 빌드하면 다시 만들어져", "建置產物。下次建置時會重新產生"};
constexpr Label kBuildCache{"Build tool cache. The next build makes it again",
                            "ビルドツールのキャッシュ。次にビルドすればまた作られるけん消してOK",
                            "빌드 도구 캐시. 다음에 빌드하면 다시 만들어져", "建置工具的快取。下次建置時會重新產生"};
constexpr Label kVenv{"Python virtual environment. Make it again and reinstall the packages to use the project",
                      "Python の仮想環境。プロジェクトを使うときは作り直してパッケージを入れ直してね",
                      "Python 가상 환경. 프로젝트를 쓰려면 다시 만들고 패키지를 다시 설치해",
                      "Python 虛擬環境。要用專案時重新建立並重裝套件"};
constexpr Label kCompiledPython{"Compiled Python files. Python makes them again",
                                "コンパイル済みの Python ファイル。Python がまた作るけん消してOK",
                                "컴파일된 Python 파일. Python이 다시 만들어", "編譯過的 Python 檔案。Python 會重新產生"};
constexpr Label kTestEnvironments{"Test environments. The next test run makes them again",
                                  "テスト用の環境。次にテストを走らせればまた作られるけん消してOK",
                                  "테스트 환경. 다음에 테스트를 돌리면 다시 만들어져", "測試環境。下次跑測試時會重新產生"};
constexpr Label kToolCache{"Tool cache. The tool makes it again on its next run",
                           "ツールのキャッシュ。次に動かせばまた作られるけん消してOK",
                           "도구 캐시. 다음에 실행하면 다시 만들어져", "工具的快取。下次執行時會重新產生"};
constexpr Label kCmakeBuild{"CMake build folder. Configure and build again to use it",
                            "CMake のビルドフォルダ。使うときはもう一回構成してビルドしてね",
                            "CMake 빌드 폴더. 쓰려면 다시 구성하고 빌드해", "CMake 建置資料夾。要用時重新設定並建置"};

constexpr std::string_view kPackageJson = "package.json";

// Order decides between kinds sharing a name: a "target" beside Cargo.toml is cargo_target even
// when pom.xml also lies there. Kinds with `holds` and no names are found only by kind_by_content;
// kinds without markers, such as pycache, are known by name alone.
constexpr Kind kKinds[] = {
    {.key = "node_modules", .names = {"node_modules"}, .markers = {kPackageJson}, .description = kPackages},
    {.key = "cargo_target", .names = {"target"}, .markers = {"Cargo.toml"}, .description = kBuildOutput},
    {.key = "maven_target", .names = {"target"}, .markers = {"pom.xml"}, .description = kBuildOutput},
    {.key = "gradle_build", .names = {"build"}, .markers = {"build.gradle", "build.gradle.kts"}, .description = kBuildOutput},
    {.key = "gradle_cache", .names = {".gradle"}, .markers = {"build.gradle", "build.gradle.kts"}, .description = kBuildCache},
    {.key = "python_venv", .holds = "pyvenv.cfg", .description = kVenv},
    {.key = "pycache", .names = {"__pycache__"}, .description = kCompiledPython},
    {.key = "tox", .names = {".tox"}, .description = kTestEnvironments},
    {.key = "nox", .names = {".nox"}, .description = kTestEnvironments},
    {.key = "mypy_cache", .names = {".mypy_cache"}, .description = kToolCache},
    {.key = "pytest_cache", .names = {".pytest_cache"}, .description = kToolCache},
    {.key = "ruff_cache", .names = {".ruff_cache"}, .description = kToolCache},
    {.key = "next_build", .names = {".next"}, .markers = {kPackageJson}, .description = kBuildOutput},
    {.key = "nuxt_build", .names = {".nuxt"}, .markers = {kPackageJson}, .description = kBuildOutput},
    {.key = "parcel_cache", .names = {".parcel-cache"}, .markers = {kPackageJson}, .description = kBuildCache},
    {.key = "turbo_cache", .names = {".turbo"}, .markers = {kPackageJson}, .description = kBuildCache},
    {.key = "svelte_kit", .names = {".svelte-kit"}, .markers = {kPackageJson}, .description = kBuildOutput},
    {.key = "cmake_build", .holds = "CMakeCache.txt", .description = kCmakeBuild},
    {.key = "zig_cache", .names = {"zig-cache", ".zig-cache"}, .markers = {"build.zig"}, .description = kBuildCache},
    {.key = "stack_work", .names = {".stack-work"}, .markers = {"stack.yaml"}, .description = kBuildOutput},
    {.key = "cabal_dist", .names = {"dist-newstyle"}, .markers = {"*.cabal", "cabal.project"}, .description = kBuildOutput},
    {.key = "dart_tool", .names = {".dart_tool"}, .markers = {"pubspec.yaml"}, .description = kBuildCache},
};

// What the folder of a project itself holds, never a tool's environment or build folder.
constexpr std::string_view kProjectOwn[] = {".git", ".hg", ".svn", "CMakeLists.txt", "setup.py", "pyproject.toml"};

// Empty marker slots are skipped; each real marker must match a regular file in the project's
// listing.
bool has_marker(const Kind& kind, Entries project) {
    return std::ranges::any_of(kind.markers,
                               [&](std::string_view marker) { return !marker.empty() && has_file(project, marker); });
}

// Exact name match against any entry, whatever its kind, so a .git folder counts as well as a
// file.
bool has_entry(Entries entries, std::string_view name) {
    return std::ranges::any_of(entries, [&](const platform::DirEntry& e) { return e.name == name; });
}

}  // namespace

// Only regular files count, so a folder or link named package.json is no marker; the pattern
// syntax is places::name_matches's.
bool has_file(Entries entries, std::string_view pattern) {
    return std::ranges::any_of(entries, [&](const platform::DirEntry& e) {
        return e.kind == platform::FileInfo::Kind::regular && places::name_matches(pattern, e.name);
    });
}

std::span<const Kind> kinds() { return kKinds; }

// An empty name is refused first because the unused `names` slots are empty and would match it,
// e.g. node_modules' second slot.
const Kind* kind_by_name(std::string_view name, Entries project) {
    if (name.empty()) return nullptr;
    for (const Kind& kind : kKinds) {
        if (std::ranges::find(kind.names, name) == kind.names.end()) continue;
        // An empty first marker means the kind has none, so the name alone decides; a missing
        // marker goes on to the next kind with that name.
        if (kind.markers[0].empty() || has_marker(kind, project)) return &kind;
    }
    return nullptr;
}

// Only the first kind whose `holds` file is present is judged: if the folder also holds a
// project's own entry or any kind's marker, the result is none and no later kind is tried.
const Kind* kind_by_content(Entries entries) {
    for (const Kind& kind : kKinds) {
        if (kind.holds.empty() || !has_file(entries, kind.holds)) continue;
        for (auto own : kProjectOwn) {
            if (has_entry(entries, own)) return nullptr;
        }
        // Markers are matched against every entry, not only regular files, so a folder holding
        // CMakeCache.txt beside package.json, or beside a file like demo.cabal, gets no kind.
        for (const Kind& other : kKinds) {
            for (auto marker : other.markers) {
                if (!marker.empty() && std::ranges::any_of(entries, [&](const platform::DirEntry& e) {
                        return places::name_matches(marker, e.name);
                    })) {
                    return nullptr;
                }
            }
        }
        return &kind;
    }
    return nullptr;
}

// Compares the name only, exactly and case-sensitively, whether the entry is a folder or not.
bool never_entered(std::string_view name) { return name == ".git" || name == ".hg" || name == ".svn"; }

// The empty-name guard keeps the empty `names` padding, and so the name-less holds kinds, from
// matching; names are compared exactly, not as patterns.
bool artifact_name(std::string_view name) {
    return std::ranges::any_of(kKinds, [&](const Kind& kind) {
        return !name.empty() && std::ranges::find(kind.names, name) != kind.names.end();
    });
}

}  // namespace pocavel::projects
