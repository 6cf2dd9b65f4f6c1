/*
 * Tests how disk totals are read from `df` output and how paths are sorted into labelled storage
 * categories. The first test feeds canned `df` text through the environment and checks the parsed
 * byte counts or the exact error text. A second test runs the real `df` to check that the totals
 * agree and that the breakdown has one slice. A third test removes HOME or PATH to check those
 * errors. The last test checks category labels across several languages.
 */
#include <gtest/gtest.h>

#include "core/lang.hpp"
#include "places/call.hpp"
#include "storage/disk.hpp"
#include "support/fixture.hpp"

namespace pocavel::storage {
namespace {

using testing::FakeToolsOnPath;
using testing::ScopedEnv;

// Header row of `df` output. The cases show it is skipped, since a header with no data row is a
// parse failure.
constexpr const char* kHeader = "Filesystem 1024-blocks Used Available Capacity Mounted on\n";

TEST(DiskInfo, ParsesDfThroughTheTool) {
    struct Case {
        std::string output;
        std::uint64_t total, free, used;
        const char* error;
    };
    // Sizes are 1024-byte blocks, and used is total minus free rather than the Used column. For
    // example, 976490576 × 1024 = 999926349824 total, 500000000 × 1024 = 512000000000 free, and
    // the difference 487926349824 is used. A "-" for Available gives 0 free. Leading "+" signs and
    // a CRLF ending are accepted, and free above total gives 0 used. An overflowing or non-numeric
    // field yields zeros rather than an error.
    const Case cases[] = {
        {std::string(kHeader) + "/dev/disk3s1 976490576 400000000 500000000 45% /\n", 999926349824, 512000000000,
         487926349824, nullptr},
        {std::string(kHeader) + "/dev/disk3s1 1000 10 - 1% /\n", 1024000, 0, 1024000, nullptr},
        {std::string(kHeader) + "/dev/disk3s1 +1000 10 +2000 1% /\r\n", 1024000, 2048000, 0, nullptr},
        {std::string(kHeader) + "/dev/x 99999999999999999999 1 abc 1% /\n", 0, 0, 0, nullptr},
        {std::string(kHeader), 0, 0, 0, "Failed to parse df output"},
        {"", 0, 0, 0, "Failed to parse df output"},
        {std::string(kHeader) + "/dev/disk3s1 1000 10\n", 0, 0, 0, "Unexpected df output format"},
    };
    FakeToolsOnPath fakes;
    // A home directory is provided because an unset HOME makes the call fail (see
    // MissingHomeOrMissingDf).
    testing::TempHome home;
    for (const auto& c : cases) {
        // Each case's text is placed in FAKE_DF_OUTPUT for the duration of this iteration only.
        ScopedEnv out("FAKE_DF_OUTPUT", c.output);
        auto info = get_disk_info(places::process_call());
        if (c.error) {
            EXPECT_EQ(info.error(), c.error) << c.output;
            // The storage breakdown reports the same error text as the disk info, so both read the
            // same parse.
            EXPECT_EQ(get_storage_breakdown(places::process_call()).error(), c.error);
            continue;
        }
        ASSERT_TRUE(info) << c.output;
        EXPECT_EQ(info->total_bytes, c.total);
        EXPECT_EQ(info->free_bytes, c.free);
        EXPECT_EQ(info->used_bytes, c.used);
    }
}

TEST(DiskInfo, RealDfGivesConsistentTotalsAndOneUsedSlice) {
    testing::TempHome home;
    auto info = get_disk_info(places::process_call());
    ASSERT_TRUE(info) << info.error();
    EXPECT_GT(info->total_bytes, 0u);
    // Free and used must add up to the total with no bytes left over.
    EXPECT_EQ(info->used_bytes + info->free_bytes, info->total_bytes);
    auto breakdown = get_storage_breakdown(places::process_call());
    ASSERT_TRUE(breakdown);
    // On this path the breakdown has exactly one category, "used", sized as total minus free.
    ASSERT_EQ(breakdown->categories.size(), 1u);
    EXPECT_EQ(Json(breakdown->categories[0]).dump(),
              Json({{"name", "used"}, {"size_bytes", breakdown->total_bytes - breakdown->free_bytes}, {"color", "#7652df"}})
                  .dump());
}

TEST(DiskInfo, MissingHomeOrMissingDf) {
    {
        ScopedEnv no_home("HOME", std::nullopt);
        // With HOME unset, the error is the missing-variable message rather than a `df` failure.
        EXPECT_EQ(get_disk_info(places::process_call()).error(), "environment variable not found");
    }
    testing::TempHome home;
    ScopedEnv no_path("PATH", "/nonexistent");
    // With PATH pointing nowhere, `df` cannot be started, and the system's not-found message is
    // passed through.
    EXPECT_EQ(get_disk_info(places::process_call()).error(), "No such file or directory");
}

// Each path goes to the first rule it matches. "Downloads-old" still matches Downloads, and a
// `.npmrc` file counts as Developer Tools.
TEST(DetectCategory, FirstMatchingRuleInTheRequestedLanguage) {
    struct Case {
        const char* path;
        std::optional<std::string> lang;
        const char* label;
    };
    const Case cases[] = {
        {"/Users/a/Library/Caches/Google/Chrome/Default", "en", "Browser Cache"},
        {"/Users/a/Library/Caches/com.apple.Safari", "ko", "브라우저 캐시"},
        {"/Users/a/Library/Caches/company.thebrowser.Browser", "ja", "ブラウザキャッシュ"},
        {"/Users/a/Library/Caches/notion.id", "en", "Messaging Apps"},
        {"/Users/a/Library/Logs/DiagnosticReports", "zh-TW", "系統日誌"},
        {"/Users/a/Library/Developer/Xcode/DerivedData", "en", "App Development"},
        {"/Users/a/Library/Caches/pip", "ja", "プログラム関連"},
        {"/Users/a/.npmrc", "en", "Developer Tools"},
        {"/Users/a/Library/Application Support/Adobe/Common", "ko", "Adobe"},
        {"/Users/a/Downloads-old/setup.dmg", "en", "Downloads"},
        {"/Users/a/.Trash/x", "zh-TW", "垃圾桶"},
        {"/Users/a/Library/Application Support/MobileSync/Backup/1", "ja", "iOS バックアップ"},
        {"/Applications/Tool.app", "en", "Applications"},
        {"/Users/a/Library/Caches/com.example", "en", "Cache"},
        {"/Users/a/Library/Application Support/Tool", "zh-TW", "應用程式資料"},
        {"/Users/a/Library/Preferences/com.example.plist", "ja", "設定ファイル"},
        {"/Users/a/Library/LaunchAgents/x.plist", "en", "Launch Agents"},
        {"/Users/a/Library/Saved Application State/x.savedState", "ko", "저장된 상태"},
        {"/Users/a/Library/Group Containers/x", "en", "Containers"},
        {"/Users/a/Documents/report.pdf", "fr", "Other"},
        {"/Users/a/Documents/report.pdf", "JA", "Other"},
        {"/Users/a/Documents/report.pdf", std::nullopt, "その他"},
    };
    // "fr" and the upper-case "JA" both fall back to the English "Other". No language at all
    // selects a different default label than an unknown code does.
    for (const auto& c : cases) EXPECT_EQ(detect_category(c.path, select_lang(c.lang)), c.label) << c.path;
}

}  // namespace
}  // namespace pocavel::storage
