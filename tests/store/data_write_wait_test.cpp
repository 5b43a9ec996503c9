// A second writer: an import waits for another program holding the store's
// write lock (saying so in its progress) and counts only its own runs.
#include <gtest/gtest.h>

#include "tests/store/data_support.h"

namespace {

using datatest::TempDir;

TEST(WriteWait, ImportWaitsForTheOtherWriterAndCountsItsOwnRuns) {
    TempDir dir;
    const auto db = dir / "log.mdb";
    const auto log = dir / "mine.log";
    std::vector<datatest::LogEntry> entries;
    for (int i = 0; i < 30; ++i)
        entries.push_back({"150330 10:01:02", "app", "db1", "1", "0", "1", "1",
                           "select " + std::to_string(i) + " from t"});
    datatest::writeFile(log, datatest::logText(entries));
    auto mine = datatest::openModule(db);
    auto other = datatest::openModule(db);  // another program, in the middle of a write
    other->conn.begin();
    other->conn.exec("insert into log (squery) values ('theirs'), ('theirs too')");

    int waitingReports = 0;
    mine->OnProgress = [&](TSlowLogImport&, int nType, std::int64_t, std::int64_t) {
        if (nType != kProgressWaiting) return;
        if (++waitingReports == 2) other->conn.commit();  // the other program ends its write
    };
    const FileImportReport report = mine->importSlowLog(log.string());
    EXPECT_GE(waitingReports, 2);
    EXPECT_EQ(report.added, 30);
    EXPECT_EQ(datatest::scalar(mine->conn, "select count(*) from log"), 32);
}

TEST(WriteWait, StopDuringTheWaitLeavesWithTheListenersError) {
    TempDir dir;
    const auto db = dir / "log.mdb";
    const auto log = dir / "mine.log";
    datatest::writeFile(
        log,
        datatest::logText({{"150330 10:01:02", "app", "db1", "1", "0", "1", "1", "select 1"}}));
    auto mine = datatest::openModule(db);
    auto other = datatest::openModule(db);
    other->conn.begin();
    other->conn.exec("insert into log (squery) values ('theirs')");
    struct Stop {};
    mine->OnProgress = [](TSlowLogImport&, int nType, std::int64_t, std::int64_t) {
        if (nType == kProgressWaiting) throw Stop{};
    };
    EXPECT_THROW(mine->importSlowLog(log.string()), Stop);
    other->conn.commit();
    EXPECT_EQ(datatest::scalar(mine->conn, "select count(*) from log"), 1);
}

}  // namespace
