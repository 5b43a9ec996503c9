// The analysis operations on a small imported log: most-time and runs
// results, account filters, sort toggling, the account list, custom
// statements.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "analysis/statements.h"
#include "tests/store/data_support.h"

namespace {

using datatest::LogEntry;
using datatest::TempDir;
using store::CivilDate;

// Around 25 March 2015: one run before it, one at the closing midnight,
// one after that.
std::vector<LogEntry> analysisEntries() {
    // Fields in order: time text, user, host, query time, lock time, rows sent, rows examined,
    // statement. Each run's query time and rows sent equal its number, and rows examined is ten
    // times that, so the expected sums below read straight off. Every entry but run 4 normalizes
    // to the same select fingerprint.
    return {
        {"150324 23:59:59", "root", "localhost", "1", "0", "1", "10",
         "select * from a where id = 1"},
        {"150325  0:00:00", "root", "localhost", "2", "0", "2", "20",
         "select * from a where id = 2"},
        {"150325 12:00:00", "app", "web", "3", "0", "3", "30", "select * from a where id = 3"},
        {"150325 13:00:00", "app", "web", "4", "0", "0", "40", "update b set x = 1"},
        {"150326  0:00:00", "root", "localhost", "5", "0", "5", "50",
         "select * from a where id = 5"},
        {"150326  0:00:01", "root", "localhost", "6", "0", "6", "60",
         "select * from a where id = 6"},
    };
}

// Passed as both first and last day. The expected results take the range from 0:00:00 of the 25th
// through 0:00:00 of the 26th inclusive, so run 5 counts and run 6, one second later, does not.
constexpr CivilDate kDay{2015, 3, 25};

struct AnalysisFixture : ::testing::Test {
    TempDir dir;
    // Declared after dir, and members are initialised in declaration order, so the folder exists
    // before the module creates its store there.
    std::unique_ptr<Tdat> dat = datatest::openModule(dir / "log.mdb");
    int selectId = 0;  // fingerprint of the selects on a
    int updateId = 0;

    void SetUp() override {
        datatest::writeFile(dir / "a.log", datatest::logText(analysisEntries()));
        dat->addSlowLog((dir / "a.log").string());
        // Looked up after the import, with the key in the form normSQL gives, so these return the
        // ids the import stored for the select and update fingerprints.
        selectId = dat->getNormSQLID(TSlowLogImport::normSQL("select * from a where id = 1"));
        updateId = dat->getNormSQLID(TSlowLogImport::normSQL("update b set x = 1"));
    }

