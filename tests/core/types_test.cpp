/*
 * Checks two helpers against fixed tables of inputs and expected results: the UTC ISO-8601 text
 * made from epoch milliseconds, and the display names of ShortLocateStatus.
 */
#include <gtest/gtest.h>

#include <limits>

#include "quorvane/types.h"

namespace quorvane {
namespace {

// Milliseconds are dropped, so 999 still reads as the epoch second. The table also covers the 2000
// and 2100 leap-year rules, days before 1970, and the year 0 and year 9999 limits.
TEST(EpochMsToIsoTest, FormatsUtcAndDropsMilliseconds) {
    const std::pair<int64_t, const char*> cases[] = {
        {0, "1970-01-01T00:00:00Z"},
        {999, "1970-01-01T00:00:00Z"},
        {1700000000999, "2023-11-14T22:13:20Z"},
        {951782400000, "2000-02-29T00:00:00Z"},
        {4107542399000, "2100-02-28T23:59:59Z"},  // 2100 is no leap year:
        {4107542400000, "2100-03-01T00:00:00Z"},  // the next day is March 1st
        {-1000, "1969-12-31T23:59:59Z"},
        {-86400000, "1969-12-31T00:00:00Z"},
        {-86401000, "1969-12-30T23:59:59Z"},
        {-62135596800000, "0001-01-01T00:00:00Z"},
        {-62167219200000, "0000-01-01T00:00:00Z"},
        {253402300799999, "9999-12-31T23:59:59Z"},
    };
    // Streaming ms names the failing input in the test output.
    for (const auto& [ms, text] : cases) EXPECT_EQ(epoch_ms_to_iso(ms), text) << ms;
}

// Empty text marks any input outside years 0 to 9999, and any negative input that is not a whole
// number of seconds. So -1000 formats as 1969-12-31T23:59:59Z, while -1 and -1001 do not format at
// all. The int64 limits and a whole-second value near the minimum must also come back empty.
TEST(EpochMsToIsoTest, UnrepresentableGivesEmptyText) {
    const int64_t cases[] = {
        -1,                                          // negative, not whole seconds
        -1001,
        -62167219201000,                             // before year 0
        253402300800000,                             // year 10000
        std::numeric_limits<int64_t>::max(),
        std::numeric_limits<int64_t>::min(),
        std::numeric_limits<int64_t>::min() + 808,   // whole seconds, far out of range
    };
    for (int64_t ms : cases) EXPECT_EQ(epoch_ms_to_iso(ms), "") << ms;
}

TEST(ShortLocateStatusTest, DisplayTextIsTheName) {
    EXPECT_STREQ(to_string(ShortLocateStatus::Pending), "Pending");
    EXPECT_STREQ(to_string(ShortLocateStatus::Quoted), "Quoted");
    EXPECT_STREQ(to_string(ShortLocateStatus::Accepted), "Accepted");
    EXPECT_STREQ(to_string(ShortLocateStatus::Declined), "Declined");
    EXPECT_STREQ(to_string(ShortLocateStatus::Expired), "Expired");
    EXPECT_STREQ(to_string(ShortLocateStatus::Failed), "Failed");
}

}  // namespace
}  // namespace quorvane
