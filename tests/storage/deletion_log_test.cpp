/*
 * Exercises the deletion log, a JSON array under the temporary home that append_deletion_log and
 * the DeletionLogRecorder requests behind delete_items write, and that get_deletion_log reads
 * back. The fixture's helpers fork children that exit, hang or are killed at a chosen
 * log_file::MergeStep, so the tests can check what survives a crash. That includes per-request
 * journals that the next writer merges, the lock file, leftover temporary files, and `.corrupt`
 * copies kept aside for anything damaged or not a regular file. Several tests run the command-line
 * binary and compare its standard error word for word.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <set>
#include <thread>

#include "core/json.hpp"
#include "places/call.hpp"
#include "storage/delete.hpp"
#include "storage/deletion_log.hpp"
#include "storage/log_file.hpp"
#include "support/fake_services.hpp"
#include "support/fixture.hpp"

namespace pocavel::storage {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;
using testing::TempHome;

// gtest builds a new fixture for each test, so each test gets its own TempHome, and `dir` and
// `file` name a log that does not exist until the test writes it.
class DeletionLog : public ::testing::Test {
protected:
    TempHome home;
    // XDG_DATA_HOME is cleared for the test's lifetime; every test then expects the log at `dir`
    // under the temporary home.
    ScopedEnv data_home{"XDG_DATA_HOME", std::nullopt};
    fs::path dir = home.path() / "Library/Application Support/Pocavel";
    fs::path file = dir / "deletion_log.json";

    // Builds `count` failed results named stem0, stem1, and so on. For example, results(2, "old-")
    // gives paths old-0 and old-1, each with success false, size 0 and "x" in the last field,
    // which the written layout never shows.
    static std::vector<types::DeleteResult> results(std::size_t count, const std::string& stem) {
        std::vector<types::DeleteResult> out;
        for (std::size_t i = 0; i < count; ++i) out.push_back({stem + std::to_string(i), false, 0, "x"});
        return out;
    }
    // Paths in file order, oldest first; the read goes through .value(), so this is only for
    // places where the read is expected to succeed.
    std::vector<std::string> logged_paths() const {
        std::vector<std::string> out;
        auto entries = get_deletion_log().value();
        for (const auto& e : entries) out.push_back(e.path);
        return out;
    }
    // Looks only at the direct entries of `dir`; an empty suffix matches every one of them.
    std::vector<fs::path> files_ending(const std::string& suffix) const {
        std::vector<fs::path> out;
        for (const auto& entry : fs::directory_iterator(dir)) {
            if (entry.path().filename().string().ends_with(suffix)) out.push_back(entry.path());
        }
        return out;
    }
    // Runs `body` in a child process and gives its exit code (0 when `body` holds), or -1 when it
    // has not finished after a generous wait, so a call that blocks fails the test instead of
    // hanging it.
    static int in_child(const std::function<bool()>& body) {
        // The child leaves through _exit so it never returns into gtest or runs the fixture's
        // destructors a second time.
        pid_t child = fork();
        if (child == 0) _exit(body() ? 0 : 1);
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        int status = 0;
        // Polling with WNOHANG every 5 ms, rather than a blocking waitpid, is what lets the parent
        // notice the 30-second deadline and kill a child stuck on a pipe or lock.
        while (waitpid(child, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                kill(child, SIGKILL);
                // Reaping the killed child keeps it from lingering as a zombie for the rest of the
                // run.
                waitpid(child, nullptr, 0);
                return -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // A child ended by a signal also gives -1, so a crash reads the same as a timeout to the
        // caller.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // Runs `body` in a child process that is killed at `step` of its appends; true when it was.
    static bool killed_at(log_file::MergeStep step, const std::function<void()>& body) {
        pid_t child = fork();
        if (child == 0) {
            // Static so the captureless lambda below can read it; each forked child sets its own
            // copy before installing the hook.
            static log_file::MergeStep stop_at;
            stop_at = step;
            // The hook is called at each MergeStep the writer reaches; raising SIGKILL there stops
            // the child at once with no cleanup, as a crash would.
            log_file::merge_step_hook = [](log_file::MergeStep at) {
                if (at == stop_at) ::raise(SIGKILL);
            };
            body();
            // Reaching this line means `step` never came, so the child exits normally and
            // killed_at returns false.
            _exit(0);
        }
        int status = 0;
        waitpid(child, &status, 0);
        return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    }
    // A request that records `paths` and is cut short before it finishes.
    static void record_and_die(const std::vector<std::string>& paths) {
        pid_t child = fork();
        if (child == 0) {
            // The recorder is never finished or destroyed, because _exit skips its destructor, so
            // whatever it has written stays exactly as a request that died would leave it.
            const auto call = places::process_call();
            DeletionLogRecorder request("2025-01-01 00:00:00", Lang::en, call);
            for (const auto& p : paths) request.record({p, false, 0, "x"});
            _exit(0);
        }
        // Waiting ensures the child's journal is complete before the caller reads the log.
        waitpid(child, nullptr, 0);
    }
    std::vector<fs::path> journals() const {
        std::vector<fs::path> out;
        for (const auto& entry : fs::directory_iterator(dir)) {
            if (entry.path().filename().string().find(".journal-") != std::string::npos) out.push_back(entry.path());
        }
        return out;
    }
    // lstat describes a link itself rather than its target, so a kept symbolic link is never
    // judged by the file it points to.
    static unsigned mode_of(const fs::path& p) {
        struct stat st{};
        ::lstat(p.c_str(), &st);
        // The mask keeps the permission bits plus setuid, setgid and sticky, so a result of 0600
        // means no extra bit is set.
        return st.st_mode & 07777;
    }
};

// The first append creates the folder, the log, its lock file and the exact pretty-printed layout:
// two-space indents, keys in a fixed order and no trailing newline.
TEST_F(DeletionLog, FirstAppendWritesTheExactLayoutWithMode0600) {
    std::string caches = home.str() + "/Library/Caches/com.example/x";
    std::string downloads = home.str() + "/Downloads/say \"hi\"\n.zip";
    // Lang::ja chooses the category texts; the fourth field of each result, set here only on the
    // failure, is not written to the log.
    append_deletion_log({{caches, true, 4096, std::nullopt}, {downloads, false, 0, "パスが見つからんばい"}},
                        "2025-03-01 14:05:09", Lang::ja, places::process_call());

    std::string expected = "[\n"
                           "  {\n"
                           "    \"timestamp\": \"2025-03-01 14:05:09\",\n"
                           "    \"path\": \"" + caches + "\",\n"
                           "    \"category\": \"キャッシュ\",\n"
                           "    \"size_bytes\": 4096,\n"
                           "    \"success\": true\n"
                           "  },\n"
                           "  {\n"
                           "    \"timestamp\": \"2025-03-01 14:05:09\",\n"
                           "    \"path\": \"" + home.str() + "/Downloads/say \\\"hi\\\"\\n.zip\",\n"
                           "    \"category\": \"ダウンロード\",\n"
                           "    \"size_bytes\": 0,\n"
                           "    \"success\": false\n"
                           "  }\n"
                           "]";
    EXPECT_EQ(testing::read_file(file), expected);
    EXPECT_EQ(mode_of(file), 0600u);

    auto entries = get_deletion_log();
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries->size(), 2u);
    EXPECT_EQ((*entries)[1].path, downloads);
    EXPECT_EQ((*entries)[0].category, "キャッシュ");
    // Writing leaves exactly one `.lock` file beside the log.
    EXPECT_EQ(files_ending(".lock").size(), 1u);
    EXPECT_TRUE(files_ending(".corrupt").empty());
}

TEST_F(DeletionLog, AnEmptyAppendWritesAnEmptyArrayAndAWiderModeIsNarrowed) {
    testing::write_file(file, "[]");
    // The mode starts at 0644; the rewrite must narrow it to 0600 even though no entry is added.
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
    append_deletion_log({}, "2025-03-01 14:05:09", Lang::en, places::process_call());
    EXPECT_EQ(testing::read_file(file), "[]");
    EXPECT_EQ(mode_of(file), 0600u);
}

// For example, 499 existing plus 3 added gives 502 entries, and trimming drops the oldest 502 −
// kDeletionLogLimit of them, old-0 and old-1 when the limit is 500; 10+5 needs no trimming.
TEST_F(DeletionLog, KeepsTheNewest500) {
    struct Case {
        std::size_t existing, added;
    };
    for (const auto& c : {Case{499, 3}, Case{0, 600}, Case{500, 1}, Case{10, 5}}) {
        SCOPED_TRACE(std::to_string(c.existing) + "+" + std::to_string(c.added));
        // Each case starts without a log, so its first append decides the whole content.
        fs::remove_all(dir);
        if (c.existing > 0) append_deletion_log(results(c.existing, "old-"), "2025-01-01 00:00:00", Lang::en, places::process_call());
        append_deletion_log(results(c.added, "new-"), "2025-01-02 00:00:00", Lang::en, places::process_call());

        std::vector<std::string> expected;
        for (std::size_t i = 0; i < c.existing; ++i) expected.push_back("old-" + std::to_string(i));
        for (std::size_t i = 0; i < c.added; ++i) expected.push_back("new-" + std::to_string(i));
        // Keeps the last kDeletionLogLimit of the combined list, which is how the log is expected
        // to trim: the oldest entries go first.
        if (expected.size() > kDeletionLogLimit) expected.erase(expected.begin(), expected.end() - kDeletionLogLimit);
        EXPECT_EQ(logged_paths(), expected);
    }
}

TEST_F(DeletionLog, ADamagedLogReadsEmptyAndIsKeptAsideBeforeAFreshOne) {
    const std::string valid_entry = R"({"timestamp":"t","path":"p","category":"c","size_bytes":1,"success":true})";
    // Each of these is damage: not JSON, empty, not an array, an array of a non-object, a missing
    // key, a negative size, a non-boolean success, a cut-off array, and an invalid byte inside a
    // string.
    const std::string damaged[] = {
        "not json",
        "",
        R"({"timestamp":"t"})",
        R"([1])",
        R"([{"timestamp":"t","path":"p","size_bytes":1,"success":true}])",
        R"([{"timestamp":"t","path":"p","category":"c","size_bytes":-1,"success":true}])",
        R"([{"timestamp":"t","path":"p","category":"c","size_bytes":1,"success":"yes"}])",
        "[" + valid_entry + ",",
        "[\"\xff\"]",
    };
    // Kept copies from earlier rounds stay in `dir`, so after round n there are n `.corrupt`
    // files, and this round's content must be among them.
    std::size_t kept = 0;
    for (const auto& content : damaged) {
        SCOPED_TRACE(content);
        testing::write_file(file, content);
        // 0777 on the damaged file shows that the kept copy is still narrowed to 0600.
        fs::permissions(file, fs::perms::all);
        // A damaged log reads as a successful empty list, not an error.
        auto before = get_deletion_log();
        ASSERT_TRUE(before);
        EXPECT_TRUE(before->empty());

        // The append keeps the damaged file aside and starts a new log holding only its own entry.
        append_deletion_log(results(1, "fresh-"), "2025-01-01 00:00:00", Lang::en, places::process_call());
        EXPECT_EQ(logged_paths(), std::vector<std::string>{"fresh-0"});
        auto corrupt = files_ending(".corrupt");
        ASSERT_EQ(corrupt.size(), ++kept);
        std::set<std::string> contents;
        for (const auto& p : corrupt) {
            EXPECT_EQ(mode_of(p), 0600u) << p;
            contents.insert(testing::read_file(p));
        }
        EXPECT_TRUE(contents.contains(content));
    }

    // An unknown key is no damage.
    testing::write_file(file, R"([{"timestamp":"t","path":"p","category":"c","size_bytes":1,"success":true,"extra":[1]}])");
    // The extra key holds an array and is ignored; the known keys still parse.
    auto extra = get_deletion_log();
    ASSERT_TRUE(extra);
    ASSERT_EQ(extra->size(), 1u);
    EXPECT_EQ((*extra)[0].size_bytes, 1u);
}

TEST_F(DeletionLog, ReadingWithoutAFileOrWithoutHome) {
    auto none = get_deletion_log();
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
    ScopedEnv no_home("HOME", std::nullopt);
    // Without HOME the read itself fails, unlike a missing file, which reads as empty.
    EXPECT_EQ(get_deletion_log().error(), "environment variable not found");
    append_deletion_log(results(1, "p"), "t", Lang::en, places::process_call());  // skipped silently
}

// A request whose process ends in the middle (here while its fourth item is being moved) has
// already kept the entries it decided; readers see them, and the next request's append writes them
// to the log before its own, a line torn by the crash costing only itself, and the log's limit and
// order hold.
TEST_F(DeletionLog, ARequestCutShortLosesNoDecidedEntry) {
    // Leaves room for exactly 3 more entries, so the log reaches kDeletionLogLimit after the cut
    // request and overflows by 2 on the next request.
    append_deletion_log(results(kDeletionLogLimit - 3, "old-"), "2025-01-01 00:00:00", Lang::en, places::process_call());
    std::vector<std::string> cut;
    for (int i = 0; i < 5; ++i) {
        cut.push_back(home.str() + "/Library/Caches/cut" + std::to_string(i));
        testing::write_sized(cut.back() + "/f", 100);
    }
    EXPECT_EQ(in_child([&] {
                  testing::FaultyTrash trash;
                  // The trash calls this before each move; on its fourth call the child exits with
                  // 7, so items 0 to 2 are moved and item 3 is not.
                  trash.before_move = [&] {
                      if (trash.asked == 4) _exit(7);
                  };
                  auto services = testing::services_with(nullptr);
                  services.trash = &trash;
                  (void)delete_items(cut, "en", places::call_in(services));
                  return false;
              }),
              7);
    // cut[0] to cut[2] were moved; cut[3] and cut[4] remain.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(fs::exists(cut[i]), i >= 3) << cut[i];
    // Readers see the kept entries at once, after the log's own.
    auto seen = logged_paths();
    // The journal's three entries are shown after the log's own, even though no append has merged
    // them yet.
    ASSERT_EQ(seen.size(), kDeletionLogLimit);
    EXPECT_EQ(std::vector<std::string>(seen.end() - 3, seen.end()), (std::vector<std::string>{cut[0], cut[1], cut[2]}));

    // Same filter as journals(): keeps only names holding ".journal-".
    auto journals = files_ending("");
    std::erase_if(journals, [](const fs::path& p) { return p.filename().string().find(".journal-") == std::string::npos; });
    ASSERT_EQ(journals.size(), 1u);
    // Appends half a line without a newline, as a crash during a write would leave it; the merge
    // must drop only that line.
    std::FILE* torn = std::fopen(journals[0].c_str(), "a");
    ASSERT_NE(torn, nullptr);
    std::fputs(R"({"timestamp":"2025-01-01 00:00:00","pa)", torn);
    std::fclose(torn);

    const std::string missing = home.str() + "/Downloads/missing";
    // Two missing paths: both fail, yet both are logged.
    ASSERT_EQ(delete_items({missing, missing + "2"}, "en", places::process_call())->size(), 2u);
    std::vector<std::string> expected;
    // With limit L, L−3 old entries plus 3 cut plus 2 new make L+2, so old-0 and old-1 are
    // dropped; for L = 500 the log keeps old-2 to old-496.
    for (std::size_t i = 2; i < kDeletionLogLimit - 3; ++i) expected.push_back("old-" + std::to_string(i));
    expected.insert(expected.end(), {cut[0], cut[1], cut[2], missing, missing + "2"});
    EXPECT_EQ(logged_paths(), expected);
    auto entries = get_deletion_log().value();
    // Index L−5 is cut[0], the first entry after the L−5 remaining old ones; it was moved from
    // Caches, and the log is in Lang::en.
    EXPECT_TRUE(entries[kDeletionLogLimit - 5].success);
    EXPECT_EQ(entries[kDeletionLogLimit - 5].category, "Cache");
    EXPECT_FALSE(entries.back().success);
    // The merge removes the journal, and the torn line creates no `.corrupt` copy.
    EXPECT_FALSE(fs::exists(journals[0]));
    EXPECT_TRUE(files_ending(".corrupt").empty());
}

// A request that finishes while another is still deciding its items leaves the other's journal
// alone: each request's entries reach the log once, in the order the requests finished.
TEST_F(DeletionLog, AJournalStillBeingWrittenIsLeftToItsRequest) {
    const std::string first = home.str() + "/Library/Caches/first";
    const std::string second = home.str() + "/Library/Caches/second";
    testing::write_sized(first + "/f", 100);
    testing::write_sized(second + "/f", 100);
    const std::string other = home.str() + "/Downloads/other";
    testing::FaultyTrash trash;
    // Before the second move, a whole separate request runs and finishes inside the first, on the
    // same thread, while the first request's journal is still open.
    trash.before_move = [&] {
        if (trash.asked == 2) (void)delete_items({other}, "en", places::process_call());
    };
    auto services = testing::services_with(nullptr);
    services.trash = &trash;
    auto moved = delete_items({first, second}, "en", places::call_in(services));
    ASSERT_TRUE(moved);
    EXPECT_TRUE((*moved)[0].success && (*moved)[1].success);
    // `other` finished first, so its entry precedes both of the outer request's entries.
    EXPECT_EQ(logged_paths(), (std::vector<std::string>{other, first, second}));
}

// A request stopped at any step of writing the log, even twice in a row, leaves every entry it
// merged (its own and those of a request cut short before it) shown once, and the next request
// writes each once.
TEST_F(DeletionLog, AMergeStoppedAtAnyStepKeepsEachEntryOnce) {
    using log_file::MergeStep;
    // One or two kills in a row; a second kill hits a request that starts with the first killed
    // request's leftovers still present.
    const std::vector<std::vector<MergeStep>> stops = {
        {MergeStep::read},
        {MergeStep::marked},
        {MergeStep::replaced},
        {MergeStep::left_removed},
        {MergeStep::replaced, MergeStep::read},
        {MergeStep::replaced, MergeStep::marked},
        {MergeStep::replaced, MergeStep::replaced},
        {MergeStep::marked, MergeStep::replaced},
    };
    const std::string missing = home.str() + "/Downloads/missing";
    for (const auto& steps : stops) {
        std::string trace;
        // MergeStep values are printed as integers, so the trace shows, for example, "2 0 " for
        // replaced, then read.
        for (auto step : steps) trace += std::to_string(static_cast<int>(step)) + " ";
        SCOPED_TRACE(trace);
        fs::remove_all(dir);
        append_deletion_log(results(2, "old-"), "2025-01-01 00:00:00", Lang::en, places::process_call());
        // Leaves a journal of cut-0 and cut-1 that each stopped merge below must carry along.
        record_and_die({"cut-0", "cut-1"});
        std::vector<std::string> expected = {"old-0", "old-1", "cut-0", "cut-1"};
        ASSERT_EQ(logged_paths(), expected);

        for (std::size_t k = 0; k < steps.size(); ++k) {
            const std::string stem = "stopped" + std::to_string(k) + "-";
            // The child records three entries and calls finish(), which runs the merge until the
            // hook kills it at steps[k]; killed_at fails if that step never comes.
            EXPECT_TRUE(killed_at(steps[k], [&] {
                const auto call = places::process_call();
                DeletionLogRecorder request("2025-01-02 00:00:00", Lang::en, call);
                for (const auto& r : results(3, stem)) request.record(r);
                request.finish();
            }));
            for (int i = 0; i < 3; ++i) expected.push_back(stem + std::to_string(i));
            // After each kill, readers must see the killed request's three entries exactly once,
            // wherever the merge stopped.
            EXPECT_EQ(logged_paths(), expected);
        }

        // A finishing request completes any half-done merge; no journal or `.corrupt` file may
        // remain, and nothing may be duplicated.
        ASSERT_TRUE(delete_items({missing}, "en", places::process_call()));
        expected.push_back(missing);
        EXPECT_TRUE(journals().empty());
        EXPECT_EQ(logged_paths(), expected);
        EXPECT_TRUE(files_ending(".corrupt").empty());
    }
}

// The journal of a request of as many entries as the log holds, each path as long as the system
// allows and written with the longest escapes, is within the size a journal may have.
TEST_F(DeletionLog, AJournalOfTheLongestEntriesIsMerged) {
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < kDeletionLogLimit; ++i) paths.push_back(std::to_string(i) + std::string(4090, '\x01'));
    record_and_die(paths);
    EXPECT_EQ(logged_paths(), paths);
    // An empty append still merges the leftover journal, then removes it, and the log stays the
    // same.
    append_deletion_log({}, "2025-01-01 00:00:00", Lang::en, places::process_call());
    EXPECT_TRUE(journals().empty());
    EXPECT_EQ(logged_paths(), paths);
}

// Anything named like a journal that no request of this log could have written (larger than a
// request the log can hold, or not a regular file) is never read: readers pass it over, and the
// next request keeps it aside as it keeps a damaged log, says so on standard error and writes its
// own entries.
TEST_F(DeletionLog, WhatIsNotAJournalAtAJournalsNameIsKeptAsideUnread) {
    testing::TempDir outside;
    const fs::path outside_file = outside.path() / "entries";
    const std::string outside_text = R"({"timestamp":"t","path":"outside","category":"c","size_bytes":1,"success":true})" "\n";
    // Shaped like a journal name of this log, so the writer treats it as one.
    const std::string name = "deletion_log.json.journal-00000000000000000001-00000000";
    const fs::path journal = dir / name;
    // Fits in unsigned because 1 << 30 is below 2^31.
    constexpr std::uintmax_t kGiB = 1u << 30;
    struct Case {
        const char* label;
        std::function<void()> make;
        std::string why;
        fs::file_type kept_type;
    };
    const Case cases[] = {
        {"1 GiB file",
         [&] {
             testing::write_file(journal, "");
             // truncate grows the empty file to 1 GiB without writing it; the limit in the message
             // below is kDeletionLogLimit × 32 KiB.
             ASSERT_EQ(::truncate(journal.c_str(), static_cast<off_t>(kGiB)), 0);
         },
         "is larger than " + std::to_string(kDeletionLogLimit * 32 * 1024) + " bytes", fs::file_type::regular},
        {"link to entries elsewhere", [&] { fs::create_symlink(outside_file, journal); }, "is a symbolic link",
         fs::file_type::symlink},
        {"named pipe", [&] { ASSERT_EQ(mkfifo(journal.c_str(), 0644), 0); }, "is not a regular file", fs::file_type::fifo},
        {"folder", [&] { testing::write_file(journal / "inside", outside_text); }, "is not a regular file",
         fs::file_type::directory},
    };
    const std::string missing = home.str() + "/Downloads/missing";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        fs::remove_all(dir);
        append_deletion_log(results(1, "old-"), "2025-01-01 00:00:00", Lang::en, places::process_call());
        testing::write_file(outside_file, outside_text);
        c.make();

        // Read in a child so a pipe that blocks would time out instead of hanging; only old-0 is
        // seen, and the thing at the journal's name is left as it was.
        EXPECT_EQ(in_child([] { return get_deletion_log()->size() == 1; }), 0);
        EXPECT_EQ(fs::symlink_status(journal).type(), c.kept_type);

        Json args{{"paths", {missing}}, {"lang", "en"}};
        // Runs the binary, so the message reaches the real standard error, which the run captures.
        auto run = testing::run_pocavel({"call", "delete_items", args.dump()});
        EXPECT_EQ(run.exit_code, 0) << run.err;
        auto corrupt = files_ending(".corrupt");
        ASSERT_EQ(corrupt.size(), 1u);
        const std::string kept = corrupt[0].filename().string();
        EXPECT_TRUE(kept.starts_with(name + ".")) << kept;
        // The message gives the journal's name, the reason for this case and the name it was kept
        // under.
        EXPECT_EQ(run.err, "[Pocavel] deletion log journal not merged: " + name + " " + c.why + "; kept aside as " + kept + "\n");
        // symlink_status checks the name itself, so a dangling link would still count as present.
        EXPECT_FALSE(fs::exists(fs::symlink_status(journal)));
        EXPECT_EQ(fs::symlink_status(corrupt[0]).type(), c.kept_type);
        if (c.kept_type == fs::file_type::regular) {
            // The kept file keeps its full size and is narrowed to 0600; nothing in it is read or
            // cut.
            EXPECT_EQ(fs::file_size(corrupt[0]), kGiB);
            EXPECT_EQ(mode_of(corrupt[0]), 0600u);
        }
        EXPECT_EQ(logged_paths(), (std::vector<std::string>{"old-0", missing}));
        // The link target is neither read into the log nor overwritten.
        EXPECT_EQ(testing::read_file(outside_file), outside_text);
    }
}

// Request n deletes three paths under Caches/req<n>: one that exists and two that do not, so each
// request logs 3 entries.
std::vector<std::string> request_paths(const TempHome& home, int request) {
    std::string base = home.str() + "/Library/Caches/req" + std::to_string(request);
    return {base + "/real", base + "/missing-a", base + "/missing-b"};
}

TEST_F(DeletionLog, EightConcurrentRequestsInOneProcessLoseNothing) {
    std::set<std::string> expected;
    for (int r = 0; r < 8; ++r) {
        testing::write_sized(request_paths(home, r)[0] + "/f", 4096);
        for (const auto& p : request_paths(home, r)) expected.insert(p);
    }
    std::vector<std::jthread> threads;
    std::vector<bool> moved(8);
    for (int r = 0; r < 8; ++r) {
        // Each thread records whether its real item was moved; only index 0 exists on disk.
        threads.emplace_back([&, r] { moved[r] = (*delete_items(request_paths(home, r), "en", places::process_call()))[0].success; });
    }
    // Clearing the vector destroys each jthread, which joins it, so every request has finished
    // before the log is read.
    threads.clear();

    auto paths = logged_paths();
    // Eight requests of 3 entries make 24; the count catches duplicates, and the set catches
    // losses.
    EXPECT_EQ(paths.size(), 24u);
    EXPECT_EQ(std::set<std::string>(paths.begin(), paths.end()), expected);
    for (int r = 0; r < 8; ++r) EXPECT_TRUE(moved[r]) << r;
}

TEST_F(DeletionLog, EightConcurrentProcessesLoseNothing) {
    std::set<std::string> expected;
    for (int r = 0; r < 8; ++r) {
        testing::write_sized(request_paths(home, r)[0] + "/f", 4096);
        for (const auto& p : request_paths(home, r)) expected.insert(p);
    }
    std::vector<testing::CliRun> runs(8);
    {
        std::vector<std::jthread> threads;
        for (int r = 0; r < 8; ++r) {
            threads.emplace_back([&, r] {
                Json args{{"paths", request_paths(home, r)}, {"lang", "en"}};
                runs[r] = testing::run_pocavel({"call", "delete_items", args.dump()});
            });
        }
    }
    for (const auto& run : runs) EXPECT_EQ(run.exit_code, 0) << run.err;
    auto paths = logged_paths();
    EXPECT_EQ(paths.size(), 24u);
    EXPECT_EQ(std::set<std::string>(paths.begin(), paths.end()), expected);
}

TEST_F(DeletionLog, AWriterKilledMidwayLeavesAValidLog) {
    // A full log of long entries makes each rewrite large enough to be caught in the middle.
    const std::string long_tail(300, 'z');
    // A full log of 300-byte-tailed paths in Lang::ja; each later append rewrites all
    // kDeletionLogLimit entries.
    append_deletion_log(results(kDeletionLogLimit, "/seed/" + long_tail), "2025-01-01 00:00:00", Lang::ja, places::process_call());
    for (int round = 0; round < 25; ++round) {
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The child appends batches of 40 forever and only ends when it is killed.
            for (int i = 0;; ++i) append_deletion_log(results(40, "/r" + std::to_string(i) + long_tail), "2025-01-01 00:00:00", Lang::ko, places::process_call());
        }
        // The delay grows by 1.7 ms each round, from 3 ms in round 0 to 43.8 ms in round 24, so
        // kills land at different points of a rewrite.
        usleep(static_cast<useconds_t>(3000 + round * 1700));
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);

        // Parsing without exceptions: a failed parse gives a discarded value instead of throwing.
        Json doc = Json::parse(testing::read_file(file), nullptr, false);
        ASSERT_FALSE(doc.is_discarded()) << "round " << round;
        ASSERT_TRUE(doc.is_array());
        // The log was already full, so every state a reader can see, old or new, holds exactly
        // kDeletionLogLimit entries.
        EXPECT_EQ(doc.size(), kDeletionLogLimit);
        EXPECT_EQ(get_deletion_log()->size(), kDeletionLogLimit);
    }
    EXPECT_TRUE(files_ending(".corrupt").empty());
    // A killed writer may leave its temporary file; the next append clears it away.
    append_deletion_log(results(1, "last"), "2025-01-01 00:00:00", Lang::en, places::process_call());
    // The append must not keep the leftover temporary files aside as damage either.
    EXPECT_TRUE(files_ending(".corrupt").empty());
    for (const auto& entry : fs::directory_iterator(dir)) {
        EXPECT_FALSE(entry.path().filename().string().starts_with("deletion_log.json.tmp-")) << entry.path();
    }
}

// Whatever sits at the log's name that is not a regular file is never read (a pipe would block for
// good, a link would import or overwrite a file elsewhere) and is kept aside, link itself, like a
// damaged log.
TEST_F(DeletionLog, WhatIsNotARegularFileAtTheLogsNameIsKeptAsideUnread) {
    testing::TempDir outside;
    const fs::path outside_log = outside.path() / "other.json";
    const std::string outside_text = R"([{"timestamp":"t","path":"outside","category":"c","size_bytes":1,"success":true}])";
    struct Case {
        const char* name;
        std::function<void()> make;
        fs::file_type kept_type;
        unsigned kept_mode;  // 0: a link, whose mode means nothing
    };
    const Case cases[] = {
        {"named pipe", [&] { ASSERT_EQ(mkfifo(file.c_str(), 0644), 0); }, fs::file_type::fifo, 0600},
        {"link to a log elsewhere", [&] { fs::create_symlink(outside_log, file); }, fs::file_type::symlink, 0},
        {"folder", [&] { testing::write_file(file / "inside", "x"); }, fs::file_type::directory, 0700},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir);
        fs::create_directories(dir);
        testing::write_file(outside_log, outside_text);
        c.make();

        // Both calls run in children, so a writer or reader that opens the pipe and blocks fails
        // by timeout rather than hanging the suite.
        EXPECT_EQ(in_child([] { return get_deletion_log()->empty(); }), 0);
        EXPECT_EQ(in_child([] {
                      append_deletion_log(results(1, "fresh-"), "2025-01-01 00:00:00", Lang::en, places::process_call());
                      return true;
                  }),
                  0);

        // A new regular log takes the name, whatever stood there before.
        EXPECT_EQ(fs::symlink_status(file).type(), fs::file_type::regular);
        EXPECT_EQ(logged_paths(), std::vector<std::string>{"fresh-0"});
        auto corrupt = files_ending(".corrupt");
        ASSERT_EQ(corrupt.size(), 1u);
        EXPECT_EQ(fs::symlink_status(corrupt[0]).type(), c.kept_type);
        if (c.kept_mode != 0) {
            EXPECT_EQ(mode_of(corrupt[0]), c.kept_mode);
        }
        if (c.kept_type == fs::file_type::symlink) {
            // The kept link still points at the outside log, and that log's text is unchanged.
            EXPECT_EQ(fs::read_symlink(corrupt[0]), outside_log);
        }
        if (c.kept_type == fs::file_type::directory) {
            EXPECT_EQ(testing::read_file(corrupt[0] / "inside"), "x");
        }
        EXPECT_EQ(testing::read_file(outside_log), outside_text);
    }
}

// With the lock file a link, opening it without following links failed and every writer went
// ahead unlocked. 8 processes of 2 threads each append one entry at a time.
TEST_F(DeletionLog, ALinkAtTheLockFileStillSerialisesEveryWriter) {
    testing::TempDir outside;
    fs::create_directories(dir);
    // The link points at an outside path that does not exist; a writer that followed it would
    // create that file.
    fs::create_symlink(outside.path() / "lock", dir / "deletion_log.json.lock");
    // 8 × 2 × 30 = 480 entries, all expected to remain, so this relies on 480 not exceeding
    // kDeletionLogLimit.
    constexpr int kProcesses = 8, kThreads = 2, kAppends = 30;

    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            {
                std::vector<std::jthread> threads;
                for (int t = 0; t < kThreads; ++t) {
                    threads.emplace_back([p, t] {
                        for (int i = 0; i < kAppends; ++i) {
                            std::string name = "p" + std::to_string(p) + "-t" + std::to_string(t) + "-";
                            append_deletion_log({{name + std::to_string(i), true, 1, std::nullopt}},
                                                "2025-01-01 00:00:00", Lang::en, places::process_call());
                        }
                    });
                }
            }
            _exit(0);
        }
        children.push_back(child);
    }
    for (pid_t child : children) {
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }

    std::set<std::string> expected;
    for (int p = 0; p < kProcesses; ++p) {
        for (int t = 0; t < kThreads; ++t) {
            for (int i = 0; i < kAppends; ++i) expected.insert("p" + std::to_string(p) + "-t" + std::to_string(t) + "-" + std::to_string(i));
        }
    }
    auto paths = logged_paths();
    // Equal counts and equal sets mean that no entry was lost or written twice by unserialised
    // writers.
    EXPECT_EQ(paths.size(), expected.size());
    EXPECT_EQ(std::set<std::string>(paths.begin(), paths.end()), expected);
    // The link was never followed, so no lock file appeared outside.
    EXPECT_FALSE(fs::exists(outside.path() / "lock"));
}

// A linked folder between HOME and the log would put the log outside the home folder: nothing is
// written through it, and the command line says so once on standard error.
TEST_F(DeletionLog, ALinkedFolderOnTheWayIsNeverWrittenThrough) {
    for (const std::string linked : {"Library", "Library/Application Support", "Library/Application Support/Pocavel"}) {
        SCOPED_TRACE(linked);
        testing::TempDir outside;
        // Each round rebuilds Library, so only this round's level is a link.
        fs::remove_all(home.path() / "Library");
        fs::create_directories((home.path() / linked).parent_path());
        // Creates the parent folders, then puts a link to the outside folder at this level.
        fs::create_symlink(outside.path(), home.path() / linked);

        Json args{{"paths", {home.str() + "/Downloads/missing"}}, {"lang", "en"}};
        auto run = testing::run_pocavel({"call", "delete_items", args.dump()});
        EXPECT_EQ(run.exit_code, 0) << run.err;
        const std::string line = "[Pocavel] deletion log not written: " + linked + " is a symbolic link\n";
        auto at = run.err.find(line);
        EXPECT_NE(at, std::string::npos) << run.err;
        // Searching from just past the first match checks that no second deletion-log message
        // follows it.
        EXPECT_EQ(run.err.find("[Pocavel] deletion log", at + 1), std::string::npos) << run.err;
        EXPECT_TRUE(fs::is_empty(outside.path()));

        // The reader does not follow it either.
        fs::path beyond = fs::path("Library/Application Support/Pocavel").lexically_relative(linked);
        // `beyond` is the rest of the way from the link to the log's folder: for "Library" it is
        // "Application Support/Pocavel", and for the full path it is ".".
        testing::write_file(outside.path() / beyond / "deletion_log.json",
                            R"([{"timestamp":"t","path":"outside","category":"c","size_bytes":1,"success":true}])");
        auto entries = get_deletion_log();
        ASSERT_TRUE(entries);
        EXPECT_TRUE(entries->empty());
    }
}

// A log that cannot be replaced (a folder the user may not write) stays as it was, and the
// command line says why it was not written.
TEST_F(DeletionLog, AnUnwritableFolderLeavesTheLogAndSaysWhy) {
    append_deletion_log(results(1, "kept-"), "2025-01-01 00:00:00", Lang::en, places::process_call());
    const std::string before = testing::read_file(file);
    // The folder gives others read and search but not write, and the file gives others read, so a
    // different user can reach the log but cannot replace it.
    fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                             fs::perms::others_exec);
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);

    // as_nobody gives the command prefix that runs the binary as another user.
    auto cmd = testing::as_nobody();
    Json args{{"paths", {home.str() + "/Downloads/missing"}}, {"lang", "en"}};
    cmd.insert(cmd.end(), {pocavel::testing::pocavel_binary(), "call", "delete_items", args.dump()});
    auto run = testing::run_command(cmd);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    // The request still exits 0; only the log is skipped, with the reason taken from the failed
    // replace.
    EXPECT_NE(run.err.find("[Pocavel] deletion log not written: deletion_log.json cannot be replaced: Permission denied\n"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(testing::read_file(file), before);
}

// A disk that fails under the log, in the same process: the items are still moved and reported,
// the old log stays whole and standard error says why; a log that cannot be read shows as empty.
TEST_F(DeletionLog, FilesThatFailKeepTheOldLogAndTheMoves) {
    append_deletion_log(results(1, "kept-"), "2025-01-01 00:00:00", Lang::en, places::process_call());
    const std::string before = testing::read_file(file);
    testing::write_file(home.path() / "Downloads/a.zip", "x");
    testing::FaultyFiles files;
    // Every write through these files fails with ENOSPC, while the move itself does not go through
    // them.
    files.write_error = ENOSPC;
    auto services = testing::services_with(nullptr);
    services.files = &files;

    ::testing::internal::CaptureStderr();
    // delete_items runs in this process, so its standard error is captured here instead of through
    // a child.
    auto moved = delete_items({home.str() + "/Downloads/a.zip"}, "en", places::call_in(services));
    const std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(moved);
    ASSERT_EQ(moved->size(), 1u);
    EXPECT_TRUE((*moved)[0].success);
    EXPECT_FALSE(fs::exists(home.path() / "Downloads/a.zip"));
    // The reason comes from the failing write, ENOSPC, rendered as its system message.
    EXPECT_EQ(err, "[Pocavel] deletion log not written: deletion_log.json cannot be replaced: No space left on device\n");
    EXPECT_EQ(testing::read_file(file), before);

    files.write_error = 0;
    files.read_error = EIO;
    // A read failing with EIO through the faulty files shows an empty log, not an error.
    auto shown = get_deletion_log(places::call_in(services));
    ASSERT_TRUE(shown);
    EXPECT_TRUE(shown->empty());
    // Read through the real files, the old single entry is still whole.
    EXPECT_EQ(get_deletion_log()->size(), 1u);
}

}  // namespace
}  // namespace pocavel::storage
