// Analysis benchmark: over the whole date range of a store, times the
// most-time analysis (as the window runs it), the same for the account with
// the most runs, the runs statement of the most frequent fingerprint to its
// first rows, and the custom statement "select * from log" read to its end,
// and prints
//   runs=N most_time_rows=N most_time_seconds=S runs_rows=N runs_seconds=S
//   account_most_time_seconds=S class_rows=N class_seconds=S wide_seconds=S
//   metrics_rows=N metrics_seconds=S (the report with the diagnostic columns)
//   all_range_rows=N all_range_seconds=S (the most-time analysis of every
//   stored run, as the report without a range gives it)
//   trend_runs=N trend_seconds=S (the trend of the fingerprint with the most
//   runs over the whole range)
//   select_all_rows=N select_all_seconds=S select_all_peak_rss_mb=M
// (one line).  runs_rows is the number of rows fetched when the runs show;
// class: the report per statement class; wide: the distributions per
// fingerprint; both over the whole range.
//   compare_seconds=S (second line: the first half of the days against the
//   second, with summaries)
//   scroll_all_rows=N scroll_all_seconds=S scroll_all_peak_rss_mb=M (last
//   line: "select * from log" read to its end as the grid and an export
//   read it, a move to each row and every field read; the peak counts from
//   just before, -1 when it cannot be reset)
// Usage: analysis-bench DATABASE [--import LOG]
//   --import LOG: the database is made anew and LOG imported into it first.
#include <cmath>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "analysis/compare.h"
#include "analysis/group_report.h"
#include "analysis/statements.h"
#include "bench/bench_util.h"
#include "store/uData.h"

namespace {

template <class F>
double timed(F&& f) {
    const bench::Timer timer;
    f();
    return timer.seconds();
}

// A numeric value (whole date-times come back as integers).
double number(const store::Value& v) {
    if (const auto* i = std::get_if<std::int64_t>(&v)) return static_cast<double>(*i);
    return std::get<double>(v);
}

// The fingerprint id and run count of the result row with the most runs.
std::pair<int, long long> mostFrequent(store::Query& q) {
    std::pair<int, long long> best{0, -1};
    for (q.first(); !q.eof(); q.next()) {
        const long long runs = q.fieldByName("查询次数").asInt64();
        if (runs > best.second && !q.fieldByName("id").isNull())
            best = {q.fieldByName("id").asInteger(), runs};
    }
    return best;
}

// The id of the account with the most runs (from the run summary).
int busiestAccount(Tdat& dat) {
    store::Statement st(dat.conn,
                        "select accountid from logsummary group by accountid"
                        " order by sum(runs) desc limit 1");
    if (!st.step() || store::isNull(st.column(0)))
        throw std::runtime_error("the store holds no runs of an account");
    return static_cast<int>(st.columnInt64(0));
}

}  // namespace

