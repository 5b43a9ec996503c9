// Stopping long work on the store (store/busy_work.h): a stopped statement
// ends as Cancelled, the shown result and its text stay, nothing it wrote
// is left behind, and the connection goes on working.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "store/busy_work.h"
#include "tests/store/data_support.h"

namespace {

using datatest::TempDir;

// Counts without end: only a stop ends it.
const std::string kEndless =
    "with recursive c(n) as (select 1 union all select n + 1 from c) select count(*) from c";
// Rows without end, read as they are asked for.
const std::string kEndlessRows =
    "with recursive c(n) as (select 1 union all select n + 1 from c) select n from c";

struct BusyFixture : ::testing::Test {
    TempDir dir;
    std::unique_ptr<Tdat> dat = datatest::openModule(dir / "log.mdb");

    std::int64_t scalar(const std::string& sql) { return datatest::scalar(dat->conn, sql); }

    // Runs work in a BusyWork whose callback asks for a stop on its calls
    // number `stopAt` on; returns the message of the Cancelled that ends it.
    std::string cancelled(const std::function<void()>& work, int stopAt = 20) {
        int calls = 0;
        store::BusyWork busy(*dat, [&] { return ++calls >= stopAt; });
        try {
            busy.run(work);
        } catch (const store::Cancelled& e) {
            EXPECT_GE(calls, stopAt);
            return e.what();
        }
        ADD_FAILURE() << "the work was not cancelled";
        return {};
    }

    // A first result of two rows on qry.
    void showFirstResult() {
        dat->queryCount("select 1 as a union all select 2");
        ASSERT_EQ(dat->qry.recordCount(), 2u);
    }
    void expectFirstResultShown() {
        ASSERT_TRUE(dat->qry.active());
        EXPECT_EQ(dat->qry.sql(), "select 1 as a union all select 2");
        EXPECT_EQ(dat->qry.recordCount(), 2u);
        EXPECT_EQ(dat->qry.fieldByName("a").asInt64(), 1);
    }
    // The connection still runs statements, and work to its end.
    void expectUsable() {
        EXPECT_EQ(scalar("select 42"), 42);
        store::BusyWork busy(*dat, [] { return false; });
        busy.run([&] { dat->queryCount("select count(*) as n from normsql"); });
        EXPECT_EQ(dat->qry.recordCount(), 1u);
    }
};

TEST_F(BusyFixture, StoppedStatementsLeaveTheShownResultAndNothingHalfMade) {
    const struct {
        const char* what;
        std::function<void(Tdat&)> work;
        const char* leftOver;  // a statement that must give 0 afterwards
    } cases[] = {
        {"custom select", [](Tdat& d) { d.queryCount(kEndless); }, "select 0"},
        // The scan of the runs, in SQLite's own dialect.
        {"native select",
         [](Tdat& d) {
             d.queryMostTime({{2015, 3, 25}, {2015, 3, 25}, std::nullopt, "db"});
         },
         "select 0"},
        {"temporary table made from a statement",
         [](Tdat& d) {
             d.queryCount(
                 "create temp table half as with recursive c(n) as (select 1 union all "
                 "select n + 1 from c) select n from c");
         },
         "select count(*) from sqlite_temp_master where name = 'half'"},
        {"rows added to a temporary table",
         [](Tdat& d) {
             d.conn.exec("create temp table kept (n)");
             d.queryCount(
                 "insert into temp.kept with recursive c(n) as (select 1 union all "
                 "select n + 1 from c) select n from c");
         },
         "select count(*) from temp.kept"},
    };
    // Runs enough for the scan to take a few thousand steps.
    std::vector<datatest::LogEntry> entries(3000, {"150325 12:00:00", "app", "web", "1", "0", "1",
                                                   "10", "select * from a where id = 1"});
    datatest::writeFile(dir / "runs.log", datatest::logText(entries));
    dat->addSlowLog((dir / "runs.log").string());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        showFirstResult();
        EXPECT_NE(cancelled([&] { c.work(*dat); }, 1).find("cancelled"), std::string::npos);
        expectFirstResultShown();
        EXPECT_EQ(scalar(c.leftOver), 0);
        expectUsable();
        dat->conn.exec("drop table if exists temp.kept");
    }
}

