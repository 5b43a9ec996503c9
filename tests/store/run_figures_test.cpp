// Every figure of a run: what the import keeps of the header lines of
// Percona Server, MySQL 8.0 and MariaDB logs, the sums it writes for the
// diagnostic columns, and that the summaries give what the runs give.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "analysis/run_metrics.h"
#include "schema/07_run_figures.h"
#include "schema/migrations.h"
#include "slowlog/run_figures.h"
#include "tests/store/data_support.h"
#include "tests/support/fixtures.h"

namespace {

namespace fs = std::filesystem;

// Turns a figure's position in the list of known figures into the key the store uses, which is
// that position plus one; the tests use the result as a key of GroupFigures::figures and as the
// argument of sumColumn.
int fig(const char* name) {
    return slowlens::knownFigureIndex(name) + 1;
}

// A missing row and a null first column both give the empty string, so a comparison with "" cannot
// tell them apart.
std::string textOf(store::Connection& conn, const std::string& sql) {
    store::Statement st(conn, sql);
    return st.step() && !st.columnIsNull(0) ? std::string(st.columnText(0)) : std::string();
}

// Gives -1 when the statement yields no row, so a later ASSERT_GT(before, 0) fails on an empty
// result instead of passing silently.
double realOf(store::Connection& conn, const std::string& sql) {
    store::Statement st(conn, sql);
    return st.step() ? st.columnDouble(0) : -1;
}

// Binary mode writes the log's "\n" endings unchanged on every platform.
void writeFile(const fs::path& p, const std::string& text) {
    std::ofstream(p, std::ios::binary) << text;
}

// Percona Server, logging 1 run in 100 of each statement, with a figure no
// known server writes; a MySQL 8.0 run with log_slow_extra.
constexpr const char* kSampledLog =
    "# Time: 2024-05-01T10:00:00.000000Z\n"
    "# User@Host: app[app] @ web1 [10.0.0.1]  Id:  7\n"
    "# Schema: shop  Last_errno: 1205  Killed: 0\n"
    "# Query_time: 2.000000  Lock_time: 1.500000  Rows_sent: 0  Rows_examined: 5000  "
    "Rows_affected: 0\n"
    "# Bytes_sent: 60  Tmp_tables: 0  Tmp_disk_tables: 0  Tmp_table_sizes: 0\n"
    "# InnoDB_trx_id: 1A000002\n"
    "# QC_Hit: No  Full_scan: Yes  Full_join: No  Tmp_table: No  Tmp_table_on_disk: No\n"
    "# Filesort: No  Filesort_on_disk: No  Merge_passes: 0\n"
    "#   InnoDB_IO_r_ops: 3  InnoDB_IO_r_bytes: 49152  InnoDB_IO_r_wait: 0.000100\n"
    "# Log_slow_rate_type: query  Log_slow_rate_limit: 100\n"
    "# Future_figure: 12  Future_flag: Yes  Future_text: abc\n"
    "SET timestamp=1714557600;\n"
    "select * from orders where note = 'x';\n"
    "# Time: 2024-05-01T11:00:00.000000Z\n"
    "# User@Host: app[app] @ web1 [10.0.0.1]  Id:  7\n"
    "# Schema: shop  Last_errno: 0  Killed: 1\n"
    "# Query_time: 1.000000  Lock_time: 0.000000  Rows_sent: 1  Rows_examined: 4000  "
    "Rows_affected: 0\n"
    "# Log_slow_rate_type: query  Log_slow_rate_limit: 100\n"
    "# Future_figure: 30  Future_flag: No\n"
    "SET timestamp=1714561200;\n"
    "select * from orders where note = 'y';\n"
    "# Time: 2024-05-02T09:00:00.000000Z\n"
    "# User@Host: root[root] @ localhost []  Id:    14\n"
    "# Query_time: 0.500000  Lock_time: 0.000100 Rows_sent: 3  Rows_examined: 30 Thread_id: 14 "
    "Errno: 0 Killed: 0 Bytes_received: 0 Bytes_sent: 312 Read_first: 1 Read_last: 0 Read_key: 2 "
    "Read_next: 0 Read_prev: 0 Read_rnd: 0 Read_rnd_next: 31 Sort_merge_passes: 0 "
    "Sort_range_count: 0 Sort_rows: 3 Sort_scan_count: 1 Created_tmp_disk_tables: 0 "
    "Created_tmp_tables: 1 Start: 2024-05-02T09:00:00.000000Z End: 2024-05-02T09:00:00.500000Z\n"
    "SET timestamp=1714640400;\n"
    "select a, count(*) from t group by a;\n";

// The two Percona runs differ only in their literal, so they form one group with a rate limit of
// 100; the MySQL run forms the second group and carries the log_slow_extra figures.
TEST(RunFigures, EveryFigureIsKeptAndSummedAndSamplingIsEstimated) {
    datatest::TempDir dir("slowlens-run-figures");
    writeFile(dir / "slow.log", kSampledLog);
    auto dat = datatest::openModule(dir / "log.mdb");
    dat->addSlowLog((dir / "slow.log").string());

    // The runs' own figures, as a user's statement reads them.
    EXPECT_EQ(datatest::scalar(dat->conn, "select count(*) from logfigures"), 3);
    // Last_errno comes from the Schema line of the first run, not from the Query_time line.
    EXPECT_EQ(
        datatest::scalar(dat->conn, "select last_errno from log_iso where squery like '%''x''%'"),
        1205);
    EXPECT_EQ(
        datatest::scalar(dat->conn, "select thread_id from log_iso where squery like '%''x''%'"), 7)
        << "the account line's Id is the thread id";
    // A numeric figure no known server writes is kept under its own name in the JSON column other;
    // the second run's value 30 is read back from that JSON.
    EXPECT_EQ(datatest::scalar(dat->conn,
                               "select json_extract(other, '$.Future_figure') from logfigures"
                               " where other like '%30%'"),
              30);
    // Neither Future_text's "abc" nor InnoDB_trx_id's hex id is a number, so neither may appear in
    // any run's other column.
    EXPECT_EQ(datatest::scalar(dat->conn,
                               "select count(*) from logfigures where other like "
                               "'%Future_text%' or other like '%trx%'"),
              0)
        << "texts are no figures";
    // read_key = 2 selects the MySQL run; its End: field keeps the .500 fraction as milliseconds
    // in log_iso.
    EXPECT_EQ(textOf(dat->conn, "select end_time from log_iso where read_key = 2"),
              "2024-05-02 09:00:00.500");

    // An empty request covers every run. The test takes the first map entry to be the orders
    // group, which was imported first.
    const auto groups = store::readGroupFigures(dat->conn, {});
    ASSERT_EQ(groups.size(), 2u);
    const store::GroupFigures& sampled = groups.begin()->second;
    EXPECT_EQ(sampled.runs, 2);
    // Only the first run has the QC_Hit line, so Full_scan is reported by one run; only the second
    // run has Killed: 1.
    EXPECT_EQ(sampled.figures.at(fig("Full_scan")).runs, 1);
    EXPECT_EQ(sampled.figures.at(fig("Killed")).nonzero, 1);
    // Sampled runs add each run's rate limit: 100 + 100 = 200. The weighted time adds query time
    // times limit: 2.0 × 100 + 1.0 × 100 = 300.
    EXPECT_EQ(sampled.figures.at(store::kSampledRunsFigure).total, 200);
    EXPECT_DOUBLE_EQ(sampled.figures.at(store::kSampledWeightedTimeFigure).total, 300);

    // The report's columns: counted figures stay, the estimates stand beside.
    dat->queryCount(dat->prepareMetricsReport({}));
    auto& q = dat->qry;
    q.first();
    ASSERT_FALSE(q.eof());
    // The report's row order is not fixed, so step past the MySQL group (one run) when it comes
    // first.
    if (q.fieldByName("查询次数").asInt64() != 2) q.next();
    EXPECT_EQ(q.fieldByName("查询次数").asInt64(), 2);
    EXPECT_EQ(q.fieldByName("抽样").asString(), "1/100");
    EXPECT_EQ(q.fieldByName("估计次数").asInt64(), 200);
    EXPECT_DOUBLE_EQ(q.fieldByName("估计用时").asFloat(), 300);
    // Full_scan is a share of the runs that report it: one run says Yes out of one that says
    // anything, so 100 rather than 50.
    EXPECT_DOUBLE_EQ(q.fieldByName("全表扫描").asFloat(), 100) << "of the runs that say";
    EXPECT_EQ(q.fieldByName("错误次数").asInt64(), 1);
    // One of the two runs has a nonzero Last_errno (1205), giving 1 error and 50 percent.
    EXPECT_DOUBLE_EQ(q.fieldByName("错误占比").asFloat(), 50);
    EXPECT_EQ(q.fieldByName("被杀次数").asInt64(), 1);
    // Lock time 1.5 + 0.0 over query time 2.0 + 1.0 is 50 percent. Rows examined 5000 + 4000 over
    // rows sent 0 + 1 gives 9000.
    EXPECT_DOUBLE_EQ(q.fieldByName("锁时间占比").asFloat(), 50);
    EXPECT_DOUBLE_EQ(q.fieldByName("每发送行检查行数").asFloat(), 9000);
    // Future_figure totals 12 + 30 = 42, and it gets a column of its own because the group has it.
    EXPECT_DOUBLE_EQ(q.fieldByName("Future_figure总计").asFloat(), 42);
    EXPECT_TRUE(q.fieldByName("查询缓存命中").isNull() == false);
    EXPECT_TRUE(q.fieldByName("Read_key总计").isNull()) << "a figure the runs did not have";

    // A user's delete takes the figures along (the triggers).
    dat->conn.exec("delete from log where querytime = 2");
    EXPECT_EQ(datatest::scalar(dat->conn, "select count(*) from logfigures"), 2);
    const auto after = store::readGroupFigures(dat->conn, {});
    EXPECT_EQ(after.begin()->second.figures.count(fig("Full_scan")), 0u);
    EXPECT_EQ(after.begin()->second.figures.at(store::kSampledRunsFigure).total, 100);
}

// The figures of every group over a range, from the summaries and from the
// runs, are the same.
void expectSummariesGiveWhatTheRunsGive(store::Connection& conn) {
    // Every check runs for both groupings, once over all accounts and once for account 2 only.
    for (const auto by : {store::GroupBy::Fingerprint, store::GroupBy::Class}) {
        for (const std::optional<int> account : {std::optional<int>(), std::optional<int>(2)}) {
            SCOPED_TRACE(std::string(by == store::GroupBy::Class ? "class" : "fingerprint") +
                         (account ? " of one account" : ""));
            // Whole days from 2015-03-31 through 2015-04-02 are read from the summary tables. The
            // copy replaces the ends with rangeBounds' values to cover the same span, and that
            // copy is read from the runs.
            store::MetricsRequest fromSummary{by, store::DayRange{{2015, 3, 31}, {2015, 4, 2}},
                                              account};
            store::MetricsRequest fromRuns = fromSummary;
            const auto [lo, hi] = store::rangeBounds(*fromSummary.range);
            fromRuns.range->from = lo;
            fromRuns.range->through = hi;
            const auto a = store::readGroupFigures(conn, fromSummary);
            const auto b = store::readGroupFigures(conn, fromRuns);
            ASSERT_FALSE(a.empty());
            // Both readings must yield the same groups, and each group the same run count, query
            // time (within 1e-6), rows examined and set of figures.
            ASSERT_EQ(a.size(), b.size());
            for (const auto& [id, g] : a) {
                const auto& h = b.at(id);
                EXPECT_EQ(g.runs, h.runs);
                EXPECT_NEAR(g.queryTime, h.queryTime, 1e-6);
                EXPECT_EQ(g.rowsExamined, h.rowsExamined);
                ASSERT_EQ(g.figures.size(), h.figures.size()) << id;
                for (const auto& [figure, s] : g.figures) {
                    EXPECT_EQ(s.runs, h.figures.at(figure).runs) << figure;
                    EXPECT_EQ(s.nonzero, h.figures.at(figure).nonzero) << figure;
                    // The tolerance is relative to the total, with a floor of 1 so that small or
                    // zero totals get an absolute 1e-9.
                    EXPECT_NEAR(s.total, h.figures.at(figure).total,
                                1e-9 * std::max(1.0, std::fabs(s.total)))
                        << figure;
                }
            }
        }
    }
}

// The generator writes 4000 entries in mixed formats over 6 days with a fixed seed, so every run
// of the test sees the same log. The test is skipped without the fixture or python3.
TEST(RunFigures, SummariesGiveWhatTheRunsGive) {
    const fs::path generator = fs::path(SLOWLENS_SHARED_DIR) / "bench" / "gen-slowlog";
    REQUIRE_SHARED_FIXTURE(generator);
    if (!fs::exists("/usr/bin/python3")) GTEST_SKIP() << "no /usr/bin/python3";
    datatest::TempDir dir("slowlens-figure-sums");
    const std::string cmd = "/usr/bin/python3 '" + generator.string() +
                            "' --entries 4000 --format mixed --seed 9 --days 6 -o '" +
                            (dir / "mixed.log").string() + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    {
        auto dat = datatest::openModule(dir / "log.mdb");
        dat->addSlowLog((dir / "mixed.log").string());
        {
            SCOPED_TRACE("as imported");
            expectSummariesGiveWhatTheRunsGive(dat->conn);
        }
        // A store of the version before the list of seen figures.
        dat->conn.exec(
            "drop trigger log_figures_update_seen; drop table figureseen;"
            " PRAGMA user_version = 8");
    }
    auto dat = datatest::openModule(dir / "log.mdb");
    {
        SCOPED_TRACE("brought up to date");
        // More than 20 distinct figures are expected in the mixed log, so a rebuilt but empty
        // figureseen fails here.
        EXPECT_GT(datatest::scalar(dat->conn, "select count(*) from figureseen"), 20);
        expectSummariesGiveWhatTheRunsGive(dat->conn);
    }
    {
        // Runs moved to other fingerprints and days by a user's statement
        // take their figures along, those only one of them had too.
        SCOPED_TRACE("after an update of the runs' keys");
        // Only the lock-time figure is left in figureseen, then every seventh run is moved to the
        // smallest normid and one day later. The summaries must move those runs' figures too, even
        // figures that figureseen no longer lists.
        dat->conn.exec("delete from figureseen where figure <> " +
                       std::to_string(store::kLockTimeFigure));
        dat->conn.exec(
            "update log set normid = (select min(normid) from log), exectime = exectime + 1"
            " where id % 7 = 0");
        expectSummariesGiveWhatTheRunsGive(dat->conn);
    }
    // A repair fills the figure sums again to the same values.
    const std::string sums = "select total(" + store::sumColumn('t', fig("Bytes_sent")) +
                             ") + total(" + store::sumColumn('n', fig("Full_scan")) +
                             ") from figuresummary";
    const double before = realOf(dat->conn, sums);
    ASSERT_GT(before, 0);
    // With both tables emptied, only RepairStore can bring the sums back to the value read before.
    dat->conn.exec("delete from figuresummary; delete from figureseen");
    dat->RepairStore();
    EXPECT_NEAR(realOf(dat->conn, sums), before, 1e-9 * before);
    expectSummariesGiveWhatTheRunsGive(dat->conn);
}

// Dropping the figure tables, their triggers and normplan, and setting version 6, stands for a
// store made before figures existed. Opening it must migrate it to the newest version.
TEST(RunFigures, AStoreOfTheVersionBeforeGetsTheTablesAndItsLockTimes) {
    datatest::TempDir dir("slowlens-figures-old");
    writeFile(dir / "slow.log", kSampledLog);
    {
        auto dat = datatest::openModule(dir / "log.mdb");
        dat->addSlowLog((dir / "slow.log").string());
        // Back to the schema before: no figure tables, version 6.
        dat->conn.exec(
            "drop trigger log_summary_figures_insert; drop trigger log_figures_delete;"
            "drop trigger log_figures_update_old; drop trigger "
            "log_figures_update_new; drop table logfigures; drop table figuresummary;"
            "drop table otherfiguresummary;"
            "drop table figurename; drop table normplan; PRAGMA user_version = 6");
    }
    auto dat = datatest::openModule(dir / "log.mdb");
    EXPECT_EQ(datatest::scalar(dat->conn, "PRAGMA user_version"), store::newestSchemaVersion());
    // The other figures of runs stored before cannot be recovered, so logfigures stays empty.
    EXPECT_EQ(datatest::scalar(dat->conn, "select count(*) from logfigures"), 0);
    // 'r' picks the run-count column of the lock-time figure. It sums to 3, one per stored run,
    // because lock time is rebuilt from the runs already in log.
    EXPECT_EQ(
        datatest::scalar(dat->conn, "select sum(" + store::sumColumn('r', store::kLockTimeFigure) +
                                        ") from figuresummary"),
        3)
        << "the lock times of the runs stored before";
    dat->queryCount(dat->prepareMetricsReport({}));
    auto& q = dat->qry;
    q.first();
    // Full_scan was never stored, so its column is null rather than 0, while the lock-time share
    // can still be computed.
    EXPECT_TRUE(q.fieldByName("全表扫描").isNull()) << "figures the store never had stay empty";
    EXPECT_FALSE(q.fieldByName("锁时间占比").isNull());
}

}  // namespace
