// Importing as logs are fed: the same file again, an appended tail, an entry
// still being written, rotated and compressed copies, rewritten files,
// --again, files that are no slow log, long INSERTs and the database of each
// run, and the errors that stop a file with the rows before them stored.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "tests/store/data_support.h"

namespace {

namespace fs = std::filesystem;
using datatest::TempDir;

// Entry i of a classic log: its own time line (unless sameSecond), account,
// figures and the statement "select i;".
std::string entry(int i, bool sameSecond = false) {
    // Builds the text of entry i. The time line puts minute 10 + i/60 % 50 and second 10 + i % 50,
    // so i = 75 gives "10:11:35". Times repeat (i = 0 and i = 50 both give 10:10:10), so the tests
    // identify runs by the statement text. Sessions cycle through u0, u1 and u2.
    std::string s;
    if (!sameSecond)
        s += "# Time: 150325 10:" + std::to_string(10 + i / 60 % 50) + ":" +
             std::to_string(10 + i % 50) + "\n";
    s += "# User@Host: u" + std::to_string(i % 3) + "[u] @ host []\n";
    // Rows_examined carries i, which gives each entry its own figures as well as its own
    // statement.
    s += "# Query_time: 1.000000  Lock_time: 0.000000 Rows_sent: 1  Rows_examined: " +
         std::to_string(i) + "\n";
    return s + "SET timestamp=1427277600;\nselect " + std::to_string(i) + ";\n";
}

std::string entries(int from, int to) {
    std::string s;
    for (int i = from; i < to; ++i) s += entry(i);
    return s;
}

const std::string kBanner = "/usr/sbin/mysqld, Version: 5.5.53-log. started with:\n";

// Each test gets a fresh temporary directory with its own store in log.mdb, so counts start at
// zero.
struct Incremental : ::testing::Test {
    TempDir dir;
    fs::path log = dir / "slow.log";
    std::unique_ptr<Tdat> dat = datatest::openModule(dir / "log.mdb");