TEST_F(BusyFixture, AnotherThreadStopsTheWork) {
    showFirstResult();
    store::BusyWork busy(*dat);
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        dat->interrupt();
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(busy.run([&] { dat->queryCount(kEndless); }), store::Cancelled);
    stopper.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    expectFirstResultShown();
}

TEST_F(BusyFixture, AStopBeforeTheWorkStartsIsForgotten) {
    dat->interrupt();  // outside any work: the next one clears it
    store::BusyWork busy(*dat);
    busy.run([&] { dat->queryCount("select count(*) as n from log"); });
    EXPECT_TRUE(dat->qry.active());
    EXPECT_FALSE(dat->interrupted());
}

TEST_F(BusyFixture, OtherErrorsPassAsTheyAre) {
    store::BusyWork busy(*dat);
    try {
        busy.run([&] { dat->queryCount("select * from no_such_table"); });
        FAIL() << "no error";
    } catch (const store::Cancelled&) {
        FAIL() << "taken for a stop";
    } catch (const store::EngineError& e) {
        EXPECT_NE(std::string(e.what()).find("no such table"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(dat->qry.active());  // a failing statement closes the result, as before
}

TEST_F(BusyFixture, StoppedFetchKeepsTheRowsAndReadsOnLater) {
    dat->queryCount(kEndlessRows);
    store::Query& q = dat->qry;
    const std::size_t opened = q.recordCount();
    ASSERT_GT(opened, 0u);
    ASSERT_FALSE(q.complete());
    cancelled([&] { q.fetchUpTo(opened + 100000000); });
    const std::size_t fetched = q.recordCount();
    EXPECT_GE(fetched, opened);
    EXPECT_FALSE(q.complete());  // suspended, not ended
    EXPECT_EQ(q.fetchMore(10), 10u);
    EXPECT_EQ(std::get<std::int64_t>(q.valueAt(fetched + 9, 0)),
              static_cast<std::int64_t>(fetched + 10));
}

TEST_F(BusyFixture, StoppedEngineSortKeepsTheShownOrder) {
    dat->queryCount(kEndlessRows);
    store::Query& q = dat->qry;
    q.setInMemorySortLimit(0);  // the engine sorts, and never ends
    const std::size_t rows = q.recordCount();
    cancelled([&] { dat->querySort(q, "n"); });
    EXPECT_EQ(q.sort(), "");
    EXPECT_EQ(q.recordCount(), rows);
    EXPECT_EQ(std::get<std::int64_t>(q.valueAt(0, 0)), 1);
    EXPECT_EQ(q.sql(), kEndlessRows);
}

TEST_F(BusyFixture, TheCallbackCannotUseTheStore) {
    std::string refusal;
    store::BusyWork busy(*dat, [&] {
        try {
            dat->conn.exec("select 1");
        } catch (const store::EngineError& e) {
            refusal = e.what();
        }
        return true;
    });
    EXPECT_THROW(busy.run([&] { dat->queryCount(kEndless); }), store::Cancelled);
    EXPECT_NE(refusal.find("busy"), std::string::npos) << refusal;
}

TEST_F(BusyFixture, InnerWorkRunsInsideTheOuterOne) {
    int calls = 0;
    store::BusyWork outer(*dat, [&] { return ++calls >= 5; });
    EXPECT_THROW(outer.run([&] {
        store::BusyWork inner(*dat, [] { return false; });  // the outer callback stays
        inner.run([&] { dat->queryCount(kEndless); });
    }),
                 store::Cancelled);
    EXPECT_GE(calls, 5);
}

}  // namespace