    // Row of qry whose id is `id`, moved to; false when there is none.
    bool moveToId(store::Query& q, int id) {
        // Walks from the first row and skips a null id rather than reading it as a number. On no
        // match the query is left at eof.
        for (q.first(); !q.eof(); q.next())
            if (!q.fieldByName("id").isNull() && q.fieldByName("id").asInteger() == id) return true;
        return false;
    }
    // Read as float so that integer and real columns alike compare with EXPECT_DOUBLE_EQ.
    double num(store::Query& q, const char* field) { return q.fieldByName(field).asFloat(); }
};

TEST_F(AnalysisFixture, MostTimeColumnsInOrder) {
    // queryCount opens the statement on qry, whose fields are then read by position.
    dat->queryCount(store::mostTimeSQL(kDay, kDay, std::nullopt));
    std::vector<std::string> names;
    for (std::size_t i = 0; i < dat->qry.fieldCount(); ++i)
        names.push_back(dat->qry.field(i).name());
    EXPECT_EQ(names,
              (std::vector<std::string>{"id", "查询次数", "总用时", "平均用时", "总行数",
                                        "平均行数", "总检查行数", "平均检查行数", "normsql"}));
}

struct MostTimeCase {
    const char* name;
    const char* account;  // "" for no account line
    int selectCount;      // 0: no row for the fingerprint
    double selectTime, selectSent, selectExamined;
    int updateCount;
};

// Day 25 March: runs 2, 3, 5 (midnight of the 26th closes the range) and the
// update 4; run 1 (before) and run 6 (after midnight) are outside.
const MostTimeCase kMostTimeCases[] = {
    {"all accounts", "", 3, 2 + 3 + 5, 2 + 3 + 5, 20 + 30 + 50, 1},
    {"root only", "root@localhost", 2, 2 + 5, 2 + 5, 20 + 50, 0},
    {"account text in other case", "ROOT@LOCALHOST", 2, 7, 7, 70, 0},
    {"app only", "app@web", 1, 3, 3, 30, 1},
    {"unknown account", "nobody@nowhere", 0, 0, 0, 0, 0},
};

TEST_F(AnalysisFixture, MostTimeCountsSumsAndAverages) {
    for (const auto& c : kMostTimeCases) {
        SCOPED_TRACE(c.name);
        std::optional<int> account;
        // An empty account text means no filter (nullopt). Otherwise the id is looked up; an
        // unknown account gives 0, which matches no run, so that case expects no rows.
        if (*c.account) account = dat->getAccountID(c.account);
        dat->queryCount(store::mostTimeSQL(kDay, kDay, account));
        ASSERT_TRUE(dat->qry.active());
        // One row per fingerprint that has runs in range: all accounts 1 + 1 = 2, root only 1 + 0
        // = 1, unknown account 0.
        EXPECT_EQ(dat->qry.recordCount(),
                  static_cast<std::size_t>((c.selectCount > 0) + (c.updateCount > 0)));
        if (c.selectCount > 0) {
            ASSERT_TRUE(moveToId(dat->qry, selectId));
            EXPECT_EQ(dat->qry.fieldByName("查询次数").asInteger(), c.selectCount);
            EXPECT_DOUBLE_EQ(num(dat->qry, "总用时"), c.selectTime);
            // Averages are totals over the count; for all accounts that is 10 / 3 for time and 100
            // / 3 for rows examined.
            EXPECT_DOUBLE_EQ(num(dat->qry, "平均用时"), c.selectTime / c.selectCount);
            EXPECT_DOUBLE_EQ(num(dat->qry, "总行数"), c.selectSent);
            EXPECT_DOUBLE_EQ(num(dat->qry, "平均行数"), c.selectSent / c.selectCount);
            EXPECT_DOUBLE_EQ(num(dat->qry, "总检查行数"), c.selectExamined);
            EXPECT_DOUBLE_EQ(num(dat->qry, "平均检查行数"), c.selectExamined / c.selectCount);
            EXPECT_EQ(dat->qry.fieldByName("normsql").asString(),
                      TSlowLogImport::normSQL("select * from a where id = 1"));
        }
        if (c.updateCount > 0) {
            ASSERT_TRUE(moveToId(dat->qry, updateId));
            EXPECT_EQ(dat->qry.fieldByName("查询次数").asInteger(), c.updateCount);
        }
    }
}

TEST_F(AnalysisFixture, RunsOfOneFingerprint) {
    // All accounts, select fingerprint only: runs 2, 3 and 5 fall in the day, and run 4 has
    // another fingerprint.
    dat->queryLog(store::runsSQL(kDay, kDay, std::nullopt, selectId));
    ASSERT_TRUE(dat->qryLog.active());
    ASSERT_EQ(dat->qryLog.recordCount(), 3u);
    std::vector<std::string> got;
    for (dat->qryLog.first(); !dat->qryLog.eof(); dat->qryLog.next())
        got.push_back(dat->qryLog.fieldByName("执行时间").asString() + " " +
                      dat->qryLog.fieldByName("执行账号").asString() + " " +
                      dat->qryLog.fieldByName("用时").asString() + " " +
                      dat->qryLog.fieldByName("execsql").asString());
    // The test checks content, not the order in which the statement returns rows.
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::string>{
                       "2015-03-25 00:00:00 root@localhost 2 select * from a where id = 2",
                       "2015-03-25 12:00:00 app@web 3 select * from a where id = 3",
                       "2015-03-26 00:00:00 root@localhost 5 select * from a where id = 5"}));
}

TEST_F(AnalysisFixture, RunsOfFingerprintZeroOrUnknownAccountAreEmptyButOpen) {
    // Fingerprint 0 names no stored row, since ids start at 1, yet the query still opens with zero
    // rows.
    dat->queryLog(store::runsSQL(kDay, kDay, std::nullopt, 0));
    EXPECT_TRUE(dat->qryLog.active());
    EXPECT_EQ(dat->qryLog.recordCount(), 0u);
    // getAccountID on an unknown account gives 0, so the filter matches nothing.
    dat->queryLog(store::runsSQL(kDay, kDay, dat->getAccountID("nobody@x"), selectId));
    EXPECT_TRUE(dat->qryLog.active());
    EXPECT_EQ(dat->qryLog.recordCount(), 0u);
}

TEST_F(AnalysisFixture, AccountIdLookupLeavesTheCacheAlone) {
    // Reopening gives a module with empty caches, so any cache entry afterwards could only come
    // from the lookups below.
    const auto path = dat->databasePath();
    dat.reset();
    dat = datatest::openModule(path);
    // Id 2 because root@localhost was the first account stored; the upper-case spelling finds the
    // same row.
    EXPECT_EQ(dat->getAccountID("app@web"), 2);
    EXPECT_EQ(dat->getAccountID("APP@WEB"), 2);
    EXPECT_EQ(dat->getAccountID("it's@nowhere"), 0) << "the quote is looked up literally";
    // Lookups by one string add no cache entry, neither on a hit nor on a miss.
    EXPECT_EQ(dat->slAccountIdx.size(), 0u);
}

