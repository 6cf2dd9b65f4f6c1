/*
 * Tests for scan_caches, which measures the cache, log and user-file places of a home and returns
 * them largest first with a category, an explanation and a safety rating in the requested
 * language. Each test builds a home under TempHome and sets the layout and XDG variables with
 * ScopedEnv, which undoes them at scope end. Most tests call scan_caches directly with
 * places::process_call(). Others run the built program, as a user without privileges or only to
 * read its progress events. For the xdg layout, POCAVEL_SYSTEM_ROOT points at a process table the
 * test builds, so only processes it names can mark an application as open.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <mutex>

#include "core/json.hpp"
#include "places/call.hpp"
#include "storage/cache_scan.hpp"
#include "storage/sizing.hpp"
#include "support/fixture.hpp"

namespace pocavel::storage {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;
using testing::TempHome;

// The explanation a place gets when it cannot be measured; the tests check that measured places
// never carry it and unreadable ones always do.
constexpr const char* kUnreadable = "読み取り不可・容量不明 / Could not read; size unknown";

// One expected place: its path below HOME, its English category and its safety rating.
struct Row {
    const char* suffix;
    const char* category_en;
    const char* safety;
};

// Every place of the table, in table order; the last three only with includeUserFiles.
const Row kRows[] = {
    {"Library/Caches/Google/Chrome", "Browser Cache", "safe"},
    {"Library/Caches/com.apple.Safari", "Browser Cache", "safe"},
    {"Library/Caches/company.thebrowser.Browser", "Browser Cache", "safe"},
    {"Library/Caches/com.tinyspeck.slackmacgap", "Messaging Apps", "safe"},
    {"Library/Caches/notion.id", "Messaging Apps", "safe"},
    {"Library/Logs", "System Logs", "confirm"},
    {"Library/Developer/Xcode/DerivedData", "App Development", "safe"},
    {"Library/Developer/CoreSimulator", "App Development", "confirm"},
    {".npm/_cacache", "Developer Tools", "safe"},
    {"Library/Caches/pip", "Developer Tools", "safe"},
    {"Library/Application Support/Adobe/Common/Media Cache Files", "Adobe", "safe"},
    {"Downloads", "Downloads", "confirm"},
    {".Trash", "Trash", "confirm"},
    {"Library/Application Support/MobileSync/Backup", "iOS Backup", "danger"},
};

// Reduces results to their paths, so a whole order can be compared as one vector.
std::vector<std::string> paths_of(const std::vector<types::ScanResult>& results) {
    std::vector<std::string> out;
    for (const auto& r : results) out.push_back(r.path);
    return out;
}

// Sizes of 300, 500 and 100 KiB give the order Safari, Chrome, Logs, which every language case
// must keep.
TEST(ScanCaches, LargestFirstWithLabelsAndExplanationsInEachLanguage) {
    TempHome home;
    testing::write_sized(home.path() / "Library/Caches/Google/Chrome/data", 300 * 1024);
    testing::write_sized(home.path() / "Library/Caches/com.apple.Safari/data", 500 * 1024);
    testing::write_sized(home.path() / "Library/Logs/app.log", 100 * 1024);
    std::string chrome = home.str() + "/Library/Caches/Google/Chrome";
    std::string safari = home.str() + "/Library/Caches/com.apple.Safari";
    std::string logs = home.str() + "/Library/Logs";

    struct Case {
        std::optional<std::string> lang;
        const char* browser;
        const char* safari_text;
        const char* logs_label;
    };
    // An absent language gives the same text as "ja". An unknown tag ("fr") and tags in another
    // case ("JA", "zh-tw") all fall back to English, so matching is exact.
    const Case cases[] = {
        {std::nullopt, "ブラウザキャッシュ", "Safari の一時データ。パスワードは残るけん安心して", "システムログ"},
        {"ja", "ブラウザキャッシュ", "Safari の一時データ。パスワードは残るけん安心して", "システムログ"},
        {"en", "Browser Cache", "Safari temporary data. Passwords are kept safe", "System Logs"},
        {"ko", "브라우저 캐시", "Safari 임시 데이터. 비밀번호는 남으니까 안심해", "시스템 로그"},
        {"zh-TW", "瀏覽器快取", "Safari 暫存資料。密碼會保留，放心啦", "系統日誌"},
        {"fr", "Browser Cache", "Safari temporary data. Passwords are kept safe", "System Logs"},
        {"JA", "Browser Cache", "Safari temporary data. Passwords are kept safe", "System Logs"},
        {"zh-tw", "Browser Cache", "Safari temporary data. Passwords are kept safe", "System Logs"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lang.value_or("(absent)"));
        // No includeUserFiles value, so no user-file places; none of the three written places is
        // one anyway.
        auto results = scan_caches(c.lang, std::nullopt, places::process_call());
        ASSERT_TRUE(results) << results.error();
        ASSERT_EQ(paths_of(*results), (std::vector<std::string>{safari, chrome, logs}));
        EXPECT_EQ((*results)[0].category, c.browser);
        EXPECT_EQ((*results)[1].category, c.browser);
        EXPECT_EQ((*results)[0].description, c.safari_text);
        EXPECT_EQ((*results)[2].category, c.logs_label);
        EXPECT_EQ((*results)[2].safety, "confirm");
        // The reported size is what get_dir_size measures for the folder, not the 500 KiB of data
        // written.
        EXPECT_EQ((*results)[0].size_bytes, *get_dir_size(safari));
    }
}

TEST(ScanCaches, EveryPlaceWithItsRatingAndTheUserFilesSwitch) {
    TempHome home;
    // Distinct sizes, growing down the table, so the order reverses it.
    std::size_t n = 0;
    // Row i (counting from 1) gets i × 40 KiB: 40 KiB for the first and 560 KiB for the
    // fourteenth. Largest first therefore reverses the table, which is why the loop below reads
    // index 13 − i.
    for (const auto& row : kRows) testing::write_sized(home.path() / row.suffix / "blob", ++n * 40 * 1024);

    // Absent and false must select the same places; true adds the three user-file rows, giving 11
    // against 14 results.
    auto without = scan_caches("en", std::nullopt, places::process_call());
    auto with_false = scan_caches("en", false, places::process_call());
    auto with = scan_caches("en", true, places::process_call());
    ASSERT_TRUE(without && with_false && with);
    EXPECT_EQ(paths_of(*without), paths_of(*with_false));
    ASSERT_EQ(without->size(), 11u);
    ASSERT_EQ(with->size(), 14u);
    for (const auto& r : *without) {
        // The three user-file rows are recognised by the end of their paths.
        EXPECT_FALSE(r.path.ends_with("/Downloads") || r.path.ends_with("/.Trash") || r.path.ends_with("/Backup")) << r.path;
    }

    for (std::size_t i = 0; i < 14; ++i) {
        const auto& r = (*with)[13 - i];
        SCOPED_TRACE(kRows[i].suffix);
        EXPECT_EQ(r.path, home.str() + "/" + kRows[i].suffix);
        EXPECT_EQ(r.category, kRows[i].category_en);
        EXPECT_EQ(r.safety, kRows[i].safety);
        EXPECT_NE(r.description, kUnreadable);
    }
    // The compact JSON form of a result begins with its "category" key.
    EXPECT_EQ(dump_compact(Json((*with)[0])).substr(0, 12), R"({"category":)");
}

// The xdg table's places, in table order; the last two only with includeUserFiles.
TEST(ScanCaches, XdgPlacesWithTheirRatingAndTheUserFilesSwitch) {
    // The xdg layout is chosen before the home is made. The unset XDG variables leave the default
    // folders below HOME that the rows name.
    ScopedEnv layout("POCAVEL_HOME_LAYOUT", "xdg");
    TempHome home;
    ScopedEnv cache("XDG_CACHE_HOME", std::nullopt);
    ScopedEnv config("XDG_CONFIG_HOME", std::nullopt);
    ScopedEnv data("XDG_DATA_HOME", std::nullopt);
    // No process of this machine (a browser that happens to run) may change a rating here.
    ScopedEnv system_root("POCAVEL_SYSTEM_ROOT", home.str() + "/no-system");
    // Eighteen places; the last two are the user-file rows, so 16 are expected without the switch.
    const Row rows[] = {
        {".cache/mozilla", "Browser Cache", "safe"},
        {".cache/google-chrome", "Browser Cache", "safe"},
        {".cache/chromium", "Browser Cache", "safe"},
        {".cache/thumbnails", "Cache", "safe"},
        {".npm/_cacache", "Developer Tools", "safe"},
        {".cache/yarn", "Developer Tools", "safe"},
        {".cache/pip", "Developer Tools", "safe"},
        {".cache/go-build", "Developer Tools", "safe"},
        {".cache/JetBrains", "Developer Tools", "safe"},
        {".cache/fontconfig", "Cache", "safe"},
        {".local/share/xorg", "System Logs", "confirm"},
        {".local/share/drkonqi", "System Logs", "confirm"},
        {".cargo/registry", "Developer Tools", "confirm"},
        {".gradle/caches", "Developer Tools", "confirm"},
        {".m2/repository", "Developer Tools", "confirm"},
        {"go/pkg/mod", "Developer Tools", "confirm"},
        {"Downloads", "Downloads", "confirm"},
        {".local/share/Trash/files", "Trash", "confirm"},
    };
    std::size_t n = 0;
    for (const auto& row : rows) testing::write_sized(home.path() / row.suffix / "blob", ++n * 40 * 1024);
    // At 900 KiB this folder is larger than any row, yet the size checks below prove it is never
    // listed.
    testing::write_sized(home.path() / ".cache/kwin/blob", 900 * 1024);  // kept, never offered

    auto without = scan_caches("en", std::nullopt, places::process_call());
    auto with = scan_caches("ja", true, places::process_call());
    ASSERT_TRUE(without && with);
    const std::size_t all = std::size(rows);
    ASSERT_EQ(without->size(), all - 2);
    ASSERT_EQ(with->size(), all);
    for (std::size_t i = 0; i < all; ++i) {
        // As in the other layout, sizes grow down the table, so row i is at index all − 1 − i.
        const auto& r = (*with)[all - 1 - i];
        SCOPED_TRACE(rows[i].suffix);
        EXPECT_EQ(r.path, home.str() + "/" + rows[i].suffix);
        EXPECT_EQ(r.safety, rows[i].safety);
        EXPECT_NE(r.description, kUnreadable);
        if (i < all - 2) {
            // Without the switch the two largest rows are absent, so row i sits at all − 3 − i.
            // Categories are checked only on this English scan because the other one is in
            // Japanese.
            EXPECT_EQ((*without)[all - 3 - i].category, rows[i].category_en);
        }
    }

    // A download folder named in user-dirs.dirs is the one scanned.
    testing::write_file(home.path() / ".config/user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/ダウンロード\"\n");
    // At 5000 KiB the renamed download folder is the largest place, so it must come first.
    testing::write_sized(home.path() / "ダウンロード/setup.zip", 5000 * 1024);
    auto renamed = scan_caches("en", true, places::process_call());
    ASSERT_TRUE(renamed);
    EXPECT_EQ(renamed->front().path, home.str() + "/ダウンロード");
    EXPECT_EQ(renamed->front().category, "Downloads");
}

// Rows that expand give one result per application, named in front of the explanation; what else
// the cache folder holds is offered for confirmation, except what is kept.
TEST(ScanCaches, XdgPerApplicationAndOtherCaches) {
    // Unset XDG_CACHE_HOME and XDG_CONFIG_HOME make the scan look in .cache and .config below
    // HOME.
    ScopedEnv layout("POCAVEL_HOME_LAYOUT", "xdg");
    TempHome home;
    ScopedEnv cache("XDG_CACHE_HOME", std::nullopt);
    ScopedEnv config("XDG_CONFIG_HOME", std::nullopt);
    // No application running on this machine (an editor called "code") may change a rating here.
    ScopedEnv system_root("POCAVEL_SYSTEM_ROOT", home.str() + "/no-system");
    struct Offered {
        const char* suffix;
        const char* category_en;
        const char* safety;
        const char* name;
    };
    // Sizes grow down this list as n × 40 KiB, so stray.bin, the last at 480 KiB, is the largest
    // result.
    const Offered offered[] = {
        {".var/app/org.gimp.GIMP/cache", "Cache", "safe", "org.gimp.GIMP"},
        {"snap/firefox/common/.cache", "Cache", "safe", "firefox"},
        {"snap/spotify/80/.cache", "Cache", "safe", "spotify"},
        {".config/Code/Cache", "Cache", "safe", "Code"},
        {".config/Code/Code Cache", "Cache", "safe", "Code"},
        {".config/Slack/GPUCache", "Cache", "safe", "Slack"},
        {".config/Slack/DawnCache", "Cache", "safe", "Slack"},
        {".config/discord/GrShaderCache", "Cache", "safe", "discord"},
        {".config/Signal/CachedData", "Cache", "safe", "Signal"},
        {".cache/some-tool", "Other caches", "confirm", "some-tool"},
        {".cache/.hidden-tool", "Other caches", "confirm", ".hidden-tool"},
        {".cache/stray.bin", "Other caches", "confirm", "stray.bin"},
    };
    // Each of these gets 8 KiB and must still be absent; the count check at the end proves it.
    const char* never[] = {
        // The keep-list.
        ".cache/mesa_shader_cache", ".cache/mesa_shader_cache_db", ".cache/kwin", ".cache/plasmashell",
        ".cache/qtshadercache-x86_64", ".cache/icon-cache.kcache", ".cache/ibus", ".cache/evolution", ".cache/doc",
        ".cache/wallpaper", ".cache/gnome-software", ".cache/tracker3", ".cache/keepassxc", ".cache/bitwarden",
        ".cache/1password", ".cache/pocavel",
        // Not a cache of the patterns, or reached only through a link.
        ".config/Code/Local Storage", ".var/app/org.gimp.GIMP/data", ".config/pocavel/Cache",
    };
    std::size_t n = 0;
    for (const auto& o : offered) {
        // stray.bin is written as a file, not a folder, showing that a loose file in the cache
        // folder is offered too.
        if (std::string(o.suffix).ends_with(".bin")) {
            testing::write_sized(home.path() / o.suffix, ++n * 40 * 1024);
        } else {
            testing::write_sized(home.path() / o.suffix / "blob", ++n * 40 * 1024);
        }
    }
    for (const char* suffix : never) testing::write_sized(home.path() / suffix / "blob", 8 * 1024);
    // This folder belongs to a table row, so it appears once with that row's category and not as
    // an other cache.
    testing::write_sized(home.path() / ".cache/mozilla/blob", 8 * 1024);  // a row of its own
    // A link to the revision folder must not yield a second result for the same cache.
    fs::create_directory_symlink(home.path() / "snap/spotify/80", home.path() / "snap/spotify/current");
    // Empty places are left out.
    fs::create_directories(home.path() / ".var/app/org.empty.App/cache");
    // Empty folders of both kinds must not appear; they are not in offered, and the count check
    // fails if they show up.
    fs::create_directories(home.path() / ".cache/empty-tool");

    auto results = scan_caches("en", std::nullopt, places::process_call());
    ASSERT_TRUE(results) << results.error();
    std::map<std::string, types::ScanResult> by_path;
    // emplace fails on a repeated path, so this checks that no place is reported twice.
    for (const auto& r : *results) EXPECT_TRUE(by_path.emplace(r.path, r).second) << r.path;
    for (const auto& o : offered) {
        SCOPED_TRACE(o.suffix);
        auto it = by_path.find(home.str() + "/" + o.suffix);
        ASSERT_NE(it, by_path.end());
        EXPECT_EQ(it->second.category, o.category_en);
        EXPECT_EQ(it->second.safety, o.safety);
        EXPECT_TRUE(it->second.description.starts_with(std::string(o.name) + ": ")) << it->second.description;
    }
    EXPECT_EQ(by_path.at(home.str() + "/.cache/mozilla").category, "Browser Cache");
    // Exactly the offered places plus the table row written above; nothing from the never list,
    // the link or the empty folders.
    EXPECT_EQ(by_path.size(), std::size(offered) + 1);
    EXPECT_EQ(results->front().path, home.str() + "/.cache/stray.bin");  // largest first

    auto ja = scan_caches("ja", std::nullopt, places::process_call());
    ASSERT_TRUE(ja);
    // The category of the largest result, stray.bin, in Japanese.
    EXPECT_EQ(ja->front().category, "その他のキャッシュ");
}

// A program that has exited, for a process id that names nobody.
long exited_pid() {
    // The child exits at once and is reaped, so its process id no longer has a /proc entry.
    pid_t child = fork();
    if (child == 0) _exit(0);
    waitpid(child, nullptr, 0);
    return child;
}

// A process whose program file is a copy of sleep under another name, ended with the object.
class Running {
public:
    // Copying sleep to folder/name gives the process that program path and name; the child sleeps
    // 600 seconds, and _exit(127) ends it if exec fails.
    Running(const fs::path& folder, const std::string& name) {
        fs::create_directories(folder);
        const fs::path program = folder / name;
        fs::copy_file("/bin/sleep", program, fs::copy_options::overwrite_existing);
        pid_ = fork();
        if (pid_ == 0) {
            execl(program.c_str(), name.c_str(), "600", static_cast<char*>(nullptr));
            _exit(127);
        }
        // Until exec has happened, /proc names the test's own program.
        for (int i = 0; i < 500 && fs::read_symlink("/proc/" + std::to_string(pid_) + "/exe") != program; ++i) usleep(2000);
    }
    // The child's process id, for building the fake process table.
    pid_t pid() const { return pid_; }
    // Kills and reaps the child, so no process outlives the test.
    ~Running() {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    // Copies are deleted so each child is killed and reaped exactly once.
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;

private:
    // -1 until fork returns.
    pid_t pid_ = -1;
};

// A cache whose application is open is offered only for confirmation, with the advice to close it
// first: by its program's name, by a lock link that names a running process (a stale one does not
// count), by a running Flatpak instance, or by a program started from its snap.
TEST(ScanCaches, XdgCachesOfOpenApplicationsNeedConfirmation) {
    ScopedEnv layout("POCAVEL_HOME_LAYOUT", "xdg");
    TempHome home;
    ScopedEnv cache("XDG_CACHE_HOME", std::nullopt);
    ScopedEnv config("XDG_CONFIG_HOME", std::nullopt);
    // The test's own process is certainly alive, so its id stands for a running application in
    // locks and instance files.
    const std::string me = std::to_string(getpid());
    // An id of an exited process, for the stale lock and the exited instance.
    const std::string gone = std::to_string(exited_pid());
    // The pid in the name keeps other processes on the machine from matching it.
    const std::string program = "pocavelfake" + me;  // no other process is called this
    const std::string runtime = home.str() + "/run";
    // The runtime folder lies inside the temporary home, so the instance folders written below are
    // the only ones seen.
    ScopedEnv runtime_dir("XDG_RUNTIME_DIR", runtime);

    struct Case {
        std::string cache;  // below HOME
        bool open;
    };
    const Case cases[] = {
        {".config/" + program + "/Cache", true},          // its program runs
        {".config/Slack/GPUCache", false},                // no program "slack" runs here
        {".cache/google-chrome", true},                   // SingletonLock names this process
        {".cache/chromium", false},                       // SingletonLock names an exited one
        {".cache/mozilla", true},                         // a Firefox profile's lock
        {".var/app/org.gimp.GIMP/cache", true},           // a running instance
        {".var/app/org.inkscape.Inkscape/cache", false},  // its instance has exited
    };
    // Every cache holds 40 KiB, so each is listed; only its rating and advice depend on the case.
    for (const auto& c : cases) testing::write_sized(home.path() / c.cache / "blob", 40 * 1024);
    fs::create_directories(home.path() / ".config/google-chrome");
    // A lock link's target ends in a process id; this one names the test itself, so the cache
    // counts as open.
    fs::create_symlink("myhost-" + me, home.path() / ".config/google-chrome/SingletonLock");
    fs::create_directories(home.path() / ".config/chromium");
    // The same form, naming the exited process, so this cache stays safe.
    fs::create_symlink("myhost-" + gone, home.path() / ".config/chromium/SingletonLock");
    fs::create_directories(home.path() / ".mozilla/firefox/abcd.default");
    // A profile lock with a different target form, again naming the test itself.
    fs::create_symlink("127.0.1.1:+" + me, home.path() / ".mozilla/firefox/abcd.default/lock");
    // Instance 1 names the image editor's app id with a live pid; instance 2 names the other app
    // with the exited pid, so only the first counts as running.
    testing::write_file(runtime + "/.flatpak/1/info", "[Application]\nname=org.gimp.GIMP\n");
    testing::write_file(runtime + "/.flatpak/1/pid", me + "\n");
    testing::write_file(runtime + "/.flatpak/2/info", "[Application]\nname=org.inkscape.Inkscape\n");
    testing::write_file(runtime + "/.flatpak/2/pid", gone + "\n");
    Running running(home.path() / "bin", program);
    // Only the processes the test names are seen, through a process table that links to their real
    // entries: a browser running elsewhere on this machine changes nothing here.
    const fs::path proc = home.path() / "root/proc";
    // The table holds only links to the real entries of the Running child and the test, so the
    // exited pid is absent from it even if the system reuses that id.
    fs::create_directories(proc);
    for (long pid : {static_cast<long>(running.pid()), static_cast<long>(getpid())}) {
        fs::create_directory_symlink("/proc/" + std::to_string(pid), proc / std::to_string(pid));
    }
    // The scan reads <root>/proc, so it sees only the table built above.
    ScopedEnv root("POCAVEL_SYSTEM_ROOT", home.str() + "/root");

    // Scans in the given language and checks each case: open caches are rated confirm and their
    // explanation holds the advice, while closed ones are rated safe and lack it.
    auto check = [&](const std::string& lang, const std::string& advice) {
        auto results = scan_caches(lang, std::nullopt, places::process_call());
        ASSERT_TRUE(results) << results.error();
        std::map<std::string, types::ScanResult> by_path;
        for (const auto& r : *results) by_path.emplace(r.path, r);
        for (const auto& c : cases) {
            SCOPED_TRACE(c.cache);
            auto it = by_path.find(home.str() + "/" + c.cache);
            ASSERT_NE(it, by_path.end());
            EXPECT_EQ(it->second.safety, c.open ? "confirm" : "safe");
            EXPECT_EQ(it->second.description.find(advice) != std::string::npos, c.open) << it->second.description;
        }
    };
    check("en", "Close it first");
    check("ja", "閉じてから");

    // A snap's program, as the process table names it.
    testing::write_sized(home.path() / "snap/spotify/80/.cache/blob", 40 * 1024);
    // A fake process whose exe link points into the snap's revision 80; the target need not exist,
    // because only the link text names the program.
    fs::create_directories(proc / "4242");
    fs::create_symlink("/snap/spotify/80/usr/share/spotify/spotify-bin", proc / "4242/exe");
    auto results = scan_caches("en", std::nullopt, places::process_call());
    ASSERT_TRUE(results);
    bool seen = false;
    for (const auto& r : *results) {
        if (r.path != home.str() + "/snap/spotify/80/.cache") continue;
        seen = true;
        EXPECT_EQ(r.safety, "confirm");
    }
    EXPECT_TRUE(seen);
}

// Three places of equal size must come out in table order: Chrome (row 1), then the notes app (row
// 5), then npm (row 9).
TEST(ScanCaches, EqualSizesKeepTableOrderAndEmptyOrMissingPlacesAreLeftOut) {
    TempHome home;
    for (const char* suffix : {".npm/_cacache", "Library/Caches/notion.id", "Library/Caches/Google/Chrome"}) {
        testing::write_sized(home.path() / suffix / "same", 64 * 1024);
    }
    // Exists, and measures 0 bytes: an empty folder still occupies a block, but a link counts
    // only its own blocks, which a short one does not have.
    fs::create_directories(home.path() / "elsewhere");
    // pip is a link to an empty folder, so it exists but measures 0 and must be left out.
    fs::create_directory_symlink(home.path() / "elsewhere", home.path() / "Library/Caches/pip");
    ASSERT_EQ(get_dir_size(home.str() + "/Library/Caches/pip").value(), 0u);

    auto results = scan_caches("en", true, places::process_call());
    ASSERT_TRUE(results) << results.error();
    EXPECT_EQ(paths_of(*results), (std::vector<std::string>{home.str() + "/Library/Caches/Google/Chrome",
                                                             home.str() + "/Library/Caches/notion.id",
                                                             home.str() + "/.npm/_cacache"}));
}

// An empty folder has a block of its own on Linux, yet holds nothing to free, in either layout.
TEST(ScanCaches, EmptyFoldersAreLeftOutInEachLayout) {
    struct Case {
        const char* layout;
        const char* empty;
        const char* full;
    };
    // In each layout, one place is an empty folder and the other holds only an empty subfolder.
    const Case cases[] = {{"macos", "Library/Caches/pip", "Library/Logs"}, {"xdg", ".cache/pip", ".cache/yarn"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.layout);
        ScopedEnv layout("POCAVEL_HOME_LAYOUT", c.layout);
        TempHome home;
        ScopedEnv cache("XDG_CACHE_HOME", std::nullopt);
        fs::create_directories(home.path() / c.empty);
        // The empty folder measures more than zero, so leaving it out must rest on its having no
        // entries, not on its size.
        ASSERT_GT(get_dir_size(home.str() + "/" + c.empty).value(), 0u);
        fs::create_directories(home.path() / c.full / "only-folders");
        auto results = scan_caches("en", true, places::process_call());
        ASSERT_TRUE(results) << results.error();
        // A folder holding only an empty folder holds an entry, so it is measured and shown.
        EXPECT_EQ(paths_of(*results), (std::vector<std::string>{home.str() + "/" + c.full}));
    }
}

TEST(ScanCaches, NoPlacesIsAnEmptyListAndMissingHomeFails) {
    TempHome home;
    // A home with no places gives an empty list, not an error.
    auto empty = scan_caches(std::nullopt, true, places::process_call());
    ASSERT_TRUE(empty) << empty.error();
    EXPECT_TRUE(empty->empty());

    ScopedEnv no_home("HOME", std::nullopt);
    // Without HOME the scan fails with this exact message.
    EXPECT_EQ(scan_caches("en", true, places::process_call()).error(), "environment variable not found");
}

// A call scans the folders it was given and tells its own listener how the sizing goes, whatever
// the process environment says meanwhile.
TEST(ScanCaches, TheCallsFoldersAndEventsAreUsed) {
    TempHome home;
    testing::write_sized(home.path() / "Library/Caches/Google/Chrome/data", 200 * 1024);
    // emit is guarded because sizing may report from more than one thread.
    std::mutex mutex;
    std::vector<std::string> events;
    places::Call call;
    // The call's home is fixed here; unsetting HOME and switching the layout afterwards must not
    // change what is scanned.
    call.homes = places::homes_at(home.str(), places::macos());
    call.emit = [&](const std::string& name, const Json&) {
        std::lock_guard lock(mutex);
        events.push_back(name);
    };
    ScopedEnv no_home("HOME", std::nullopt);
    ScopedEnv other_layout("POCAVEL_HOME_LAYOUT", "xdg");
    auto results = scan_caches("en", std::nullopt, call);
    ASSERT_TRUE(results) << results.error();
    EXPECT_EQ(paths_of(*results), (std::vector<std::string>{home.str() + "/Library/Caches/Google/Chrome"}));
    ASSERT_FALSE(events.empty());
    // The first event seen on the call's own listener is the sizing progress.
    EXPECT_EQ(events.front(), "sizing-progress");
}

TEST(ScanCaches, UnreadablePlacesAreReportedAsDangerAfterTheMeasuredOnes) {
    TempHome home;
    testing::write_sized(home.path() / "Library/Caches/Google/Chrome/data", 200 * 1024);
    testing::write_sized(home.path() / "Library/Logs/open/a.log", 50 * 1024);
    testing::write_sized(home.path() / "Library/Logs/locked/b.log", 50 * 1024);
    // owner_all leaves no permission for others, so the scanning user cannot enter locked and Logs
    // as a whole cannot be measured.
    fs::permissions(home.path() / "Library/Logs/locked", fs::perms::owner_all);
    // Whether DerivedData and CoreSimulator exist cannot even be asked, so both are measured, and fail.
    testing::write_sized(home.path() / "Library/Developer/Xcode/DerivedData/x", 50 * 1024);
    // With Developer closed, even the missing CoreSimulator cannot be checked, so it is reported
    // like DerivedData.
    fs::permissions(home.path() / "Library/Developer", fs::perms::owner_all);
    testing::write_sized(home.path() / "Library/Caches/pip/wheel", 10 * 1024);

    // Root reads everything, so the scan runs as an unprivileged user.
    auto cmd = testing::as_nobody();
    // Runs the program's command-line call so the scan runs as the other user; its JSON result
    // arrives on stdout.
    cmd.insert(cmd.end(), {pocavel::testing::pocavel_binary(), "call", "scan_caches", R"({"lang":"ko"})"});
    auto run = testing::run_command(cmd);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    Json results = Json::parse(run.out);
    // Two measured places (Chrome 200 KiB, then pip 10 KiB) followed by the three unreadable ones,
    // in table order.
    ASSERT_EQ(results.size(), 5u) << run.out;
    EXPECT_EQ(results[0]["path"], home.str() + "/Library/Caches/Google/Chrome");
    EXPECT_EQ(results[1]["path"], home.str() + "/Library/Caches/pip");
    const std::pair<const char*, const char*> unreadable[] = {{"/Library/Logs", "시스템 로그"},
                                                              {"/Library/Developer/Xcode/DerivedData", "앱 개발"},
                                                              {"/Library/Developer/CoreSimulator", "앱 개발"}};
    for (std::size_t i = 0; i < 3; ++i) {
        const Json& r = results[2 + i];
        EXPECT_EQ(r["path"], home.str() + unreadable[i].first);
        EXPECT_EQ(r["category"], unreadable[i].second);
        // Unreadable places report 0 bytes, the fixed explanation and a danger rating, with the
        // category still in Korean.
        EXPECT_EQ(r["size_bytes"], 0);
        EXPECT_EQ(r["description"], kUnreadable);
        EXPECT_EQ(r["safety"], "danger");
    }
}

TEST(ScanCaches, ParallelSizingGivesTheSequentialResult) {
    TempHome home;
    std::size_t n = 0;
    for (const auto& row : kRows) {
        // Sizes cycle through (n mod 7 + 1) × 9000 bytes, so many places tie and stable table
        // order decides them.
        for (int f = 0; f < 5; ++f) testing::write_sized(home.path() / row.suffix / std::to_string(f), (++n % 7 + 1) * 9000);
    }
    // One slow place (many more items to walk) must not reorder the others.
    for (int f = 0; f < 3000; ++f) testing::write_file(home.path() / "Library/Caches/Google/Chrome/many" / std::to_string(f), "x");
    auto results = scan_caches("ja", true, places::process_call());
    ASSERT_TRUE(results) << results.error();

    std::vector<std::pair<std::uint64_t, std::string>> sequential;
    for (const auto& row : kRows) {
        std::string p = home.str() + "/" + row.suffix;
        sequential.emplace_back(*get_dir_size(p), p);
    }
    // The expected result: each place measured one after another, then sorted by size with a
    // stable sort so ties keep table order.
    std::stable_sort(sequential.begin(), sequential.end(), [](auto& a, auto& b) { return a.first > b.first; });
    ASSERT_EQ(results->size(), sequential.size());
    for (std::size_t i = 0; i < sequential.size(); ++i) {
        EXPECT_EQ((*results)[i].path, sequential[i].second);
        EXPECT_EQ((*results)[i].size_bytes, sequential[i].first);
    }
}

TEST(ScanCaches, ReportsItsProgressAsEvents) {
    TempHome home;
    testing::write_sized(home.path() / "Library/Caches/Google/Chrome/data", 64 * 1024);
    // The command-line call prints its events on stderr as lines of the form "event <name>
    // <json>".
    auto run = testing::run_command({pocavel::testing::pocavel_binary(), "call", "scan_caches", R"({"lang":"en"})"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const std::string prefix = "event sizing-progress ";
    auto at = run.err.find(prefix);
    ASSERT_NE(at, std::string::npos) << run.err;
    // Parses the JSON between the prefix and the end of that line.
    auto payload = Json::parse(run.err.substr(at + prefix.size(), run.err.find('\n', at) - at - prefix.size()));
    EXPECT_EQ(payload["scan"], "caches");
    // Only the Chrome folder exists, so the scan has one place to size.
    EXPECT_EQ(payload["places_total"], 1);
    EXPECT_EQ(payload["current"], home.str() + "/Library/Caches/Google/Chrome");
}

}  // namespace
}  // namespace pocavel::storage
