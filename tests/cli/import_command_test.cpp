// The import command as a DBA uses it: the same files every day, --again,
// files that are no slow log among them, and a report of one database.
#include <gtest/gtest.h>

#include <string>

#include "tests/cli/cli_support.h"
#include "tests/support/test_files.h"

namespace {

using namespace clitest;
using testfiles::TempDir;

// This log has three runs: two in shop, taking 2 and 3 seconds, and one in hr, taking 5. The
// second run has no use line; the report test expects shop's total to be 5 = 2 + 3, so that run
// counts in the database of the last use line.
std::string twoDatabases() {
    return "/usr/sbin/mysqld, Version: 5.5.53-log. started with:\n"
           "# Time: 240501 10:00:00\n# User@Host: a[a] @ h []\n"
           "# Query_time: 2.000000  Lock_time: 0.000000 Rows_sent: 1  Rows_examined: 1\n"
           "use shop;\nSET timestamp=1714557600;\nselect * from orders;\n"
           "# Time: 240501 10:00:01\n# User@Host: a[a] @ h []\n"
           "# Query_time: 3.000000  Lock_time: 0.000000 Rows_sent: 1  Rows_examined: 1\n"
           "SET timestamp=1714557601;\nselect * from orders;\n"
           "# Time: 240501 10:00:02\n# User@Host: a[a] @ h []\n"
           "# Query_time: 5.000000  Lock_time: 0.000000 Rows_sent: 1  Rows_examined: 1\n"
           "use hr;\nSET timestamp=1714557602;\nselect * from people;\n";
}

// The same statement in two databases, and a second one in the second.
std::string sharedStatement() {
    // The three orders statements differ only in their id. The tests expect hr to show two rows
    // and shop one, so all three share a fingerprint. In shop that fingerprint has 2 runs, with a
    // total of 5 and a maximum of 3. In hr it has one run of 7 seconds, beside the people
    // statement.
    return "/usr/sbin/mysqld, Version: 5.5.53-log. started with:\n"
           "# Time: 240501 10:00:00\n# User@Host: a[a] @ h []\n"
           "# Query_time: 2.000000  Lock_time: 0.000000 Rows_sent: 1  Rows_examined: 1\n"
           "use shop;\nSET timestamp=1714557600;\nselect * from orders where id = 1;\n"
           "# Time: 240501 10:00:01\n# User@Host: a[a] @ h []\n"
           "# Query_time: 3.000000  Lock_time: 0.000000 Rows_sent: 1  Rows_examined: 1\n"
           "SET timestamp=1714557601;\nselect * from orders where id = 2;\n"
           "# Time: 240501 10:00:02\n# User@Host: a[a] @ h []\n"
           "# Query_time: 7.000000  Lock_time: 0.000000 Rows_sent: 1  Rows_examined: 1\n"
           "use hr;\nSET timestamp=1714557602;\nselect * from orders where id = 3;\n"
           "# Time: 240501 10:00:03\n# User@Host: a[a] @ h []\n"
           "# Query_time: 5.000000  Lock_time: 0.000000 Rows_sent: 1  Rows_examined: 1\n"
           "SET timestamp=1714557603;\nselect * from people;\n";
}

// The column of a TSV result with this title, or -1.
int columnOf(const std::vector<Row>& rows, const std::string& title) {
    // The first row of a parsed TSV result holds the titles; an empty result has no titles and
    // gives -1.
    if (rows.empty()) return -1;
    for (std::size_t i = 0; i < rows[0].size(); ++i)
        if (rows[0][i] == title) return static_cast<int>(i);
    return -1;
}

// The steps share one store and depend on their order: each import sees what the ones before it
// stored.
TEST(CliImportFeed, AgainRefusalsAndALinePerFile) {
    TempDir dir;
    const std::string db = (dir / "log.mdb").string();
    const std::string log = (dir / "slow.log").string(), readme = (dir / "README").string();
    testfiles::writeFile(log, twoDatabases());
    testfiles::writeFile(readme, "SlowLens\n========\n");

    // The README is refused and makes the command return 1, yet the log named after it is still
    // imported. The final line counts only the one file that was read.
    RunResult r = runCli({"--db", db, "import", readme, log}, dir.path());
    EXPECT_EQ(r.status, 1) << "a refused file fails the command";
    EXPECT_NE(r.err.find(readme + ": not a slow query log"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, log + ": 3 runs added\nimported 3 runs from 1 file into " + db + "\n");

    // An unchanged file already read to its end adds nothing on a second import, and the line
    // reports the runs stored from it before.
    r = runCli({"--db", db, "import", log}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, log +
                         ": nothing new, read to its end before (3 runs stored)\n"
                         "imported 0 runs from 1 file into " +
                         db + "\n");

    // --again reads the file from its start once more. The 3 runs already stored are kept, so the
    // count below is 3 + 3 = 6.
    r = runCli({"--db", db, "import", "--again", log}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, log +
                         ": 3 runs added, read whole again (3 runs stored before stay)\n"
                         "imported 3 runs from 1 file into " +
                         db + "\n");
    r = runCli({"--db", db, "sql", "select count(*) as n from log"}, dir.path());
    EXPECT_EQ(r.out, "n\n6\n");
}

TEST(CliImportFeed, ReportOfOneDatabase) {
    TempDir dir;
    const std::string db = (dir / "log.mdb").string();
    const std::string log = (dir / "slow.log").string();
    testfiles::writeFile(log, twoDatabases());
    ASSERT_EQ(runCli({"--db", db, "import", log}, dir.path()).status, 0);
    // The total is read from column 2 of the one result row. An empty total marks a database with
    // no runs, which gives only the title line.
    const struct {
        const char* database;
        const char* total;  // 总用时 of the one fingerprint
    } cases[] = {{"shop", "5"}, {"hr", "5"}, {"none", ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.database);
        const RunResult r = runCli({"--db", db, "report", "--from", "2024-05-01", "--to",
                                    "2024-05-01", "--database", c.database, "--format", "tsv"},
                                   dir.path());
        ASSERT_EQ(r.status, 0) << r.err;
        const auto rows = parseTsv(r.out);
        // The parsed rows include the title line, so one fingerprint gives 2 rows and none gives
        // 1.
        ASSERT_EQ(rows.size(), std::string(c.total).empty() ? 1u : 2u) << r.out;
        if (rows.size() == 2) {
            EXPECT_EQ(rows[1][2], c.total);
        }
    }
    const RunResult all = runCli(
        {"--db", db, "report", "--from", "2024-05-01", "--to", "2024-05-01", "--format", "tsv"},
        dir.path());
    // Without --database, both fingerprints are listed: the title line plus 2 rows.
    EXPECT_EQ(parseTsv(all.out).size(), 3u) << "two fingerprints without a filter";
}

// Regression 2026-12-13: --database was refused with --by, --wide, --class
// and without a range; it now filters every report, runs list and series as
// --account does.
TEST(CliImportFeed, DatabaseFiltersEveryForm) {
    TempDir dir;
    const std::string db = (dir / "log.mdb").string();
    const std::string log = (dir / "slow.log").string();
    testfiles::writeFile(log, sharedStatement());
    ASSERT_EQ(runCli({"--db", db, "import", log}, dir.path()).status, 0);
    // This day covers every run of the log, so adding the range keeps all of them in view.
    const std::vector<std::string> day = {"--from", "2024-05-01", "--to", "2024-05-01"};
    const struct {
        const char* what;
        std::vector<std::string> args;
        std::size_t rows;    // result rows under the title line
        const char* column;  // a column of the first row, or nullptr
        const char* value;   // ... and its value
    } cases[] = {
        {"report without a range", {"report", "--database", "shop"}, 1, "总用时", "5"},
        {"report by fingerprint", {"report", "--database", "hr"}, 2, nullptr, nullptr},
        {"class report", {"report", "--by", "class", "--database", "shop"}, 1, "查询次数", "2"},
        {"wide report", {"report", "--wide", "--database", "hr"}, 2, nullptr, nullptr},
        {"wide report, one database",
         {"report", "--wide", "--database", "shop"},
         1,
         "最大用时",
         "3"},
        {"runs without a range", {"runs", "1", "--database", "hr"}, 1, "用时", "7"},
        {"runs of a class", {"runs", "--class", "1", "--database", "shop"}, 2, nullptr, nullptr},
        {"unknown database", {"report", "--wide", "--database", "none"}, 0, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args = {"--db", db};
        args.insert(args.end(), c.args.begin(), c.args.end());
        // The two cases without a range are picked by their what text, so renaming either one
        // gives it the day's range.
        if (std::string(c.what) != "report without a range" &&
            std::string(c.what) != "runs without a range")
            args.insert(args.end(), day.begin(), day.end());
        args.insert(args.end(), {"--format", "tsv"});
        const RunResult r = runCli(args, dir.path());
        ASSERT_EQ(r.status, 0) << r.err;
        const auto rows = parseTsv(r.out);
        // c.rows does not count the title line, hence the + 1.
        ASSERT_EQ(rows.size(), c.rows + 1) << r.out;
        if (c.column) {
            const int col = columnOf(rows, c.column);
            ASSERT_GE(col, 0) << r.out;
            // Values are compared as text, exactly as the TSV output prints them.
            EXPECT_EQ(rows[1][static_cast<std::size_t>(col)], c.value) << r.out;
        }
    }

    const RunResult series = runCli({"--db", db, "series", "1", "--database", "shop", "--from",
                                     "2024-05-01", "--to", "2024-05-01", "--format", "tsv"},
                                    dir.path());
    ASSERT_EQ(series.status, 0) << series.err;
    const auto rows = parseTsv(series.out);
    ASSERT_FALSE(rows.empty());
    // Column 1 is taken to be runs, since the series help lists its keys as bucket, runs,
    // total_time.
    const int runsColumn = 1;
    long runs = 0;
    // The runs are summed over all buckets of the day. Fingerprint 1 ran twice in shop, so the sum
    // must be 2 whatever the bucket size.
    for (std::size_t i = 1; i < rows.size(); ++i)
        runs += std::stol(rows[i][static_cast<std::size_t>(runsColumn)]);
    EXPECT_EQ(runs, 2) << series.out;
}

}  // namespace