TEST_F(AnalysisFixture, SortTogglesDescAscDesc) {
    dat->queryCount(store::mostTimeSQL(kDay, kDay, std::nullopt));
    // Each pair is the field passed to querySort and the sort expected after it. A new field
    // starts descending, and the same field again flips direction.
    const char* const steps[][2] = {
        {"总用时", "总用时 DESC"},     {"总用时", "总用时 ASC"},     {"总用时", "总用时 DESC"},
        {"查询次数", "查询次数 DESC"}, {"查询次数", "查询次数 ASC"},
    };
    for (const auto& s : steps) {
        dat->querySort(dat->qry, s[0]);
        EXPECT_EQ(dat->qry.sort(), s[1]);
    }
    // The last step left count ascending, and the update's single run is the smallest count.
    dat->qry.first();
    EXPECT_EQ(dat->qry.fieldByName("查询次数").asInteger(), 1) << "ascending by count";
    // A field other than the current one starts descending again; the select's total time of 10 is
    // the largest.
    dat->querySort(dat->qry, "总用时");
    dat->qry.first();
    EXPECT_DOUBLE_EQ(num(dat->qry, "总用时"), 10) << "descending by total time";

    dat->queryCount(store::mostTimeSQL(kDay, kDay, std::nullopt));
    // Reopening the statement clears any sort set before.
    EXPECT_EQ(dat->qry.sort(), "") << "a new statement starts unsorted";
    dat->querySort(dat->qry, "总用时");
    EXPECT_EQ(dat->qry.sort(), "总用时 DESC");
}

TEST_F(AnalysisFixture, SortOrderWithoutDirectionCountsAsAscending) {
    dat->queryCount(store::mostTimeSQL(kDay, kDay, std::nullopt));
    // A bare field name counts as ascending, so toggling it yields DESC.
    dat->qry.setSort("总用时");
    dat->querySort(dat->qry, "总用时");
    EXPECT_EQ(dat->qry.sort(), "总用时 DESC");
    dat->qry.setSort("id ASC");
    // Field names compare case-sensitively: "id ASC" does not match "ID", so ID starts descending.
    dat->querySort(dat->qry, "ID");
    EXPECT_EQ(dat->qry.sort(), "ID DESC") << "another field (names compare exactly)";
}

TEST_F(AnalysisFixture, SortingOneQueryLeavesTheOtherAlone) {
    dat->queryCount(store::mostTimeSQL(kDay, kDay, std::nullopt));
    dat->queryLog(store::runsSQL(kDay, kDay, std::nullopt, selectId));
    // Toggled twice: descending, then ascending.
    dat->querySort(dat->qryLog, "用时");
    dat->querySort(dat->qryLog, "用时");
    EXPECT_EQ(dat->qryLog.sort(), "用时 ASC");
    EXPECT_EQ(dat->qry.sort(), "");
    dat->querySort(dat->qry, "id");
    EXPECT_EQ(dat->qryLog.sort(), "用时 ASC");
    dat->qryLog.first();
    // Ascending by run time, the first of runs 2, 3 and 5 is 2.
    EXPECT_DOUBLE_EQ(num(dat->qryLog, "用时"), 2);
}

TEST_F(AnalysisFixture, SortOnAClosedQueryIsAnError) {
    // No statement has been run on qry in this fixture, so it is closed.
    EXPECT_FALSE(dat->qry.active());
    EXPECT_THROW(dat->querySort(dat->qry, "id"), store::EngineError);
}

TEST_F(AnalysisFixture, RejectedStatementLeavesTheQueryClosed) {
    // qry is opened and given a sort before the bad statement, so the test shows that the failure
    // closes it rather than leaving the old result.
    dat->queryCount("select top 2 id from log");
    EXPECT_EQ(dat->qry.recordCount(), 2u);
    dat->querySort(dat->qry, "id");
    try {
        dat->queryCount("select nosuchcolumn from log");
        FAIL() << "no error";
    } catch (const store::EngineError& e) {
        // The engine's message must name the unknown column.
        EXPECT_NE(std::string(e.what()).find("nosuchcolumn"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(dat->qry.active());
}

TEST(DataAccounts, ListWithAndWithoutTheEmptyEntry) {
    TempDir dir;
    auto dat = datatest::openModule(dir / "log.mdb");
    std::vector<std::string> list{"stale"};
    // The list is replaced, not appended to, so the stale entry goes. With true an empty entry
    // leads, and on an empty store that is all there is.
    dat->getAccounts(list, true);
    EXPECT_EQ(list, std::vector<std::string>{""});
    dat->getAccounts(list, false);
    EXPECT_TRUE(list.empty());

    datatest::writeFile(dir / "a.log", datatest::logText(analysisEntries()));
    dat->addSlowLog((dir / "a.log").string());
    dat->getAccounts(list, true);
    // Accounts come in the order the import stored them, root@localhost before app@web.
    EXPECT_EQ(list, (std::vector<std::string>{"", "root@localhost", "app@web"}));
    dat->getAccounts(list, false);
    EXPECT_EQ(list, (std::vector<std::string>{"root@localhost", "app@web"}));
    // getAccounts reads through qryAccount and leaves it open, positioned past the last row.
    EXPECT_TRUE(dat->qryAccount.active());
    EXPECT_TRUE(dat->qryAccount.eof());
}

}  // namespace
