// The window of fetched rows: a result read to its end keeps a bounded part
// of it; rows before the window are read again, in any order, sorted by the
// engine, around appended rows, after a stopped re-read and after another
// writer changed the rows.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "tests/engine/engine_test_db.h"

namespace {

using engine_test::EngineDb;

constexpr std::size_t kRows = 200000;
constexpr std::size_t kBudget = std::size_t{2} << 20;

// A table of kRows rows: id 1..kRows and a text that names it.
class WindowDb : public EngineDb {
  protected:
    void SetUp() override {
        EngineDb::SetUp();
        conn_.exec(
            "create table t(id integer primary key, v text);"
            "with recursive n(i) as (select 1 union all select i + 1 from n where i < 200000)"
            " insert into t select i, 'row ' || i from n;");
    }

    // A query over t with a small window, opened.
    void open(store::Query& q, const char* sql = "select id, v from t") {
        q.setWindowBudget(kBudget);
        q.setSQL(sql);
        q.open();
    }

    // The shown row r of a result in id order holds id r + 1.
    static void expectRow(store::Query& q, std::size_t r, std::int64_t id) {
        ASSERT_EQ(q.valueAt(r, 0), store::Value{id}) << "row " << r;
        ASSERT_EQ(q.valueAt(r, 1), store::Value{"row " + std::to_string(id)}) << "row " << r;
    }
};

struct ReadCase {
    const char* name;
    std::function<void(store::Query&, const std::function<void()>&)> read;  // calls back per step
};

const ReadCase kReads[] = {
    {"next",
     [](store::Query& q, const std::function<void()>& step) {
         for (q.first(); !q.eof(); q.next()) {
             ASSERT_EQ(q.field(0).asInt64(), static_cast<std::int64_t>(q.recNo() + 1));
             step();
         }
     }},
    {"valueAt",
     [](store::Query& q, const std::function<void()>& step) {
         for (std::size_t r = 0; r < kRows; ++r) {
             ASSERT_EQ(q.valueAt(r, 0), store::Value{static_cast<std::int64_t>(r + 1)});
             step();
         }
         EXPECT_THROW(q.valueAt(kRows, 0), store::EngineError);  // past the end
     }},
    {"fetchMore",  // as the grid scrolls
     [](store::Query& q, const std::function<void()>& step) {
         while (q.fetchMore(256) > 0) {
             ASSERT_EQ(q.valueAt(q.recordCount() - 1, 0),
                       store::Value{static_cast<std::int64_t>(q.recordCount())});
             step();
         }
     }},
    {"fetchAll",
     [](store::Query& q, const std::function<void()>& step) {
         q.fetchAll();
         step();
     }},
};

TEST_F(WindowDb, AResultReadToItsEndKeepsABoundedWindow) {
    for (const auto& c : kReads) {
        SCOPED_TRACE(c.name);
        store::Query q(conn_);
        open(q);
        std::size_t most = 0;
        c.read(q, [&] {
            EXPECT_LE(q.keptBytes(), kBudget);
            most = std::max(most, q.keptRows());
        });
        EXPECT_TRUE(q.complete());
        EXPECT_EQ(q.recordCount(), kRows);
        EXPECT_LT(most, kRows / 4);
        EXPECT_GT(q.keptRows(), 0u);
        expectRow(q, 0, 1);  // read again
        EXPECT_EQ(q.recordCount(), kRows);
    }
}

TEST_F(WindowDb, MovesAnywhereReadTheRowsAgainInBothDirections) {
    store::Query q(conn_);
    open(q);
    q.moveTo(kRows - 1);
    EXPECT_EQ(q.fieldByName("id").asInt64(), static_cast<std::int64_t>(kRows));
    std::mt19937 random(7);
    std::uniform_int_distribution<std::size_t> anyRow(0, kRows - 1);
    for (int i = 0; i < 100; ++i) {
        const std::size_t r = anyRow(random);
        q.moveTo(r);
        ASSERT_EQ(q.recNo(), r);
        ASSERT_EQ(q.fieldByName("v").asString(), "row " + std::to_string(r + 1));
        expectRow(q, r, static_cast<std::int64_t>(r + 1));
        ASSERT_LE(q.keptBytes(), kBudget);
    }
    // Backwards over the whole result, as a grid scrolled up.
    for (std::size_t r = kRows; r-- > 0;) expectRow(q, r, static_cast<std::int64_t>(r + 1));
    // The current row reads as it was while the window moved elsewhere.
    q.moveTo(5);
    expectRow(q, kRows - 1, static_cast<std::int64_t>(kRows));
    EXPECT_EQ(q.field(0).asInt64(), 6);
    EXPECT_EQ(q.recordCount(), kRows);
}

// A result that left the window is sorted by the engine, whatever the limit
// of the sort in memory; read backwards from its end it gives its order.
TEST_F(WindowDb, ASortedResultReadsBackwardsPastTheWindow) {
    for (const std::size_t limit : {std::size_t{1}, std::size_t{64} << 20}) {
        SCOPED_TRACE(limit);
        store::Query q(conn_);
        q.setInMemorySortLimit(limit);
        open(q);
        q.setSort("id DESC");
        EXPECT_EQ(q.field(0).asInt64(), static_cast<std::int64_t>(kRows));
        q.fetchAll();
        ASSERT_EQ(q.recordCount(), kRows);
        EXPECT_LT(q.keptRows(), kRows);
        for (std::size_t r = kRows; r-- > kRows - 30000;)
            expectRow(q, r, static_cast<std::int64_t>(kRows - r));
        expectRow(q, 0, static_cast<std::int64_t>(kRows));
        q.setSort("");
        q.moveTo(kRows - 1);
        expectRow(q, 0, 1);
    }
}

TEST_F(WindowDb, ASmallResultIsSortedInMemoryAndKeptWhole) {
    store::Query q(conn_);
    open(q, "select id, v from t where id <= 1000");
    conn_.exec("delete from t");  // a re-run would find no rows
    q.setSort("id DESC");
    EXPECT_EQ(q.keptRows(), 1000u);
    for (std::size_t r = 0; r < 1000; ++r) expectRow(q, r, static_cast<std::int64_t>(1000 - r));
}

TEST_F(WindowDb, AppendAndPostAfterScrolling) {
    store::Query q(conn_);
    open(q);
    q.moveTo(kRows - 1);
    q.moveTo(10);  // read again
    for (const std::int64_t id : {std::int64_t{kRows + 1}, std::int64_t{kRows + 2}}) {
        q.append();
        q.fieldByName("v").setValue(std::string("new"));
        q.post();
        EXPECT_EQ(q.fieldByName("id").asInt64(), id);
        EXPECT_EQ(q.recordCount(), kRows);  // posted rows are not kept
        q.moveTo(static_cast<std::size_t>(id) % 1000);
        expectRow(q, q.recNo(), static_cast<std::int64_t>(q.recNo() + 1));
    }
    expectRow(q, kRows - 1, static_cast<std::int64_t>(kRows));
    EXPECT_EQ(scalar("select count(*) from t where v = 'new'"), "2");
}

// A re-read stopped by the progress handler changes nothing shown; the
// next move reads the row.
TEST_F(WindowDb, AStoppedReReadKeepsTheShownRows) {
    store::Query q(conn_);
    open(q);
    q.fetchAll();
    q.moveTo(kRows - 2);
    bool stop = true;
    conn_.setProgressHandler(1000, [&] { return stop; });
    try {
        q.moveTo(3);
        FAIL() << "not stopped";
    } catch (const store::EngineError& e) {
        EXPECT_EQ(e.code(), SQLITE_INTERRUPT);
    }
    EXPECT_EQ(q.recNo(), kRows - 2);
    EXPECT_EQ(q.field(0).asInt64(), static_cast<std::int64_t>(kRows - 1));
    EXPECT_EQ(q.recordCount(), kRows);
    EXPECT_TRUE(q.complete());
    expectRow(q, kRows - 1, static_cast<std::int64_t>(kRows));  // still in the window
    stop = false;
    q.moveTo(3);
    EXPECT_EQ(q.field(0).asInt64(), 4);
    conn_.setProgressHandler(0, {});
}

// Rows read again are the ones the statement gives now (engine.h, design
// note 9); a write of this connection suspends the re-read's cursor.
TEST_F(WindowDb, RowsReadAgainAreThePresentOnes) {
    store::Query q(conn_);
    open(q);
    q.fetchAll();
    store::Connection other;
    other.open(file_.string());
    other.exec("delete from t where id > 100000; update t set v = 'changed' where id = 1");
    q.moveTo(0);
    EXPECT_EQ(q.field(1).asString(), "changed");
    conn_.begin();  // suspends the cursor the re-read left
    conn_.exec("update t set v = 'again' where id = 2");
    conn_.commit();
    expectRow(q, 99999, 100000);
    EXPECT_TRUE(store::isNull(q.valueAt(150000, 0)));
    EXPECT_EQ(q.recordCount(), kRows);
    EXPECT_EQ(q.valueAt(1, 1), store::Value{std::string("again")});
}

TEST_F(WindowDb, StreamRowsAfterTheWindowMovedHandsEveryRow) {
    store::Query q(conn_);
    open(q);
    q.moveTo(kRows / 2);
    std::int64_t last = 0;
    bool ordered = true;
    const std::size_t n = q.streamRows([&](const std::vector<store::Value>& row) {
        ordered = ordered && std::get<std::int64_t>(row[0]) == last + 1;
        last = std::get<std::int64_t>(row[0]);
    });
    EXPECT_EQ(n, kRows);
    EXPECT_TRUE(ordered);
    EXPECT_FALSE(q.active());
}

}  // namespace
