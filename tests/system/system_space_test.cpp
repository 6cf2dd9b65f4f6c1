// Space outside the home folder the program only points at: what exists is listed with the command
// that frees it, nothing else, and names on the disk never reach the command unchecked.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "places/call.hpp"
#include "support/fixture.hpp"
#include "system/system_space.hpp"

namespace pocavel::testing {
namespace {

using namespace std::chrono_literals;

// A system root and a home of their own, with only the fake container tools on PATH.
struct Bare {
    TempDir root;
    TempXdgHome home;
    ScopedEnv system_root{"POCAVEL_SYSTEM_ROOT", root.str()};
    ScopedEnv path{"PATH", fakes_bin()};
    ScopedEnv answers{"FAKE_CONTAINER_DF", std::nullopt};

    Result<std::vector<system::SystemSpace>> scan(const char* lang = "en") const {
        return system::scan_system_space_within(lang, places::process_call(), 2000ms);
    }
};

// An installed ref of a Flatpak installation: its deployment (metadata and files) and the active link.
void deploy(const fs::path& installation, const std::string& ref, const std::string& metadata) {
    const fs::path folder = installation / ref;
    write_file(folder / "0f1e2d/metadata", metadata);
    write_sized(folder / "0f1e2d/files/lib/f", 20'000);
    fs::create_directory_symlink("0f1e2d", folder / "active");
}

TEST(SystemSpace, ListsWhatExistsWithTheCommandThatFreesIt) {
    Bare bare;
    const TempDir& root = bare.root;
    EXPECT_EQ(bare.scan().value().size(), 0u);  // a bare system: nothing

    const fs::path archives = root.path() / "var/cache/apt/archives";
    write_sized(archives / "vim_9.0_amd64.deb", 300'000);
    write_sized(archives / "git_2.39_amd64.deb", 100'000);
    write_sized(archives / "partial/half.deb", 50'000);  // a download under way is not counted
    write_file(archives / "lock", "");
    write_sized(root.path() / "var/log/journal/abc/system.journal", 200'000);
    const fs::path snaps = root.path() / "var/lib/snapd/snaps";
    write_sized(snaps / "core22_1380.snap", 120'000);
    write_sized(snaps / "core22_1439.snap", 120'000);
    write_sized(snaps / "x;rm -rf ~_1.snap", 10'000);      // not a snap's name: never in a command
    write_sized(snaps / "lonely_5.snap", 10'000);          // no current revision to compare with
    fs::create_directories(root.path() / "snap/core22");
    fs::create_symlink("1439", root.path() / "snap/core22/current");

    auto found = bare.scan();
    ASSERT_TRUE(found) << found.error();
    ASSERT_EQ(found->size(), 3u);
    EXPECT_EQ((*found)[0].kind, "apt-archives");
    EXPECT_EQ((*found)[0].command, "sudo apt-get clean");
    EXPECT_GE((*found)[0].size_bytes, 400'000u);
    EXPECT_LT((*found)[0].size_bytes, 450'000u);
    EXPECT_EQ((*found)[1].kind, "journal");
    EXPECT_EQ((*found)[1].command, "sudo journalctl --vacuum-size=200M");
    EXPECT_EQ((*found)[2].kind, "snap-revision");
    EXPECT_EQ((*found)[2].path, (snaps / "core22_1380.snap").string());
    EXPECT_EQ((*found)[2].command, "sudo snap remove core22 --revision=1380");

    auto ja = bare.scan("ja");
    EXPECT_EQ((*ja)[0].description, "パッケージマネージャーがダウンロードして取っておいたパッケージ");
}

// Runtimes go the way `flatpak uninstall --unused` decides: what an application names, directly or
// through what it keeps, stays; so does a pinned runtime.
TEST(SystemSpace, FlatpakRuntimesNoApplicationNeeds) {
    Bare bare;
    const fs::path system = bare.root.path() / "var/lib/flatpak";
    const fs::path user = bare.home.path() / ".local/share/flatpak";
    deploy(system, "app/org.example.Editor/x86_64/stable",
           "[Application]\nname=org.example.Editor\nruntime=org.gnome.Platform/x86_64/47\nsdk=org.gnome.Sdk/x86_64/47\n\n"
           "[Extension org.example.Editor.Plugin]\ndirectory=plugins\nversion=1\n");
    deploy(system, "runtime/org.gnome.Platform/x86_64/47",
           "[Runtime]\nname=org.gnome.Platform\n\n[Extension org.gnome.Platform.Locale]\ndirectory=share/runtime/locale\n\n"
           "[Extension org.freedesktop.Platform.GL]\nversions=24.08;1.4\nsubdirectories=true\n");
    write_file(system / "repo/config", "[core]\nrepo_version=1\nxa.pinned=runtime/org.kde.*//;org.gnome.Sdk.Docs/arm\n");
    write_file(system / "runtime/x;rm -rf ~/x86_64/1/active/metadata", "[Runtime]\n");
    write_sized(system / "runtime/org.half.Installed/x86_64/1/0a/files/f", 20'000);
    write_file(user / "repo/config", "[core]\nxa.pinned=org.gnome.Platform//46\n");  // a pin holds in its own installation only
    deploy(user, "app/org.user.Game/x86_64/stable", "[Application]\nruntime=org.freedesktop.Platform/x86_64/23.08\n");

    const std::map<std::string, bool> runtimes{
        // ref (system installation unless "user:"), kept
        {"runtime/org.gnome.Platform/x86_64/47", true},                // the application's runtime
        {"runtime/org.gnome.Sdk/x86_64/47", true},                     // its SDK
        {"runtime/org.example.Editor.Plugin/x86_64/1", true},          // its extension point, version given
        {"runtime/org.gnome.Platform.Locale/x86_64/47", true},         // the runtime's extension, its branch
        {"runtime/org.freedesktop.Platform.GL.default/x86_64/24.08", true},  // below an extension point
        {"runtime/org.gnome.Platform.Tr/x86_64/47", true},             // an extension naming a kept parent
        {"runtime/org.kde.Platform/x86_64/6.7", true},                 // pinned
        {"runtime/org.freedesktop.Platform/x86_64/23.08", true},       // the user's application runs on it
        {"runtime/org.freedesktop.Platform.GL.default/x86_64/23.08", false},
        {"runtime/org.gnome.Platform/x86_64/46", false},
        {"runtime/org.gnome.Sdk.Docs/x86_64/47", false},               // pinned on another architecture
        {"runtime/org.gnome.Platform.Tr/x86_64/46", false},            // its parent is not kept
        {"user:runtime/org.freedesktop.Platform/x86_64/22.08", false},
    };
    std::set<std::string> expected;
    for (const auto& [ref, kept] : runtimes) {
        const bool in_user = ref.starts_with("user:");
        const fs::path at = (in_user ? user : system) / (in_user ? ref.substr(5) : ref);
        std::string metadata = "[Runtime]\nname=x\n";
        if (ref.find(".Tr/") != std::string::npos) {
            metadata += "\n[ExtensionOf]\nref=runtime/org.gnome.Platform/x86_64/" + at.filename().string() + "\n";
        }
        if (!fs::exists(at / "active")) deploy(in_user ? user : system, in_user ? ref.substr(5) : ref, metadata);
        if (!kept) expected.insert(at.string());
    }

    auto found = bare.scan();
    ASSERT_TRUE(found) << found.error();
    std::set<std::string> unused;
    for (const auto& item : *found) {
        EXPECT_EQ(item.kind, "flatpak-runtime");
        EXPECT_EQ(item.command, "flatpak uninstall --unused");
        EXPECT_GE(item.size_bytes, 20'000u);
        unused.insert(item.path);
    }
    EXPECT_EQ(unused, expected);
    auto ko = bare.scan("ko");
    EXPECT_EQ(ko->front().description, "설치된 앱 중 아무것도 쓰지 않는 Flatpak 런타임");
}

// The figures come from the tool as it reports them; whatever it writes, the shown command is the
// fixed one, and a tool that fails, rambles or hangs adds nothing.
TEST(SystemSpace, ContainerToolsFiguresAndHostileAnswers) {
    Bare bare;
    TempDir answers;
    ScopedEnv chosen("FAKE_CONTAINER_DF", answers.str());
    const std::string good =
        "{\"Active\":\"2\",\"Reclaimable\":\"1.5GB (40%)\",\"Size\":\"3.7GB\",\"TotalCount\":\"6\",\"Type\":\"Images\"}\n"
        "{\"Active\":\"0\",\"Reclaimable\":\"10MB (100%)\",\"Size\":\"10MB\",\"TotalCount\":\"1\",\"Type\":\"Containers\"}\n"
        "{\"Active\":\"1\",\"Reclaimable\":\"5GB (50%)\",\"Size\":\"10GB\",\"TotalCount\":\"2\",\"Type\":\"Local Volumes\"}\n"
        "{\"Active\":\"0\",\"Reclaimable\":\"300MB\",\"Size\":\"300MB\",\"TotalCount\":\"9\",\"Type\":\"Build Cache\"}\n";
    struct Case {
        const char* what;
        std::string output;
        const char* exit_code;  // nullptr: 0
        bool hang;
        std::map<std::string, std::uint64_t> shown;  // kind -> bytes
    };
    const Case cases[] = {
        {"docker's figures", good, nullptr, false,
         {{"container-images", 1'500'000'000u}, {"container-build-cache", 300'000'000u}}},
        {"keys in another case, binary units", "{\"type\":\"Images\",\"reclaimable\":\"1.5 GiB (100%)\"}\n", nullptr, false,
         {{"container-images", 1'610'612'736u}}},
        {"nothing to reclaim", "{\"Type\":\"Images\",\"Reclaimable\":\"0B (0%)\"}\n", nullptr, false, {}},
        {"the tool failed", good, "1", false, {}},
        {"it never answers", good, nullptr, true, {}},
        {"garbage", "Images 1.5GB\n{\"Type\":\n\x01\xff{}[]null\n{\"Type\":[\"Images\"],\"Reclaimable\":7}\n", nullptr, false, {}},
        {"sizes no disk has, negative, not numbers",
         "{\"Type\":\"Images\",\"Reclaimable\":\"99999999EB\"}\n{\"Type\":\"Build Cache\",\"Reclaimable\":\"-5GB\"}\n"
         "{\"Type\":\"Images\",\"Reclaimable\":\"nanGB\"}\n{\"Type\":\"Images\",\"Reclaimable\":\"1e30GB\"}\n",
         nullptr, false, {}},
        {"shell's metacharacters", "{\"Type\":\"Images; rm -rf ~\",\"Reclaimable\":\"1GB\"}\n"
                                   "{\"Type\":\"Build Cache\",\"Reclaimable\":\"2GB $(touch x)\"}\n"
                                   "{\"Type\":\"Images\",\"Reclaimable\":\"4kB\",\"Repository\":\"`reboot`\"}\n",
         nullptr, false, {{"container-images", 4000u}}},
        {"more than any answer", std::string(200'000, '{'), nullptr, false, {}},
    };
    for (const char* tool : {"docker", "podman"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(tool) + ": " + c.what);
            fs::remove_all(answers.path());
            write_file(answers.path() / tool, c.output);
            if (c.exit_code != nullptr) write_file(answers.path() / (std::string(tool) + ".exit"), c.exit_code);
            if (c.hang) write_file(answers.path() / (std::string(tool) + ".hang"), "");

            auto found = bare.scan();
            ASSERT_TRUE(found) << found.error();
            std::map<std::string, std::uint64_t> shown;
            for (const auto& item : *found) {
                shown[item.kind] = item.size_bytes;
                EXPECT_EQ(item.command, std::string(tool) + " system prune");
                EXPECT_EQ(item.path, std::string(tool) + (item.kind == "container-images" ? " images" : " build cache"));
            }
            EXPECT_EQ(shown, c.shown);
        }
    }
}

}  // namespace
}  // namespace pocavel::testing
