/*
 * Tests revealing a path in the file manager, opening web URLs, and the system settings call, with
 * the external tools replaced by fakes. FakeToolsOnPath puts a fake xdg-open first on PATH; it
 * writes each start as a record ending in a blank line to the file named by FAKE_XDG_OPEN_LOG, and
 * the fixture polls that file because the tool is started without waiting. Reveal first asks a
 * file manager over the session bus: FakeFileManager runs a private dbus-daemon and answers
 * ShowItems from a GLib main loop on its own thread. With no bus, or nobody owning the name,
 * reveal opens the parent folder instead. Reveal paths must lie below roots that depend on HOME,
 * the layout and /tmp, compared on the canonical path.
 */
#include "system/open.hpp"

#include <fcntl.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <mutex>
#include <set>
#include <thread>

#include "places/call.hpp"
#include "support/fixture.hpp"

extern char** environ;

namespace pocavel::testing {
namespace {

// The fake xdg-open on PATH writes what it was given here; no D-Bus session is reachable, so
// revealing falls back to opening the folder.
struct OpenerFixture : ::testing::Test {
    // Outside /tmp, which is a reveal root of its own and would allow everything in the fixture.
    ScopedEnv tmpdir{"TMPDIR", "/var/tmp"};
    // Members are built in order, so TMPDIR already points at /var/tmp when the temporary folders
    // are made.
    TempHome home;
    TempDir logs;
    FakeToolsOnPath fakes;
    ScopedEnv log{"FAKE_XDG_OPEN_LOG", (logs.path() / "xdg-open.log").string()};
    // Without a bus address or runtime folder no session bus can be found, which forces the
    // open-the-folder fallback.
    ScopedEnv no_bus{"DBUS_SESSION_BUS_ADDRESS", std::nullopt};
    ScopedEnv no_runtime{"XDG_RUNTIME_DIR", std::nullopt};

