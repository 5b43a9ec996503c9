// log.mdb in standard SQLite tools: the sqlite3 shell and Python's sqlite3
// with the slowlens_sqlite extension run the program's statements with the
// program's results, pass the integrity check, and read the view log_iso.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "analysis/compare_table.h"
#include "analysis/statements.h"
#include "sql/jet_dialect.h"
#include "sql/sql_reference.h"
#include "tests/store/data_support.h"
#include "tests/support/child_process.h"

namespace {

namespace fs = std::filesystem;
using datatest::LogEntry;
using testfiles::runChild;
using testfiles::TempDir;

const fs::path kShell = "/usr/bin/sqlite3";
const fs::path kPython = "/usr/bin/python3";
const std::string kExtension = SLOWLENS_SQLITE_EXTENSION;

// The rows of sql on the program's own connection, as the shell's list mode
// prints them: fields joined by '|', null as nothing, one line per row.
std::string programRows(store::Connection& conn, const std::string& sql) {
    // The statement is translated from the Jet dialect first, exactly as the shell receives it
    // below.
    store::Statement st(conn, store::translateJet(sql));
    std::string out;
    while (st.step()) {
        for (int i = 0; i < st.columnCount(); ++i) {
            if (i) out += '|';
            const store::Value v = st.column(i);
            if (const auto* s = std::get_if<std::string>(&v)) out += *s;
            if (const auto* n = std::get_if<std::int64_t>(&v)) out += std::to_string(*n);
            // Doubles are turned into text by SQLite itself through "select ?", so they print with
            // the same digits as in the shell. A value that is neither text, integer nor double,
            // such as null, adds nothing.
            if (std::holds_alternative<double>(v)) {
                sqlite3* db = conn.handle();
                sqlite3_stmt* p = nullptr;
                sqlite3_prepare_v2(db, "select ?", -1, &p, nullptr);
                sqlite3_bind_double(p, 1, std::get<double>(v));
                sqlite3_step(p);
                out += reinterpret_cast<const char*>(sqlite3_column_text(p, 0));
                sqlite3_finalize(p);
            }
        }
        out += '\n';
    }
    return out;
}

class SqliteTools : public ::testing::Test {
  protected:
    // The three runs include non-ASCII literals and "root" against "ROOT", so case-folding and the
    // extension's functions are exercised on the same rows.
    void SetUp() override {
        if (!fs::exists(kShell)) GTEST_SKIP() << "no sqlite3 shell";
        db_ = dir_ / "log.mdb";
        dat_ = datatest::openModule(db_);
        const auto log = dir_ / "slow.log";
        testfiles::writeFile(
            log, datatest::logText({
                     {"240501 10:00:00", "root", "localhost", "2.500000", "0.000000", "1", "10",
                      "select * from t where name = '张三';"},
                     {"240501 10:00:01", "ROOT", "localhost", "1.250000", "0.100000", "3", "30",
                      "select * from t where name = 'Ärger';"},
                     {"240502 23:59:59", "app", "10.0.0.1", "0.500000", "0.000000", "0", "7",
                      "update t set a = 1 where id = 5;"},
                 }));
        dat_->addSlowLog(log.string());
    }

    // The shell with the extension loaded, statements on standard input.
    testfiles::ChildResult shell(const std::string& statements, bool withExtension = true) {
        // -bail stops at the first failing statement with a nonzero status, and -cmd loads the
        // extension before the statements are read from standard input.
        std::vector<std::string> argv{kShell.string(), "-batch", "-bail"};
        if (withExtension) argv.insert(argv.end(), {"-cmd", ".load " + kExtension});
        argv.push_back(db_.string());
        return runChild(argv, statements, dir_.path());
    }