    std::int64_t runs() { return datatest::scalar(dat->conn, "select count(*) from log"); }
    // The run summary counts exactly the stored runs.
    void expectSummaryInStep() {
        // coalesce turns the empty-table null into 0, so a store with no runs still compares
        // equal.
        EXPECT_EQ(datatest::scalar(dat->conn, "select coalesce(sum(runs), 0) from logsummary"),
                  runs());
    }
    // Matches the exact stored text "select i;", as written by entry().
    std::int64_t runsOf(int i) {
        return datatest::scalar(dat->conn, "select count(*) from log where squery = 'select " +
                                               std::to_string(i) + ";'");
    }
    // Rewrites the whole file as its old content plus text, so the file grows in place under the
    // same path.
    void append(const std::string& text) {
        datatest::writeFile(log, datatest::readFile(log) + text);
    }
    void gzip(const fs::path& plain, const fs::path& out) {
        if (!fs::exists("/usr/bin/gzip")) GTEST_SKIP() << "gzip is not installed";
        // Both paths are single-quoted for the shell, and gzip -c writes a single member.
        const std::string cmd =
            "/usr/bin/gzip -c '" + plain.string() + "' > '" + out.string() + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    }
};

TEST_F(Incremental, TheSameFileTwiceStoresItsRunsOnce) {
    datatest::writeFile(log, kBanner + entries(0, 5));
    const FileImportReport first = dat->importSlowLog(log.string());
    EXPECT_EQ(first.outcome, ImportOutcome::New);
    EXPECT_EQ(first.added, 5);
    // The unchanged file yields nothing new, and all 5 runs are reported as already stored.
    const FileImportReport second = dat->importSlowLog(log.string());
    EXPECT_EQ(second.outcome, ImportOutcome::NothingNew);
    EXPECT_EQ(second.added, 0);
    EXPECT_EQ(second.alreadyStored, 5);
    EXPECT_EQ(runs(), 5);
}

TEST_F(Incremental, AnAppendedTailIsReadAloneWithTheTimeAndDatabaseBeforeIt) {
    // Entry 0 comes before the "use shop;" line; entry 1 comes after it.
    datatest::writeFile(log, kBanner + entry(0) + "use shop;\n" + entry(1));
    dat->importSlowLog(log.string());
    // Servers write the time and "use" only when they change.
    append(entry(2, true) + entry(3));
    const FileImportReport r = dat->importSlowLog(log.string());
    EXPECT_EQ(r.outcome, ImportOutcome::Continued);
    EXPECT_EQ(r.added, 2);
    // The 2 already stored are entries 0 and 1 from the first import.
    EXPECT_EQ(r.alreadyStored, 2);
    EXPECT_EQ(runs(), 4);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(runsOf(i), 1) << i;
    // Joining log to itself on exectime shows that entry 2 took the time of entry 1.
    EXPECT_EQ(datatest::scalar(dat->conn,
                               "select count(*) from log l1 join log l2 on"
                               " l1.exectime = l2.exectime where l1.squery = 'select 1;'"
                               " and l2.squery = 'select 2;'"),
              1)
        << "entry 2 has the time line of entry 1";
    // Entries 1, 2 and 3 are in shop; entry 0 came before the "use" line.
    EXPECT_EQ(datatest::scalar(dat->conn,
                               "select count(*) from log where dbname = 'shop' and squery in "
                               "('select 1;', 'select 2;', 'select 3;')"),
              3);
}

TEST_F(Incremental, AnEntryStillBeingWrittenWaitsForTheNextImport) {
    const std::string last = entry(3);
    // Dropping the last 3 characters ("3;\n") leaves entry 3 cut off in its statement.
    datatest::writeFile(log, kBanner + entries(0, 3) + last.substr(0, last.size() - 3));
    const FileImportReport r = dat->importSlowLog(log.string());
    EXPECT_EQ(r.added, 3);
    EXPECT_TRUE(r.heldBackTail);
    EXPECT_EQ(runsOf(3), 0);
    // The three held-back characters complete entry 3, so the next import adds entries 3 and 4.
    append(last.substr(last.size() - 3) + entry(4));
    const FileImportReport next = dat->importSlowLog(log.string());
    EXPECT_EQ(next.added, 2);
    EXPECT_FALSE(next.heldBackTail);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(runsOf(i), 1) << i;
}

TEST_F(Incremental, RotatedCopiesGoOnAfterWhatWasRead) {
    datatest::writeFile(log, kBanner + entries(0, 100));
    dat->importSlowLog(log.string());
    // The server wrote more, then the log was rotated and compressed.
    const fs::path rotated = dir / "slow.log.1";
    // The rotated copy starts with the same 100 entries that were read from the live log, then has
    // 30 more.
    datatest::writeFile(rotated, kBanner + entries(0, 130));
    gzip(rotated, dir / "slow.log.2.gz");
    const FileImportReport gz = dat->importSlowLog((dir / "slow.log.2.gz").string());
    EXPECT_EQ(gz.outcome, ImportOutcome::Continued);
    // The compressed copy is recognized as the same log, so only its 30 new entries are read.
    EXPECT_EQ(gz.added, 30);
    const FileImportReport plain = dat->importSlowLog(rotated.string());
    EXPECT_EQ(plain.outcome, ImportOutcome::NothingNew);
    // The plain rotated copy matches what is now known in full: all 130 runs, nothing new.
    EXPECT_EQ(plain.alreadyStored, 130);
    // The new live log begins otherwise: a new file.
    datatest::writeFile(log, kBanner + entries(500, 510));
    EXPECT_EQ(dat->importSlowLog(log.string()).outcome, ImportOutcome::New);
    // 100 from the live log, 30 from the archive and 10 from the new live log gives 140.
    EXPECT_EQ(runs(), 140);
    expectSummaryInStep();
}

TEST_F(Incremental, ARewrittenFileIsANewFile) {
    datatest::writeFile(log, kBanner + entries(0, 10));
    dat->importSlowLog(log.string());
    struct Rewrite {
        const char* what;
        std::string text;
        std::int64_t added;
    } rewrites[] = {
        {"other first entries", kBanner + entries(20, 25), 5},
        {"same head, shorter than what was read", kBanner + entries(20, 22), 2},
    };
    for (const Rewrite& w : rewrites) {
        SCOPED_TRACE(w.what);
        datatest::writeFile(log, w.text);
        const FileImportReport r = dat->importSlowLog(log.string());
        EXPECT_EQ(r.outcome, ImportOutcome::New);
        EXPECT_EQ(r.added, w.added);
    }
    // 10 + 5 + 2 runs; earlier runs are never removed by a rewrite.
    EXPECT_EQ(runs(), 17);
}

TEST_F(Incremental, AgainReadsTheWholeFileAndKeepsTheEarlierRuns) {
    datatest::writeFile(log, kBanner + entries(0, 4));
    dat->importSlowLog(log.string());
    // The second argument asks for a full reread, which stores duplicate runs: 4 + 4 = 8.
    const FileImportReport r = dat->importSlowLog(log.string(), true);
    EXPECT_EQ(r.outcome, ImportOutcome::Again);
    EXPECT_EQ(r.added, 4);
    EXPECT_EQ(r.alreadyStored, 4);
    EXPECT_EQ(runs(), 8);
    // After the full reread, the file is known as read to its end.
    EXPECT_EQ(dat->importSlowLog(log.string()).outcome, ImportOutcome::NothingNew);
}

TEST_F(Incremental, AFileThatIsNoSlowLogIsRefusedWithNothingStored) {
    const fs::path readme = dir / "README";
    // Has "#" lines and a statement but no slow-log headers.
    datatest::writeFile(readme, "# SlowLens\n\nselect 1;\n");
    const FileImportReport r = dat->importSlowLog(readme.string());
    EXPECT_EQ(r.outcome, ImportOutcome::Refused);
    // The refusal text names the refused path.
    EXPECT_NE(r.refusal.find(readme.string()), std::string::npos) << r.refusal;
    // addSlowLog throws where importSlowLog reports a refusal.
    EXPECT_THROW(dat->addSlowLog(readme.string()), std::runtime_error);
    // Neither runs nor a file record are stored, and no transaction is left open.
    EXPECT_EQ(runs() + datatest::scalar(dat->conn, "select count(*) from logfile"), 0);
    EXPECT_FALSE(dat->conn.inTransaction());
    // A slow log without runs is no refusal.
    datatest::writeFile(log, kBanner);
    EXPECT_EQ(dat->importSlowLog(log.string()).outcome, ImportOutcome::New);
}

TEST_F(Incremental, DeleteAllLogsForgetsTheFilesAndDatabases) {
    datatest::writeFile(log, kBanner + entry(0) + "use shop;\n" + entry(1));
    dat->importSlowLog(log.string());
    std::vector<std::string> databases;
    dat->getDatabases(databases, true);
    // "" is the database of entry 0, which has no "use" line before it.
    EXPECT_EQ(databases, (std::vector<std::string>{"", "shop"}));
    dat->DeleteAllLogs();
    dat->getDatabases(databases, false);
    EXPECT_TRUE(databases.empty());
    // Once the file records are gone, the same file counts as new again.
    const FileImportReport r = dat->importSlowLog(log.string());
    EXPECT_EQ(r.outcome, ImportOutcome::New);
    EXPECT_EQ(r.added, 2);
}

TEST_F(Incremental, ALongInsertIsStoredWithItsFiguresAndItsTextCut) {
    // The statement is "insert into t values " (21) + 12006 + ";" = 12028 characters. Cut to
    // 10000, that leaves 2028, as the note says.
    const std::string values = "(1,'" + std::string(12000, 'x') + "')";
    datatest::writeFile(log, kBanner +
                                 "# Time: 150325 10:00:00\n# User@Host: a[a] @ h []\n"
                                 "# Query_time: 555.000000  Lock_time: 9.000000 Rows_sent: 0"
                                 "  Rows_examined: 0\ninsert into t values " +
                                 values + ";\n" + entry(1) +
                                 "# Time: 150325 10:00:09\n# Query_time: 1  Lock_time: 0 "
                                 "Rows_sent: 0  Rows_examined: 0\n"
                                 "insert into t values (2,'y');\n");
    const FileImportReport r = dat->importSlowLog(log.string());
    // Three entries are stored: the long INSERT, entry 1 and the short INSERT.
    EXPECT_EQ(r.added, 3);
    EXPECT_EQ(datatest::scalar(dat->conn,
                               "select count(distinct n.classid) from log l join normsql"
                               " n on n.id = l.normid where l.squery like 'insert%'"),
              1)
        << "the cut INSERT has the class of the whole statement";
    EXPECT_EQ(r.cut, 1);
    store::Statement st(dat->conn,
                        "select l.querytime, l.locktime, length(l.squery), l.squery, n.normsql"
                        " from log l join normsql n on n.id = l.normid where l.querytime = 555");
    ASSERT_TRUE(st.step());
    EXPECT_EQ(std::get<double>(st.column(1)), 9.0);
    const std::string squery = std::get<std::string>(st.column(3));
    const std::string note = " \xE2\x80\xA6 (2028 more characters)";
    // The stored text is the first 10000 characters plus the note.
    ASSERT_EQ(squery.size(), 10000 + note.size());
    EXPECT_EQ(squery.substr(10000), note);
    EXPECT_TRUE(std::get<std::string>(st.column(4)) == TSlowLogImport::normSQL(squery))
        << "the fingerprint is that of the cut text";
}

// An import that stops in the middle leaves its rows and the file's record
// in step: reading the file again adds each run once.
TEST_F(Incremental, AStopInTheMiddleLeavesRowsAndRecordInStep) {
    // 6000 entries, enough for the listener below to stop the import partway through.
    datatest::writeFile(log, kBanner + entries(0, 6000));
    int steps = 0;
    dat->OnProgress = [&](TSlowLogImport&, int nType, std::int64_t, std::int64_t) {
        // Throws on the 20000th progress report of type 1, which aborts the import inside
        // importSlowLog.
        if (nType == 1 && ++steps == 20000) throw std::runtime_error("stopped by the listener");
    };
    EXPECT_THROW(dat->importSlowLog(log.string()), std::runtime_error);
    // Cleared so that the second import runs to its end.
    dat->OnProgress = nullptr;
    const std::int64_t stored = runs();
    EXPECT_GT(stored, 0);
    EXPECT_LT(stored, 6000);
    EXPECT_FALSE(dat->conn.inTransaction());
    const FileImportReport r = dat->importSlowLog(log.string());
    EXPECT_EQ(r.outcome, ImportOutcome::Continued);
    // The runs added on resume plus those kept from the stopped import make exactly 6000.
    EXPECT_EQ(r.added + stored, 6000);
    EXPECT_EQ(runs(), 6000);
    // 6000 distinct statements show that no run was stored twice.
    EXPECT_EQ(datatest::scalar(dat->conn, "select count(distinct squery) from log"), 6000);
    expectSummaryInStep();
}

TEST_F(Incremental, AnErrorAtAnEntryStoresTheRowsBeforeItAndNothingTwice) {
    // Entry 4500 (in the fifth batch) has a time that is no moment.
    std::string text = kBanner + entries(0, 4500);
    text +=
        "# Time: 151332 10:00:00\n# Query_time: 1  Lock_time: 0 Rows_sent: 0  Rows_examined: 0"
        "\nselect 'bad';\n" +
        entries(4501, 5000);
    datatest::writeFile(log, text);
    // A second attempt meets the same error and must add nothing beyond the first 4500 runs.
    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE(attempt);
        try {
            dat->importSlowLog(log.string());
            FAIL() << "no error";
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find("151332"), std::string::npos) << e.what();
        }
        EXPECT_EQ(runs(), 4500);
        expectSummaryInStep();
        EXPECT_FALSE(dat->conn.inTransaction());
        // No query on qryLog is left open after the error.
        EXPECT_FALSE(dat->qryLog.active());
    }
}

