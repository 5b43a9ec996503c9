// The trend of one group (fingerprint or class): runs and total query time
// per hour (per day when the range is longer than 14 days) and a histogram
// of its query times by decade from 1 µs to 1000 s.
//
// Design notes:
//  1. The runs are read through the covering index log_stats (time first,
//     a small fraction of the table's size), keeping the group's.
//  2. Buckets run without gaps from the hour (or day) of the group's first
//     run in the range to that of its last; a bucket without runs has 0 runs
//     and 0 s.  The bucket is a day when the range (without a range: the
//     span of the runs) is longer than 14 days.
//  3. Histogram bar i counts the times in [10^(i-6), 10^(i-5)) s; times
//     below 1 µs count in the first bar, times of 1000 s and more in the last.
//  4. There are never more than kMaxBuckets buckets: when a span of days
//     would need more, a bucket covers several days (bucketDays), so a span
//     from year 1 to year 9999 costs as little as one of a month.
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

#include "engine.h"
#include "group_report.h"

namespace store {

struct TrendRequest {
    GroupBy by = GroupBy::Fingerprint;
    int id = 0;                     // fingerprint or class id
    std::optional<DayRange> range;  // nothing: every stored run of the group
    std::optional<int> accountId;
    std::string database = {};  // empty: every database
};

struct TrendBucket {
    double start = 0;  // date-time value of the bucket's first moment
    std::int64_t runs = 0;
    double totalTime = 0;
};

inline constexpr int kHistogramBars = 9;           // 1 µs … 1000 s, one per decade
inline constexpr std::int64_t kMaxBuckets = 2000;  // design note 4

struct Trend {
    bool perDay = false;
    std::int64_t bucketDays = 1;  // days per bucket when perDay
    std::vector<TrendBucket> buckets;
    std::array<std::int64_t, kHistogramBars> histogram{};
    std::int64_t runs = 0;       // runs of the group in the range
    std::int64_t outOfSpan = 0;  // runs with a time outside the years 1 to 9999 (note 5)
};

Trend loadTrend(Connection& conn, const TrendRequest& request);

// Label of histogram bar i: "1µs", "10µs", …, "100s".
std::string histogramLabel(int bar);

// Writes the buckets into temp.slowlens_series and returns the statement that
// shows them (时间段, 查询次数, 总用时).
std::string prepareSeries(Connection& conn, const Trend& trend);

}  // namespace store
