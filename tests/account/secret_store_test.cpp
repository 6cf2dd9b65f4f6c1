/*
 * Tests the platform secret store against a real Secret Service over D-Bus, reading items back
 * through libsecret directly to see which attributes were stored. One test group needs a live
 * service. Two other tests point the session bus at nothing, or at a bus whose secrets service
 * never starts, and check that each store operation fails with the cause and that the account
 * reads as signed out. Tests that touch the session set a temporary home and the macos layout, so
 * their paths stay in the sandbox.
 */
#include "platform/secret_store.hpp"

#include <libsecret/secret.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <sstream>

#include "account/account_state.hpp"
#include "account/session.hpp"
#include "support/fixture.hpp"

namespace pocavel::platform {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using testing::ScopedEnv;
using testing::TempHome;

// The attributes every stored item of `service` carries, as the Secret Service lists them.
std::vector<std::map<std::string, std::string>> attributes_of(const std::string& service) {
    std::vector<std::map<std::string, std::string>> out;
    // The table stores the key and value pointers without freeing them, so `service` must outlive
    // the search; it does, because the table is released right after.
    GHashTable* query = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(query, const_cast<char*>("service"), const_cast<char*>(service.c_str()));
    GError* error = nullptr;
    // SECRET_SEARCH_ALL returns every matching item, not just the first, so a duplicate item would
    // show up in the count.
    GList* items = secret_password_searchv_sync(nullptr, query, SECRET_SEARCH_ALL, nullptr, &error);
    g_hash_table_unref(query);
    // A search error fails the test but does not stop it; a null list then yields an empty result,
    // so the caller's size check fails too.
    EXPECT_EQ(error, nullptr) << (error ? error->message : "");
    if (error != nullptr) g_error_free(error);
    for (GList* it = items; it != nullptr; it = it->next) {
        // The attribute table comes back as a new reference, which is released once it has been
        // copied into `one`.
        GHashTable* attrs = secret_retrievable_get_attributes(SECRET_RETRIEVABLE(it->data));
        std::map<std::string, std::string> one;
        GHashTableIter iter;
        gpointer key, value;
        g_hash_table_iter_init(&iter, attrs);
        while (g_hash_table_iter_next(&iter, &key, &value)) one[static_cast<char*>(key)] = static_cast<char*>(value);
        g_hash_table_unref(attrs);
        out.push_back(std::move(one));
    }
    // Each list element holds a reference to an item, and g_list_free_full drops them all along
    // with the list.
    g_list_free_full(items, g_object_unref);
    return out;
}

// Runs only on a session bus with a Secret Service (the ctest entry secret_service_live starts
// one headless); without it every case fails rather than passing unseen.
TEST(SecretServiceLive, WriteReadReplaceErase) {
    const SecretStore& store = system_secret_store();
    // The length is passed explicitly so the zero byte in the middle and the bytes after it are
    // kept; a C-string constructor would stop at the zero.
    const std::string bytes("fake-secret-\x00\xff-\xe3\x81\x82", 17);
    // Erasing first clears anything left from an earlier run; erase succeeds whether or not the
    // item exists, as the last line checks.
    ASSERT_TRUE(store.erase("com.pocavel.test", "a"));
    // read returns an expected holding an optional: the outer layer says the call worked, and an
    // empty inner one means there is no item.
    auto empty = store.read("com.pocavel.test", "a");
    ASSERT_TRUE(empty) << empty.error();
    EXPECT_FALSE(*empty);

    ASSERT_TRUE(store.write("com.pocavel.test", "a", bytes));
    ASSERT_TRUE(store.write("com.pocavel.test", "b", "other"));
    EXPECT_EQ(store.read("com.pocavel.test", "a").value(), bytes);
    ASSERT_TRUE(store.write("com.pocavel.test", "a", "second"));
    EXPECT_EQ(store.read("com.pocavel.test", "a").value(), "second");
    EXPECT_EQ(store.read("com.pocavel.test", "b").value(), "other");
    // Replacing "a" must overwrite in place, so the service holds exactly two items, one per
    // account name.
    EXPECT_EQ(attributes_of("com.pocavel.test").size(), 2u);

    ASSERT_TRUE(store.erase("com.pocavel.test", "a"));
    EXPECT_FALSE(store.read("com.pocavel.test", "a").value());
    EXPECT_EQ(store.read("com.pocavel.test", "b").value(), "other");
    ASSERT_TRUE(store.erase("com.pocavel.test", "a"));  // already gone
}

TEST(SecretServiceLive, SessionLivesInOneItemWhoseAttributesHoldNoSecret) {
    TempHome home;
    ScopedEnv layout("POCAVEL_HOME_LAYOUT", "macos");
    Services services = system_services();
    // Each token carries "fake-", so the attribute scan below can spot a token that leaked into an
    // attribute.
    account::AuthSession session{"fake-access-LIVE", "fake-refresh-LIVE", "u-1", "", "", 0};
    ASSERT_TRUE(account::store_session(places::call_in(services), session));
    // Storing twice checks that the second write replaces the item rather than adding one, which
    // the single-item check below relies on.
    ASSERT_TRUE(account::store_session(places::call_in(services), session));
    auto loaded = account::load_session(places::call_in(services));
    ASSERT_TRUE(loaded && *loaded) << (loaded ? "none" : loaded.error());
    EXPECT_EQ(**loaded, session);

    auto items = attributes_of(account::kSessionService);
    ASSERT_EQ(items.size(), 1u);
    for (const auto& [key, value] : items[0]) {
        // Only the service, the account and the libsecret schema name may appear as attributes;
        // the session JSON belongs in the secret value alone.
        EXPECT_THAT(key, ::testing::AnyOf("service", "account", "xdg:schema"));
        EXPECT_THAT(value, ::testing::Not(HasSubstr("fake-")));
    }
    EXPECT_EQ(items[0].at("service"), "com.pocavel.session");
    EXPECT_EQ(items[0].at("account"), "session");

    // After the delete the item is gone, and loading reads as nobody signed in rather than as an
    // error.
    account::delete_session(places::call_in(services));
    EXPECT_TRUE(attributes_of(account::kSessionService).empty());
    EXPECT_FALSE(account::load_session(places::call_in(services)).value());
}

// No Secret Service reachable: every operation says so, and the account reads as signed out.
TEST(SecretStore, WithoutASecretServiceEveryOperationSaysWhy) {
    TempHome home;
    ScopedEnv layout("POCAVEL_HOME_LAYOUT", "macos");
    // The address names a socket path under the temporary home where nothing listens, so every
    // connection fails.
    ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + home.str() + "/no-bus");
    const SecretStore& store = system_secret_store();
    auto read = store.read("com.pocavel.test", "a");
    ASSERT_FALSE(read);
    EXPECT_THAT(read.error(), HasSubstr("no Secret Service is running"));
    EXPECT_THAT(store.write("com.pocavel.test", "a", "x").error(), HasSubstr("no Secret Service is running"));
    EXPECT_THAT(store.erase("com.pocavel.test", "a").error(), HasSubstr("no Secret Service is running"));

