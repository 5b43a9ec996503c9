// The trend of one group (see trend.h).
#include "analysis/trend.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "analysis/day_profiles.h"
#include "base/run_profile.h"

namespace store {

namespace {

// Null, text and blob values read as 0, so a run without a query time still gets a histogram bar.
double number(const Value& v) {
    if (const auto* i = std::get_if<std::int64_t>(&v)) return static_cast<double>(*i);
    if (const auto* d = std::get_if<double>(&v)) return *d;
    return 0;
}

// The stored dates: 0001-01-01 up to (without) 10000-01-01 as date-time values.
constexpr double kFirstMoment = -693593;
constexpr double kEndMoment = 2958466;

// The run's time when it is a moment of the stored dates (design note 5).
std::optional<double> moment(const Value& v) {
    // A time stored as text or blob is never a moment, even when it reads like a date.
    if (!std::holds_alternative<std::int64_t>(v) && !std::holds_alternative<double>(v))
        return std::nullopt;
    const double t = number(v);
    // The negated test also rejects NaN, which fails every comparison.
    if (!(t >= kFirstMoment && t < kEndMoment)) return std::nullopt;
    return t;
}

// The decade of the query-time buckets (base/run_profile.h), so that the
// bars read from the day profiles are those read from the runs.
int barOfBucket(int bucket) {
    // A decade of 0 lands on bar 6, whose label is "1s". Decades below −6 or above 2 are held at
    // the first and last bars.
    if (bucket <= 0) return 0;
    return std::clamp(slowlens::queryTimeBucketDecade(bucket) + 6, 0, kHistogramBars - 1);
}

int histogramBar(double seconds) {
    return barOfBucket(slowlens::queryTimeBucket(seconds));
}

struct Run {
    double time, queryTime;
};

std::vector<Run> readRuns(Connection& conn, const TrendRequest& r, Trend& trend) {
    // The parameter numbers stay fixed whichever conditions are present, so each bind below needs
    // only the same test as its condition. serverCondition adds a quoted literal and no parameter.
    std::string sql = "select exectime, querytime from log indexed by log_stats where ";
    sql += r.by == GroupBy::Class ? "normid in (select id from normsql where classid = ?1)"
                                  : "normid = ?1";
    if (r.range) sql += " and exectime >= ?2 and exectime <= ?3";
    if (r.accountId) sql += " and accountid = ?4";
    if (!r.database.empty()) sql += " and dbname = ?5";
    sql += serverCondition(r.server);
    Statement s(conn, sql);
    s.bind(1, std::int64_t{r.id});
    if (r.range) {
        const auto [lo, hi] = rangeBounds(*r.range);
        s.bind(2, lo);
        s.bind(3, hi);
    }
    if (r.accountId) s.bind(4, std::int64_t{*r.accountId});
    if (!r.database.empty()) s.bind(5, r.database);
    std::vector<Run> runs;
    while (s.step()) {
        const Value t = s.column(0), q = s.column(1);
        // Every run is counted in runs and the histogram. A null time gets no bucket and is not
        // out of span; any other time outside the stored dates is counted as out of span.
        ++trend.runs;
        ++trend.histogram[histogramBar(number(q))];
        if (isNull(t)) continue;
        if (const std::optional<double> at = moment(t))
            runs.push_back({*at, number(q)});
        else
            ++trend.outOfSpan;
    }
    return runs;
}

// The bucket for runs that span `span` days (design note 2).
void chooseUnit(Trend& trend, double span) {
    // The units go from coarsest to finest. The first one that cuts the span into at least
    // kMinPoints buckets wins; a span too short for any unit keeps seconds.
    static const std::pair<BucketUnit, double> kUnits[] = {{BucketUnit::Day, 1.0},
                                                           {BucketUnit::Hour, 1.0 / 24},
                                                           {BucketUnit::FiveMinutes, 1.0 / 288},
                                                           {BucketUnit::Minute, 1.0 / 1440},
                                                           {BucketUnit::Second, 1.0 / 86400}};
    trend.unit = BucketUnit::Second;
    trend.width = 1.0 / 86400;
    for (const auto& [unit, width] : kUnits)
        if (span / width >= kMinPoints) {
            trend.unit = unit;
            trend.width = width;
            break;
        }
    trend.perDay = trend.unit == BucketUnit::Day;
}

}  // namespace

// Slots are counted from date-time 0, so slot × width is a bucket's start.
std::int64_t bucketSlot(const Trend& trend, double t) {
    // A hair of tolerance so that 10:00:00 stored as 0.41666…6 is 10 o'clock.
    return static_cast<std::int64_t>(std::floor(t / trend.width + 1e-9));
}

std::int64_t planBuckets(Trend& trend, double first, double last,
                         const std::optional<DayRange>& range) {
    chooseUnit(trend, last - first);
    const auto slot = [&](double t) { return bucketSlot(trend, t); };
    // Day buckets widen to whole days until at most kMaxBuckets remain. Were kMaxBuckets 100, 250
    // days would give a first guess of 3 days. Slots are aligned to day 0 rather than to the first
    // run, so the span can straddle one more slot, and the loop widens again until it fits.
    if (trend.perDay) {  // design note 4; the times are stored dates, so no overflow
        const auto days = static_cast<std::int64_t>(std::floor(last) - std::floor(first)) + 1;
        trend.bucketDays = std::max<std::int64_t>(1, (days + kMaxBuckets - 1) / kMaxBuckets);
        trend.width = static_cast<double>(trend.bucketDays);
        while (slot(last) - slot(first) + 1 > kMaxBuckets)
            trend.width = static_cast<double>(++trend.bucketDays);
    }
    std::int64_t firstSlot = slot(first), lastSlot = slot(last);
    if (range) {
        const auto [lo, hi] = rangeBounds(*range);
        // The chart is stretched to the whole requested range only when that still fits in
        // kMaxBuckets. hi is the midnight after the end day, and its own slot is left out so that
        // moment adds no empty bucket.
        const std::int64_t from = std::min(slot(lo), firstSlot);
        const std::int64_t to = std::max(slot(hi) - (slot(hi) > slot(lo) ? 1 : 0), lastSlot);
        if (to - from + 1 <= kMaxBuckets) {
            firstSlot = from, lastSlot = to;
            trend.wholeRange = true;
        }
    }
    // Buckets are contiguous from firstSlot, so callers index a time's bucket as its slot minus
    // the returned firstSlot.
    trend.buckets.resize(static_cast<std::size_t>(lastSlot - firstSlot + 1));
    for (std::size_t i = 0; i < trend.buckets.size(); ++i)
        trend.buckets[i].start =
            static_cast<double>(firstSlot + static_cast<std::int64_t>(i)) * trend.width;
    return firstSlot;
}

namespace {

// The trend from the summary and the day profiles (day_profiles.h) where its
// buckets are days: whole days of every database and server, and runs that
// span at least kMinPoints days.  Nothing where it does not apply.
std::optional<Trend> summaryTrend(Connection& conn, const TrendRequest& r) {
    // The summary keeps no database or server, and its days cannot cut a range at times within a
    // day.
    if (!r.database.empty() || r.server || (r.range && r.range->hasMoments())) return std::nullopt;
    std::vector<std::int64_t> normIds;
    if (r.by == GroupBy::Class) {
        Statement s(conn, "select id from normsql where classid = ?");
        s.bind(1, std::int64_t{r.id});
        while (s.step()) normIds.push_back(s.columnInt64(0));
    } else {
        normIds.push_back(r.id);
    }
    SummaryDays days;
    if (r.range) {
        const auto [lo, hi] = rangeBounds(*r.range);
        // hi is the midnight after the end day, so the last summary day is hi − 1.
        days = std::make_pair(static_cast<std::int64_t>(lo), static_cast<std::int64_t>(hi) - 1);
    }
    std::vector<ProfiledPart> parts;
    forEachProfiledPart(
        conn, days, r.accountId, [&](ProfiledPart& p) { parts.push_back(std::move(p)); }, &normIds);
    Trend trend;
    double first = std::numeric_limits<double>::infinity();
    double last = -first;
    // A part's moment for its bucket: its day, or the time of a run read alone.
    const auto at = [](const ProfiledPart& p) -> std::optional<double> {
        // A part with a text time has no moment. A part of one run uses that run's own time, and
        // any other part uses its day.
        if (p.textTime) return std::nullopt;
        const double t = p.oneRun ? p.profile.first : static_cast<double>(p.day);
        if (!(t >= kFirstMoment && t < kEndMoment)) return std::nullopt;
        return t;
    };
    for (const ProfiledPart& p : parts) {
        trend.runs += p.runs;
        for (const auto& [bucket, n] : p.profile.times.buckets())
            trend.histogram[static_cast<std::size_t>(barOfBucket(bucket))] += n;
        // Runs that the profile holds no time for are put in bar 0.
        trend.histogram[0] += p.runs - p.profile.times.count();  // no time: 0
        const bool untimed = p.oneRun && !p.textTime && !std::isfinite(p.profile.first);
        if (untimed) continue;  // null: no bucket, not counted out of span
        if (!at(p)) {
            trend.outOfSpan += p.runs;
            continue;
        }
        first = std::min(first, p.profile.first);
        last = std::max(last, p.profile.last);
    }
    // With no bucketed part, the counts are returned without buckets, so loadTrend does not read
    // the runs again.
    if (first > last) return trend;                      // no run has a bucket
    // When the span is shorter than kMinPoints days, returning nothing lets loadTrend read the
    // runs and choose finer buckets.
    if (last - first < kMinPoints) return std::nullopt;  // finer than days: the runs tell
    const std::int64_t firstSlot = planBuckets(trend, first, last, r.range);
    for (const ProfiledPart& p : parts) {
        const std::optional<double> t = at(p);
        if (!t) continue;
        TrendBucket& b = trend.buckets[static_cast<std::size_t>(bucketSlot(trend, *t) - firstSlot)];
        b.runs += p.runs;
        // All of a part's runs and time go into the one bucket of its moment.
        b.totalTime += p.qtsum;
    }
    return trend;
}

}  // namespace

Trend loadTrend(Connection& conn, const TrendRequest& request) {
    if (std::optional<Trend> fromSummary = summaryTrend(conn, request)) return *fromSummary;
    Trend trend;
    const std::vector<Run> runs = readRuns(conn, request, trend);
    // With no run that has a moment, the trend keeps its counts and histogram but has no buckets.
    if (runs.empty()) return trend;
    double first = runs.front().time, last = first;
    for (const Run& r : runs) first = std::min(first, r.time), last = std::max(last, r.time);
    const std::int64_t firstSlot = planBuckets(trend, first, last, request.range);
    for (const Run& r : runs) {
        TrendBucket& b =
            trend.buckets[static_cast<std::size_t>(bucketSlot(trend, r.time) - firstSlot)];
        ++b.runs;
        b.totalTime += r.queryTime;
    }
    return trend;
}

std::string bucketUnitName(BucketUnit unit) {
    switch (unit) {
        case BucketUnit::Second:
            return "秒";
        case BucketUnit::Minute:
            return "分钟";
        case BucketUnit::FiveMinutes:
            return "5 分钟";
        case BucketUnit::Hour:
            return "小时";
        case BucketUnit::Day:
            break;
    }
    // Day, and any value the switch does not name, give "天".
    return "天";
}

std::string histogramLabel(int bar) {
    static const char* const kLabels[kHistogramBars] = {"1µs",   "10µs", "100µs", "1ms", "10ms",
                                                        "100ms", "1s",   "10s",   "100s"};
    // A bar outside the histogram gives an empty label.
    return bar >= 0 && bar < kHistogramBars ? kLabels[bar] : "";
}

std::string prepareSeries(Connection& conn, const Trend& trend) {
    // The temp table is created once per connection and emptied on each call, so the returned
    // select shows only this trend's buckets; each new call replaces the earlier series.
    conn.exec(
        "create temp table if not exists slowlens_series (bucket DATETIME, runs INTEGER,"
        " total_time DOUBLE); delete from temp.slowlens_series");
    Statement add(conn, "insert into temp.slowlens_series values (?, ?, ?)");
    for (const TrendBucket& b : trend.buckets) {
        add.bind(1, b.start);
        add.bind(2, b.runs);
        add.bind(3, b.totalTime);
        add.step();
        // Reset lets the one prepared insert be stepped again for the next bucket.
        add.reset();
    }
    return "select bucket as 时间段, runs as 查询次数, total_time as 总用时 from "
           "temp.slowlens_series";
}

}  // namespace store