    TempDir dir_{"slowlens-tools"};
    fs::path db_;
    std::unique_ptr<Tdat> dat_;
};

TEST_F(SqliteTools, ShellPassesTheIntegrityCheckOnlyWithTheExtension) {
    // Without the extension the integrity check does not just print "ok"; its output names ZHCI.
    const auto without = shell("pragma integrity_check;\n", false);
    EXPECT_NE(without.out + without.err, "ok\n");
    EXPECT_NE((without.out + without.err).find("ZHCI"), std::string::npos) << without.err;

    const auto with = shell("pragma integrity_check;\n");
    EXPECT_EQ(with.status, 0) << with.err;
    EXPECT_EQ(with.out, "ok\n");
}

TEST_F(SqliteTools, ShellRunsTheProgramsStatementsWithItsResults) {
    const store::CivilDate may1{2024, 5, 1}, may2{2024, 5, 2};
    // The statements below include the account filter, so the id of the root account must exist.
    const int root = dat_->getAccountID("root@localhost");
    ASSERT_GT(root, 0);
    const std::vector<std::string> statements = {
        store::mostTimeSQL(may1, may2, std::nullopt),
        store::mostTimeSQL(may1, may1, root),
        store::runsSQL(may1, may2, std::nullopt, 1),
        "select * from account where account = 'Root@LOCALHOST'",
        "select * from normsql where normmd5 = (select normmd5 from normsql where id = 2)",
        "select account from account order by account",
        "select top 2 left(squery, 6), ucase(squery) like '%ärger%', year(exectime), "
        "datediff('s', #2024-05-01#, exectime) from log order by exectime desc",
        "select * from log_iso",
    };
    // The program's own rows must not be empty, or an empty shell output would also match.
    for (const std::string& sql : statements) {
        const std::string expected = programRows(dat_->conn, sql);
        ASSERT_FALSE(expected.empty()) << sql;
        const auto r = shell(store::translateJet(sql) + ";\n");
        EXPECT_EQ(r.status, 0) << sql << "\n" << r.err;
        EXPECT_EQ(r.out, expected) << sql;
    }
}

// Every statement the program runs for its reports (the most-time analysis
// from the summary and from the runs, the group reports, a trend, a
// comparison, a range summary and the runs of a fingerprint) runs in the
// stock shell with the extension, in the same order and on the same store.
TEST_F(SqliteTools, ShellRunsEveryStatementOfTheReports) {
    const store::CivilDate may1{2024, 5, 1}, may2{2024, 5, 2};
    const store::DayRange both{may1, may2}, first{may1, may1}, second{may2, may2};
    std::vector<std::string> statements;
    {
        // The recorder collects the statements run on the connection while it exists, so the list
        // holds what the reports actually ran, in order.
        const datatest::StatementLog recorder(dat_->conn);
        dat_->queryMostTime({may1, may2, std::nullopt});
        dat_->queryMostTime({may1, may2, std::nullopt, "shop"});
        for (const auto by : {store::GroupBy::Fingerprint, store::GroupBy::Class})
            dat_->queryCount(dat_->prepareGroupReport({by, true, both, std::nullopt}));
        store::GroupReportRequest withReviews{store::GroupBy::Class, false, both, std::nullopt};
        withReviews.reviews = withReviews.unreviewedOnly = true;
        dat_->queryCount(dat_->prepareGroupReport(withReviews));
        store::TrendRequest trendRequest;
        trendRequest.id = 1;
        trendRequest.range = both;
        const store::Trend trend = dat_->loadTrend(trendRequest);
        dat_->queryCount(dat_->prepareSeries(trend));
        const auto report = dat_->compareWithSummaries(first, second, {}, false);
        const auto table = dat_->tempResult("slowlens_compare");
        store::fillComparison(*table, report.rows, 1, 1);
        dat_->queryCount(table->selectSQL(false));
        dat_->summarizeRange(both, {}, true);
        dat_->queryLog(store::runsSQL(may1, may2, std::nullopt, 1));
        statements = recorder.expanded();
    }
    std::string script;
    bool wideSum = false;
    // wide_sum is one of the extension's functions; finding it shows the script depends on the
    // extension being loaded.
    for (const std::string& sql : statements) {
        script += sql + ";\n";
        wideSum = wideSum || sql.find("wide_sum(") != std::string::npos;
    }
    EXPECT_TRUE(wideSum) << "the most-time analysis sums with wide_sum()";
    // With -bail, any failing statement gives a nonzero status and text on stderr, so both must be
    // clean.
    ASSERT_GT(statements.size(), 10u);
    const auto r = shell(script);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
}

TEST_F(SqliteTools, ShellRunsEveryFunctionExampleOfTheHelp) {
    std::string script;
    std::string expected;
    // Each help example is run in the shell, and the lines printed must equal the documented
    // results in the same order.
    for (const auto& f : store::sqlFunctionHelp()) {
        script += store::translateJet(std::string("select ") + f.example) + ";\n";
        expected += std::string(f.result) + "\n";
    }
    const auto r = shell(script);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, expected);
}

TEST_F(SqliteTools, LogIsoShowsExectimeAsSqliteDateText) {
    // The view is plain SQL, so the stock shell without the extension reads it. Text comparison
    // with '2024-05-02' counts only the last run.
    const auto r = shell(
        "select exectime, date(exectime), squery from log_iso where id = 1;\n"
        "select exectime, date(exectime) from log_iso order by id;\n"
        "select count(*) from log_iso where exectime >= '2024-05-02';\n",
        false);  // the view itself needs no extension
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "2024-05-01 10:00:00|2024-05-01|select * from t where name = '张三';\n"
              "2024-05-01 10:00:00|2024-05-01\n2024-05-01 10:00:01|2024-05-01\n"
              "2024-05-02 23:59:59|2024-05-02\n1\n");
}

TEST_F(SqliteTools, LogIsoKeepsFractionsAndNulls) {
    // 45413.5 is noon of the day shown as 2024-05-01, plus 0.25 of a second, so the view shows
    // 12:00:00.250. The null exectime prints as an empty line.
    dat_->conn.exec(
        "insert into log (exectime, squery) values (45413.5 + 0.25 / 86400, 'a');"
        "insert into log (exectime, squery) values (null, 'b');");
    EXPECT_EQ(programRows(dat_->conn, "select exectime from log_iso where id > 3 order by id"),
              "2024-05-01 12:00:00.250\n\n");
}

