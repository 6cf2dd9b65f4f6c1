/*
 * Tests how the account session record is written, read, parsed and removed, using an in-memory
 * secret store and a temporary home in the macos layout. The store holds the session JSON under
 * kSessionService and kSessionAccount. A legacy file in the support folder is read as a fallback
 * and moved into the store on the first read. Cases cover parse errors that must not quote values,
 * a broken stored item that blocks the file fallback, an unreachable store, and where the legacy
 * file lies in each layout.
 */
#include "account/session.hpp"

#include <gtest/gtest.h>

#include "account/fake_cloud.hpp"
#include "places/call.hpp"
#include "support/fixture.hpp"

namespace pocavel::account {
namespace {

using testing::AccountServices;
using testing::ScopedEnv;
using testing::TempHome;

// expires_at is 600 s after the time that AccountServices fixes its clock at.
const AuthSession kSession{"access-1", "refresh-1", "user-1", "a@example.com", "Aoi", 1'700'000'600};

// legacy() is the path the macos layout gives under the temporary home; stored() is the value
// under the session key, which reads as empty after a delete, as the delete test checks.
struct SessionStore : ::testing::Test {
    TempHome home;
    ScopedEnv layout{"POCAVEL_HOME_LAYOUT", "macos"};
    AccountServices fake;
    std::filesystem::path legacy() const { return home.path() / "Library/Application Support/Pocavel/auth_session.json"; }
    std::string stored() const { return fake.secrets.value(kSessionService, kSessionAccount); }
};

TEST_F(SessionStore, RecordIsCompactJsonInDeclarationOrderAndReadsBack) {
    // The exact text is checked: keys in struct order, no spaces, and expires_at as a bare
    // integer.
    EXPECT_EQ(session_json(kSession),
              R"({"access_token":"access-1","refresh_token":"refresh-1","user_id":"user-1","email":"a@example.com",)"
              R"("display_name":"Aoi","expires_at":1700000600})");
    // An empty email, an empty display name and a zero expiry must all survive a round trip
    // through the store.
    AuthSession blank{"a", "r", "u", "", "", 0};
    ASSERT_TRUE(store_session(fake.call(), blank));
    auto back = load_session(fake.call());
    // `back` is an expected holding an optional, and both layers must hold a value.
    ASSERT_TRUE(back && *back);
    EXPECT_EQ(**back, blank);
}

TEST_F(SessionStore, EmptyStoreAndNoFileIsNobodySignedIn) {
    auto loaded = load_session(fake.call());
    ASSERT_TRUE(loaded);
    EXPECT_FALSE(*loaded);
}

TEST_F(SessionStore, ParserRejectsBadRecordsNamingTheKeyAndNeverQuotingValues) {
    struct Case {
        std::string text;
        std::string error_has;
    };
    // Every case that has a string token uses "secret-a", so the check in the loop can prove that
    // errors name the key but never quote its value.
    const Case cases[] = {
        {R"({"access_token":"secret-a","refresh_token":"r","user_id":"u","display_name":"d","expires_at":1})",
         "missing field `email`"},
        {R"({"access_token":"secret-a","refresh_token":"r","user_id":"u","email":"e","display_name":"d","expires_at":-1})",
         "expires_at"},
        {R"({"access_token":"secret-a","refresh_token":"r","user_id":"u","email":"e","display_name":"d","expires_at":1.5})",
         "expires_at"},
        {R"({"access_token":7,"refresh_token":"r","user_id":"u","email":"e","display_name":"d","expires_at":1})",
         "access_token"},
        {R"({"access_token":"secret-a")", "parse error"},
        {R"({"access_token":"secret-a" garbage)", "parse error"},
        {"[1,2]", "session object"},
        {std::string(10000, '['), "nested"},
    };
    for (const auto& c : cases) {
        auto parsed = parse_session(c.text);
        ASSERT_FALSE(parsed) << c.text;
        // find is used rather than equality because only a fragment of each message is fixed.
        EXPECT_NE(parsed.error().find(c.error_has), std::string::npos) << parsed.error();
        EXPECT_EQ(parsed.error().find("secret-a"), std::string::npos) << parsed.error();
    }
    // Extra keys are ignored.
    EXPECT_TRUE(parse_session(R"({"access_token":"a","refresh_token":"r","user_id":"u","email":"e","display_name":"d",)"
                              R"("expires_at":0,"extra":[1]})"));
}

TEST_F(SessionStore, BrokenItemFailsEveryReadUntilReplacedAndNeverFallsBackToTheFile) {
    // The file holds a good session, so a read that fell back to it would succeed; the failures
    // below prove that it does not.
    testing::write_file(legacy(), session_json(kSession));
    fake.secrets.items[{kSessionService, kSessionAccount}] = R"({"access_token":"a"})";
    // Reading twice shows the failure lasts: the broken item is neither deleted nor replaced by
    // the file's content.
    for (int i = 0; i < 2; ++i) {
        auto loaded = load_session(fake.call());
        ASSERT_FALSE(loaded);
        EXPECT_NE(loaded.error().find("missing field `refresh_token`"), std::string::npos) << loaded.error();
    }
    // 0xff can never appear in UTF-8, so this item fails at the text check with the read-failure
    // prefix instead of at a missing field.
    fake.secrets.items[{kSessionService, kSessionAccount}] = std::string("{\"access_token\":\"\xff\"}");
    auto not_text = load_session(fake.call());
    ASSERT_FALSE(not_text);
    EXPECT_TRUE(not_text.error().starts_with("Keychain データの読み取りに失敗: ")) << not_text.error();
    // The file survives every failed read.
    EXPECT_TRUE(std::filesystem::exists(legacy()));
}

// The first read with an empty store returns the file's session, writes it into the store and
// deletes the file; the second read is served from the store.
TEST_F(SessionStore, LegacyFileMovesIntoTheStoreOnFirstRead) {
    testing::write_file(legacy(), session_json(kSession));
    auto first = load_session(fake.call());
    ASSERT_TRUE(first && *first);
    EXPECT_EQ(**first, kSession);
    EXPECT_EQ(stored(), session_json(kSession));
    EXPECT_FALSE(std::filesystem::exists(legacy()));
    auto second = load_session(fake.call());
    ASSERT_TRUE(second && *second);
    EXPECT_EQ(**second, kSession);
}

TEST_F(SessionStore, StoredItemWinsOverTheFileAndTheNextWriteRemovesIt) {
    AuthSession other = kSession;
    other.email = "old@example.com";
    testing::write_file(legacy(), session_json(other));
    // When both exist the store wins, and the file stays until the next successful store_session
    // removes it.
    fake.secrets.items[{kSessionService, kSessionAccount}] = session_json(kSession);
    auto loaded = load_session(fake.call());
    ASSERT_TRUE(loaded && *loaded);
    EXPECT_EQ((*loaded)->email, "a@example.com");
    EXPECT_TRUE(std::filesystem::exists(legacy()));
    ASSERT_TRUE(store_session(fake.call(), kSession));
    EXPECT_FALSE(std::filesystem::exists(legacy()));
}

TEST_F(SessionStore, UnreachableStoreStillReadsTheFileAndKeepsItForTheNextTry) {
    // Setting `failure` makes the fake store's calls fail with this text; load then falls back to
    // the file and keeps it for a later try.
    fake.secrets.failure = "no Secret Service is running on the session bus";
    testing::write_file(legacy(), session_json(kSession));
    auto loaded = load_session(fake.call());
    ASSERT_TRUE(loaded && *loaded);
    EXPECT_EQ(**loaded, kSession);
    EXPECT_TRUE(std::filesystem::exists(legacy()));

    auto written = store_session(fake.call(), kSession);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), "Keychain への保存に失敗: no Secret Service is running on the session bus");

