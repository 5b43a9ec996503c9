// The trend of one group (fingerprint or class): runs and total query time
// per bucket of a second, a minute, five minutes, an hour or a day, after the
// span of its runs, and a histogram of its query times by decade from 1 µs
// to 1000 s.
//
// Design notes:
//  1. The runs are read through the covering index log_stats (time first,
//     a small fraction of the table's size), keeping the group's.  Where the
//     buckets are days (the runs span at least kMinPoints days) over whole
//     days of every database and server, the summary and the day profiles
//     (day_profiles.h) give the same buckets and bars instead.
//  2. The bucket is the largest of a day, an hour, five minutes, a minute
//     and a second that cuts the span from the group's first run in the
//     range to its last into at least kMinPoints buckets (a second when
//     none does), so that a log of 43 seconds and one of two months both
//     draw a line.  Buckets run without gaps over the whole range when it
//     takes at most kMaxBuckets of them (wholeRange); else, and without a
//     range, from the bucket of the first run to that of the last.  A
//     bucket without runs has 0 runs and 0 s.
//  3. Histogram bar i counts the times in [10^(i-6), 10^(i-5)) s; times
//     below 1 µs count in the first bar, times of 1000 s and more in the last.
//  4. There are never more than kMaxBuckets buckets: when a span of days
//     would need more, a bucket covers several days (bucketDays), so a span
//     from year 1 to year 9999 costs as little as one of a month.  Buckets
//     start at whole multiples of their width (midnight, the hour, ...).
//  5. A run whose time is no moment of the years 1 to 9999 (a number beyond
//     them, infinite, or text) has no bucket; it counts in runs, in the
//     histogram and in outOfSpan, which the callers show.  Runs without a
//     time (null) have no bucket either and are not counted there.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "analysis/group_report.h"
#include "engine/engine.h"

namespace store {

struct TrendRequest {
    GroupBy by = GroupBy::Fingerprint;
    int id = 0;                     // fingerprint or class id
    std::optional<DayRange> range;  // nothing: every stored run of the group
    std::optional<int> accountId;
    std::string database = {};  // empty: every database
    ServerFilter server = {};   // nothing: every server
};

struct TrendBucket {
    double start = 0;  // date-time value of the bucket's first moment
    std::int64_t runs = 0;
    double totalTime = 0;
};

inline constexpr int kHistogramBars = 9;           // 1 µs … 1000 s, one per decade
inline constexpr std::int64_t kMaxBuckets = 2000;  // design note 4
inline constexpr double kMinPoints = 10;           // design note 2

enum class BucketUnit { Second, Minute, FiveMinutes, Hour, Day };

struct Trend {
    BucketUnit unit = BucketUnit::Hour;
    bool perDay = false;          // unit is Day
    std::int64_t bucketDays = 1;  // days per bucket when perDay
    double width = 1.0 / 24;      // a bucket's length as a date-time difference (days)
    bool wholeRange = false;      // the buckets cover the whole range (note 2)
    std::vector<TrendBucket> buckets;
    std::array<std::int64_t, kHistogramBars> histogram{};
    std::int64_t runs = 0;       // runs of the group in the range
    std::int64_t outOfSpan = 0;  // runs with a time outside the years 1 to 9999 (note 5)
};

Trend loadTrend(Connection& conn, const TrendRequest& request);

// Lays out the buckets of runs whose times (moments of the years 1 to 9999)
// span first..last, over the range when given (design notes 2 and 4): sets
// unit, width, bucketDays, wholeRange and the buckets with their starts and
// no runs.  Returns the slot of the first bucket.
std::int64_t planBuckets(Trend& trend, double first, double last,
                         const std::optional<DayRange>& range);

// The slot of a run's time for the trend's width: the run counts in bucket
// bucketSlot(trend, t) - the first bucket's slot.
std::int64_t bucketSlot(const Trend& trend, double t);

// Label of histogram bar i: "1µs", "10µs", …, "100s".
std::string histogramLabel(int bar);

// A bucket's name for titles: "秒", "分钟", "5 分钟", "小时", "天".
std::string bucketUnitName(BucketUnit unit);

// Writes the buckets into temp.slowlens_series and returns the statement that
// shows them (时间段, 查询次数, 总用时).
std::string prepareSeries(Connection& conn, const Trend& trend);

}  // namespace store
