// Every report that adds up figures, over two runs of Rows_sent 2^63 - 1:
// none fails with an integer overflow or shows a wrapped total.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "analysis/compare.h"
#include "analysis/group_report.h"
#include "analysis/range_summary.h"
#include "analysis/trend.h"
#include "tests/store/data_support.h"
#include "tests/support/store_check.h"

namespace {

namespace fs = std::filesystem;
using datatest::TempDir;

// The figures a report gives for the one fingerprint of the log.
struct Figures {
    // The runs, total time and summed rows that a report shows, read the same way for every case
    // so that they can be compared.
    std::int64_t runs = 0;
    double totalTime = 0;
    std::optional<double> rowsSent;  // nothing: the report shows no rows
};

// Gives the number in a cell, whether it is stored as an integer or a real; any other value gives
// NaN, so an empty total fails the equality check instead of passing.
double num(const store::Value& v) {
    if (const auto* i = std::get_if<std::int64_t>(&v)) return static_cast<double>(*i);
    if (const auto* d = std::get_if<double>(&v)) return *d;
    return std::nan("");
}

// The one row of the main result.
Figures shown(Tdat& dat) {
    // Every case must reduce the log to a single row; the columns are found by their shown titles.
    store::Query& q = dat.qry;
    EXPECT_EQ(q.recordCount(), 1u);
    q.first();
    return {q.fieldByName("查询次数").asInt64(), num(q.fieldByName("总用时").value()),
            num(q.fieldByName("总行数").value())};
}

// One day, 2024-01-01; the cases limited to a range expect to find both runs on it.
const store::DayRange kDay{{2024, 1, 1}, {2024, 1, 1}};

// The request is {grouping, wide columns, day range, no other filter}; prepareGroupReport builds
// the SQL, and queryCount runs it into dat.qry.
Figures groupReport(Tdat& dat, store::GroupBy by, bool wide, std::optional<store::DayRange> r) {
    dat.queryCount(store::prepareGroupReport(dat.conn, {by, wide, r, {}}));
    return shown(dat);
}

// A summary has no rows total, so only its runs and time are checked.
Figures fromSummary(const store::RangeSummary& s) {
    return {s.runs, s.total, std::nullopt};
}

struct ReportCase {
    const char* name;
    std::function<Figures(Tdat&)> run;
};

class RowsOverflow : public ::testing::TestWithParam<ReportCase> {};

// Two runs of 1 s each with Rows_sent 2^63 - 1: the right total is about 1.8447e19, beyond int64,
// so a report that adds in integers either fails or wraps.
TEST_P(RowsOverflow, TotalsAreTheRightSize) {
    const fs::path log =
        fs::path(SLOWLENS_SHARED_DIR) / "fixtures" / "hostile" / "rows-sent-int64-max.log";
    REQUIRE_SHARED_FIXTURE(log);
    TempDir dir;
    const auto db = dir / "log.mdb";
    {
        auto dat = datatest::openModule(db);
        ASSERT_EQ(dat->importSlowLog(log.string()).added, 2);
        const Figures f = GetParam().run(*dat);
        EXPECT_EQ(f.runs, 2);
        EXPECT_DOUBLE_EQ(f.totalTime, 2.0);
        if (f.rowsSent) {
            EXPECT_DOUBLE_EQ(*f.rowsSent, 2 * 9223372036854775807.0);
        }
    }
    // The store is checked after its block ends, so it is closed first.
    EXPECT_STORE_SOUND(db);
}

INSTANTIATE_TEST_SUITE_P(
    Reports, RowsOverflow,
    ::testing::Values(
        ReportCase{"mostTimeWithoutRange",
                   [](Tdat& d) {
                       d.queryCount(store::mostTimeAllSQL(std::nullopt));
                       return shown(d);
                   }},
        ReportCase{"mostTimeOfADay",
                   [](Tdat& d) {
                       d.queryMostTime({kDay.begin, kDay.end, std::nullopt});
                       return shown(d);
                   }},
        ReportCase{
            "mostTimeFromTheRuns",  // as for a database filter
            [](Tdat& d) {
                // The SQL is set directly on the query, so this case adds up the runs themselves
                // instead of the stored totals.
                d.qry.close();
                d.qry.setNativeSQL(store::mostTimeScanSQL({kDay.begin, kDay.end, std::nullopt}));
                d.qry.open();
                return shown(d);
            }},
        ReportCase{"wideWithoutRange",
                   [](Tdat& d) {
                       return groupReport(d, store::GroupBy::Fingerprint, true, std::nullopt);
                   }},
        ReportCase{"wideOfADay",
                   [](Tdat& d) { return groupReport(d, store::GroupBy::Fingerprint, true, kDay); }},
        ReportCase{
            "classWithoutRange",
            [](Tdat& d) { return groupReport(d, store::GroupBy::Class, false, std::nullopt); }},
        ReportCase{"classWideOfADay",
                   [](Tdat& d) { return groupReport(d, store::GroupBy::Class, true, kDay); }},
        ReportCase{
            "rangeSummary",
            [](Tdat& d) { return fromSummary(store::summarizeRange(d.conn, kDay, {}, false)); }},
        ReportCase{"rangeSummaryByClass",
                   [](Tdat& d) {
                       return fromSummary(store::summarizeRange(d.conn, std::nullopt, {}, true));
                   }},
        ReportCase{"comparison",
                   [](Tdat& d) {
                       // The day compared with itself must give one row; its summary b holds the
                       // day's totals.
                       const auto c = store::compareWithSummaries(d.conn, kDay, kDay, {}, false);
                       EXPECT_EQ(c.rows.size(), 1u);
                       return fromSummary(c.b);
                   }},
        ReportCase{"trend",
                   [](Tdat& d) {
                       const store::Trend t =
                           store::loadTrend(d.conn, {store::GroupBy::Fingerprint, 1, {}, {}});
                       // The trend spreads the time over buckets; their sum must give the 2 s
                       // again.
                       double total = 0;
                       for (const auto& b : t.buckets) total += b.totalTime;
                       return Figures{t.runs, total, std::nullopt};
                   }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