    // The tool is started without waiting, so its record may arrive a moment later.
    std::string opened() {
        auto file = logs.path() / "xdg-open.log";
        std::string text;
        // Polls up to 200 times at 50 ms, about ten seconds, and returns the last text read even
        // if no whole record arrived.
        for (int i = 0; i < 200; ++i) {
            text = fs::exists(file) ? read_file(file) : "";
            if (text.ends_with("\n\n")) break;  // a whole record
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return text;
    }
    // Waits until `count` starts have been recorded; their order is up to the scheduler.
    std::multiset<std::string> opened_records(std::size_t count) {
        auto file = logs.path() / "xdg-open.log";
        std::multiset<std::string> records;
        for (int i = 0; i < 200; ++i) {
            // The set is rebuilt on every pass, so reading the same log again does not count
            // records twice.
            records.clear();
            std::string text = fs::exists(file) ? read_file(file) : "";
            // Trace: for "a\n\nb\n\n" the first find stops at 1, giving "a", then at moves to 3
            // and gives "b". Text after the last blank line is not a record yet.
            for (std::size_t at = 0, end; (end = text.find("\n\n", at)) != std::string::npos; at = end + 2) {
                records.insert(text.substr(at, end - at));
            }
            if (records.size() >= count) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return records;
    }
    bool nothing_opened() {
        // Gives a started tool 300 ms to write, then reports whether the log never appeared.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return !fs::exists(logs.path() / "xdg-open.log");
    }
};

TEST_F(OpenerFixture, RevealInsideTheRootsOpensTheFolder) {
    write_file(home.path() / "Downloads/a.zip", "x");
    ASSERT_TRUE(system::open_in_finder(home.str() + "/Downloads/a.zip", places::process_call()));
    // Revealing a file opens its parent folder.
    EXPECT_EQ(opened(), home.str() + "/Downloads\n\n");
}

TEST_F(OpenerFixture, RevealRootsCompareWholeComponentsOfTheCanonicalPath) {
    fs::create_directories(home.path() / "Library");
    fs::create_directories(home.path() / "LibraryOld/x");
    fs::create_directories(home.path() / "Documents/real");
    fs::create_directories(home.path() / "Desktop");
    fs::create_directories(home.path() / ".npm/_cacache");
    fs::create_directories(home.path() / ".npmrc.d");
    fs::create_directories(home.path() / "elsewhere");
    fs::create_symlink("/etc", home.path() / "Desktop/out");
    fs::create_symlink(home.path() / "Documents/real", home.path() / "elsewhere/in");
    struct Case {
        std::string path;
        std::string error;  // empty: allowed
    };
    // Library passes with or without a trailing slash. LibraryOld and .npmrc.d are refused, since
    // roots match whole components. /etc and a Desktop link to it are refused. A link into
    // Documents/real passes by its target. Documents/../LibraryOld resolves to LibraryOld. /tmp
    // passes and /var/tmp does not.
    for (const Case& c : {
             Case{home.str() + "/Library", ""},
             Case{home.str() + "/Library/", ""},
             Case{home.str() + "/LibraryOld/x", "許可されていないパスけん"},
             Case{"/etc/hostname", "許可されていないパスけん"},
             Case{home.str() + "/Desktop/out", "許可されていないパスけん"},
             Case{home.str() + "/elsewhere/in", ""},
             Case{home.str() + "/Documents/../LibraryOld", "許可されていないパスけん"},
             Case{home.str() + "/.npm/_cacache", ""},
             Case{home.str() + "/.npmrc.d", "許可されていないパスけん"},
             Case{"/tmp", ""},
             Case{"/var/tmp", "許可されていないパスけん"},
         }) {
        auto r = system::open_in_finder(c.path, places::process_call());
        if (c.error.empty()) {
            EXPECT_TRUE(r) << c.path << ": " << r.error();
        } else {
            ASSERT_FALSE(r) << c.path;
            EXPECT_EQ(r.error(), c.error) << c.path;
        }
    }
}

TEST_F(OpenerFixture, XdgRevealRootsAreTheXdgPlaces) {
    ScopedEnv layout("POCAVEL_HOME_LAYOUT", "xdg");
    ScopedEnv cache("XDG_CACHE_HOME", std::nullopt);
    ScopedEnv data("XDG_DATA_HOME", std::nullopt);
    for (const char* folder : {".cache/x", ".cacheOld", "Downloads", ".local/share/Trash/files", "Library/Caches",
                               "Documents", ".ssh"}) {
        fs::create_directories(home.path() / folder);
    }
    struct Case {
        std::string path;
        bool allowed;
    };
    // On the xdg layout .cache, Downloads and the trash files are roots. The default layout's
    // Library/Caches, Documents, .ssh and /tmp are not.
    for (const Case& c : {Case{home.str() + "/.cache/x", true}, Case{home.str() + "/Downloads", true},
                          Case{home.str() + "/.local/share/Trash/files", true}, Case{home.str() + "/.cacheOld", false},
                          Case{home.str() + "/Library/Caches", false}, Case{home.str() + "/Documents", false},
                          Case{home.str() + "/.ssh", false}, Case{"/tmp", false}}) {
        auto r = system::open_in_finder(c.path, places::process_call());
        EXPECT_EQ(r.has_value(), c.allowed) << c.path;
        // The message is checked only when the call failed; a path wrongly allowed is reported by
        // the has_value check.
        if (!c.allowed && !r) {
            EXPECT_EQ(r.error(), "許可されていないパスけん") << c.path;
        }
    }
}

TEST_F(OpenerFixture, MissingPathFailsWithTheResolutionMessage) {
    auto r = system::open_in_finder(home.str() + "/Downloads/none", places::process_call());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "パスの解決に失敗: No such file or directory");
    // Resolution fails before any tool is started.
    EXPECT_TRUE(nothing_opened());
}

TEST_F(OpenerFixture, LinkTargetIsWhatIsRevealed) {
    fs::create_directories(home.path() / "Documents/real");
    fs::create_directories(home.path() / "elsewhere");
    fs::create_symlink(home.path() / "Documents/real", home.path() / "elsewhere/in");
    ASSERT_TRUE(system::open_in_finder(home.str() + "/elsewhere/in", places::process_call()));
    // The canonical target is revealed, so its parent Documents is opened rather than elsewhere.
    EXPECT_EQ(opened(), home.str() + "/Documents\n\n");
}

TEST_F(OpenerFixture, WithoutHomeTheRootsStartAtTheTop) {
    ScopedEnv unset("HOME", std::nullopt);
    // TMPDIR goes back to /tmp so the folder below is made under that root; with HOME unset only
    // roots like it remain.
    ScopedEnv tmp("TMPDIR", "/tmp");
    TempDir under_tmp;  // below /tmp, which is a root by itself
    EXPECT_TRUE(system::open_in_finder(under_tmp.str(), places::process_call()));
    EXPECT_EQ(system::open_in_finder("/etc", places::process_call()).error(), "許可されていないパスけん");
}

TEST_F(OpenerFixture, HomeReachedThroughALinkStillAllowsItsFolders) {
    TempDir real;
    fs::create_directories(real.path() / "Downloads");
    write_file(real.path() / "Downloads/f", "x");
    fs::path linked = home.path() / "linked-home";
    fs::create_symlink(real.path(), linked);
    ScopedEnv h("HOME", linked.string());
    // HOME is a link, and the file is reached through it. The call still passes, so the home's
    // folders are judged after the link is resolved.
    EXPECT_TRUE(system::open_in_finder(linked.string() + "/Downloads/f", places::process_call()));
}

TEST_F(OpenerFixture, UrlRule) {
    struct Case {
        const char* url;
        bool allowed;
    };
    for (const Case& c : {
             Case{"https://example.com/a b", true},  // handed over unchanged
             Case{"http://example.com", true},
             Case{"HTTPS://example.com", false},
             Case{"mailto:someone@example.com", false},
             Case{"file:///etc/passwd", false},
             Case{" https://example.com", false},
         }) {
        auto r = system::open_url(c.url);
        if (c.allowed) {
            EXPECT_TRUE(r) << c.url;
        } else {
            ASSERT_FALSE(r) << c.url;
            EXPECT_EQ(r.error(), "許可されていないURLけん") << c.url;
        }
    }
    // Exactly the two allowed URLs started the tool; the order of records is left to the
    // scheduler.
    EXPECT_EQ(opened_records(2), (std::multiset<std::string>{"https://example.com/a b", "http://example.com"}));
}

TEST_F(OpenerFixture, ToolThatCannotStartIsReported) {
    // PATH now names only the log folder, which holds no tools, so starting xdg-open fails.
    ScopedEnv empty_path("PATH", logs.str());
    auto r = system::open_url("https://example.com");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "URLを開けなかったばい: No such file or directory");
    write_file(home.path() / "Downloads/a", "x");
    auto reveal = system::open_in_finder(home.str() + "/Downloads/a", places::process_call());
    ASSERT_FALSE(reveal);
    // Reveal has its own prefix for the same start failure.
    EXPECT_EQ(reveal.error(), "Finder を開けなかったばい: No such file or directory");
}

TEST_F(OpenerFixture, FullDiskAccessHasNoCounterpartHere) {
    auto r = system::open_system_preferences();
    ASSERT_FALSE(r);
    // The call fails with a fixed prefix and starts no tool.
    EXPECT_TRUE(r.error().starts_with("システム設定を開けなかったばい: ")) << r.error();
    EXPECT_TRUE(nothing_opened());
}

// A private session bus with a file manager that records what it was asked to show.
class FakeFileManager {
public:
    // Without `own_name` the bus runs but nobody answers for the file manager.
    explicit FakeFileManager(bool own_name = true) : own_name_(own_name) {
        // --print-address=1 writes the bus address as one line on standard output, and --nofork
        // keeps the daemon as the started child, so its pid can be stopped later.
        auto started = start_background(
            {"dbus-daemon", "--config-file=/usr/share/dbus-1/session.conf", "--print-address=1", "--nofork"});
        daemon_ = started.pid;
        address_ = read_line(started.out_fd);
        close(started.out_fd);
        // The constructor blocks until serve has connected, and has taken the name when asked.
        // ready can live on this stack because get() does not return before set_value.
        std::promise<void> ready;
        thread_ = std::thread([this, &ready] { serve(ready); });
        ready.get_future().get();
    }
    ~FakeFileManager() {
        // The quit is queued onto the serving thread's context, since the loop runs there.
        if (loop_ != nullptr) g_main_context_invoke(context_, [](gpointer l) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(l));
            return G_SOURCE_REMOVE;
        }, loop_);
        // The thread is joined before the daemon is stopped, so the connection is dropped while
        // the bus still runs; waitpid reaps the daemon.
        thread_.join();
        kill(daemon_, SIGTERM);
        waitpid(daemon_, nullptr, 0);
    }
    const std::string& address() const { return address_; }
    std::vector<std::string> shown() {
        // Returns a copy under the mutex, because the handler appends from the serving thread.
        std::lock_guard lock(mutex_);
        return shown_;
    }

private:
    void serve(std::promise<void>& ready) {
        // A fresh context is pushed as this thread's default so that the connection's callbacks
        // are dispatched by this thread's loop.
        context_ = g_main_context_new();
        g_main_context_push_thread_default(context_);
        GError* error = nullptr;
        // Connects to the private daemon as a message bus client.
        GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
            address_.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(
            "<node><interface name='org.freedesktop.FileManager1'><method name='ShowItems'>"
            "<arg type='as' name='uris' direction='in'/><arg type='s' name='startup' direction='in'/>"
            "</method></interface></node>",
            nullptr);
        // The handler records every URI of a ShowItems call and answers each method with an empty
        // reply.
        static const GDBusInterfaceVTable vtable = {
            [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* params,
               GDBusMethodInvocation* invocation, gpointer self) {
                auto* fm = static_cast<FakeFileManager*>(self);
                if (std::string_view(method) == "ShowItems") {
                    GVariantIter* uris = nullptr;
                    const gchar* startup = nullptr;
                    // "(as&s)" yields an iterator over the URI array, which must be freed, and a
                    // borrowed startup string.
                    g_variant_get(params, "(as&s)", &uris, &startup);
                    const gchar* uri = nullptr;
                    std::lock_guard lock(fm->mutex_);
                    while (g_variant_iter_next(uris, "&s", &uri)) fm->shown_.emplace_back(uri);
                    g_variant_iter_free(uris);
                }
                g_dbus_method_invocation_return_value(invocation, nullptr);
            },
            nullptr, nullptr, {}};
        // Without own_name_ neither the object is registered nor the name requested, so the bus
        // has no file manager on it.
        if (own_name_) g_dbus_connection_register_object(bus, "/org/freedesktop/FileManager1", info->interfaces[0], &vtable, this,
                                          nullptr, &error);
        GVariant* owned = !own_name_ ? nullptr : g_dbus_connection_call_sync(
            bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
            g_variant_new("(su)", "org.freedesktop.FileManager1", 4u), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
            &error);
        if (owned != nullptr) g_variant_unref(owned);
        // loop_ is set before ready is signalled, so the destructor finds it once construction
        // returns.
        loop_ = g_main_loop_new(context_, FALSE);
        ready.set_value();
        // Runs until the destructor queues the quit; the teardown then releases everything in
        // reverse of setup.
        g_main_loop_run(loop_);
        g_main_loop_unref(loop_);
        g_dbus_node_info_unref(info);
        g_object_unref(bus);
        g_main_context_pop_thread_default(context_);
        g_main_context_unref(context_);
    }

