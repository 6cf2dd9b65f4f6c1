#include "apps/bundles/spotlight_date.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace pocavel::apps::bundles {
namespace {

constexpr std::int64_t kNoon = 1749981600;  // 2025-06-15 10:00:00 UTC
// A "now" whose seconds field is 37, to see where the tool would take the current second.
constexpr std::int64_t kNow = 1749999997;

struct DateCase {
    std::string value;
    std::optional<std::int64_t> seconds;
};

TEST(DateToEpoch, MatchesWhatTheDateToolPrints) {
    const DateCase cases[] = {
        {"2025-06-15 10:00:00 +0000", kNoon},
        {"2025-06-15 19:00:00 +0900", kNoon},
        {"2025-06-15 05:30:00 -0430", kNoon},
        {"2025-06-15 10:00:00 +9999", kNoon - (99 * 3600 + 99 * 60)},  // the offset is not range-checked
        {"2025-6-5 1:2:3 +0000", 1749085323},                            // single digits
        {"2025-06- 5 01:02:03 +0000", 1749085323},                       // a blank before a one-digit day
        {"2025-06-1510:00:00+0000", kNoon},                              // blanks in the pattern may be empty
        {"2025-06-15   10:00:00\t+0000", kNoon},
        {"2025-06-15 10:00:00 +0000 (Coordinated)", kNoon},  // the tool only warns about what follows
        {"2025-06-15 10:00:00 +00001", kNoon},
        {"2025-02-30 00:00:00 +0000", 1740873600},  // normalised to 2 March
        {"2025-06-00 00:00:00 +0000", 1748649600},  // day 0 is the last day of May
        {"2025-06-15 10:00:60 +0000", kNoon + 60},
        {"2025-06-15 10:00: +0000", kNoon + 37},  // a missing second is the current one
        {"20250-01-01 00:00:00 +0000", 576861091200},
        {"0025-01-01 00:00:00 +0000", -61378214400},
        {"1969-12-31 23:59:58 +0000", -2},
        {"1969-12-31 23:59:59 +0000", std::nullopt},  // mktime's error value: "nonexistent time"
        {"2025-06-15 10:00:00", std::nullopt},
        {"2025-06-15 10:00:00 0000", std::nullopt},
        {"2025-06-15 10:00:00 +09", std::nullopt},
        {"2025-06-15 10:00:00 Z", std::nullopt},
        {"2025-06-15T10:00:00 +0000", std::nullopt},
        {"2025/06/15 10:00:00 +0000", std::nullopt},
        {"2025-13-15 10:00:00 +0000", std::nullopt},
        {"2025-00-15 10:00:00 +0000", std::nullopt},
        {"2025-06-32 10:00:00 +0000", std::nullopt},
        {"2025-06-15 24:00:00 +0000", std::nullopt},
        {"2025-06-15 10:60:00 +0000", std::nullopt},
        {"2025-06-15 10:00:61 +0000", std::nullopt},
        {"2025-06-15 10::00 +0000", std::nullopt},
        {"01899-01-01 00:00:00 +0000", std::nullopt},       // long years start at 1900
        {"99999999999-01-01 00:00:00 +0000", std::nullopt},  // and end at INT_MAX
        {"20250 -01-01 00:00:00 +0000", std::nullopt},
        {"-2025-06-15 10:00:00 +0000", std::nullopt},
        {"(null)", std::nullopt},
        {"", std::nullopt},
        {std::string("2025-06-15 10:00:00 +0000\0garbage", 33), kNoon},  // the argument ends at NUL
        {std::string("2025-06-15\0 10:00:00 +0000", 26), std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(date_to_epoch(c.value, kNow), c.seconds) << c.value;
    }
}

struct ValueCase {
    std::string output;
    std::optional<std::string> value;
};

TEST(LastUsedValue, TakesTheFirstLineWithAValue) {
    const ValueCase cases[] = {
        {"kMDItemLastUsedDate = 2025-06-15 10:00:00 +0000\n", "2025-06-15 10:00:00 +0000"},
        {"kMDItemLastUsedDate = \"2025-06-15 10:00:00 +0000\"\r\n", "2025-06-15 10:00:00 +0000"},
        {"kMDItemLastUsedDate = (null)\n", std::nullopt},
        {"kMDItemLastUsedDate = \"\"\n", std::nullopt},
        {"kMDItemLastUsedDate\nkMDItemLastUsedDate = (null)\nkMDItemLastUsedDate = 2024-01-01 00:00:00 +0000\n",
         "2024-01-01 00:00:00 +0000"},
        {"kMDItemOther = 2025-06-15 10:00:00 +0000\n", std::nullopt},
        {"kMDItemLastUsedDate = a = b\n", "a"},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(last_used_value(c.output), c.value) << c.output;
    }
}

TEST(LastUsedValue, DatePartEndsAtTheFirstBlank) {
    EXPECT_EQ(date_part("2025-06-15 10:00:00 +0000"), "2025-06-15");
    EXPECT_EQ(date_part("2025-06-15\u300010:00"), "2025-06-15");  // ideographic space
    EXPECT_EQ(date_part("2025-06-15"), "2025-06-15");
}

}  // namespace
}  // namespace pocavel::apps::bundles