int main(int argc, char** argv) {
    const bool import = argc == 4 && std::string(argv[2]) == "--import";
    if (argc != 2 && !import) {
        std::fprintf(stderr, "usage: analysis-bench DATABASE [--import LOG]\n");
        return 2;
    }
    try {
        const std::filesystem::path db = argv[1];
        if (import)
            for (const char* suffix : {"", "-wal", "-shm"})
                std::filesystem::remove(db.string() + suffix);
        Tdat dat(db);
        dat.DataModuleCreate();
        if (import) dat.addSlowLog(argv[3]);

        store::Statement range(dat.conn, "select min(exectime), max(exectime) from log");
        if (!range.step() || store::isNull(range.column(0)))
            throw std::runtime_error("the store holds no dated runs");
        const double first = number(range.column(0));
        const double last = number(range.column(1));

        const store::CivilDate from = store::civilDate(first), to = store::civilDate(last);
        const double mostTime = timed([&] { dat.queryMostTime({from, to, std::nullopt}); });
        dat.qry.fetchAll();
        const std::size_t mostTimeRows = dat.qry.recordCount();
        const double mostTimeAgain = timed([&] { dat.queryMostTime({from, to, std::nullopt}); });
        const auto [normId, runs] = mostFrequent(dat.qry);
        const double runsTime =
            timed([&] { dat.queryLog(store::runsSQL(first, last, std::nullopt, normId)); });
        const std::size_t runsRows = dat.qryLog.recordCount();
        dat.qryLog.close();

        const int account = busiestAccount(dat);
        const double accountTime = timed([&] { dat.queryMostTime({from, to, account}); });
        dat.qry.close();

        const store::DayRange whole{from, to};
        const auto groupReport = [&](store::GroupBy by, bool wide) {
            return timed([&] {
                dat.queryCount(dat.prepareGroupReport({by, wide, whole, {}}));
                dat.qry.fetchAll();
            });
        };
        const double classTime = groupReport(store::GroupBy::Class, false);
        const std::size_t classRows = dat.qry.recordCount();
        const double wideTime = groupReport(store::GroupBy::Fingerprint, true);
        dat.qry.close();

        std::size_t allRows = 0;
        const double allTime = timed([&] {
            dat.queryCount("select * from log");
            allRows = dat.qry.streamRows([](const std::vector<store::Value>&) {});
        });
        std::printf(
            "runs=%lld most_time_rows=%zu most_time_seconds=%.3f most_time_again_seconds=%.3f "
            "runs_rows=%zu runs_seconds=%.3f account_most_time_seconds=%.3f class_rows=%zu "
            "class_seconds=%.3f wide_seconds=%.3f select_all_rows=%zu select_all_seconds=%.3f "
            "select_all_peak_rss_mb=%.1f\n",
            runs, mostTimeRows, mostTime, mostTimeAgain, runsRows, runsTime, accountTime, classRows,
            classTime, wideTime, allRows, allTime, bench::peakRssMiB());
        // The first half of the days against the second.
        const double mid = std::floor((std::floor(first) + std::floor(last)) / 2);
        const double compareTime = timed([&] {
            store::compareWithSummaries(dat.conn, store::dayRange(first, mid),
                                        store::dayRange(mid + 1, last), {}, false);
        });
        std::printf("compare_seconds=%.3f\n", compareTime);
        // The report with the diagnostic columns over the whole range, timed
        // as the most-time analysis is: until the window could show it.
        store::GroupReportRequest metricsRequest;
        metricsRequest.range = whole;
        const double metricsTime =
            timed([&] { dat.queryCount(dat.prepareMetricsReport(metricsRequest)); });
        dat.qry.fetchAll();
        const std::size_t metricsRows = dat.qry.recordCount();
        dat.qry.close();
        std::printf("metrics_rows=%zu metrics_seconds=%.3f\n", metricsRows, metricsTime);
        // The most-time analysis over every stored run (the report without a
        // range), read to its end.
        std::size_t allRangeRows = 0;
        const double allRangeTime = timed([&] {
            dat.queryCount(store::mostTimeEverySummarySQL(std::nullopt));
            dat.qry.fetchAll();
            allRangeRows = dat.qry.recordCount();
        });
        dat.qry.close();
        std::printf("all_range_rows=%zu all_range_seconds=%.3f\n", allRangeRows, allRangeTime);
        // The trend of the fingerprint with the most runs over the whole range.
        const double trendTime = timed([&] {
            dat.loadTrend({store::GroupBy::Fingerprint, normId, whole, std::nullopt});
        });
        std::printf("trend_runs=%lld trend_seconds=%.3f\n", runs, trendTime);
        // The custom statement read through the query's rows, not streamed.
        const bool reset = bench::resetPeakRss();
        std::size_t scrollRows = 0, nulls = 0;
        const double scrollTime = timed([&] {
            dat.queryCount("select * from log");
            store::Query& q = dat.qry;
            for (q.first(); !q.eof(); q.next(), ++scrollRows)
                for (std::size_t i = 0; i < q.fieldCount(); ++i) nulls += q.field(i).isNull();
            q.close();
        });
        static_cast<void>(nulls);  // read so that the fields are made
        std::printf("scroll_all_rows=%zu scroll_all_seconds=%.3f scroll_all_peak_rss_mb=%.1f\n",
                    scrollRows, scrollTime, reset ? bench::peakRssMiB() : -1.0);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "analysis-bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
