// A store broken by the user's own statements is brought right again: by
// the next open where the version was set back, and by `repair` for dropped
// tables, indexes and triggers or a version set ahead.  The runs and every
// report stay as they were.
#include <gtest/gtest.h>

#include "tests/cli/cli_support.h"
#include "tests/support/store_check.h"

namespace {

using namespace clitest;

// Builds n runs numbered from first: the day of the month cycles 1, 2, 3, matching the report
// range, with four accounts, two databases db0 and db1 and six statement shapes. Run 0, for
// instance, is account u0 in db0 with Query_time 1 and select c0 ... where id = 0.
std::string logOf(int first, int n) {
    std::string s = "/usr/sbin/mysqld, Version: 5.7.44-log. started with:\n";
    for (int i = first; i < first + n; ++i) {
        s += "# Time: 2024-05-0" + std::to_string(1 + i % 3) +
             "T10:00:" + std::to_string(10 + i % 40) + "Z\n";
        s += "# User@Host: u" + std::to_string(i % 4) + "[u] @ h []\n";
        s += "# Query_time: " + std::to_string(1 + i % 5) +
             "  Lock_time: 0 Rows_sent: 1  Rows_examined: 3\n";
        s += "use db" + std::to_string(i % 2) + ";\nselect c" + std::to_string(i % 6) +
             " from t where id = " + std::to_string(i) + ";\n";
    }
    return s;
}

// SetUp imports only a.log (runs 0 to 299) and keeps the report text as the baseline every later
// report must match; b.log (runs 300 to 399) waits for tests that import more.
class RepairTest : public ::testing::Test {
  protected:
    void SetUp() override {
        db_ = (dir_ / "log.mdb").string();
        testfiles::writeFile(dir_ / "a.log", logOf(0, 300));
        testfiles::writeFile(dir_ / "b.log", logOf(300, 100));
        ASSERT_EQ(cli({"import", (dir_ / "a.log").string()}).status, 0);
        report_ = cli({"report", "--from", "2024-05-01", "--to", "2024-05-03"}).out;
    }
    RunResult cli(std::vector<std::string> args) {
        args.insert(args.begin(), {"--db", db_});
        return runCli(args, dir_.path());
    }
    TempDir dir_;
    std::string db_, report_;
};

// Setting the version back: the next open makes what is missing and leaves
// what is there (no "table sqlclass already exists").
TEST_F(RepairTest, AVersionSetBackIsBroughtUpToDateAtTheNextOpen) {
    // The versions are set one after another on the same store, and each following open has to
    // bring it back to the current schema without failing on objects already there.
    for (const char* version : {"0", "1", "2", "3", "4"}) {
        SCOPED_TRACE(version);
        ASSERT_EQ(cli({"sql", std::string("pragma user_version = ") + version}).status, 0);
        const RunResult r = cli({"report", "--from", "2024-05-01", "--to", "2024-05-03"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, report_);
        EXPECT_STORE_SOUND(db_);
    }
}

TEST_F(RepairTest, RepairRebuildsWhatTheUsersStatementsBroke) {
    const struct {
        const char* breakage;
        const char* remade;  // named in repair's output
        bool recordsLost;
    } cases[] = {
        {"pragma user_version = 99", "", false},
        {"drop table logsummary", "logsummary", false},
        {"drop index logsummary_day", "logsummary_day", false},
        {"drop trigger log_summary_insert", "log_summary_insert", false},
        {"drop table sqlclass", "sqlclass", false},
        {"drop index log_normid", "log_normid", false},
        {"drop view log_iso", "log_iso", false},
        {"drop table logdb", "logdb", false},
        {"drop table logfile", "logfile", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.breakage);
        // gtest already ran SetUp once before the body, so the first case works on that store;
        // each later case gets a fresh one because the store and its -wal and -shm files are
        // removed at the end of the previous case.
        SetUp();
        ASSERT_EQ(cli({"sql", c.breakage}).status, 0);
        const RunResult repaired = cli({"repair"});
        ASSERT_EQ(repaired.status, 0) << repaired.err;
        // For the version case remade is empty, and finding an empty string always succeeds, so
        // there only the command's success is checked.
        EXPECT_NE(repaired.out.find(c.remade), std::string::npos) << repaired.out;
        // Only dropping logfile loses records, and only then may repair say that the imported
        // files' records were missing.
        EXPECT_EQ(repaired.out.find("imported files was missing") != std::string::npos,
                  c.recordsLost)
            << repaired.out;
        EXPECT_EQ(cli({"report", "--from", "2024-05-01", "--to", "2024-05-03"}).out, report_);
        // Importing b.log must add all its 100 runs, which shows the rebuilt objects take new
        // data.
        const RunResult more = cli({"import", (dir_ / "b.log").string()});
        EXPECT_EQ(more.status, 0) << more.err;
        EXPECT_NE(more.out.find("100 runs added"), std::string::npos) << more.out;
        // The database names stay db0 and db1 even after logdb itself was dropped.
        const RunResult dbs = cli({"sql", "select name from logdb order by name"});
        EXPECT_EQ(dbs.out, "name\ndb0\ndb1\n");
        if (c.recordsLost) {
            const auto findings = storecheck::problems(db_, false);
            EXPECT_TRUE(findings.empty()) << storecheck::joined(findings);
        } else {
            EXPECT_STORE_SOUND(db_);
        }
        fs::remove(db_);
        fs::remove(db_ + "-wal");
        fs::remove(db_ + "-shm");
    }
}

// A user_version above what the program knows makes even a plain sql command exit 1, with stderr
// naming the repair command.
TEST_F(RepairTest, ANewerVersionNamesTheRepair) {
    ASSERT_EQ(cli({"sql", "pragma user_version = 99"}).status, 0);
    const RunResult r = cli({"sql", "select 1"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("slowlens-cli repair"), std::string::npos) << r.err;
}

}  // namespace
