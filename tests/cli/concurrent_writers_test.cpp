// Two writers on one store: a clear or a second import of the same file
// that another program commits between two batches of an import, and a
// clear killed at each of its steps.  Nothing may be stored twice, no run
// may name a deleted row, and the file records must agree with the runs.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "store/uData.h"
#include "tests/cli/cli_support.h"
#include "tests/support/store_check.h"

namespace {

using namespace clitest;

constexpr int kRuns = 100000;

// A log of n runs of many statements and accounts, long enough for several
// batches of an import.
std::string bigLog(int n, const std::string& table = "t") {
    std::string s = "/usr/sbin/mysqld, Version: 5.7.44-log. started with:\n";
    for (int i = 0; i < n; ++i) {
        s += "# Time: 2024-05-01T10:" + std::to_string(10 + i / 6000 % 50) + ":00." +
             std::to_string(100000 + i % 900000) + "Z\n";
        s += "# User@Host: u" + std::to_string(i % 500) + "[u] @ h" + std::to_string(i % 7) +
             " []\n";
        s += "# Query_time: 0.5  Lock_time: 0.000100 Rows_sent: 1  Rows_examined: " +
             std::to_string(i) + "\n";
        s += "select c" + std::to_string(i % 2000) + " from " + table +
             " where id = " + std::to_string(i) + " and pad = '" + std::string(200, 'x') + "';\n";
    }
    return s;
}

std::int64_t count(Tdat& d, const std::string& sql) {
    store::Query q(d.conn);
    q.setSQL(sql);
    q.open();
    return q.field(0).asInt64();
}

class ConcurrentWriters : public ::testing::Test {
  protected:
    void SetUp() override {
        log_ = dir_ / "big.log";
        testfiles::writeFile(log_, bigLog(kRuns));
        db_ = dir_ / "e.mdb";
    }
    // Imports big.log in this process; after its first commit, runs the
    // other program (a child process) once, while the import holds no lock.
    std::string importWithOtherProgramAfterFirstCommit(const std::vector<std::string>& other) {
        Tdat d(db_);
        d.DataModuleCreate();
        bool ran = false;
        d.onBatchCommitted = [&] {
            if (ran) return;
            ran = true;
            otherResult_ = runCli(other, dir_.path());
        };
        std::string error;
        try {
            d.importSlowLog(log_.string());
        } catch (const std::exception& e) {
            error = e.what();
        }
        EXPECT_TRUE(ran) << "the import committed once only; make the log longer";
        return error;
    }

    TempDir dir_;
    fs::path log_, db_;
    RunResult otherResult_;
};

TEST_F(ConcurrentWriters, AClearBetweenTwoBatchesStopsTheImportWithNothingLeftDangling) {
    const std::string error =
        importWithOtherProgramAfterFirstCommit({"--db", db_.string(), "clear", "--yes"});
    EXPECT_EQ(otherResult_.status, 0) << otherResult_.err;
    EXPECT_NE(error.find("another program cleared the store during this import"), std::string::npos)
        << error;
    EXPECT_NE(error.find("0 runs of this file stored before the import stopped"), std::string::npos)
        << error;
    EXPECT_STORE_SOUND(db_);
    // The file is read whole by the next import, once.
    Tdat d(db_);
    d.DataModuleCreate();
    const FileImportReport again = d.importSlowLog(log_.string());
    EXPECT_EQ(again.outcome, ImportOutcome::New);
    EXPECT_EQ(again.added, kRuns);
    EXPECT_EQ(count(d, "select count(*) from log"), kRuns);
    d.DataModuleDestroy();
    EXPECT_STORE_SOUND(db_);
}

TEST_F(ConcurrentWriters, ASecondImportOfTheSameFileTakesOverAndNoRunIsStoredTwice) {
    const std::string error =
        importWithOtherProgramAfterFirstCommit({"--db", db_.string(), "import", log_.string()});
    EXPECT_EQ(otherResult_.status, 0) << otherResult_.err;
    EXPECT_NE(otherResult_.out.find("added after the"), std::string::npos) << otherResult_.out;
    EXPECT_NE(error.find("another import of this file went on from where this one had stored"),
              std::string::npos)
        << error;
    Tdat d(db_);
    d.DataModuleCreate();
    EXPECT_EQ(count(d, "select count(*) from log"), kRuns);
    EXPECT_EQ(count(d,
                    "select count(*) from (select rowsexamined from log"
                    " group by rowsexamined having count(*) > 1)"),
              0);
    EXPECT_EQ(count(d, "select runs from logfile"), kRuns);
    d.DataModuleDestroy();
    EXPECT_STORE_SOUND(db_);
}

TEST_F(ConcurrentWriters, AnImportBesideImportsOfOtherFilesKeepsItsIdsRight) {
    const fs::path other = dir_ / "other.log";
    testfiles::writeFile(other, bigLog(3000, "other"));
    const std::string error =
        importWithOtherProgramAfterFirstCommit({"--db", db_.string(), "import", other.string()});
    EXPECT_EQ(error, "");
    EXPECT_EQ(otherResult_.status, 0) << otherResult_.err;
    Tdat d(db_);
    d.DataModuleCreate();
    EXPECT_EQ(count(d, "select count(*) from log"), kRuns + 3000);
    d.DataModuleDestroy();
    EXPECT_STORE_SOUND(db_);
}

// A clear killed at each of its steps leaves the store as it was.
TEST_F(ConcurrentWriters, AClearKilledAtAnyStepLeavesTheStoreAsItWas) {
    {
        Tdat d(db_);
        d.DataModuleCreate();
        d.importSlowLog(log_.string());
    }
    for (const char* step : {"log", "summary", "account", "normsql", "sqlclass", "logfile"}) {
        SCOPED_TRACE(step);
        const pid_t pid = fork();
        if (pid == 0) {
            Tdat d(db_);
            d.DataModuleCreate();
            d.onClearStep = [step](const char* now) {
                if (std::string_view(now) == step) ::kill(::getpid(), SIGKILL);
            };
            d.DeleteAllLogs();
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        EXPECT_STORE_SOUND(db_);
        Tdat d(db_);
        d.DataModuleCreate();
        EXPECT_EQ(count(d, "select count(*) from log"), kRuns);
        EXPECT_EQ(count(d, "select count(*) from account"),
                  count(d, "select count(distinct accountid) from log"));
        EXPECT_EQ(d.importSlowLog(log_.string()).outcome, ImportOutcome::NothingNew);
    }
}

}  // namespace