    Services services = system_services();
    auto stored = account::store_session(places::call_in(services), account::AuthSession{"a", "r", "u", "", "", 0});
    ASSERT_FALSE(stored);
    // The session layer puts its own prefix in front of the store's error and keeps the cause
    // after the colon.
    EXPECT_THAT(stored.error(), ::testing::StartsWith("Keychain への保存に失敗: no Secret Service is running"));
    // Even with the store unreachable, the state call succeeds and reports signed out.
    auto state = account::get_auth_state(account::ServiceConfig{"http://127.0.0.1:1", "k"}, places::call_in(services));
    ASSERT_TRUE(state) << state.error();
    EXPECT_FALSE(state->is_authenticated);
}

// A session bus that knows a Secret Service which never comes up (a keyring daemon that hangs at
// start): the bus would hold each call for its 25 s activation time-out. The store gives up in a
// couple of seconds with the cause, and the account reads as signed out.
TEST(SecretStore, ASecretServiceThatNeverStartsFailsFast) {
    TempHome home;
    ScopedEnv layout("POCAVEL_HOME_LAYOUT", "macos");
    const fs::path services_dir = home.path() / "bus-services";
    fs::create_directories(services_dir);
    // The service file tells the bus to start org.freedesktop.secrets by running a sleep, so the
    // name is known but never taken.
    testing::write_file(services_dir / "org.freedesktop.secrets.service",
                        "[D-BUS Service]\nName=org.freedesktop.secrets\nExec=/bin/sleep 60\n");
    // A minimal session bus: it listens under /tmp, allows all traffic, and looks for activatable
    // services only in services_dir.
    testing::write_file(home.path() / "bus.conf",
                        "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                        "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                        "<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen><auth>EXTERNAL</auth>"
                        "<servicedir>" + services_dir.string() + "</servicedir>"
                        "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                        "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
    // --fork sends the daemon to the background, and the address and the pid are printed on stdout
    // in that order, which is the order the two getline calls read them.
    auto daemon = testing::run_command({"dbus-daemon", "--config-file=" + (home.path() / "bus.conf").string(), "--fork",
                                        "--print-address=1", "--print-pid=1"});
    ASSERT_EQ(daemon.exit_code, 0) << daemon.err;
    std::istringstream lines(daemon.out);
    std::string address, pid;
    std::getline(lines, address);
    std::getline(lines, pid);
    // The variable is scoped, so the earlier bus address comes back when the test ends.
    ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", address);

    // The timer covers both the store read and get_auth_state, so neither of them may wait out the
    // bus activation.
    const auto started = std::chrono::steady_clock::now();
    auto read = system_secret_store().read("com.pocavel.test", "a");
    Services services = system_services();
    auto state = account::get_auth_state(account::ServiceConfig{"http://127.0.0.1:1", "k"}, places::call_in(services));
    const auto took = std::chrono::steady_clock::now() - started;
    (void)testing::run_command({"kill", pid});

    ASSERT_FALSE(read);
    EXPECT_THAT(read.error(), HasSubstr("no Secret Service is running"));
    ASSERT_TRUE(state) << state.error();
    EXPECT_FALSE(state->is_authenticated);
    // Far below the bus's own 25 s, which is what a hang would take.
    EXPECT_LT(took, std::chrono::seconds(10));
}

}  // namespace
}  // namespace pocavel::platform
