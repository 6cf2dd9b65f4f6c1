#include "apps/xdg/dpkg.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <string>

#include "support/fixture.hpp"

// dpkg's status file and lists are outside data: whatever they hold, the reader answers with the
// packages that are really installed and reads no file outside the database.

namespace pocavel::apps::xdg {
namespace {

using namespace pocavel::testing;

using Packages = std::map<std::string, bool>;  // name, essential

Packages installed(std::string_view status) {
    Packages out;
    for (const auto& [name, package] : parse_dpkg_status(status)) out[name] = package.essential;
    return out;
}

TEST(DpkgStatus, KeepsOnlyInstalledPackagesWhateverTheFileHolds) {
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
    void list(const std::string& file, const std::string& text) const { write_file(db.path() / "info" / file, text); }
};

TEST_F(DpkgDatabase, FindsOwnersByTheirListsAndSkipsWhatIsNoList) {
    status("Package: editor\nStatus: install ok installed\nArchitecture: amd64\n\n"
           "Package: gone\nStatus: deinstall ok config-files\n\n"
           "Package: piped\nStatus: install ok installed\n\n");
    list("editor:amd64.list", "/.\n/usr/bin/editor\n/usr/share/applications/editor.desktop\n");
    list("gone.list", "/usr/bin/gone\n");  // left behind by a removed package: not an owner
    ASSERT_EQ(::mkfifo((db.path() / "info/piped.list").c_str(), 0600), 0);

    Dpkg dpkg(db.str());
    EXPECT_EQ(dpkg.owner_of_file("/usr/bin/editor"), "editor");
    EXPECT_EQ(dpkg.owner_of_file("/usr/bin/gone"), std::nullopt);
    EXPECT_EQ(dpkg.owner_of_file("/usr/bin/edit"), std::nullopt);  // whole lines only
    EXPECT_EQ(dpkg.owner_of_file("/usr/bin/editor/"), std::nullopt);
    EXPECT_EQ(dpkg.list_of("piped"), "");  // a pipe is never waited on
    EXPECT_EQ(dpkg.list_of("absent"), "");
    EXPECT_EQ(dpkg.owner_of_entry("/usr/share/applications/editor.desktop", {}), "editor");
    EXPECT_EQ(dpkg.owner_of_entry("/usr/share/applications/other.desktop", {"editor"}), std::nullopt);
    EXPECT_EQ(dpkg.files_of("editor").size(), 2u);  // "/." is no file
}

TEST_F(DpkgDatabase, AMissingOrUnreadableDatabaseKnowsNoPackages) {
    Dpkg missing((outside.path() / "nothing").string());
    EXPECT_EQ(missing.package("editor"), nullptr);
    EXPECT_EQ(missing.owner_of_file("/usr/bin/editor"), std::nullopt);

    fs::create_directories(db.path() / "status");  // a folder where the file belongs
    list("editor.list", "/usr/bin/editor\n");
    Dpkg odd(db.str());
    EXPECT_EQ(odd.package("editor"), nullptr);
    EXPECT_EQ(odd.owner_of_file("/usr/bin/editor"), std::nullopt);
}

TEST(DpkgList, NamesAPackagesOwnFoldersAndPrograms) {
    const struct {
        const char* what;
        std::string list;
        std::vector<std::string> expected;
    } cases[] = {
        {"a browser's folders, once each, in list order",
         "/.\n/usr\n/usr/lib\n/usr/lib/firefox-esr\n/usr/lib/firefox-esr/omni.ja\n/usr/share/mozilla/extensions\n"
         "/usr/lib/firefox-esr/libxul.so\n/etc/firefox-esr/prefs.js\n",
         {"firefox-esr", "mozilla"}},
        {"programs in the bin and libexec folders",
         "/usr/libexec/gvfsd-metadata\n/usr/bin/gio\n/bin/sh\n/usr/sbin/tool\n/usr/games/chess\n",
         {"gvfsd-metadata", "gio", "sh", "tool", "chess"}},
        {"folders every package shares name nobody",
         "/usr/share/doc/pkg/copyright\n/usr/share/icons/hicolor/48x48/apps/pkg.png\n/usr/share/man/man1/pkg.1.gz\n"
         "/usr/lib/x86_64-linux-gnu/pkg/plugin.so\n/usr/lib/python3.11/dist-packages/pkg/x.py\n/etc/xdg/autostart/pkg.desktop\n"
         "/usr/share/applications/pkg.desktop\n",
         {}},
        {"a folder listed with nothing below it, a file at a root, climbing and relative lines",
         "/usr/share/empty\n/etc/pkg.conf\n/usr/share/../../home/x/y\nusr/share/rel/x\n/usr/lib/.hidden/x\n\n",
         {}},
        {"no trailing newline, stray slashes", "/usr//share/tool-data//x", {"tool-data"}},
    };
    for (const auto& c : cases) EXPECT_EQ(names_in_list(c.list), c.expected) << c.what;
}

TEST(DpkgList, EachListIsReadOnceForInstalledPackages) {
    TempDir db;
    write_file(db.path() / "status", "Package: b\nStatus: install ok installed\nArchitecture: amd64\n\n"
                                     "Package: a\nStatus: install ok installed\n\n"
                                     "Package: gone\nStatus: deinstall ok config-files\n\n");
    write_file(db.path() / "info/b:amd64.list", "/usr/bin/b\n");
    write_file(db.path() / "info/a.list", "/usr/bin/a\n");
    write_file(db.path() / "info/gone.list", "/usr/bin/gone\n");
    std::vector<std::pair<std::string, std::string>> seen;
    Dpkg(db.str()).each_list([&](const std::string& name, std::string_view list) { seen.emplace_back(name, list); });
    EXPECT_EQ(seen, (std::vector<std::pair<std::string, std::string>>{{"a", "/usr/bin/a\n"}, {"b", "/usr/bin/b\n"}}));
}

}  // namespace
}  // namespace pocavel::apps::xdg