TEST(LogIso, EarlierStoreGainsTheViewOverItsRows) {
    // store-v0.mdb is an earlier store; opening it must add log_iso over all its existing rows,
    // with milliseconds kept.
    const fs::path v0 = fs::path(SLOWLENS_SOURCE_DIR) / "tests/fixtures/store-v0.mdb";
    if (!fs::exists(v0)) GTEST_SKIP() << "no " << v0;
    TempDir dir("slowlens-isov0");
    fs::copy_file(v0, dir / "log.mdb");
    auto dat = datatest::openModule(dir / "log.mdb");
    EXPECT_EQ(datatest::scalar(dat->conn, "select count(*) from log_iso"),
              datatest::scalar(dat->conn, "select count(*) from log"));
    EXPECT_EQ(programRows(dat->conn, "select exectime from log_iso where id = 1"),
              "2018-02-05 02:46:43.016\n");
}

TEST_F(SqliteTools, PythonRunsTheProgramsStatementsWithTheExtension) {
    if (!fs::exists(kPython)) GTEST_SKIP() << "no /usr/bin/python3";
    const std::string mostTime =
        store::translateJet(store::mostTimeSQL({2024, 5, 1}, {2024, 5, 2}, std::nullopt));
    // The database, the extension and the translated most-time statement are passed as arguments.
    // The five printed lines are compared with the program's own count of most-time rows.
    const std::string script = R"(
import sqlite3, sys
db, ext, most_time = sys.argv[1], sys.argv[2], sys.argv[3]
con = sqlite3.connect(db)
con.enable_load_extension(True)
con.load_extension(ext)
print(con.execute('pragma integrity_check').fetchone()[0])
print(len(con.execute(most_time).fetchall()))
print(con.execute("select count(*) from account where account = 'ROOT@localhost'").fetchone()[0])
print(con.execute("select min(year(exectime)) from log").fetchone()[0])
print(con.execute("select min(exectime) from log_iso").fetchone()[0])
)";
    const auto r =
        runChild({kPython.string(), "-", db_.string(), kExtension, mostTime}, script, dir_.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "ok\n" +
                         std::to_string(datatest::scalar(
                             dat_->conn, "select count(*) from (" + mostTime + ")")) +
                         "\n1\n2024\n2024-05-01 10:00:00\n");
}

TEST(SqlReference, EveryFunctionExampleGivesItsResultInTheProgram) {
    TempDir dir("slowlens-sqlref");
    auto dat = datatest::openModule(dir / "log.mdb");
    // Each help example must give its documented result on the program's connection too, without
    // the shell.
    for (const auto& f : store::sqlFunctionHelp())
        EXPECT_EQ(programRows(dat->conn, std::string("select ") + f.example),
                  std::string(f.result) + "\n")
            << f.call;
}

TEST(SqlReference, NamesEveryTableColumnAndFunction) {
    for (const bool chinese : {false, true}) {
        // Both the English and the Chinese reference must mention every core table, column,
        // function example and the #date# literal.
        const std::string text = store::sqlReference(chinese);
        for (const char* word : {"log", "account", "normsql", "log_iso", "exectime", "normid",
                                 "accountid", "querytime", "locktime", "rowssent", "rowsexamined",
                                 "squery", "sqltype", "normmd5", "#2024-05-01#"})
            EXPECT_NE(text.find(word), std::string::npos) << word;
        for (const auto& f : store::sqlFunctionHelp())
            EXPECT_NE(text.find(f.example), std::string::npos) << f.call;
    }
}

// "table: column column ..." per table and view of the store, from the store
// itself (live) and from the reference, each sorted by table.
TEST(SqlReference, DescribesEveryTableAndColumnOfTheStore) {
    TempDir dir("slowlens-sqlref");
    auto dat = datatest::openModule(dir / "log.mdb");
    const std::string live = programRows(
        dat->conn,
        "select m.name || ':' || group_concat(' ' || c.name, '') from sqlite_schema m,"
        " pragma_table_info(m.name) c where m.type in ('table', 'view') and m.name not like"
        " 'sqlite%' group by m.name order by m.name");
    std::vector<std::string> lines;
    for (const auto& table : store::sqlTableHelp()) {
        std::string line = std::string(table.name) + ":";
        for (const auto& c : table.columns) line += std::string(" ") + c.name;
        lines.push_back(line);
    }
    std::sort(lines.begin(), lines.end());
    std::string described;
    for (const auto& line : lines) described += line + "\n";
    EXPECT_EQ(described, live);
    for (const bool chinese : {false, true}) {
        const std::string text = store::sqlReference(chinese);
        for (const auto& table : store::sqlTableHelp())
            EXPECT_NE(text.find(std::string("  ") + table.name + "  "), std::string::npos)
                << table.name;
    }
}

}  // namespace
