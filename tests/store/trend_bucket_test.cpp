// The bucket of the trend follows the span of the group's runs in the range,
// and the series has a row for every bucket of the range, empty ones
// included, while the range fits in the bucket bound.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analysis/trend.h"
#include "tests/store/data_support.h"

namespace {

using datatest::TempDir;

struct BucketCase {
    const char* name;
    std::vector<std::string> times;  // "yymmdd hh:mm:ss" of the runs
    store::DayRange range;
    store::BucketUnit unit;
    std::size_t buckets;  // buckets (rows of the series)
    bool wholeRange;
    std::size_t busy;  // buckets with runs
};

class TrendBuckets : public ::testing::TestWithParam<BucketCase> {};

TEST_P(TrendBuckets, FollowTheSpanOfTheRuns) {
    const BucketCase& c = GetParam();
    TempDir dir;
    auto dat = datatest::openModule(dir / "log.mdb");
    std::vector<datatest::LogEntry> entries;
    for (const std::string& t : c.times)
        entries.push_back({t, "app", "db1", "0.000008", "0", "1", "1", "select 1"});
    datatest::writeFile(dir / "slow.log", datatest::logText(entries));
    ASSERT_EQ(dat->importSlowLog((dir / "slow.log").string()).added,
              static_cast<std::int64_t>(c.times.size()));
    const store::Trend t =
        store::loadTrend(dat->conn, {store::GroupBy::Fingerprint, 1, c.range, {}});
    EXPECT_EQ(t.unit, c.unit);
    EXPECT_EQ(t.wholeRange, c.wholeRange);
    ASSERT_EQ(t.buckets.size(), c.buckets);
    std::size_t busy = 0;
    std::int64_t runs = 0;
    for (std::size_t i = 0; i < t.buckets.size(); ++i) {
        busy += t.buckets[i].runs > 0;
        runs += t.buckets[i].runs;
        if (i > 0) {
            EXPECT_NEAR(t.buckets[i].start - t.buckets[i - 1].start, t.width, 1e-9);
        }
    }
    EXPECT_EQ(busy, c.busy);
    EXPECT_EQ(runs, static_cast<std::int64_t>(c.times.size()));
    if (t.wholeRange) {
        const auto [lo, hi] = store::rangeBounds(c.range);
        EXPECT_NEAR(t.buckets.front().start, lo, 1e-9);
        EXPECT_NEAR(t.buckets.back().start + t.width, hi, 1e-9);
    }
    // The series shows every bucket, the empty ones with 0 runs.
    dat->queryCount(store::prepareSeries(dat->conn, t));
    EXPECT_EQ(dat->qry.recordCount(), c.buckets);
}

const store::DayRange kMay1{{2024, 5, 1}, {2024, 5, 1}};

INSTANTIATE_TEST_SUITE_P(Cases, TrendBuckets,
                         ::testing::Values(
                             // 43 seconds: second buckets; a day of them is past the bound, so
                             // the buckets cover the runs.
                             BucketCase{"fortyThreeSeconds",
                                        {"240501 10:00:00", "240501 10:00:20", "240501 10:00:43"},
                                        kMay1,
                                        store::BucketUnit::Second,
                                        44,
                                        false,
                                        3},
                             // Ten minutes inside a day's range: minutes over the whole day.
                             BucketCase{"tenMinutes",
                                        {"240501 10:00:00", "240501 10:04:00", "240501 10:10:00"},
                                        kMay1,
                                        store::BucketUnit::Minute,
                                        1440,
                                        true,
                                        3},
                             // Two months: days over the whole range.
                             BucketCase{"twoMonths",
                                        {"240301 08:00:00", "240415 12:00:00", "240430 23:59:59"},
                                        {{2024, 3, 1}, {2024, 4, 30}},
                                        store::BucketUnit::Day,
                                        61,
                                        true,
                                        3},
                             // A day of runs in a week's range: hours over the week.
                             BucketCase{"oneDayInAWeek",
                                        {"240502 00:30:00", "240502 23:30:00"},
                                        {{2024, 5, 1}, {2024, 5, 7}},
                                        store::BucketUnit::Hour,
                                        168,
                                        true,
                                        2},
                             // Two hours: five-minute buckets over the day.
                             BucketCase{"twoHours",
                                        {"240501 10:00:00", "240501 12:00:00"},
                                        kMay1,
                                        store::BucketUnit::FiveMinutes,
                                        288,
                                        true,
                                        2}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
