// Why it is slow, on a real server's log: a private MariaDB server runs a
// workload with a known effect of each kind (a full scan, a temporary table
// on disk, a sort on disk, a failing statement, an UPDATE of known rows);
// its slow log is imported, and the figures, shares and plans per statement
// are checked against what the workload did.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <set>
#include <string>

#include "analysis/run_metrics.h"
#include "schema/07_run_figures.h"
#include "slowlog/run_figures.h"
#include "tests/store/data_support.h"
#include "tests/support/fixtures.h"
#include "tests/support/mariadb_server.h"

namespace {

std::string workload() {
    return "create database shop;\n"
           "use shop;\n"
           "create table item (id int primary key, price int, name varchar(20));\n"
           "insert into item select seq, seq % 7, concat('n', seq % 13) from seq_1_to_200;\n"
           "create table big (id int primary key, k int, pad varchar(250));\n"
           "insert into big select seq, seq % 97, repeat(char(65 + seq % 26), 200) from "
           "seq_1_to_20000;\n"
           "select * from item where price = 1;\n"
           "select * from item where price = 2;\n"
           "select * from item where id = 5;\n"
           "set session tmp_table_size = 1024, max_heap_table_size = 16384;\n"
           "select pad, count(*) from big group by pad, k;\n"
           "set session sort_buffer_size = 32768;\n"
           "select id, pad from big order by pad desc, k;\n"
           "select * from no_such_table;\n"
           "update item set price = price + 1 where id <= 40;\n";
}

int fig(const char* name) {
    return slowlens::knownFigureIndex(name) + 1;
}

std::int64_t normId(Tdat& dat, const std::string& like) {
    store::Statement s(dat.conn, "select id from normsql where normsql like ?");
    s.bindText(1, like);
    return s.step() ? s.columnInt64(0) : -1;
}

TEST(RunFiguresOfRealServer, SharesAndFiguresFollowTheWorkload) {
    REQUIRE_MARIADB();
    testdb::MariaDbServer server;
    const auto r = server.run(workload(), true);
    EXPECT_NE(r.err.find("no_such_table"), std::string::npos) << "the failing statement failed";
    const std::string log = testfiles::readFile(server.slowLog());
    server.stop();
    if (std::getenv("SLOWLENS_SHOW_LOG")) std::cerr << log;

    datatest::TempDir dir("slowlens-figures");
    auto dat = datatest::openModule(dir / "log.mdb");
    dat->importSlowLog(server.slowLog().string());
    const auto groups = store::readGroupFigures(dat->conn, {});
    const auto figures = [&](const char* like) {
        const std::int64_t id = normId(*dat, like);
        EXPECT_GE(id, 0) << like;
        const auto it = groups.find(id);
        return it == groups.end() ? store::GroupFigures{} : it->second;
    };
    const auto sum = [](const store::GroupFigures& g, int figure) {
        const auto it = g.figures.find(figure);
        return it == g.figures.end() ? store::FigureSum{} : it->second;
    };

    const auto scans = figures("select * from item where price = %");
    EXPECT_EQ(scans.runs, 2);
    EXPECT_EQ(sum(scans, fig("Full_scan")).nonzero, 2) << "both runs read the whole table";
    EXPECT_EQ(sum(scans, fig("Full_scan")).runs, 2);
    EXPECT_EQ(sum(scans, fig("Rows_affected")).total, 0);
    EXPECT_GT(sum(scans, fig("Bytes_sent")).total, 0);
    EXPECT_EQ(sum(scans, store::kLockTimeFigure).runs, 2);

    const auto lookup = figures("select * from item where id = %");
    EXPECT_EQ(sum(lookup, fig("Full_scan")).nonzero, 0) << "a primary key lookup";

    const auto grouping = figures("select pad, count(*) from big group by%");
    EXPECT_EQ(sum(grouping, fig("Tmp_table")).nonzero, 1);
    EXPECT_EQ(sum(grouping, fig("Tmp_table_on_disk")).nonzero, 1);

    const auto sorting = figures("select id, pad from big order by%");
    EXPECT_EQ(sum(sorting, fig("Filesort")).nonzero, 1);
    // MariaDB 10.11 says Filesort_on_disk: No for a sort that merged on disk;
    // its merge passes tell, and the view of sorts on disk counts them.
    EXPECT_EQ(sum(sorting, fig("Filesort_on_disk")).runs, 1);
    EXPECT_GT(sum(sorting, fig("Merge_passes")).total, 0);

    // MariaDB writes no error figure: the failed statement's errors stay
    // empty, not 0, and its run is counted.
    const auto failed = figures("select * from no_such_table%");
    EXPECT_EQ(failed.runs, 1);
    EXPECT_EQ(sum(failed, fig("Last_errno")).runs + sum(failed, fig("Errno")).runs, 0);

    const auto update = figures("update item set price = price + %");
    EXPECT_EQ(sum(update, fig("Rows_affected")).total, 40);

    // The problem views pick the statements that did each thing.
    const auto idsOf = [&](store::ProblemView view) {
        std::set<std::int64_t> ids;
        dat->queryCount(dat->prepareMetricsReport({}, store::ProblemFilter{view, 100}));
        for (dat->qry.first(); !dat->qry.eof(); dat->qry.next())
            ids.insert(dat->qry.fieldByName("id").asInt64());
        return ids;
    };
    const auto fullScans = idsOf(store::ProblemView::FullScan);
    EXPECT_TRUE(fullScans.count(normId(*dat, "select * from item where price = %")));
    EXPECT_FALSE(fullScans.count(normId(*dat, "select * from item where id = %")));
    EXPECT_EQ(idsOf(store::ProblemView::TmpDisk),
              (std::set<std::int64_t>{normId(*dat, "select pad, count(*) from big group by%")}));
    EXPECT_TRUE(idsOf(store::ProblemView::FilesortDisk)
                    .count(normId(*dat, "select id, pad from big order by%")));

    // The plan of the scan, from the log: type ALL on item.
    const auto plans = dat->logPlans(store::GroupBy::Fingerprint,
                                     normId(*dat, "select * from item where price = %"));
    ASSERT_EQ(plans.size(), 2u) << "the slowest and the latest run's plan";
    const auto& p = plans.front();
    const auto column = [&](const char* name) {
        return std::find(p.columns.begin(), p.columns.end(), name) - p.columns.begin();
    };
    ASSERT_EQ(p.rows.size(), 1u);
    EXPECT_EQ(p.rows[0][static_cast<std::size_t>(column("table"))], "item");
    EXPECT_EQ(p.rows[0][static_cast<std::size_t>(column("type"))], "ALL");
    const auto sortPlan = dat->logPlans(store::GroupBy::Fingerprint,
                                        normId(*dat, "select id, pad from big order by%"));
    ASSERT_FALSE(sortPlan.empty());
    EXPECT_NE(sortPlan.front().marks.at(0).find("全表扫描"), std::string::npos)
        << "a scan of 20000 rows is marked";
    EXPECT_NE(sortPlan.front().marks.at(0).find("文件排序"), std::string::npos);
}

}  // namespace