    bool own_name_ = true;
    pid_t daemon_ = 0;
    std::string address_;
    std::thread thread_;
    GMainContext* context_ = nullptr;
    GMainLoop* loop_ = nullptr;
    std::mutex mutex_;
    std::vector<std::string> shown_;
};

TEST_F(OpenerFixture, RevealAsksTheFileManagerOverTheSessionBus) {
    FakeFileManager fm;
    ASSERT_FALSE(fm.address().empty());
    ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", fm.address());
    write_file(home.path() / "Desktop/a b.txt", "x");
    ASSERT_TRUE(system::open_in_finder(home.str() + "/Desktop/a b.txt", places::process_call()));
    // One URI is sent, with the space encoded as %20.
    EXPECT_EQ(fm.shown(), std::vector<std::string>{"file://" + home.str() + "/Desktop/a%20b.txt"});
    // The bus answered, so xdg-open was never started.
    EXPECT_TRUE(nothing_opened());
}

TEST_F(OpenerFixture, BusWithoutFileManagerFallsBackToTheFolder) {
    FakeFileManager empty_bus(false);
    write_file(home.path() / "Desktop/a", "x");
    // A bus where nobody owns the file manager name and an address where nothing listens both fall
    // back to opening the folder.
    for (const std::string& address : {empty_bus.address(), std::string("unix:path=/nonexistent/bus")}) {
        ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", address);
        // The log is removed before each round so opened() sees only that round's record.
        fs::remove(logs.path() / "xdg-open.log");
        ASSERT_TRUE(system::open_in_finder(home.str() + "/Desktop/a", places::process_call()));
        EXPECT_EQ(opened(), home.str() + "/Desktop\n\n") << address;
    }
}

}  // namespace
}  // namespace pocavel::testing
