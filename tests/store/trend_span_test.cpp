// The trend of a group whose stored times lie far outside the calendar or
// span it whole: the buckets stay few, and runs without a usable time are
// counted, never bucketed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analysis/trend.h"
#include "tests/store/data_support.h"
#include "tests/support/store_check.h"

namespace {

using datatest::TempDir;

// Each case runs its SQL on the store after three runs are imported, then gives how many runs the
// trend must leave out of the buckets and whether one bucket must cover more than one day.
struct SpanCase {
    const char* name;
    std::vector<std::string> updates;  // run on the store after the import
    // Compared with t.outOfSpan; the runs found in the buckets must then add up to 3 minus this.
    std::int64_t outOfSpan;            // runs left out of the buckets
    // The expected value of t.bucketDays > 1; only the last case, whose times sit at both ends of
    // the stored span, expects it.
    bool severalDaysABucket;
};

class TrendSpan : public ::testing::TestWithParam<SpanCase> {};

// Three runs of one fingerprint are imported; each case then rewrites the stored exectime of some
// of them before the trend is loaded.
TEST_P(TrendSpan, BucketsStayFewAndStrayTimesAreCounted) {
    const SpanCase& c = GetParam();
    TempDir dir;
    const auto db = dir / "log.mdb";
    {
        auto dat = datatest::openModule(db);
        const auto log = dir / "slow.log";
        std::vector<datatest::LogEntry> entries;
        for (const char* t : {"150330 10:01:02", "150330 11:01:02", "150331 10:01:02"})
            entries.push_back({t, "app", "db1", "1", "0", "1", "1", "select 1"});
        datatest::writeFile(log, datatest::logText(entries));
        ASSERT_EQ(dat->importSlowLog(log.string()).added, 3);
        // The updates set exectime to huge, infinite, textual or edge values on chosen ids.
        for (const std::string& sql : c.updates) dat->conn.exec(sql);
        const store::Trend t =
            store::loadTrend(dat->conn, {store::GroupBy::Fingerprint, 1, {}, {}});
        EXPECT_EQ(t.runs, 3);
        EXPECT_EQ(t.outOfSpan, c.outOfSpan);
        ASSERT_FALSE(t.buckets.empty());
        // The bucket count stays within kMaxBuckets even when a stored time lies far from the
        // others.
        EXPECT_LE(static_cast<std::int64_t>(t.buckets.size()), store::kMaxBuckets);
        EXPECT_EQ(t.bucketDays > 1, c.severalDaysABucket) << t.bucketDays;
        std::int64_t bucketed = 0;
        for (const auto& b : t.buckets) bucketed += b.runs;
        // For example "hugeBothWays" moves ids 1 and 2 out of span, so 3 - 2 = 1 run remains in
        // the buckets.
        EXPECT_EQ(bucketed, 3 - c.outOfSpan);
        const double width = t.width;
        for (std::size_t i = 1; i < t.buckets.size(); ++i)
            EXPECT_NEAR(t.buckets[i].start - t.buckets[i - 1].start, width, 1e-6);
        // The series statement shows every bucket.
        dat->queryCount(store::prepareSeries(dat->conn, t));
        // One series record per bucket, empty buckets included.
        EXPECT_EQ(dat->qry.recordCount(), t.buckets.size());
    }
    EXPECT_STORE_SOUND(db);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TrendSpan,
    ::testing::Values(
        SpanCase{"normal", {}, 0, false},
        SpanCase{"huge", {"update log set exectime = 1e300 where id = 1"}, 1, false},
        SpanCase{"hugeBothWays",
                 {"update log set exectime = 1e300 where id = 1",
                  "update log set exectime = -1e300 where id = 2"},
                 2,
                 false},
        SpanCase{"infinite", {"update log set exectime = 1e999 where id = 1"}, 1, false},
        SpanCase{"text", {"update log set exectime = 'NaN' where id = 2"}, 1, false},
        SpanCase{
            "justPastTheLastYear", {"update log set exectime = 2958466 where id = 3"}, 1, false},
        SpanCase{"yearsOneAnd9999",
                 {"update log set exectime = -693592.5 where id = 1",
                  "update log set exectime = 2958465.5 where id = 2"},
                 0,
                 true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