// A damaged member keeps none of its rows, only those of the members before
// it (the last entry before it ends in it).  The first member holds more
// than the 64 KiB of text read before the import begins.
TEST_F(Incremental, ADamagedArchiveKeepsTheRowsOfTheMembersBeforeTheDamage) {
    datatest::writeFile(log, kBanner + entries(0, 1000));
    const fs::path gzBefore = dir / "before.gz";
    // before.gz is one intact member holding the banner and entries 0..999.
    gzip(log, gzBefore);
    datatest::writeFile(log, entries(1000, 20000));
    const fs::path gz = dir / "slow.log.gz";
    gzip(log, gz);
    const std::string whole = datatest::readFile(gz);
    // The file is the intact member followed by the first half of a second member.
    datatest::writeFile(gz, datatest::readFile(gzBefore) + whole.substr(0, whole.size() / 2));
    try {
        dat->importSlowLog(gz.string());
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find(gz.string()), std::string::npos) << e.what();
    }
    // Entry 999 ends only where entry 1000 begins, inside the damaged member, so only 999 runs
    // remain.
    EXPECT_EQ(runs(), 999);
    EXPECT_EQ(runsOf(999), 0);
    expectSummaryInStep();
}

TEST(StoreUpgrade, AnOlderStoreGetsTheDatabaseColumnAndTheTableOfFiles) {
    const fs::path fixture = fs::path(SLOWLENS_SOURCE_DIR) / "tests/fixtures/store-v0.mdb";
    // The test is skipped when the fixture store is not in the source tree.
    if (!fs::exists(fixture)) GTEST_SKIP() << "no fixture " << fixture;
    TempDir dir;
    fs::copy_file(fixture, dir / "log.mdb");
    auto dat = datatest::openModule(dir / "log.mdb");
    EXPECT_EQ(datatest::scalar(dat->conn, "select count(*) from log"), 1834);
    // Runs carried over from the older store have no database.
    EXPECT_EQ(datatest::scalar(dat->conn, "select count(*) from log where dbname is not null"), 0);
    EXPECT_EQ(datatest::scalar(dat->conn, "select count(*) from logfile"), 0);
}

}  // namespace
