// The slow log of a real MariaDB 10.11 server, written under a small
// workload with the plan and engine lines MariaDB adds (log_slow_verbosity
// query_plan,explain,innodb): every statement is one run, with its account,
// its database and the figures the server measured.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "tests/store/data_support.h"
#include "tests/support/fixtures.h"
#include "tests/support/mariadb_server.h"

namespace {

// The statements of the workload: a table of 200 rows, then a scan of
// the whole table three times, a grouping that needs a temporary table and
// a sort, a statement that fails, and an UPDATE of a known number of rows.
std::string workload() {
    std::string sql =
        "create database shop;\n"
        "use shop;\n"
        "create table item (id int primary key, price int, name varchar(20));\n";
    for (int i = 1; i <= 200; ++i)
        sql += "insert into item values (" + std::to_string(i) + ", " + std::to_string(i % 7) +
               ", 'n" + std::to_string(i % 13) + "');\n";
    for (int i = 0; i < 3; ++i)
        sql += "select * from item where price = " + std::to_string(i) + ";\n";
    sql += "select name, count(*) from item group by name order by count(*) desc;\n";
    sql += "select * from no_such_table;\n";
    sql += "update item set price = price + 1 where id <= 40;\n";
    return sql;
}

TEST(RealMariaDbLog, EveryStatementIsOneRunWithTheServersFigures) {
    REQUIRE_MARIADB();
    testdb::MariaDbServer server;
    const auto r = server.run(workload(), true);
    EXPECT_NE(r.err.find("no_such_table"), std::string::npos) << "the failing statement failed";
    const std::string log = testfiles::readFile(server.slowLog());
    server.stop();
    ASSERT_NE(log.find("# explain:"), std::string::npos) << "the server wrote its plans";

    // Every entry of the log, counted by its figures line.
    std::size_t entries = 0;
    for (auto at = log.find("# Query_time:"); at != std::string::npos;
         at = log.find("# Query_time:", at + 1))
        ++entries;

    datatest::TempDir dir("slowlens-real-log");
    auto dat = datatest::openModule(dir / "log.mdb");
    const auto report = dat->importSlowLog(server.slowLog().string());
    EXPECT_EQ(static_cast<std::size_t>(report.added), entries);
    EXPECT_EQ(datatest::scalar(dat->conn, "select count(*) from log"),
              static_cast<std::int64_t>(entries));

    struct Expected {
        const char* like;
        std::int64_t runs, rowsSent, rowsExamined;
    } const expected[] = {
        {"select * from item where price = %", 3, 0, 600},
        {"insert into item values%", 200, 0, 0},
        {"select name, count(*) from item group by name%", 1, 13, 0},
        {"select * from no_such_table%", 1, 0, 0},
        {"update item set price = price + %", 1, 0, 40},
    };
    for (const auto& e : expected) {
        SCOPED_TRACE(e.like);
        store::Statement s(dat->conn,
                           "select count(*), sum(l.rowssent), sum(l.rowsexamined),"
                           " min(a.account), min(l.dbname) from log l join normsql n on n.id ="
                           " l.normid join account a on a.id = l.accountid where n.normsql like ?");
        s.bind(1, std::string(e.like));
        ASSERT_TRUE(s.step());
        EXPECT_EQ(s.columnInt64(0), e.runs);
        if (e.rowsSent > 0) {
            EXPECT_EQ(s.columnInt64(1), e.rowsSent);
        }
        if (e.rowsExamined > 0) {
            EXPECT_GE(s.columnInt64(2), e.rowsExamined);
        }
        EXPECT_EQ(std::string(s.columnText(3)), "root@localhost");
        EXPECT_EQ(std::string(s.columnText(4)), "shop");
    }
    // The scans' figures are the server's own: 200 rows examined, the rows
    // with that price sent.
    std::map<std::int64_t, std::int64_t> sentByExamined;
    store::Statement scans(dat->conn,
                           "select l.rowsexamined, l.rowssent from log l join normsql n on"
                           " n.id = l.normid where n.normsql like 'select * from item where%'");
    while (scans.step()) sentByExamined[scans.columnInt64(0)] += scans.columnInt64(1);
    EXPECT_EQ(sentByExamined, (std::map<std::int64_t, std::int64_t>{{200, 200 / 7 * 3 + 2}}));
}

}  // namespace
