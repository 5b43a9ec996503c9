// Reports per class and with distributions, and the trend of a group, on the
// store fixture of an earlier version (classed on open) against figures
// computed here from its runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "analysis/group_report.h"
#include "analysis/trend.h"
#include "tests/store/data_support.h"

namespace {

namespace fs = std::filesystem;
using datatest::TempDir;

double num(const store::Value& v) {
    if (const auto* i = std::get_if<std::int64_t>(&v)) return static_cast<double>(*i);
    if (const auto* d = std::get_if<double>(&v)) return *d;
    return std::nan("");
}

class GroupReport : public ::testing::Test {
  protected:
    void SetUp() override {
        const fs::path fixture =
            fs::path(SLOWLENS_SOURCE_DIR) / "tests" / "fixtures" / "store-v0.mdb";
        fs::copy_file(fixture, dir_ / "log.mdb");
        dat_ = datatest::openModule(dir_ / "log.mdb");
    }

    // Query times of every run per group id, straight from the tables.
    std::map<std::int64_t, std::vector<double>> timesBy(const char* groupColumn) {
        store::Statement s(dat_->conn, std::string("select ") + groupColumn +
                                           ", l.querytime from log l join normsql n on n.id ="
                                           " l.normid");
        std::map<std::int64_t, std::vector<double>> out;
        while (s.step()) out[s.columnInt64(0)].push_back(num(s.column(1)));
        return out;
    }

    // The value of `field` per id in the shown result.
    std::map<std::int64_t, double> column(const std::string& field) {
        std::map<std::int64_t, double> out;
        store::Query& q = dat_->qry;
        for (q.first(); !q.eof(); q.next())
            out[q.fieldByName("id").asInt64()] = num(q.fieldByName(field).value());
        return out;
    }

