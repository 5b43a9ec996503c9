// slowlens-cli's import when things go wrong: a failing file among several,
// figures no sum can hold, another program writing to the store.
#include <gtest/gtest.h>

#include <thread>

#include "tests/cli/cli_support.h"
#include "tests/support/fixtures.h"

namespace {

using namespace clitest;

// A log of n runs of table `table` from 240101 10:00:00 on; with
// badTimeAt >= 0, the run of that index has a time text that is no moment
// (the import stops there).
std::string logOf(const std::string& table, int n, int badTimeAt = -1) {
    // The second counts 10 to 59 and then repeat, so every time stays a valid text for any n.
    std::string s;
    for (int i = 0; i < n; ++i) {
        s += i == badTimeAt ? "# Time: 241399 10:00:00\n"
                            : "# Time: 240101 10:00:" + std::to_string(10 + i % 50) + "\n";
        s += "# User@Host: app[app] @ db1 []\n";
        s += "# Query_time: 1  Lock_time: 0 Rows_sent: 1  Rows_examined: 1\n";
        s += "select " + std::to_string(i) + " from " + table + ";\n";
    }
    return s;
}

// Returns the row count of the log table, or -1 when the output is not exactly a title line and
// one row.
std::int64_t storedRuns(const std::string& db, const fs::path& dir) {
    const RunResult r = runCli({"--db", db, "sql", "select count(*) as n from log"}, dir);
    const auto rows = parseTsv(r.out);
    return rows.size() == 2 ? std::stoll(rows[1][0]) : -1;
}

TEST(CliImportFaults, FailureOfFileThreeOfFiveListsTheFilesImportedBeforeIt) {
    TempDir dir;
    const std::string db = (dir / "log.mdb").string();
    std::vector<std::string> args{"--db", db, "import"};
    const int counts[] = {3, 5, 4, 2, 1};
    for (int i = 0; i < 5; ++i) {
        const fs::path log = dir / ("part" + std::to_string(i + 1) + ".log");
        // Only part3.log, at index 2, has the bad time, at its run index 2. Its runs 0 and 1 are
        // stored before the import stops there, so part4 and part5 are never read.
        testfiles::writeFile(log, logOf("t" + std::to_string(i), counts[i], i == 2 ? 2 : -1));
        args.push_back(log.string());
    }
    const RunResult r = runCli(args, dir.path());
    EXPECT_EQ(r.status, 1);
    // args[0..2] are --db, the store and import, so args[3] is part1.log and args[5] is part3.log,
    // the failing file.
    EXPECT_NE(r.err.find(args[5] + ": 2 runs of this file stored before the import stopped"),
              std::string::npos)
        << r.err;
    EXPECT_NE(
        r.err.find("imported before it:\n  " + args[3] + ": 3 runs\n  " + args[4] + ": 5 runs\n"),
        std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("part4.log"), std::string::npos) << r.err;
    // The store keeps part1's 3 runs, part2's 5 runs and the 2 runs part3 stored before it failed:
    // 10 in all.
    EXPECT_EQ(storedRuns(db, dir.path()), 3 + 5 + 2);
}

TEST(CliImportFaults, SummaryCountsRunsWithFiguresNoSumCanHold) {
    const fs::path log = sharedDir() / "fixtures" / "hostile" / "inf-nan-figures.log";
    REQUIRE_SHARED_FIXTURE(log);
    TempDir dir;
    const std::string db = (dir / "log.mdb").string();
    const RunResult r = runCli({"--db", db, "import", log.string()}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    // The fixture holds two runs whose figures cannot be summed, and the import's summary line
    // must count them.
    EXPECT_NE(r.out.find("; 2 runs with a figure that is no number from 0 to 2^63-1, stored as 0"),
              std::string::npos)
        << r.out;
    const RunResult sums = runCli({"--db", db, "sql",
                                   "select sum(querytime) as q, sum(locktime) as l,"
                                   " min(rowssent) as s, min(rowsexamined) as e from log"},
                                  dir.path());
    // The sums and minimums are all 0, so those figures were stored as 0 rather than making the
    // sums fail.
    EXPECT_EQ(sums.out, "q\tl\ts\te\n0\t0\t0\t0\n") << sums.err;
}

TEST(CliImportFaults, TwoImportsAtOnceEachCountTheirOwnRuns) {
    TempDir dir;
    const std::string db = (dir / "log.mdb").string();
    const fs::path first = dir / "first.log", second = dir / "second.log";
    testfiles::writeFile(first, logOf("a", 30000));
    testfiles::writeFile(second, logOf("b", 20000));
    // The store is created here, before either import starts, so the two imports below only write
    // to it and neither creates it.
    ASSERT_EQ(runCli({"--db", db, "sql", "select 1"}, dir.path()).status, 0);  // the store
    TempDir otherDir;  // each run keeps its output in a folder of its own
    RunResult a, b;
    // The second import runs on another thread at the same time as the first, against the same
    // store.
    std::thread other([&] {
        b = runCli({"--db", db, "import", second.string()}, otherDir.path());
    });
    a = runCli({"--db", db, "import", first.string()}, dir.path());
    other.join();
    EXPECT_EQ(a.status, 0) << a.err;
    EXPECT_EQ(b.status, 0) << b.err;
    EXPECT_NE(a.out.find("\nimported 30000 runs from 1 file"), std::string::npos) << a.out;
    EXPECT_NE(b.out.find("\nimported 20000 runs from 1 file"), std::string::npos) << b.out;
    // The two imports' runs add up: 30000 + 20000 = 50000.
    EXPECT_EQ(storedRuns(db, dir.path()), 50000);
}

TEST(CliImportFaults, DamagedStoreIsNamedNotTheLog) {
    TempDir dir;
    const std::string db = (dir / "log.mdb").string();
    const fs::path log = dir / "big1.log";
    testfiles::writeFile(log, logOf("d", 3000));
    ASSERT_EQ(runCli({"--db", db, "import", log.string()}, dir.path()).status, 0);
    std::string bytes = readFile(db);  // every page but the schema becomes noise
    // The first 4096 bytes are kept as they were; each byte after them is set from its own offset,
    // as i * 7 + 3.
    for (std::size_t i = 4096; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + 3);
    testfiles::writeFile(db, bytes);
    const RunResult r = runCli({"--db", db, "import", log.string()}, dir.path());
    EXPECT_EQ(r.status, 1);
    // The message must start at position 0 with the program name and the store's path, so the
    // fault is pinned on the store and not on the log being read.
    EXPECT_EQ(r.err.find("slowlens-cli: " + db + ": database disk image is malformed"), 0u)
        << r.err;
}

}  // namespace
