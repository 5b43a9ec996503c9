// The import command as a DBA uses it: the same files every day, --again,
// files that are no slow log among them, and a report of one database.
#include <gtest/gtest.h>

#include <string>

#include "cli_support.h"
#include "test_files.h"

namespace {

using namespace clitest;
using testfiles::TempDir;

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

TEST(CliImportFeed, AgainRefusalsAndALinePerFile) {
    TempDir dir;
    const std::string db = (dir / "log.mdb").string();
    const std::string log = (dir / "slow.log").string(), readme = (dir / "README").string();
    testfiles::writeFile(log, twoDatabases());
    testfiles::writeFile(readme, "SlowLens\n========\n");

    RunResult r = runCli({"--db", db, "import", readme, log}, dir.path());
    EXPECT_EQ(r.status, 1) << "a refused file fails the command";
    EXPECT_NE(r.err.find(readme + ": not a slow query log"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, log + ": 3 runs added\nimported 3 runs from 1 file into " + db + "\n");

    r = runCli({"--db", db, "import", log}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, log +
                         ": nothing new, read to its end before (3 runs stored)\n"
                         "imported 0 runs from 1 file into " +
                         db + "\n");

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
        ASSERT_EQ(rows.size(), std::string(c.total).empty() ? 1u : 2u) << r.out;
        if (rows.size() == 2) {
            EXPECT_EQ(rows[1][2], c.total);
        }
    }
    const RunResult all = runCli(
        {"--db", db, "report", "--from", "2024-05-01", "--to", "2024-05-01", "--format", "tsv"},
        dir.path());
    EXPECT_EQ(parseTsv(all.out).size(), 3u) << "two fingerprints without a filter";
}

}  // namespace