    TempDir dir_;
    std::unique_ptr<Tdat> dat_;
};

// Nearest rank, counted the slow way: the smallest value v with at least p%
// of the values <= v.
double bruteForcePercentile(std::vector<double> v, int p) {
    std::sort(v.begin(), v.end());
    for (double x : v) {
        const auto le = std::count_if(v.begin(), v.end(), [x](double y) { return y <= x; });
        if (static_cast<double>(le) * 100 >= static_cast<double>(p) * static_cast<double>(v.size()))
            return x;
    }
    return v.back();
}

// Percentiles of a group of at most 256 runs are exact; beyond, they are
// within 1% and marked: as the store was migrated (its profiles made from
// log), and after a user's own statement changed runs (their days' profiles
// gone, counted from the runs).
TEST_F(GroupReport, PercentilesAgreeWithABruteForceCount) {
    std::size_t estimated = 0;
    for (const bool changed : {false, true}) {
        if (changed) {
            dat_->conn.exec("update log set querytime = querytime * 3 + 0.000001 where id % 5 = 0");
            // A thousand runs more of the busiest fingerprint, on the days it has.
            dat_->conn.exec(
                "insert into log (exectime, normid, accountid, querytime, locktime, rowssent,"
                " rowsexamined, squery) with recursive k(i) as (select 1 union all select i + 1"
                " from k where i < 1000) select (select min(exectime) from log where normid ="
                " 229) + i / 1000.0, 229, 1, (i * 7919 % 1000) / 997.0 + 0.000123, 0, 1, 1, 'x'"
                " from k");
        }
        for (const char* by : {"n.id", "n.classid"}) {
            SCOPED_TRACE(std::string(by) + (changed ? " changed" : ""));
            const bool byClass = std::string(by) == "n.classid";
            dat_->queryCount(store::prepareGroupReport(
                dat_->conn,
                {byClass ? store::GroupBy::Class : store::GroupBy::Fingerprint, true, {}, {}}));
            const auto times = timesBy(by);
            ASSERT_EQ(dat_->qry.recordCount(), times.size());
            const auto runs = column("查询次数"), total = column("总用时"),
                       median = column("中位用时"), p95 = column("95%用时"),
                       p99 = column("99%用时"), mn = column("最小用时"), mx = column("最大用时"),
                       exact = dat_->qry.findField("分位数精确") ? column("分位数精确")
                                                                 : std::map<std::int64_t, double>{};
            for (const auto& [id, v] : times) {
                EXPECT_EQ(runs.at(id), static_cast<double>(v.size()));
                double sum = 0;
                for (double x : v) sum += x;
                EXPECT_NEAR(total.at(id), sum, 1e-6);
                // The column is there only where some row has estimates.
                EXPECT_EQ(exact.empty() ? 1 : exact.at(id), v.size() <= 256 ? 1 : 0) << id;
                estimated += v.size() > 256;
                for (const auto& [got, p] :
                     {std::pair{median.at(id), 50}, {p95.at(id), 95}, {p99.at(id), 99}}) {
                    const double want = bruteForcePercentile(v, p);
                    if (v.size() <= 256)
                        EXPECT_EQ(got, want) << id << " p" << p;
                    else
                        EXPECT_LE(std::fabs(got - want), 0.01 * want) << id << " p" << p;
                }
                EXPECT_EQ(mn.at(id), *std::min_element(v.begin(), v.end()));
                EXPECT_EQ(mx.at(id), *std::max_element(v.begin(), v.end()));
            }
        }
    }
    EXPECT_GT(estimated, 0u) << "the store has no group of many runs";
}

TEST_F(GroupReport, ClassesHoldEveryRunAndSharesAddUp) {
    dat_->queryCount(store::prepareGroupReport(dat_->conn, {store::GroupBy::Class, true, {}, {}}));
    double runs = 0, share = 0;
    for (const auto& [id, n] : column("查询次数")) runs += n;
    for (const auto& [id, s] : column("时间占比")) share += s;
    EXPECT_EQ(runs, static_cast<double>(datatest::scalar(dat_->conn, "select count(*) from log")));
    EXPECT_NEAR(share, 100, 0.5);
    EXPECT_LT(dat_->qry.recordCount(), static_cast<std::size_t>(datatest::scalar(
                                           dat_->conn, "select count(*) from normsql")));
    EXPECT_EQ(datatest::scalar(dat_->conn, "select count(*) from normsql where classid is null"),
              0);
}

TEST_F(GroupReport, NarrowRangeAndUnknownAccount) {
    const auto span = store::storedRunSpan(dat_->conn);
    ASSERT_TRUE(span);
    const store::DayRange firstDay{store::civilDate(span->first), store::civilDate(span->first)};
    dat_->queryCount(
        store::prepareGroupReport(dat_->conn, {store::GroupBy::Class, false, firstDay, {}}));
    double runs = 0;
    for (const auto& [id, n] : column("查询次数")) runs += n;
    const auto [lo, hi] = store::rangeBounds(firstDay);
    EXPECT_EQ(runs, datatest::scalar(dat_->conn, "select count(*) from log where exectime >= " +
                                                     std::to_string(lo) +
                                                     " and exectime <= " + std::to_string(hi)));
    EXPECT_EQ(dat_->qry.fieldCount(), 9u);  // the main report's columns
    dat_->queryCount(
        store::prepareGroupReport(dat_->conn, {store::GroupBy::Class, true, firstDay, 0}));
    EXPECT_EQ(dat_->qry.recordCount(), 0u);
}

TEST_F(GroupReport, TrendBucketsHoldTheGroupsRuns) {
    dat_->queryCount(store::prepareGroupReport(dat_->conn, {store::GroupBy::Class, false, {}, {}}));
    const auto runs = column("查询次数");
    const auto busiest = std::max_element(runs.begin(), runs.end(),
                                          [](auto& a, auto& b) { return a.second < b.second; });
    const store::Trend t = store::loadTrend(
        dat_->conn, {store::GroupBy::Class, static_cast<int>(busiest->first), {}, {}});
    std::int64_t inBuckets = 0, inBars = 0;
    for (const auto& b : t.buckets) inBuckets += b.runs;
    for (const auto n : t.histogram) inBars += n;
    EXPECT_EQ(static_cast<double>(inBars), busiest->second);
    EXPECT_EQ(t.runs, inBars);
    EXPECT_LE(inBuckets, inBars);  // runs without a time are in no bucket
    ASSERT_FALSE(t.buckets.empty());
    const double width = t.width;
    for (std::size_t i = 1; i < t.buckets.size(); ++i)
        EXPECT_NEAR(t.buckets[i].start - t.buckets[i - 1].start, width, 1e-9);
    EXPECT_EQ(store::histogramLabel(0), "1µs");
    EXPECT_EQ(store::histogramLabel(8), "100s");
}

}  // namespace
