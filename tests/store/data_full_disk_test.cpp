// An import that runs the store's disk full: what it says, what it keeps,
// the room it gives back, the caches after the lost batch, and clearing.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "store/import_error.h"
#include "tests/store/data_support.h"
#include "tests/support/small_disk.h"

namespace {

namespace fs = std::filesystem;
using datatest::LogEntry;
using datatest::scalar;
using datatest::TempDir;

// A table name of letters only (digits would fingerprint alike).
std::string letters(int i) {
    std::string s;
    do {
        s += static_cast<char>('a' + i % 26);
        i /= 26;
    } while (i > 0);
    return s;
}

// n entries, each with a fingerprint of its own and a long statement.
std::vector<LogEntry> distinctEntries(int first, int n) {
    std::vector<LogEntry> v;
    for (int i = first; i < first + n; ++i)
        v.push_back({"150330 10:01:02", "user" + letters(i % 7), "host", "1", "0", "1", "1",
                     "select colour, shape, weight from table_" + letters(i) +
                         " where name = 'a fairly long literal to make the rows weigh'"});
    return v;
}

// Runs that point at a fingerprint or an account that is not stored.
std::int64_t danglingRuns(store::Connection& conn) {
    return scalar(conn,
                  "select count(*) from log where normid not in (select id from normsql)"
                  " or accountid not in (select id from account)");
}

// Imports a log of 60,000 distinct runs into a store on a 6 MiB disk; returns
// the runs that the error says were stored.
std::int64_t importUntilFull(Tdat& dat, const fs::path& log, const fs::path& db,
                             const fs::path& disk) {
    datatest::writeFile(log, datatest::logText(distinctEntries(0, 60000)));
    try {
        dat.importSlowLog(log.string());
        ADD_FAILURE() << "the import did not run out of room";
    } catch (const store::ImportError& e) {
        const std::string msg = e.what();
        EXPECT_EQ(msg.find("COMMIT"), std::string::npos) << msg;  // no statement: not its fault
        EXPECT_NE(msg.find(db.string() + ": no space left on the disk holding " + disk.string()),
                  std::string::npos)
            << msg;
        EXPECT_NE(msg.find(log.string() + ": " + std::to_string(e.storedRuns()) +
                           " runs of this file stored"),
                  std::string::npos)
            << msg;
        return e.storedRuns();
    }
    return -1;
}

TEST(FullDisk, ImportStopsNamingTheStoreKeepsWhatItSaysAndGivesTheRoomBack) {
    testfiles::SmallDisk disk(6u << 20);
    if (!disk.ok()) GTEST_SKIP() << "cannot mount a small disk: " << disk.why();
    TempDir dir;
    const fs::path db = disk / "log.mdb";
    auto dat = datatest::openModule(db);
    const std::int64_t stored = importUntilFull(*dat, dir / "big3.log", db, disk.path());
    EXPECT_GT(stored, 0);
    EXPECT_LT(stored, 60000);
    EXPECT_EQ(scalar(dat->conn, "select count(*) from log"), stored);
    EXPECT_EQ(danglingRuns(dat->conn), 0);

    // The write-ahead log is copied into the store and truncated.
    std::error_code ec;
    const auto walSize = fs::file_size(db.string() + "-wal", ec);
    EXPECT_TRUE(ec || walSize == 0) << walSize << " bytes left in the write-ahead log";

    // Clearing works on the full disk, also from another program.
    dat.reset();
    auto other = datatest::openModule(db);
    EXPECT_NO_THROW(other->DeleteAllLogs());
    EXPECT_EQ(scalar(other->conn, "select count(*) from log"), 0);
}

TEST(FullDisk, RunsImportedAfterTheLostBatchPointAtStoredRows) {
    testfiles::SmallDisk disk(6u << 20);
    if (!disk.ok()) GTEST_SKIP() << "cannot mount a small disk: " << disk.why();
    TempDir dir;
    const fs::path db = disk / "log.mdb";
    auto dat = datatest::openModule(db);
    const std::int64_t stored = importUntilFull(*dat, dir / "big3.log", db, disk.path());
    ASSERT_GT(stored, 0);
    // The runs of the lost batch, imported again in the same program: none
    // may point at a fingerprint or an account of that batch.
    const fs::path tail = dir / "tail.log";
    datatest::writeFile(tail, datatest::logText(distinctEntries(static_cast<int>(stored), 50)));
    dat->importSlowLog(tail.string());
    EXPECT_EQ(scalar(dat->conn, "select count(*) from log"), stored + 50);
    EXPECT_EQ(danglingRuns(dat->conn), 0);
}

}  // namespace
