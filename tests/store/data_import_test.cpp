// Import of slow logs into the store: rows and their values, the id caches,
// errors in the middle of a file, clearing the store, progress relay.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "base/datetime.h"
#include "tests/store/data_support.h"
#include "tests/support/fixtures.h"

namespace {

using datatest::LogEntry;
using datatest::TempDir;

// Five entries: two accounts that differ only in case, a quote in a user
// name, an entry without account line, three fingerprints.
std::vector<LogEntry> sampleEntries() {
    // Fields: time, user, host, query time, lock time, rows sent, rows examined, statement. Rows
    // examined of 5000000000 needs 64 bits. root and ROOT with their hosts fold into one account,
    // giving four accounts, and entries 1, 2 and 4 normalize alike, giving three fingerprints.
    return {
        {"150325 10:00:00", "root", "localhost", "1.500000", "0.250000", "10", "100",
         "select * from t where id = 1;"},
        {"150325 10:00:01", "ROOT", "LocalHost", "0.000153", "0.000061", "1", "5000000000",
         "select * from t where id = 2;"},
        {"150325 10:00:02", "app", "10.0.0.1", "2.000000", "0.000000", "0", "7",
         "update t set a = 1 where id = 3;"},
        {"150325 10:00:03", "o'brien", "db'host", "3.000000", "0.000000", "4", "4",
         "select * from t where id = 4;"},
        {"150325  9:05:07", "", "", "4.000000", "0.000000", "0", "0", "delete from u;"},
    };
}

struct ImportFixture : ::testing::Test {
    TempDir dir;
    std::filesystem::path logFile = dir / "slow.log";
    // Declared after dir, so the folder exists when the store is created in it.
    std::unique_ptr<Tdat> dat = datatest::openModule(dir / "log.mdb");

