// Analysis benchmark: over the whole date range of a store, times the
// most-time statement and the runs statement of its most frequent
// fingerprint, and prints
//   runs=N most_time_rows=N most_time_seconds=S runs_rows=N runs_seconds=S
//   class_rows=N class_seconds=S wide_seconds=S
// (class: the report per statement class; wide: the distributions per
// fingerprint; both over the whole range).
//   compare_seconds=S (first half of the days against the second, with summaries)
// Usage: analysis-bench DATABASE [--import LOG]
//   --import LOG: the database is made anew and LOG imported into it first.
#include <cmath>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>

#include "bench_util.h"
#include "compare.h"
#include "group_report.h"
#include "statements.h"
#include "uData.h"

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

        const double mostTime =
            timed([&] { dat.queryCount(store::mostTimeSQL(first, last, std::nullopt)); });
        const auto [normId, runs] = mostFrequent(dat.qry);
        const double runsTime =
            timed([&] { dat.queryLog(store::runsSQL(first, last, std::nullopt, normId)); });
        const std::size_t mostTimeRows = dat.qry.recordCount();
        const store::DayRange whole{store::civilDate(first), store::civilDate(last)};
        const auto groupReport = [&](store::GroupBy by, bool wide) {
            return timed([&] {
                dat.queryCount(store::prepareGroupReport(dat.conn, {by, wide, whole, {}}));
            });
        };
        const double classTime = groupReport(store::GroupBy::Class, false);
        const std::size_t classRows = dat.qry.recordCount();
        const double wideTime = groupReport(store::GroupBy::Fingerprint, true);
        std::printf(
            "runs=%lld most_time_rows=%zu most_time_seconds=%.3f runs_rows=%zu "
            "runs_seconds=%.3f class_rows=%zu class_seconds=%.3f wide_seconds=%.3f\n",
            runs, mostTimeRows, mostTime, dat.qryLog.recordCount(), runsTime, classRows, classTime,
            wideTime);
        // The first half of the days against the second.
        const double mid = std::floor((std::floor(first) + std::floor(last)) / 2);
        const double compareTime = timed([&] {
            store::compareWithSummaries(dat.conn, store::dayRange(first, mid),
                                        store::dayRange(mid + 1, last), {}, false);
        });
        std::printf("compare_seconds=%.3f\n", compareTime);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "analysis-bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
