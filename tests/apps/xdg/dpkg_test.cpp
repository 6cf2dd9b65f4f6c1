#include "apps/xdg/dpkg.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "support/fixture.hpp"

// dpkg's status file and lists are outside data: whatever they hold, the reader answers with the
// packages that are really installed and reads no file outside the database.

namespace pocavel::apps::xdg {
namespace {

using namespace pocavel::testing;

using Packages = std::map<std::string, bool>;  // name, essential

// Reduces the parsed status to name and essential flag, so each case compares as a plain map.
Packages installed(std::string_view status) {
    Packages out;
    for (const auto& [name, package] : parse_dpkg_status(status)) out[name] = package.essential;
    return out;
}

// Priority required or important marks a package essential. Only stanzas whose Status is the
// installed state are kept; half-installed and config-files states are not, and a blank line ends
// a stanza so its fields never carry over.
TEST(DpkgStatus, KeepsOnlyInstalledPackagesWhateverTheFileHolds) {
    // A truncated last stanza still counts without its partial line, and an indented line is no
    // field. The NUL case passes 43 as its length so the literal keeps the embedded NUL and the
    // name a\0b survives whole.
    const struct {
        const char* what;
        std::string status;
        Packages expected;
    } cases[] = {
        {"two stanzas", "Package: a\nStatus: install ok installed\nPriority: required\n\nPackage: b\nStatus: install ok installed\n",
         {{"a", true}, {"b", false}}},
        {"carriage returns", "Package: a\r\nStatus: install ok installed\r\nPriority: important\r\n\r\n", {{"a", true}}},
        {"removed, config files left", "Package: a\nStatus: deinstall ok config-files\n\n", {}},
        {"half installed", "Package: a\nStatus: install reinstreq half-installed\n\n", {}},
        {"no status", "Package: a\nPriority: required\n\n", {}},
        {"no name", "Status: install ok installed\n\n", {}},
        {"empty name", "Package:   \nStatus: install ok installed\n\n", {}},
        {"status of the stanza before does not carry over", "Package: a\nStatus: install ok installed\n\nPackage: b\n\n",
         {{"a", false}}},
        {"cut off inside a stanza", "Package: a\nStatus: install ok installed\nPrior", {{"a", false}}},
        {"a slash in the name", "Package: ../../etc/passwd\nStatus: install ok installed\n\n", {}},
        {"empty file", "", {}},
        {"only blank lines", "\n\n\r\n", {}},
        {"NUL bytes", std::string("Package: a\0b\nStatus: install ok installed\n\n", 43), {{std::string("a\0b", 3), false}}},
        {"field names only as prefixes of a line", " Package: a\nStatus: install ok installed\n\n", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(installed(c.status), c.expected) << c.what;
}

class DpkgDatabase : public ::testing::Test {
protected:
    TempDir db;
    TempDir outside;

    void status(const std::string& text) const { write_file(db.path() / "status", text); }
    // The list's file name is taken as given, so a caller writes any architecture suffix such as
    // :amd64 itself.
    void list(const std::string& file, const std::string& text) const { write_file(db.path() / "info" / file, text); }
};

TEST_F(DpkgDatabase, FindsOwnersByTheirListsAndSkipsWhatIsNoList) {
    status("Package: editor\nStatus: install ok installed\nArchitecture: amd64\n\n"
           "Package: gone\nStatus: deinstall ok config-files\n\n"
           "Package: piped\nStatus: install ok installed\n\n");
    // The list's name carries the architecture from the Architecture field and begins with a "/."
    // line.
    list("editor:amd64.list", "/.\n/usr/bin/editor\n/usr/share/applications/editor.desktop\n");
    list("gone.list", "/usr/bin/gone\n");  // left behind by a removed package: not an owner
    // A FIFO stands where piped's list belongs.
    ASSERT_EQ(::mkfifo((db.path() / "info/piped.list").c_str(), 0600), 0);

    Dpkg dpkg(db.str());
    // Owners come from whole lines in installed packages' lists; a package left only in
    // config-files state owns nothing.
    EXPECT_EQ(dpkg.owner_of_file("/usr/bin/editor"), "editor");
    EXPECT_EQ(dpkg.owner_of_file("/usr/bin/gone"), std::nullopt);
    EXPECT_EQ(dpkg.owner_of_file("/usr/bin/edit"), std::nullopt);  // whole lines only
    EXPECT_EQ(dpkg.owner_of_file("/usr/bin/editor/"), std::nullopt);
    EXPECT_EQ(dpkg.list_of("piped"), "");  // a pipe is never waited on
    EXPECT_EQ(dpkg.list_of("absent"), "");
    // An entry is owned by the package whose list names it; one named by no list stays unowned.
    EXPECT_EQ(dpkg.owner_of_entry("/usr/share/applications/editor.desktop", {}), "editor");
    EXPECT_EQ(dpkg.owner_of_entry("/usr/share/applications/other.desktop", {"editor"}), std::nullopt);
    EXPECT_EQ(dpkg.files_of("editor").size(), 2u);  // "/." is no file
}

TEST_F(DpkgDatabase, AMissingOrUnreadableDatabaseKnowsNoPackages) {
    Dpkg missing((outside.path() / "nothing").string());
    // A root that does not exist reads as no packages and no owners, without failing.
    EXPECT_EQ(missing.package("editor"), nullptr);
    EXPECT_EQ(missing.owner_of_file("/usr/bin/editor"), std::nullopt);

    fs::create_directories(db.path() / "status");  // a folder where the file belongs
    list("editor.list", "/usr/bin/editor\n");
    // With status a folder, no package counts as installed, so the list beside it claims nothing.
    Dpkg odd(db.str());
    EXPECT_EQ(odd.package("editor"), nullptr);
    EXPECT_EQ(odd.owner_of_file("/usr/bin/editor"), std::nullopt);
}

// Names come once each in list order: folders below /usr/lib and /usr/share, programs in bin,
// sbin, libexec and games folders, and services directly in systemd/user. A first word ending in d
// also yields the name without that d, so gvfsd-metadata adds gvfs-metadata.
TEST(DpkgList, NamesAPackagesOwnFoldersProgramsAndServices) {
    // A 100000-byte folder name, expected back whole.
    const std::string long_name(100000, 'x');
    // Shared folders such as doc, icons, man and applications name nobody, and a folder needs a
    // line beneath it. Any ".." component voids its line, though "..dots" does not. A non-UTF-8 or
    // NUL line gives nothing while later lines still count. The NUL case passes 34 bytes so the
    // NUL stays in.
    const struct {
        const char* what;
        std::string list;
        std::vector<std::string> expected;
    } cases[] = {
        {"a browser's folders, once each, in list order",
         "/.\n/usr\n/usr/lib\n/usr/lib/firefox-esr\n/usr/lib/firefox-esr/omni.ja\n/usr/share/mozilla/extensions\n"
         "/usr/lib/firefox-esr/libxul.so\n/etc/firefox-esr/prefs.js\n",
         {"firefox-esr", "mozilla"}},
        {"programs; a daemon's also without the d of its first word",
         "/usr/libexec/gvfsd-metadata\n/usr/bin/gio\n/bin/sh\n/usr/sbin/cupsd\n/usr/games/chess\n/usr/bin/find\n",
         {"gvfsd-metadata", "gvfs-metadata", "gio", "sh", "cupsd", "cups", "chess", "find"}},
        {"the user's services, a template's without its @",
         "/usr/lib/systemd/user/tracker-miner-fs-3.service\n/lib/systemd/user/syncd@.service\n"
         "/usr/lib/systemd/user/sockets.target.wants/x.socket\n/usr/lib/systemd/user/app.socket\n"
         "/usr/lib/systemd/system/daemon.service\n/usr/lib/systemd/user/deeper/more.service\n",
         {"tracker-miner-fs-3", "syncd"}},
        {"folders every package shares name nobody",
         "/usr/share/doc/pkg/copyright\n/usr/share/icons/hicolor/48x48/apps/pkg.png\n/usr/share/man/man1/pkg.1.gz\n"
         "/usr/lib/x86_64-linux-gnu/pkg/plugin.so\n/usr/lib/python3.11/dist-packages/pkg/x.py\n/etc/xdg/autostart/pkg.desktop\n"
         "/usr/share/applications/pkg.desktop\n",
         {}},
        {"a folder listed with nothing below it, a file at a root, relative lines, hidden folders",
         "/usr/share/empty\n/etc/pkg.conf\nusr/share/rel/x\n/usr/lib/.hidden/x\n\n", {}},
        {"lines that climb name nothing, wherever the .. is",
         "/usr/share/../../home/x/y\n/usr/bin/..\n/usr/share/tool/../../../root/.ssh/x\n/opt/../etc/passwd\n"
         "/usr/share/tool/..dots\n",
         {"tool"}},
        {"names that are not UTF-8 name nothing; the rest of the list still counts",
         "/usr/share/caf\xe9/x\n/usr/bin/\xff\xfe\n/usr/share/ok/x\n", {"ok"}},
        {"a NUL byte names nothing; a carriage return stays part of a name",
         std::string("/usr/share/a\0b/x\n/usr/share/cr\r/x\n", 34), {"cr\r"}},
        {"no trailing newline, stray slashes", "/usr//share/tool-data//x", {"tool-data"}},
        {"a line as long as a list", "/usr/share/" + long_name + "/x\n/usr/share/after/x\n" + std::string(200000, '/') + "a/b\n",
         {long_name, "after"}},
        {"a line of nothing but components", "/usr/share/deep" + [] {
             // Fifty thousand "/a" components, so a very deep line still yields only deep, its
             // first folder below /usr/share.
             std::string deep;
             for (int i = 0; i < 50000; ++i) deep += "/a";
             return deep;
         }(),
         {"deep"}},
        {"empty", "", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(names_in_list(c.list), c.expected) << c.what;
}

// Installed packages come in name order, not status order. A missing list, a folder or a FIFO
// gives an empty string, a symlinked list is read through the link, and gone, removed but with its
// list still present, is never visited.
TEST_F(DpkgDatabase, EachListIsReadOnceForInstalledPackagesAndWhatIsNoListGivesNothing) {
    status("Package: b\nStatus: install ok installed\nArchitecture: amd64\n\n"
           "Package: a\nStatus: install ok installed\n\n"
           "Package: gone\nStatus: deinstall ok config-files\n\n"
           "Package: missing\nStatus: install ok installed\nArchitecture: amd64\n\n"
           "Package: piped\nStatus: install ok installed\n\n"
           "Package: folder\nStatus: install ok installed\n\n"
           "Package: linked\nStatus: install ok installed\n\n");
    // b's list carries the amd64 suffix from its Architecture field.
    list("b:amd64.list", "/usr/bin/b\n");
    list("a.list", "/usr/bin/a\n");
    list("gone.list", "/usr/bin/gone\n");
    ASSERT_EQ(::mkfifo((db.path() / "info/piped.list").c_str(), 0600), 0);
    // A folder stands where folder's list belongs.
    fs::create_directories(db.path() / "info/folder.list");
    write_file(outside.path() / "elsewhere", "/usr/bin/linked\n");
    // linked's list is a link to a file in the outside folder.
    fs::create_symlink(outside.path() / "elsewhere", db.path() / "info/linked.list");
    std::vector<std::pair<std::string, std::string>> seen;
    Dpkg(db.str()).each_list([&](const std::string& name, std::string_view list) { seen.emplace_back(name, list); });
    EXPECT_EQ(seen, (std::vector<std::pair<std::string, std::string>>{{"a", "/usr/bin/a\n"},
                                                                       {"b", "/usr/bin/b\n"},
                                                                       {"folder", ""},
                                                                       {"linked", "/usr/bin/linked\n"},
                                                                       {"missing", ""},
                                                                       {"piped", ""}}));
}

}  // namespace
}  // namespace pocavel::apps::xdg
