// The store on a disk with no room left: reads still work, and an import
// that a reader's old snapshot keeps from starting the write-ahead log over
// waits for that reader instead of filling the disk.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "analysis/group_report.h"
#include "tests/store/data_support.h"
#include "tests/support/small_disk.h"
#include "tests/support/store_check.h"

namespace {

namespace fs = std::filesystem;
using datatest::scalar;
using datatest::TempDir;

std::vector<datatest::LogEntry> entries(int first, int n) {
    std::vector<datatest::LogEntry> v;
    for (int i = first; i < first + n; ++i)
        v.push_back({"150330 10:01:02", "app", "db1", "1", "0", "1", "1",
                     "select colour, shape from table_" + std::to_string(i) +
                         "_x where name = 'a literal that makes the rows weigh a little more'"});
    return v;
}

TEST(FullDiskRead, ReportsAndStatementsReadAStoreOnAFullDisk) {
    testfiles::SmallDisk disk(4u << 20);
    if (!disk.ok()) GTEST_SKIP() << "cannot mount a small disk: " << disk.why();
    TempDir dir;
    const fs::path db = disk / "log.mdb";
    const fs::path log = dir / "some.log";
    datatest::writeFile(log, datatest::logText(entries(0, 20)));
    datatest::openModule(db)->importSlowLog(log.string());
    disk.fill();
    {
        auto dat = datatest::openModule(db);  // a new connection: no shared index yet
        EXPECT_EQ(scalar(dat->conn, "select count(*) from log"), 20);
        dat->queryCount(store::mostTimeAllSQL(std::nullopt));
        EXPECT_EQ(dat->qry.recordCount(), 20u);
        dat->queryCount(
            store::prepareGroupReport(dat->conn, {store::GroupBy::Class, true, {}, {}}));
        EXPECT_GT(dat->qry.recordCount(), 0u);
    }
    fs::remove(disk / "filler");
    EXPECT_STORE_SOUND(db);
}

// The write-ahead log's size, read by stat (no descriptor is opened).
std::int64_t walSize(const fs::path& db) {
    std::error_code ec;
    const auto size = fs::file_size(db.string() + "-wal", ec);
    return ec ? 0 : static_cast<std::int64_t>(size);
}

TEST(FullDiskRead, ImportWaitsForAReaderInsteadOfGrowingTheLog) {
    testfiles::SmallDisk disk(48u << 20);
    if (!disk.ok()) GTEST_SKIP() << "cannot mount a small disk: " << disk.why();
    TempDir dir;
    const fs::path db = disk / "log.mdb";
    const fs::path first = dir / "first.log", big = dir / "big.log";
    datatest::writeFile(first, datatest::logText(entries(0, 10)));
    datatest::writeFile(big, datatest::logText(entries(10, 40000)));
    auto mine = datatest::openModule(db);
    mine->importSlowLog(first.string());
    auto reader = datatest::openModule(db);  // another program, in the middle of a read
    auto read = std::make_unique<store::Statement>(reader->conn, "select id from log");
    ASSERT_TRUE(read->step());

    std::int64_t largestLog = 0, bound = 0;  // the bound of store/wal_bound.h while importing
    int waitingReports = 0;
    mine->OnProgress = [&](TSlowLogImport&, int nType, std::int64_t, std::int64_t) {
        largestLog = std::max(largestLog, walSize(db));
        bound = std::max(bound, 2 * scalar(mine->conn, "PRAGMA wal_autocheckpoint") *
                                    scalar(mine->conn, "PRAGMA page_size"));
        if (nType == kProgressWaiting && ++waitingReports == 2) read.reset();  // the read ends
    };
    EXPECT_EQ(mine->importSlowLog(big.string()).added, 40000);
    largestLog = std::max(largestLog, walSize(db));
    EXPECT_GE(waitingReports, 2);
    // Without the bound the log holds every run of the file (about 25 MB);
    // with it, at most one batch (a few MB) past the bound.
    EXPECT_LE(largestLog, bound + (5 << 20)) << "bound " << bound;
    EXPECT_EQ(scalar(reader->conn, "select count(*) from log"), 40010);
    reader.reset();
    mine.reset();
    EXPECT_STORE_SOUND(db);
}

}  // namespace
