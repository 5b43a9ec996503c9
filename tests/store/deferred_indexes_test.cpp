// The two indexes of log that a large import builds after its rows: there
// when it ends, and left to an import that holds them back when the store is
// opened meanwhile.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "base/unique_fd.h"
#include "tests/store/data_support.h"

namespace {

using datatest::TempDir;

// Entry i runs "select * from t(i % 5) where id = firstId + i;", so every id literal differs while
// only five table names repeat.
void writeLog(const std::filesystem::path& path, int n, int firstId) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    for (int i = 0; i < n; ++i)
        f << "# Time: 150325 10:00:0" << i % 10 << "\n# User@Host: u" << i % 3
          << "[u] @ host []\n# Query_time: 0.5  Lock_time: 0.1 Rows_sent: 1  Rows_examined: 9\n"
          << "SET timestamp=1427277600;\nselect * from t" << i % 5 << " where id = " << firstId + i
          << ";\n";
}

// Counts the deferred indexes that exist, giving 2 when both are present and 0 when neither is.
std::int64_t indexes(Tdat& dat) {
    return datatest::scalar(dat.conn,
                            "select count(*) from sqlite_master where type = 'index' and name in"
                            " ('log_normid', 'log_accountid')");
}

TEST(DeferredIndexes, ALargeImportEndsWithEveryIndexAndTheSameAnswers) {
    TempDir dir;
    const auto db = dir / "log.mdb";
    writeLog(dir / "a.log", 400, 0);
    auto dat = datatest::openModule(db);
    dat->addSlowLog((dir / "a.log").string());
    EXPECT_EQ(indexes(*dat), 2);
    EXPECT_FALSE(std::filesystem::exists(db.string() + "-indexing"));
    // The 400 statements differ only in table t0 to t4 and the id literal, so the 80 rows sharing
    // the smallest normid are one fifth of them; "indexed by" makes the query fail unless
    // log_normid exists and is usable.
    EXPECT_EQ(datatest::scalar(dat->conn,
                               "select count(*) from log indexed by log_normid"
                               " where normid = (select min(normid) from log)"),
              80);
}

TEST(DeferredIndexes, AnImportThatFailsHalfWayGivesThemBackToo) {
    TempDir dir;
    const auto db = dir / "log.mdb";
    writeLog(dir / "a.log", 3000, 0);
    auto dat = datatest::openModule(db);
    // A run the store refuses, well into the file.
    dat->conn.exec(
        "create trigger refuse before insert on log when new.squery like '% id = 2500;'"
        " begin select raise(fail, 'refused by a trigger'); end");
    // The trigger raises on the entry with id 2500, so addSlowLog throws partway through the file.
    EXPECT_THROW(dat->addSlowLog((dir / "a.log").string()), std::exception);
    EXPECT_EQ(
        datatest::scalar(dat->conn, "select count(*) from log where squery like '% id = 2499;'"), 1)
        << "the runs before the refused one are stored";
    // Even though the import failed, both indexes are rebuilt and the -indexing file is removed.
    EXPECT_EQ(indexes(*dat), 2);
    EXPECT_FALSE(std::filesystem::exists(db.string() + "-indexing"));
}

TEST(DeferredIndexes, AnOpenLeavesThemToTheImportThatHoldsThem) {
    TempDir dir;
    const auto db = dir / "log.mdb";
    writeLog(dir / "a.log", 10, 0);
    {
        auto dat = datatest::openModule(db);
        dat->addSlowLog((dir / "a.log").string());
        // Dropping both indexes leaves the store in the state an interrupted large import would
        // leave it.
        dat->conn.exec("drop index log_normid; drop index log_accountid");
    }
    {
        // What a living import holds (another open file description).
        slowlens::UniqueFd lock(
            ::open((db.string() + "-indexing").c_str(), O_RDWR | O_CREAT, 0600));
        ASSERT_TRUE(lock);
        // flock locks belong to an open file description, so this lock conflicts with the store's
        // own attempt on the same file even inside this process; while it is held, the open must
        // not build the indexes.
        ASSERT_EQ(::flock(lock.get(), LOCK_EX | LOCK_NB), 0);
        auto dat = datatest::openModule(db);
        EXPECT_EQ(indexes(*dat), 0);
        EXPECT_EQ(datatest::scalar(dat->conn, "select count(*) from log"), 10);
    }
    // The lock was released when the UniqueFd closed at the end of the block, so this open builds
    // both indexes.
    auto dat = datatest::openModule(db);
    EXPECT_EQ(indexes(*dat), 2);
}

}  // namespace
