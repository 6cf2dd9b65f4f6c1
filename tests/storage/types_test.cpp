/*
 * Checks the JSON form of the storage record types: keys come out in the order the fields are
 * declared, and empty optionals are written as null rather than left out. It also checks that
 * DeletionLogEntry reads back strictly by type while ignoring keys it does not know.
 */
#include <gtest/gtest.h>

#include "storage/types.hpp"

namespace pocavel::types {
namespace {

TEST(Records, KeysInDeclarationOrderAndNullsWritten) {
    struct Case {
        Json value;
        const char* expected;
    };
    // Each record converts to Json and is compared as exact dumped text, so key order matters. The
    // SubDirInfo size is the largest std::uint64_t value, which must be written unchanged.
    const Case cases[] = {
        {ScanResult{"Browser Cache", "/h/x", 5, "d", "safe"},
         R"({"category":"Browser Cache","path":"/h/x","size_bytes":5,"description":"d","safety":"safe"})"},
        {DeleteResult{"/p", true, 9, std::nullopt}, R"({"path":"/p","success":true,"freed_bytes":9,"error":null})"},
        {DeleteResult{"/p", false, 0, "no"}, R"({"path":"/p","success":false,"freed_bytes":0,"error":"no"})"},
        {AppUsageInfo{"T", "/Applications/T.app", 1, std::nullopt, std::nullopt, std::nullopt, std::nullopt, "caution"},
         R"({"name":"T","path":"/Applications/T.app","size_bytes":1,"last_used":null,"days_unused":null,"bundle_id":null,"description":null,"safety":"caution"})"},
        {AppScanResult{"t", std::nullopt, {}, 0, {}},
         R"({"app_name":"t","bundle_id":null,"remnants":[],"total_size":0,"sudo_commands":[]})"},
        {OrphanedApp{"Old", {"/a"}, 3}, R"({"app_name":"Old","paths":["/a"],"total_size":3})"},
        {DeepCacheItem{"T", "/c", 2, "Cache"}, R"({"app_name":"T","path":"/c","size_bytes":2,"cache_type":"Cache"})"},
        {StorageBreakdown{1, 2, {{"used", 3, "#7652df"}}},
         R"({"total_bytes":1,"free_bytes":2,"categories":[{"name":"used","size_bytes":3,"color":"#7652df"}]})"},
        {std::vector<SubDirInfo>{}, "[]"},
        {SubDirInfo{"n", "/p/n", 18446744073709551615ull, true},
         R"({"name":"n","path":"/p/n","size_bytes":18446744073709551615,"is_dir":true})"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.value.dump(), c.expected);
}

TEST(DeletionLogEntry, ReadsBackStrictlyButIgnoresUnknownKeys) {
    // The unknown "extra" key is accepted, and the non-ASCII category keeps its exact bytes.
    auto ok = Json::parse(R"({"timestamp":"2025-03-01 14:05:09","path":"/p","category":"キャッシュ","size_bytes":4,"success":true,"extra":1})");
    auto entry = ok.get<DeletionLogEntry>();
    EXPECT_EQ(entry.category, "キャッシュ");
    // Writing the entry back drops "extra" and keeps the five known keys in order.
    EXPECT_EQ(Json(entry).dump(),
              R"({"timestamp":"2025-03-01 14:05:09","path":"/p","category":"キャッシュ","size_bytes":4,"success":true})");

    // Each of these throws: success missing, category missing, a negative size, a size given as a
    // string, and a success given as a number. Every key is required, and no value is converted to
    // another type.
    for (const char* bad : {
             R"({"timestamp":"t","path":"/p","category":"c","size_bytes":4})",
             R"({"timestamp":"t","path":"/p","size_bytes":4,"success":true})",
             R"({"timestamp":"t","path":"/p","category":"c","size_bytes":-4,"success":true})",
             R"({"timestamp":"t","path":"/p","category":"c","size_bytes":"4","success":true})",
             R"({"timestamp":"t","path":"/p","category":"c","size_bytes":4,"success":1})",
         }) {
        EXPECT_THROW(Json::parse(bad).get<DeletionLogEntry>(), Json::exception) << bad;
    }
}

}  // namespace
}  // namespace pocavel::types