    // With the file gone and the store still failing, load reports no session rather than the
    // store's error.
    std::filesystem::remove(legacy());
    auto nothing = load_session(fake.call());
    ASSERT_TRUE(nothing);
    EXPECT_FALSE(*nothing);
}

TEST_F(SessionStore, LegacyFileErrors) {
    // A malformed file is an error, not a signed-out state, and the file stays in place.
    testing::write_file(legacy(), "{not json");
    auto bad = load_session(fake.call());
    ASSERT_FALSE(bad);
    EXPECT_NE(bad.error().find("parse error"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(legacy()));

    std::filesystem::remove(legacy());
    // A directory at the file's path makes the read fail with a message that is not empty.
    std::filesystem::create_directory(legacy());
    auto unreadable = load_session(fake.call());
    ASSERT_FALSE(unreadable);
    EXPECT_FALSE(unreadable.error().empty());

    // Without HOME the path cannot be worked out: load and the path query both return this error,
    // and delete ignores it.
    ScopedEnv no_home("HOME", std::nullopt);
    EXPECT_EQ(load_session(fake.call()).error(), "environment variable not found");
    EXPECT_EQ(legacy_session_file_path(places::process_call().homes).error(), "environment variable not found");
    delete_legacy_session_file(places::process_call().homes);  // ignored
}

TEST_F(SessionStore, LegacyFileLiesInTheLayoutsSupportFolder) {
    // In the macos layout the file lies in Library/Application Support/Pocavel; in xdg with
    // XDG_STATE_HOME unset, it falls back to ~/.local/state/pocavel.
    EXPECT_EQ(*legacy_session_file_path(places::process_call().homes), legacy().string());
    ScopedEnv xdg("POCAVEL_HOME_LAYOUT", "xdg");
    ScopedEnv state("XDG_STATE_HOME", std::nullopt);
    EXPECT_EQ(*legacy_session_file_path(places::process_call().homes), home.str() + "/.local/state/pocavel/auth_session.json");
}

TEST_F(SessionStore, DeleteRemovesItemAndFileAndIgnoresFailures) {
    testing::write_file(legacy(), session_json(kSession));
    ASSERT_TRUE(fake.secrets.write(kSessionService, kSessionAccount, "x"));
    delete_session(fake.call());
    EXPECT_EQ(stored(), "");
    EXPECT_FALSE(std::filesystem::exists(legacy()));
    // A delete while the store is failing must neither throw nor report anything, since
    // delete_session returns nothing.
    fake.secrets.failure = "locked";
    delete_session(fake.call());
}

}  // namespace
}  // namespace pocavel::account
