// The store's file when it is not quite a store: an empty file, a damaged
// file met during an import, no room on the disk for a new one.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/store/data_support.h"
#include "tests/support/small_disk.h"

namespace {

using datatest::TempDir;

// Runs action and returns the what() text of any std::exception it throws, or an empty string when
// it returns normally; a throw of anything not derived from std::exception is not caught here and
// reaches the test.
std::string messageOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& e) {
        return e.what();
    }
    return {};
}

TEST(StoreFile, EmptyFileBecomesANewStore) {
    TempDir dir;
    const auto db = dir / "log.mdb";
    // A zero-byte file sits at the store's path, and the open below must turn it into a new store
    // whose log table exists with no rows.
    datatest::writeFile(db, "");
    auto dat = datatest::openModule(db);
    EXPECT_EQ(datatest::scalar(dat->conn, "select count(*) from log"), 0);
    const auto log = dir / "one.log";
    datatest::writeFile(log, datatest::logText({{"150330 10:01:02", "root", "localhost", "1", "0",
                                                 "1", "1", "select 1"}}));
    // The single entry takes the count from 0 to 1, so the store made from the empty file accepts
    // imports.
    dat->addSlowLog(log.string());
    EXPECT_EQ(datatest::scalar(dat->conn, "select count(*) from log"), 1);
}

// A crash leaves its disk reserve behind; opening the store removes the
// reserves of processes that are gone and keeps those of running ones.
TEST(StoreFile, OpeningRemovesTheReservesOfEndedProcesses) {
    TempDir dir;
    const auto db = dir / "log.mdb";
    const pid_t ended = fork();
    // The child exits at once and waitpid reaps it, so its pid names a process that has ended by
    // the time the reserve files are written.
    if (ended == 0) _exit(0);
    ASSERT_GT(ended, 0);
    ASSERT_EQ(waitpid(ended, nullptr, 0), ended);
    const auto stale = dir / ("log.mdb-reserve-" + std::to_string(ended));
    // The parent of this test process is still running, so a reserve carrying its pid must survive
    // the open.
    const auto live = dir / ("log.mdb-reserve-" + std::to_string(getppid()));
    // A reserve belonging to another store file, which opening log.mdb must leave alone whatever
    // its pid.
    const auto other = dir / "other.mdb-reserve-1";
    for (const auto& f : {stale, live, other}) datatest::writeFile(f, "reserve");
    auto dat = datatest::openModule(db);
    EXPECT_FALSE(std::filesystem::exists(stale));
    EXPECT_TRUE(std::filesystem::exists(live));
    EXPECT_TRUE(std::filesystem::exists(other));
}

TEST(StoreFile, DamagedStoreMetDuringAnImportIsNamed) {
    TempDir dir;
    const auto db = dir / "log.mdb";
    const auto log = dir / "big1.log";
    std::vector<datatest::LogEntry> entries;
    for (int i = 0; i < 400; ++i)
        entries.push_back({"150330 10:01:02", "u" + std::to_string(i), "h", "1", "0", "1", "1",
                           "select " + std::to_string(i) + " from t" + std::to_string(i)});
    datatest::writeFile(log, datatest::logText(entries));
    {
        auto dat = datatest::openModule(db);
        dat->addSlowLog(log.string());
        // A TRUNCATE checkpoint copies the WAL's pages into the main file and empties the WAL, so
        // the overwrite below reaches the imported rows rather than leaving good copies in the
        // WAL.
        dat->conn.exec("PRAGMA wal_checkpoint(TRUNCATE)");
    }
    // Every page but the first (the schema) becomes noise.
    std::string bytes = datatest::readFile(db);
    // A file larger than 8192 bytes holds data beyond its second 4096-byte block, so the overwrite
    // covers stored rows and not only empty space.
    ASSERT_GT(bytes.size(), 8192u);
    // Each byte from offset 4096 onward gets a value computed from its offset, while the first
    // 4096 bytes stay as written.
    for (std::size_t i = 4096; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + 3);
    datatest::writeFile(db, bytes);

    const std::string msg = messageOf([&] {
        auto dat = datatest::openModule(db);
        dat->addSlowLog(log.string());
    });
    // The error must name the store as "path: " and carry SQLite's "malformed" wording; streaming
    // msg shows the actual text when either check fails.
    EXPECT_NE(msg.find(db.string() + ": "), std::string::npos) << msg;
    EXPECT_NE(msg.find("malformed"), std::string::npos) << msg;
}

TEST(StoreFile, NewStoreOnAFullDiskSaysSo) {
    testfiles::SmallDisk disk(256 * 1024);
    // The test is skipped, not failed, when the small disk cannot be mounted here.
    if (!disk.ok()) GTEST_SKIP() << "cannot mount a small disk: " << disk.why();
    // fill() uses up the free space before the store is created, so creating it has no room to
    // write.
    disk.fill();
    const auto db = disk / "log.mdb";
    Tdat dat(db);
    const std::string msg = messageOf([&] { dat.DataModuleCreate(); });
    EXPECT_NE(msg.find(db.string()), std::string::npos) << msg;
    EXPECT_NE(msg.find("no space left on the disk holding " + disk.path().string()),
              std::string::npos)
        << msg;
    EXPECT_FALSE(std::filesystem::exists(db)) << "no half-written store is left";
}

}  // namespace
