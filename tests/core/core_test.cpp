/*
 * Exercises the core helpers against real behaviour: the newest-first task pool, environment
 * reads, text utilities, path comparison and canonicalization, language selection, child
 * processes, the executable search path and key-file parsing. Process tests start real `printf`,
 * `sh`, `bash` and `true` programs and compare their output, exit status or error text.
 * Environment-dependent cases use `ScopedEnv` and `testing::TempDir` from the fixture support, so
 * each change holds only inside its scope.
 */
#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <optional>
#include <vector>

#include "core/env.hpp"
#include "core/key_file.hpp"
#include "core/lang.hpp"
#include "core/lifo_pool.hpp"
#include "core/path.hpp"
#include "core/process.hpp"
#include "core/text.hpp"
#include "support/fixture.hpp"

namespace pocavel {
namespace {

// The newest waiting task runs first, so a tree walk that posts its subfolders goes depth first.
TEST(LifoPool, TakesTheNewestTaskFirst) {
    // Pool tasks write `order` from the worker thread, so every push is taken under `mutex`.
    std::vector<int> order;
    std::mutex mutex;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::promise<void> last_done;
    {
        LifoPool pool(1);
        // This task holds the single worker until `release`, so tasks 1, 2 and 3 all wait in the
        // queue together; without it task 1 could run before 2 was posted and the order would
        // prove nothing.
        pool.post([released] { released.wait(); });
        for (int i = 1; i <= 3; ++i) {
            pool.post([&, i] {
                std::lock_guard lock(mutex);
                order.push_back(i);
                // Newest first means task 1 runs last, so its signal marks all three as recorded.
                if (i == 1) last_done.set_value();
            });
        }
        release.set_value();
        // Waiting here, before the pool leaves scope, ensures `order` is complete when it is
        // compared.
        last_done.get_future().wait();
    }
    EXPECT_EQ(order, (std::vector<int>{3, 2, 1}));
}

using testing::ScopedEnv;

TEST(Env, MissingAndInvalidValues) {
    {
        ScopedEnv unset("HOME", std::nullopt);
        EXPECT_EQ(env::home().error(), "environment variable not found");
    }
    {
        // The 0xFF byte and the newline come back escaped as `\xFF` and `\x0A` in the error, while
        // the valid `é` stays as it is.
        ScopedEnv bad("HOME", std::string("/home/é\xff" "b\n"));
        EXPECT_EQ(env::home().error(), "environment variable was not valid unicode: \"/home/é\\xFFb\\x0A\"");
    }
    ScopedEnv good("HOME", "/home/ünïcode");
    EXPECT_EQ(env::home().value(), "/home/ünïcode");
}

TEST(Env, RawValuesAreTheBytesAsSet) {
    {
        ScopedEnv unset("HOME", std::nullopt);
        EXPECT_EQ(env::raw("HOME"), std::nullopt);
    }
    // Unlike `env::home`, `raw` returns the bytes even when they are not valid UTF-8.
    ScopedEnv bad("HOME", std::string("/home/\xff" "b"));
    EXPECT_EQ(env::raw("HOME"), std::string("/home/\xff" "b"));
}

TEST(Text, LowerTrimAndLossy) {
    EXPECT_EQ(text::to_lower("Library/Caches/COM.Apple.SAFARI"), "library/caches/com.apple.safari");
    EXPECT_EQ(text::to_lower("ÄÖÜ ΣΑΣ"), "äöü σας");  // not ASCII-only, final sigma included
    EXPECT_EQ(text::trim(" \t\n Tool\u3000 "), "Tool");  // ideographic space too
    EXPECT_EQ(text::trim("   "), "");
    EXPECT_EQ(text::lossy_utf8("a\xff" "b"), "a\uFFFD" "b");
    // Counts characters, not bytes: "日本" is six bytes in UTF-8 but two characters.
    EXPECT_EQ(text::char_count("日本"), 2u);
    // ".app" is removed twice, until no suffix remains.
    EXPECT_EQ(text::strip_suffix_repeatedly("Tool.app.app", ".app"), "Tool");
}

TEST(Text, BeforeFirstSpace) {
    struct Case {
        const char* in;
        const char* out;
    };
    // Tab and U+3000 count as spaces, an invalid byte before a space is kept, and a leading space
    // gives "".
    for (const Case& c : {Case{"2025-06-15 10:00", "2025-06-15"}, Case{"日本\u3000語", "日本"}, Case{"a\tb c", "a"},
                          Case{"a\xff b", "a\xff"}, Case{" lead", ""}, Case{"none", "none"}, Case{"", ""}}) {
        EXPECT_EQ(text::before_first_space(c.in), c.out) << c.in;
    }
}

TEST(Text, ParseU64) {
    struct Case {
        const char* in;
        bool ok;
        unsigned long long value;
    };
    // A single leading plus is allowed; minus, an empty string and trailing junk are rejected.
    // 2^64−1 fits, and one more overflows.
    const Case cases[] = {{"42", true, 42},   {"+7", true, 7},    {"", false, 0},
                          {"+", false, 0},    {"-", false, 0},    {"-1", false, 0},
                          {"1x", false, 0},   {"++1", false, 0},  {"18446744073709551615", true, 18446744073709551615ull},
                          {"18446744073709551616", false, 0}};
    for (const auto& c : cases) {
        unsigned long long v = 0;
        EXPECT_EQ(text::parse_u64(c.in, v), c.ok) << c.in;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.in;
        }
    }
}

TEST(Text, PercentDecode) {
    struct Case {
        std::string in;
        bool plus_is_space;
        std::optional<std::string> out;
    };
    // Hex digits may be either case, `%25` becomes `%` without a second pass, and plus becomes
    // space only when asked; `%2B` still gives plus. Truncated or non-hex escapes give nullopt.
    const Case cases[] = {
        {"a%2Fb%2fc", false, "a/b/c"},
        {"%E3%81%82", false, "あ"},
        {"%2541", false, "%41"},  // decoded once only
        {"a+b", false, "a+b"},
        {"a+b%2B", true, "a b+"},
        {"%00", false, std::string(1, '\0')},
        {"", false, ""},
        {"%", false, std::nullopt},
        {"ab%4", false, std::nullopt},
        {"%zz", false, std::nullopt},
        {"%4g", false, std::nullopt},
        {"%%41", false, std::nullopt},
        {"%+1", true, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(text::percent_decode(c.in, c.plus_is_space), c.out) << c.in;
}

// Every word comes back from bash exactly as it went in, as one argument, and nothing in it runs.
TEST(Text, ShellQuoteSurvivesBashWhole) {
    struct Case {
        std::string word, quoted;
    };
    const Case cases[] = {
        {"org.example.Tool", "org.example.Tool"},
        {"c++-1.2_x@y%z=w:v,u/t", "c++-1.2_x@y%z=w:v,u/t"},
        {"", "''"},
        {"a b", "'a b'"},
        {"it's", R"('it'\''s')"},
        {"'", R"(''\''')"},
        {"-", "-"},
        {"x; touch PWNED", "'x; touch PWNED'"},
        {"$(touch PWNED)", "'$(touch PWNED)'"},
        {"`touch PWNED`", "'`touch PWNED`'"},
        {"x|touch PWNED", "'x|touch PWNED'"},
        {"x&touch PWNED", "'x&touch PWNED'"},
        {"x\ntouch PWNED", "'x\ntouch PWNED'"},
        {"x\\", R"('x\')"},
        {"~", "'~'"},
        {"*", "'*'"},
        {"$HOME", "'$HOME'"},
        {"!!", "'!!'"},
        {"a\"b", "'a\"b'"},
        {"\t\xff", "'\t\xff'"},
    };
    // `env -C` runs bash inside this empty folder, so any injected `touch PWNED` would leave a
    // file that the emptiness check below catches.
    testing::TempDir work;
    for (const auto& c : cases) {
        EXPECT_EQ(text::shell_quote(c.word), c.quoted) << c.word;
        // `printf '%s|'` prints each argument followed by a bar, so a word split in two would show
        // two bars.
        auto out = process::run("env", {"-C", work.str(), "bash", "-c", "printf '%s|' " + text::shell_quote(c.word)});
        ASSERT_TRUE(out);
        EXPECT_EQ(out->exit_code, 0) << c.word;
        // The captured output shows invalid bytes as U+FFFD (see the `printf` process test), so
        // the expected text goes through the same `lossy_utf8`.
        EXPECT_EQ(out->stdout_text, text::lossy_utf8(c.word) + "|") << c.word;
    }
    EXPECT_TRUE(std::filesystem::is_empty(work.path()));
}

TEST(Path, ComponentComparison) {
    // A trailing slash on the prefix is ignored, a match must end at a component boundary, and a
    // relative path never matches an absolute one.
    EXPECT_TRUE(path::starts_with_components("/h/Library", "/h/Library/"));
    EXPECT_TRUE(path::starts_with_components("/h/Library/x/y", "/h/Library"));
    EXPECT_FALSE(path::starts_with_components("/h/LibraryOld", "/h/Library"));
    EXPECT_FALSE(path::starts_with_components("/h", "/h/Library"));
    EXPECT_FALSE(path::starts_with_components("h/Library", "/h/Library"));
}

TEST(Path, CanonicalizeReportsSystemError) {
    // The error is the system's message text, not a code.
    EXPECT_EQ(path::canonicalize("/no/such/place").error(), "No such file or directory");
    EXPECT_EQ(path::canonicalize("/tmp/../tmp/.").value(), "/tmp");
}

TEST(Lang, SelectionIsExactAndCaseSensitive) {
    // No setting gives `ja`; otherwise only the exact spellings `ja`, `ko` and `zh-TW` match, and
    // anything else, even "en" or "", falls back to `en`.
    EXPECT_EQ(select_lang(std::nullopt), Lang::ja);
    EXPECT_EQ(select_lang("ja"), Lang::ja);
    EXPECT_EQ(select_lang("ko"), Lang::ko);
    EXPECT_EQ(select_lang("zh-TW"), Lang::zh_tw);
    for (const char* other : {"JA", "zh-tw", "fr", "", "en"}) EXPECT_EQ(select_lang(std::string(other)), Lang::en) << other;
}

TEST(Process, ArgumentsReachTheToolUnchangedWithoutAShell) {
    // Arguments go to the program directly: `$(echo no)` is not expanded and `-n` is printed as
    // data.
    auto out = process::run("printf", {"%s|", "a b", "$(echo no)", "-n", "\xff"});
    ASSERT_TRUE(out);
    EXPECT_EQ(out->exit_code, 0);
    EXPECT_EQ(out->stdout_text, "a b|$(echo no)|-n|\uFFFD|");
}

TEST(Process, ExitStatusAndStderrDiscarded) {
    // Only stdout is captured; "err" never appears in `stdout_text`.
    auto out = process::run("sh", {"-c", "echo out; echo err >&2; exit 3"});
    ASSERT_TRUE(out);
    EXPECT_EQ(out->exit_code, 3);
    EXPECT_EQ(out->stdout_text, "out\n");
}

TEST(Process, MissingToolFailsWithSystemError) {
    // `run` reports the missing program with the system's message, and `start_detached` returns a
    // false result.
    EXPECT_EQ(process::run("pocavel-no-such-tool", {}).error(), "No such file or directory");
    EXPECT_FALSE(process::start_detached("pocavel-no-such-tool", {}));
}

TEST(Process, NulBytesNeverReachTheSystemCutShort) {
    using namespace std::string_literals;
    // An argument with an embedded NUL would be cut short at the system call, so it is rejected
    // with "Invalid argument" instead.
    EXPECT_EQ(process::run("printf", {"%s", "/tmp\0/etc"s}).error(), "Invalid argument");
    EXPECT_EQ(process::start_detached("true", {"a\0b"s}).error(), "Invalid argument");
    EXPECT_EQ(path::canonicalize("/tmp\0/etc"s).error(), "Invalid argument");
}

TEST(Process, SearchPathFindsOnlyExecutableFiles) {
    testing::TempDir dir;
    for (const char* name : {"runnable", "plain"}) testing::write_file(dir.path() / name, "#!/bin/sh\n");
    std::filesystem::permissions(dir.path() / "runnable", std::filesystem::perms::owner_all);
    std::filesystem::create_directories(dir.path() / "folder");
    std::filesystem::permissions(dir.path() / "folder", std::filesystem::perms::all);
    {
        // A missing folder and an empty entry in `PATH` are skipped on the way to the temp folder.
        ScopedEnv path("PATH", "/nonexistent::" + dir.str());
        EXPECT_TRUE(process::on_search_path("runnable"));
        // `plain` lacks the execute bit; `folder` has every permission but is a directory.
        EXPECT_FALSE(process::on_search_path("plain"));
        EXPECT_FALSE(process::on_search_path("folder"));
        EXPECT_FALSE(process::on_search_path("pocavel-no-such-tool"));
    }
    // `sh` is found in that default list, and the temp folder is not in it.
    ScopedEnv no_path("PATH", std::nullopt);  // the C library's default list
    EXPECT_TRUE(process::on_search_path("sh"));
    EXPECT_FALSE(process::on_search_path("runnable"));
}

TEST(Process, DetachedStartDoesNotWait) {
    testing::TempDir dir;
    auto marker = dir.path() / "done";
    // The marker path is the argument after the script, so the script sees it as `$0`.
    ASSERT_TRUE(process::start_detached("sh", {"-c", "sleep 0.3; touch \"$0\"", marker.string()}));
    EXPECT_FALSE(std::filesystem::exists(marker));  // returned before the tool finished
    // Polls for up to 100 × 50 ms = 5 s.
    for (int i = 0; i < 100 && !std::filesystem::exists(marker); ++i) usleep(50'000);
    EXPECT_TRUE(std::filesystem::exists(marker));
}

}  // namespace
}  // namespace pocavel

namespace pocavel {
namespace {

TEST(KeyFile, GroupsKeepTheirFirstValueAndMalformedLinesBelongNowhere) {
    // The `[Application]` header ends in CRLF, its first `runtime` line has spaces around key and
    // value, and a second `runtime` follows.
    const KeyFile file = KeyFile::parse(
        "stray=before any group\n"
        "[Application]\r\n"
        "  runtime = org.example.Platform/x86_64/23.08  \n"
        "runtime=second\n"
        "# comment=no\n"
        "no equals sign\n"
        "=no key\n"
        "[Extension org.example.Codecs]\n"
        "versions=23.08;22.08\n"
        "[Broken\n"
        "lost=yes\n");
    // Surrounding spaces are trimmed and the first of the duplicate keys wins.
    EXPECT_EQ(file.value("Application", "runtime"), "org.example.Platform/x86_64/23.08");
    // The comment, the line without `=` and the empty key add nothing, leaving one entry.
    EXPECT_EQ(file.group("Application").size(), 1u);
    EXPECT_EQ(file.value("Extension org.example.Codecs", "versions"), "23.08;22.08");
    // After the unclosed `[Broken` header, `lost=yes` belongs to no group; a missing group or key
    // reads as "".
    EXPECT_EQ(file.value("Broken", "lost"), "");
    EXPECT_EQ(file.value("Missing", "runtime"), "");
    // The stray line before any header creates no group, so only two groups exist.
    EXPECT_EQ(file.groups().size(), 2u);
}

}  // namespace
}  // namespace pocavel
