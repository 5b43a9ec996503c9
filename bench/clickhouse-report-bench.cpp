// ClickHouse report benchmark: over the runs that `push` copied to a
// ClickHouse server, times the most-time report computed there (every pushed
// run, as `report --clickhouse` gives it), the same per class, with the
// distributions, over the busiest day, the comparison of the first half of
// the days against the second, and the trend of the busiest fingerprint, and
// prints one line:
//   runs=N report_rows=N report_seconds=S class_seconds=S wide_seconds=S
//   day_seconds=S compare_seconds=S trend_seconds=S
// Each time is the best of three (the first run warms ClickHouse's caches).
// The local store DATABASE only holds the temporary result table, unless
// --push sends its runs to ClickHouse first (what ClickHouse lacks of them).
// Usage: clickhouse-report-bench URL DATABASE [--clickhouse-database NAME] [--push]
//   The password, when the user needs one, comes from SLOWLENS_CH_PASSWORD_FILE
//   (a file's first line); the user from SLOWLENS_CH_USER (default: default).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <string>

#include "analysis/statements.h"
#include "bench/bench_util.h"
#include "store/clickhouse_http.h"
#include "store/clickhouse_report.h"
#include "store/uData.h"

namespace {

template <class F>
double best(F&& f) {
    double fastest = 1e300;
    for (int i = 0; i < 3; ++i) {
        const bench::Timer timer;
        f();
        fastest = std::min(fastest, timer.seconds());
    }
    return fastest;
}

}  // namespace

int main(int argc, char** argv) {
    store::ClickHouseAddress address;
    bool push = false;
    bool usage = argc < 3;
    for (int i = 3; i < argc && !usage; ++i) {
        const std::string a = argv[i];
        if (a == "--push")
            push = true;
        else if (a == "--clickhouse-database" && i + 1 < argc)
            address.database = argv[++i];
        else
            usage = true;
    }
    if (usage) {
        std::fprintf(stderr,
                     "usage: clickhouse-report-bench URL DATABASE [--clickhouse-database "
                     "NAME] [--push]\n");
        return 2;
    }
    try {
        address.url = argv[1];
        if (const char* user = std::getenv("SLOWLENS_CH_USER")) address.user = user;
        if (const char* file = std::getenv("SLOWLENS_CH_PASSWORD_FILE")) {
            std::ifstream in(file);
            std::getline(in, address.password);
        }
        store::ClickHouseClient client(address);
        store::ClickHouseReports reports(client);
        Tdat dat(argv[2]);
        dat.DataModuleCreate();
        if (push) {
            const bench::Timer timer;
            const store::PushReport r = dat.pushToClickHouse(client);
            std::printf("pushed_runs=%lld push_seconds=%.1f\n", static_cast<long long>(r.runs),
                        timer.seconds());
        }

        store::ClickHouseRequest all;
        std::size_t rows = 0;
        long long runs = 0, topId = 0, topRuns = -1;
        const double reportSeconds = best([&] {
            dat.queryCount(reports.prepareReport(dat.conn, all, false));
            rows = 0;
            runs = 0;
            for (dat.qry.first(); !dat.qry.eof(); dat.qry.next()) {
                ++rows;
                const long long n = dat.qry.fieldByName("查询次数").asInt64();
                runs += n;
                if (n > topRuns && !dat.qry.fieldByName("id").isNull())
                    topRuns = n, topId = dat.qry.fieldByName("id").asInt64();
            }
        });
        store::ClickHouseRequest byClass;
        byClass.by = store::GroupBy::Class;
        const double classSeconds =
            best([&] { dat.queryCount(reports.prepareReport(dat.conn, byClass, false)); });
        const double wideSeconds =
            best([&] { dat.queryCount(reports.prepareReport(dat.conn, all, true)); });

        // The span of the pushed runs, from the summary.
        const store::RangeSummary summary = reports.summarize(all);
        if (!summary.firstRun) throw std::runtime_error("no pushed run has a time");
        const double first = *summary.firstRun, last = *summary.lastRun;
        store::ClickHouseRequest day;
        day.range = store::DayRange{store::civilDate(first), store::civilDate(first)};
        const double daySeconds =
            best([&] { dat.queryCount(reports.prepareReport(dat.conn, day, false)); });
        const double middle = first + (last - first) / 2;
        const store::DayRange a{store::civilDate(first), store::civilDate(middle)};
        const store::DayRange b{store::civilDate(middle + 1), store::civilDate(last)};
        const double compareSeconds = best([&] { reports.compare(a, b, all); });
        const double trendSeconds = best([&] { reports.trend(all, topId); });

        std::printf(
            "runs=%lld report_rows=%zu report_seconds=%.3f class_seconds=%.3f wide_seconds=%.3f "
            "day_seconds=%.3f compare_seconds=%.3f trend_seconds=%.3f\n",
            runs, rows, reportSeconds, classSeconds, wideSeconds, daySeconds, compareSeconds,
            trendSeconds);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "clickhouse-report-bench: %s\n", e.what());
        return 1;
    }
}
