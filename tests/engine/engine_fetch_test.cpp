// Results fetched as they are needed: the first rows at open, the rest on
// demand; the engine's sort of a result too large to sort in memory; reads
// suspended while the connection writes; rows streamed to their end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sql/collation.h"
#include "tests/engine/engine_test_db.h"

namespace {

using engine_test::EngineDb;

constexpr std::size_t kRows = 30000;

// kRows rows of a column v mixing nulls, integers, reals and texts that
// differ only in case, Chinese texts among them.
constexpr const char* kMixed =
    "with recursive n(i) as (select 1 union all select i + 1 from n where i < 30000)"
    " select case i % 7 when 0 then null when 1 then i % 50 when 2 then (i % 40) / 4.0"
    " when 3 then 'k' || (i % 30) when 4 then 'K' || (i % 30) when 5 then"
    " substr('中北安上海', 1 + i % 5, 1) else -(i % 20) end as v, i from n";

// A value's place in the order: equal values (under ZHCI) give equal texts.
std::string orderClass(const store::Value& v) {
    if (store::isNull(v)) return "0";
    if (const auto* s = std::get_if<std::string>(&v)) return "2" + store::sortKey(*s);
    return "1" + store::formatValue(v, false);
}

std::vector<std::string> classes(store::Query& q) {
    q.fetchAll();
    std::vector<std::string> out;
    for (std::size_t r = 0; r < q.recordCount(); ++r) out.push_back(orderClass(q.valueAt(r, 0)));
    return out;
}

TEST_F(EngineDb, OpenFetchesTheFirstRowsAndTheRestOnDemand) {
    store::Query q(conn_);
    q.setSQL(kMixed);
    q.open();
    EXPECT_FALSE(q.complete());
    EXPECT_GT(q.recordCount(), 0u);
    EXPECT_LT(q.recordCount(), kRows);
    q.moveTo(kRows - 1);
    EXPECT_EQ(q.fieldByName("i").asInt64(), static_cast<std::int64_t>(kRows));
    q.next();
    EXPECT_TRUE(q.eof());
    EXPECT_TRUE(q.complete());
    EXPECT_EQ(q.recordCount(), kRows);
}

// The engine's order (a result beyond the in-memory limit) is the order of
// the sort in memory, in both directions: nulls, numbers, then texts in ZHCI.
TEST_F(EngineDb, EngineSortOrdersAsTheSortInMemory) {
    for (const char* order : {"v", "v DESC", "v ASC"}) {
        SCOPED_TRACE(order);
        store::Query inMemory(conn_), byEngine(conn_);
        inMemory.setSQL(kMixed);
        inMemory.open();
        inMemory.fetchAll();
        inMemory.setSort(order);
        byEngine.setSQL(kMixed);
        byEngine.setInMemorySortLimit(1);
        byEngine.open();
        ASSERT_FALSE(byEngine.complete());
        byEngine.setSort(order);
        EXPECT_EQ(byEngine.sort(), order);
        EXPECT_EQ(byEngine.recNo(), 0u);
        EXPECT_EQ(classes(byEngine), classes(inMemory));
        byEngine.setSort("");
        byEngine.fetchAll();
        EXPECT_EQ(byEngine.valueAt(0, 1), store::Value{std::int64_t{1}}) << "unsorted again";
    }
}

// A write of this connection while one of its reads is pending, after
// another connection wrote: the read is suspended (else the write would find
// its snapshot stale and fail as busy) and goes on where it was.
TEST_F(EngineDb, WriteWhileAReadIsPendingSuspendsIt) {
    conn_.exec(
        "create table t(id integer primary key);"
        "with recursive n(i) as (select 1 union all select i + 1 from n where i < 30000)"
        " insert into t select i from n;");
    store::Query q(conn_);
    q.setSQL("select id from t");
    q.open();
    ASSERT_FALSE(q.complete());
    const std::size_t fetched = q.recordCount();
    store::Connection other;
    other.open(file_.string());
    other.exec("insert into t values (40000)");
    ASSERT_NO_THROW(conn_.begin());
    conn_.exec("insert into t values (40001)");
    conn_.commit();
    EXPECT_EQ(q.recordCount(), fetched);
    q.fetchAll();
    ASSERT_EQ(q.recordCount(), kRows + 2);
    for (std::size_t r = 0; r < kRows; ++r)
        ASSERT_EQ(q.valueAt(r, 0), store::Value{static_cast<std::int64_t>(r + 1)});
}

TEST_F(EngineDb, StreamRowsHandsEveryRowInTheShownOrderAndCloses) {
    store::Query q(conn_);
    q.setSQL(kMixed);
    q.open();
    std::size_t seen = 0;
    std::int64_t last = 0;
    bool ordered = true;
    const std::size_t n = q.streamRows([&](const std::vector<store::Value>& row) {
        const auto i = std::get<std::int64_t>(row[1]);
        ordered = ordered && i == last + 1;
        last = i;
        ++seen;
    });
    EXPECT_EQ(n, kRows);
    EXPECT_EQ(seen, kRows);
    EXPECT_TRUE(ordered);
    EXPECT_FALSE(q.active());
}

}  // namespace