    void writeLog(const std::vector<LogEntry>& entries) {
        datatest::writeFile(logFile, datatest::logText(entries));
    }
    std::int64_t count(const std::string& table) {
        // Row count read straight from the store, apart from the module's own queries.
        return datatest::scalar(dat->conn, "select count(*) from " + table);
    }
};

TEST_F(ImportFixture, EveryEntryBecomesOneRowWithItsValues) {
    writeLog(sampleEntries());
    dat->addSlowLog(logFile.string());
    // After an import qryLog is closed, slowImp is null and no transaction is open.
    EXPECT_FALSE(dat->qryLog.active());
    EXPECT_EQ(dat->slowImp, nullptr);
    EXPECT_FALSE(dat->conn.inTransaction());
    ASSERT_EQ(count("log"), 5);
    EXPECT_EQ(count("account"), 4) << "root@localhost, app@10.0.0.1, o'brien@db'host, @";
    EXPECT_EQ(count("normsql"), 3);

    // Joined to account so that each row's stored account text is checked; order by id follows the
    // log.
    store::Statement st(dat->conn,
                        "select l.exectime, l.querytime, l.locktime, l.rowssent, l.rowsexamined,"
                        " l.squery, a.account from log l join account a on a.id = l.accountid"
                        " order by l.id");
    struct Want {
        slowlens::DateTimeParts time;
        double queryTime, lockTime;
        std::int64_t sent, examined;
        const char* squery;
        const char* account;
    };
    const Want want[] = {
        {{2015, 3, 25, 10, 0, 0},
         1.5,
         0.25,
         10,
         100,
         "select * from t where id = 1;",
         "root@localhost"},
        {{2015, 3, 25, 10, 0, 1},
         0.000153,
         0.000061,
         1,
         5000000000,
         "select * from t where id = 2;",
         "root@localhost"},
        {{2015, 3, 25, 10, 0, 2}, 2, 0, 0, 7, "update t set a = 1 where id = 3;", "app@10.0.0.1"},
        {{2015, 3, 25, 10, 0, 3}, 3, 0, 4, 4, "select * from t where id = 4;", "o'brien@db'host"},
        {{2015, 3, 25, 9, 5, 7}, 4, 0, 0, 0, "delete from u;", "@"},
    };
    for (const auto& w : want) {
        SCOPED_TRACE(w.squery);
        ASSERT_TRUE(st.step());
        // exectime holds the double that toDateTime gives for the time parts.
        EXPECT_DOUBLE_EQ(std::get<double>(st.column(0)), slowlens::toDateTime(w.time));
        // Compared exactly: a value kept in single precision, such as 0.000153, would not come
        // back equal to the double.
        EXPECT_EQ(std::get<double>(st.column(1)), w.queryTime) << "double kept, not single";
        EXPECT_EQ(std::get<double>(st.column(2)), w.lockTime);
        EXPECT_EQ(st.columnInt64(3), w.sent);
        EXPECT_EQ(st.columnInt64(4), w.examined);
        EXPECT_EQ(std::get<std::string>(st.column(5)), w.squery);
        // Entry 2 spells ROOT@LocalHost but points at the first account row, whose text keeps the
        // first spelling.
        EXPECT_EQ(std::get<std::string>(st.column(6)), w.account);
    }
}

// Where each entry's time comes from, and how exectime keeps it: null when
// the log gives no time at all, else the wall clock of the store's display
// zone (UTC here): a local time as written, a time with an offset moved to
// UTC; microseconds kept.
TEST_F(ImportFixture, ExecTimeIsTheEntrysWallClockOrNull) {
    // Set before the import, since the zone decides how times with an offset are stored.
    store::setStoreZone(dat->conn, "UTC");
    // Entry a has neither time line nor timestamp; b has a timestamp before any time line; c and d
    // share one time line; e carries microseconds and a +08:00 offset.
    datatest::writeFile(logFile,
                        "# User@Host: a[a] @ h []\n"
                        "# Query_time: 1  Lock_time: 0 Rows_sent: 0  Rows_examined: 0\n"
                        "select 'no time';\n"
                        "# User@Host: b[b] @ h []\n"
                        "SET timestamp=1427709600;\n"
                        "select 'before the first time line';\n"
                        "# Time: 150330 18:01:02\n"
                        "# User@Host: c[c] @ h []\n"
                        "SET timestamp=1427709662;\n"
                        "select 'own time line';\n"
                        "# User@Host: d[d] @ h []\n"
                        "SET timestamp=1427709663;\n"
                        "select 'shares the time line';\n"
                        "# Time: 2015-03-30T10:01:02.123456+08:00\n"
                        "# User@Host: e[e] @ h []\n"
                        "select 'fraction and zone';\n");
    dat->addSlowLog(logFile.string());
    struct Want {
        const char* squery;
        const char* exectime;  // as formatDateTime writes it; nullptr for null
    };
    // 1427709600 is 2015-03-30 10:00:00 UTC; the time lines run 8 hours ahead.
    const Want want[] = {
        {"select 'no time';", nullptr},
        {"select 'before the first time line';", "2015-03-30 18:00:00"},
        {"select 'own time line';", "2015-03-30 18:01:02"},
        {"select 'shares the time line';", "2015-03-30 18:01:02"},
        {"select 'fraction and zone';", "2015-03-30 02:01:02.123456"},
    };
    // b expects 18:00:00, its timestamp of 10:00:00 UTC plus the eight hours the time lines show.
    // d keeps the time line's 18:01:02 although its own timestamp is one second later. e, 10:01:02
    // at +08:00, becomes 02:01:02.123456.
    store::Statement st(dat->conn, "select squery, exectime from log order by id");
    for (const auto& w : want) {
        SCOPED_TRACE(w.squery);
        ASSERT_TRUE(st.step());
        EXPECT_EQ(std::get<std::string>(st.column(0)), w.squery);
        const store::Value exectime = st.column(1);
        // nullptr in the table means the column must be SQL null.
        if (!w.exectime) {
            EXPECT_TRUE(store::isNull(exectime));
        } else {
            ASSERT_TRUE(std::holds_alternative<double>(exectime));
            EXPECT_EQ(slowlens::formatDateTime(std::get<double>(exectime)), w.exectime);
        }
    }
    // Exactly five rows.
    EXPECT_FALSE(st.step());
}

TEST_F(ImportFixture, FingerprintRowsCarryKeyTextAndType) {
    writeLog(sampleEntries());
    dat->addSlowLog(logFile.string());
    const std::string norm = TSlowLogImport::normSQL("select * from t where id = 1;");
    // Grouped by fingerprint and ordered by id, so the first row is the fingerprint of entry 1.
    store::Statement st(dat->conn,
                        "select n.normmd5, n.normsql, n.sqltype, count(l.id) from normsql n"
                        " join log l on l.normid = n.id group by n.id order by n.id");
    ASSERT_TRUE(st.step());
    // normmd5 is the MD5 of the normalized text, and sqltype is what getSQLType gives for it.
    EXPECT_EQ(std::get<std::string>(st.column(0)), TSlowLogImport::getMD5(norm));
    EXPECT_EQ(std::get<std::string>(st.column(1)), norm);
    EXPECT_EQ(std::get<std::string>(st.column(2)), TSlowLogImport::getSQLType(norm));
    EXPECT_EQ(st.columnInt64(3), 3) << "entries 1, 2 and 4 share the fingerprint";
}

TEST_F(ImportFixture, KeysAreLookedUpOncePerRun) {
    writeLog(sampleEntries());
    // StatementLog counts the statements the connection runs, matched by a text fragment.
    datatest::StatementLog run(dat->conn);
    dat->addSlowLog(logFile.string());
    // First run: one lookup per distinct key (3 fingerprints, 4 accounts) and one insert per
    // entry. root and ROOT share a lookup because the cache folds case.
    EXPECT_EQ(run.count("from normsql where normmd5"), 3);
    EXPECT_EQ(run.count("from account where account"), 4);
    EXPECT_EQ(run.count("insert into log ("), 5);
    EXPECT_EQ(dat->slNormSQLIdx.size(), 3u);
    EXPECT_EQ(dat->slAccountIdx.size(), 4u);
    run.clear();
    dat->importSlowLog(logFile.string(), true);  // the same file read whole again
    EXPECT_EQ(run.count("from normsql where"), 0) << "all keys resolved in this run";
    EXPECT_EQ(run.count("from account where"), 0);
    EXPECT_EQ(run.count("insert into log ("), 5) << "one insert per entry";
    // The second read doubles the runs but adds no key rows.
    EXPECT_EQ(count("log"), 10);
    EXPECT_EQ(count("account"), 4);
    EXPECT_EQ(count("normsql"), 3);
}

TEST_F(ImportFixture, NextRunFindsStoredKeysWithoutNewRows) {
    writeLog(sampleEntries());
    dat->addSlowLog(logFile.string());
    const auto path = dat->databasePath();
    dat.reset();
    dat = datatest::openModule(path);
    // A new module starts with empty caches even though the store holds keys.
    EXPECT_EQ(dat->slAccountIdx.size(), 0u);
    datatest::StatementLog run(dat->conn);
    // Ids follow first appearance: root 1, app 2, o'brien 3, empty account 4. Quotes in user and
    // host are matched literally.
    EXPECT_EQ(dat->getAccountID("o'brien", "db'host"), 3);
    EXPECT_EQ(dat->getAccountID("Root", "LOCALHOST"), 1) << "found without regard to case";
    EXPECT_EQ(dat->getAccountID("", ""), 4);
    // Three lookups, each found in the store, so nothing is inserted.
    EXPECT_EQ(run.count("from account where account"), 3);
    EXPECT_EQ(run.count("insert into account"), 0);
    // The reimport reuses the stored keys and adds only log rows.
    dat->importSlowLog(logFile.string(), true);
    EXPECT_EQ(count("account"), 4);
    EXPECT_EQ(count("normsql"), 3);
    EXPECT_EQ(count("log"), 10);
}

TEST_F(ImportFixture, CacheKeepsTheFirstIdAndFoldsCase) {
    IdCache& cache = dat->slAccountIdx;
    // A second add of the same text under case folding keeps the first id, 5.
    cache.add("Ärger@Host", 5);
    cache.add("ärger@host", 9);
    EXPECT_EQ(cache.size(), 1u);
    EXPECT_EQ(cache.find("ÄRGER@HOST"), 5);
    // Not found until its folded form is added.
    EXPECT_EQ(cache.find("straße@x"), std::nullopt);
    cache.add("STRASSE@X", 2);
    EXPECT_EQ(cache.find("straße@x"), 2) << "full case folding, as the collation";
    cache.clear();
    EXPECT_EQ(cache.find("ärger@host"), std::nullopt);
}

struct FifthEntryCase {
    const char* name;
    const char* time;       // time text of the fifth entry
    const char* sql;        // its statement
    std::int64_t lateRows;  // account rows stored for its account "late@h"
};

// The insert of a log row whose statement is "refused;" fails in the engine.
constexpr const char* kRefuseTrigger =
    "create trigger refuse before insert on log when new.squery = 'refused;'"
    " begin select raise(abort, 'row refused'); end";

TEST_F(ImportFixture, ErrorAtTheFifthEntryKeepsTheFourBefore) {
    // In the first case month 13 is no valid date, so the entry fails before its account is stored
    // (0 rows). In the second the trigger refuses the insert after the account was stored (1 row).
    const FifthEntryCase cases[] = {
        {"time of no valid moment", "151345 10:00:00", "select 5;", 0},
        {"insert refused after its keys were stored", "150325 10:00:05", "refused;", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir caseDir;
        // Each case gets its own store, so ids and counts start from nothing.
        dat = datatest::openModule(caseDir / "log.mdb");
        dat->conn.exec(kRefuseTrigger);
        auto entries = sampleEntries();
        entries[4] = {c.time, "late", "h", "1.0", "0", "0", "0", c.sql};
        // A sixth entry after the failing one must never be reached, so its account stays
        // unstored.
        entries.push_back({"150325 11:00:00", "later", "h", "1.0", "0", "0", "0", "select 6;"});
        writeLog(entries);
        EXPECT_ANY_THROW(dat->addSlowLog(logFile.string()));
        EXPECT_FALSE(dat->qryLog.active());
        EXPECT_EQ(dat->slowImp, nullptr);
        EXPECT_FALSE(dat->conn.inTransaction());
        // Entries 1–4 are kept, and the ids stay 1–4.
        EXPECT_EQ(count("log"), 4);
        EXPECT_EQ(datatest::scalar(dat->conn, "select max(id) from log"), 4);
        EXPECT_EQ(
            datatest::scalar(dat->conn, "select count(*) from account where account = 'late@h'"),
            c.lateRows);
        EXPECT_EQ(
            datatest::scalar(dat->conn, "select count(*) from account where account = 'later@h'"),
            0);
        // The module goes on: the next file imports.
        writeLog({entries[0]});
        dat->addSlowLog(logFile.string());
        EXPECT_EQ(count("log"), 5);
        // Closes the store before its folder caseDir goes out of scope.
        dat.reset();
    }
}

TEST_F(ImportFixture, RowsPostedBeforeAnEngineErrorStay) {
    writeLog(sampleEntries());
    // A progress listener that gives qryLog another statement: the import
    // fails at its next entry, as appending to that data set fails.
    int steps = 0;
    dat->OnProgress = [&](TSlowLogImport&, int nType, std::int64_t, std::int64_t) {
        // Only type 1 events count toward the twelfth, which by the expected counts comes after at
        // least one entry and before the last.
        if (nType == 1 && ++steps == 12) dat->queryLog("select * from log");
    };
    EXPECT_THROW(dat->addSlowLog(logFile.string()), store::EngineError);
    // Rows written before the error stay in the store.
    const auto stored = count("log");
    EXPECT_GT(stored, 0);
    EXPECT_LT(stored, 5);
    EXPECT_FALSE(dat->conn.inTransaction());
}

TEST_F(ImportFixture, FailedCommitRollsBackAndEmptiesTheCaches) {
    writeLog(sampleEntries());
    // A commit hook that refuses turns the import's closing commit into a
    // rollback with an error.
    sqlite3_commit_hook(
        dat->conn.handle(), [](void*) { return 1; }, nullptr);
    EXPECT_THROW(dat->addSlowLog(logFile.string()), store::EngineError);
    // The hook is removed so that the retry below can commit.
    sqlite3_commit_hook(dat->conn.handle(), nullptr, nullptr);
    EXPECT_FALSE(dat->conn.inTransaction());
    EXPECT_FALSE(dat->qryLog.active());
    // Keys are rolled back together with the runs.
    EXPECT_EQ(count("log") + count("account") + count("normsql"), 0);
    EXPECT_EQ(dat->slAccountIdx.size() + dat->slNormSQLIdx.size(), 0u)
        << "no cached id may name a row that was rolled back";
    // The retry stores fresh key rows; with the caches emptied, every run joins a stored account.
    dat->addSlowLog(logFile.string());
    EXPECT_EQ(count("log"), 5);
    EXPECT_EQ(count("account"), 4);
    EXPECT_EQ(datatest::scalar(dat->conn,
                               "select count(*) from log l join account a on a.id = l.accountid"),
              5);
}

TEST_F(ImportFixture, MissingFileEndsTheImportWithTheParserError) {
    // The import throws; no row is written and no transaction is left open.
    EXPECT_ANY_THROW(dat->addSlowLog((dir / "no-such.log").string()));
    EXPECT_FALSE(dat->qryLog.active());
    EXPECT_FALSE(dat->conn.inTransaction());
    EXPECT_EQ(count("log"), 0);
}

TEST_F(ImportFixture, DeleteAllLogsEmptiesTablesAndCachesIdsContinue) {
    writeLog(sampleEntries());
    dat->addSlowLog(logFile.string());
    // qry is opened so the test can check that clearing leaves it alone.
    dat->queryCount("select count(*) as n from log");
    dat->DeleteAllLogs();
    EXPECT_EQ(count("log") + count("account") + count("normsql"), 0);
    EXPECT_EQ(dat->slAccountIdx.size() + dat->slNormSQLIdx.size(), 0u);
    EXPECT_FALSE(dat->qryLog.active());
    EXPECT_EQ(dat->qryLog.sql(), "select top 1 * from log");
    EXPECT_TRUE(dat->qry.active()) << "the analysis result is left as it was";

    datatest::StatementLog run(dat->conn);
    dat->addSlowLog(logFile.string());
    EXPECT_EQ(run.count("from account where account"), 4) << "keys looked up again";
    // Ids continue past those of the deleted rows: log after 5, account after 4, normsql after 3.
    EXPECT_EQ(datatest::scalar(dat->conn, "select min(id) from log"), 6);
    EXPECT_EQ(datatest::scalar(dat->conn, "select min(id) from account"), 5);
    EXPECT_EQ(datatest::scalar(dat->conn, "select min(id) from normsql"), 4);
}

TEST_F(ImportFixture, ProgressIsRelayedUnchanged) {
    writeLog(sampleEntries());
    std::vector<int> types;
    std::int64_t lastMax = -1, lastPos = -1;
    TSlowLogImport* sender = nullptr;
    // The listener records what addSlowLog passes to it, as given.
    dat->OnProgress = [&](TSlowLogImport& s, int nType, std::int64_t nMax, std::int64_t nPos) {
        types.push_back(nType);
        lastMax = nMax;
        lastPos = nPos;
        sender = &s;
    };
    dat->addSlowLog(logFile.string());
    ASSERT_GE(types.size(), 2u);
    // Type 0 comes first and type 2 last, and the last call's position equals its maximum, the
    // file's size in bytes.
    EXPECT_EQ(types.front(), 0);
    EXPECT_EQ(types.back(), 2);
    EXPECT_EQ(lastMax, static_cast<std::int64_t>(std::filesystem::file_size(logFile)));
    EXPECT_EQ(lastPos, lastMax);
    EXPECT_NE(sender, nullptr);
}

// Counts what the parser delivers for a real slow log and compares the store with those counts.
TEST(DataImportFixture, SharedLogGivesOneRowPerEntryAndKeysOnce) {
    const std::filesystem::path log =
        std::filesystem::path(SLOWLENS_SHARED_DIR) / "fixtures/slowlogs/mysql-ubuntu-5.5.53.log";
    REQUIRE_SHARED_FIXTURE(log);
    // What the parser delivers, counted by the parser itself.
    std::int64_t entries = 0;
    std::set<std::string> accounts, fingerprints;
    TSlowLogImport parser;
    parser.OnAddLog = [&](TSlowLogImport&, const SlowLogEntry& e) {
        ++entries;
        accounts.insert(e.sAcc + "@" + e.sHost);
        // Fingerprint key: the MD5 of the normalized statement, as the normsql rows carry it.
        fingerprints.insert(TSlowLogImport::getMD5(TSlowLogImport::normSQL(e.sQuery)));
    };
    parser.parseSlowLogFile(log.string());
    ASSERT_GT(entries, 0);

    TempDir dir;
    auto dat = datatest::openModule(dir / "log.mdb");
    dat->addSlowLog(log.string());
    EXPECT_EQ(datatest::scalar(dat->conn, "select count(*) from log"), entries);
    EXPECT_EQ(datatest::scalar(dat->conn, "select count(*) from normsql"),
              static_cast<std::int64_t>(fingerprints.size()));
    EXPECT_EQ(datatest::scalar(dat->conn, "select count(distinct account) from account"),
              datatest::scalar(dat->conn, "select count(*) from account"))
        << "each account stored once";
    // At most, since the set tells accounts apart by case while the store folds case.
    EXPECT_LE(datatest::scalar(dat->conn, "select count(*) from account"),
              static_cast<std::int64_t>(accounts.size()));
}

}  // namespace
