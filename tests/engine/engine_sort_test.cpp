// Client-side sort of query results and the text order ZHCI, in memory and
// inside SQLite.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sql/collation.h"
#include "tests/engine/engine_test_db.h"

namespace {

using engine_test::EngineDb;

// The text forms of column 0, in the shown order.
std::vector<std::string> column0(store::Query& q) {
    // Reads each record by index through valueAt instead of moving the cursor, so recNo still
    // shows where setSort left it; date-time fields are formatted as dates.
    std::vector<std::string> out;
    for (std::size_t r = 0; r < q.recordCount(); ++r)
        out.push_back(store::formatValue(q.valueAt(r, 0), q.field(0).isDateTime()));
    return out;
}

// One client-sort case: a set of rows, the sort text and the text column 0 should show afterwards.
struct SortCase {
    const char* name;
    const char* values;  // rows of a VALUES clause
    // Passed to setSort as it stands; an empty text clears the sort, so rows show in fetch order,
    // as the "cleared" case expects.
    const char* order;
    // A null shows as an empty string in these lists.
    std::vector<std::string> shown;
};

// Numbers compare as numbers, so 9 comes before 10. Nulls come first ascending and last
// descending, and numbers come before text. Text ignores case, and rows with equal keys keep their
// fetch order: b,B,a,A,b gives a,A,b,B,b.
const SortCase kSorts[] = {
    {"numbers as numbers", "(10),(9),(1.5),(-2),(100)", "v", {"-2", "1.5", "9", "10", "100"}},
    {"numbers descending", "(10),(9),(1.5),(-2),(100)", "v DESC", {"100", "10", "9", "1.5", "-2"}},
    {"nulls first then numbers then text",
     "('b'),(null),(3),('A'),(1.5),(null)",
     "v ASC",
     {"", "", "1.5", "3", "A", "b"}},
    {"descending puts nulls last", "('b'),(null),(3)", "v desc", {"b", "3", ""}},
    {"pinyin order", "('中'),('北'),('安')", "v", {"安", "北", "中"}},
    {"case-insensitive and stable",
     "('b'),('B'),('a'),('A'),('b')",
     "v",
     {"a", "A", "b", "B", "b"}},
    {"case-insensitive beyond ascii",
     "('Ö'),('ä'),('Ä'),('z'),('o')",
     "v",
     {"ä", "Ä", "o", "Ö", "z"}},
    {"cleared", "(3),(1),(2)", "", {"3", "1", "2"}},
};

class ClientSort : public EngineDb, public ::testing::WithParamInterface<SortCase> {};

// The rows are fetched once and then reordered in place; afterwards the cursor is on row 0, and
// field(0) reads the first shown row.
TEST_P(ClientSort, ReordersFetchedRows) {
    store::Query q(conn_);
    // column1 is SQLite's name for the first column of a VALUES clause; the alias v is the name
    // the order texts use.
    q.setSQL(std::string("select column1 as v from (values ") + GetParam().values + ")");
    q.open();
    q.setSort(GetParam().order);
    EXPECT_EQ(q.sort(), GetParam().order);
    EXPECT_EQ(column0(q), GetParam().shown);
    EXPECT_EQ(q.recNo(), 0u);
    EXPECT_EQ(q.field(0).asString(), GetParam().shown.front());
}

// Test names may hold only letters, digits and underscores, so any other character becomes '_',
// e.g. "case-insensitive and stable" becomes "case_insensitive_and_stable".
INSTANTIATE_TEST_SUITE_P(Engine, ClientSort, ::testing::ValuesIn(kSorts), [](const auto& info) {
    std::string n = info.param.name;
    for (char& c : n)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return n;
});

TEST_F(EngineDb, SortTogglesClearsAndNeverRerunsTheStatement) {
    // The row with a null exectime shows as empty text and sorts last descending and first
    // ascending.
    conn_.exec(
        "insert into log (exectime, squery) values (42090.25, 'c'), (null, 'a'), (42088.75, 'b')");
    store::Query q(conn_);
    // The non-ASCII alias shows that setSort finds a column by its result name.
    q.setSQL("select exectime as 执行时间, squery from log");
    q.open();
    conn_.exec("delete from log");  // a re-run would find no rows
    q.setSort("执行时间 DESC");
    EXPECT_EQ(column0(q),
              (std::vector<std::string>{"2015-03-27 06:00:00", "2015-03-25 18:00:00", ""}));
    q.setSort("执行时间 ASC");
    EXPECT_EQ(q.sort(), "执行时间 ASC");
    EXPECT_EQ(column0(q),
              (std::vector<std::string>{"", "2015-03-25 18:00:00", "2015-03-27 06:00:00"}));
    // After the sort the current row is the first sorted one, 'a'.
    q.setSort("squery");
    EXPECT_EQ(q.fieldByName("squery").asString(), "a");
    q.setSort("");
    EXPECT_EQ(q.sort(), "");
    // Clearing the sort brings back fetch order, so the first row is again 'c'.
    EXPECT_EQ(q.fieldByName("squery").asString(), "c");
    EXPECT_THROW(q.setSort("nosuch DESC"), store::EngineError);
    // Closing resets the sort text, and after that any setSort throws, even a clear.
    q.close();
    EXPECT_EQ(q.sort(), "");
    EXPECT_THROW(q.setSort("squery"), store::EngineError);
    EXPECT_THROW(q.setSort(""), store::EngineError);
}

struct CompareCase {
    const char* a;
    const char* b;
    int sign;  // kUnequal: any order, but not equal
};

// 2 lies outside the -1..1 range of sign(), so it cannot be mistaken for an expected sign.
constexpr int kUnequal = 2;

// The pairs cover case folding (ß against SS, final sigma), pinyin order for Han characters, a
// prefix before a longer text, case ignored before letter order ("a" < "B"), and accents that
// still count.
const CompareCase kCompares[] = {
    {"Ä", "ä", 0},        {"Straße", "STRASSE", 0},
    {"ABC", "abc", 0},    {"ΣΑΣ", "σας", 0},
    {"安", "北", -1},     {"北", "中", -1},
    {"a", "ab", -1},      {"a", "B", -1},
    {"e", "é", kUnequal},  // accents count (secondary strength)
    {"", "a", -1},        {"root@localhost", "ROOT@LOCALHOST", 0},
};

// Maps any int to -1, 0 or 1 without branches: 7 gives 1 - 0 = 1, and -3 gives 0 - 1 = -1.
int sign(int v) {
    return (v > 0) - (v < 0);
}

TEST(Collation, CompareTextAndSortKeysAgree) {
    for (const auto& c : kCompares) {
        const int ab = sign(store::compareText(c.a, c.b));
        if (c.sign == kUnequal)
            EXPECT_NE(ab, 0) << c.a << " vs " << c.b;
        else
            EXPECT_EQ(ab, c.sign) << c.a << " vs " << c.b;
        // Swapping the arguments must negate the result.
        EXPECT_EQ(sign(store::compareText(c.b, c.a)), -ab) << c.b << " vs " << c.a;
        // Comparing sort keys must give the same sign as compareText, so either can order rows.
        EXPECT_EQ(sign(store::sortKey(c.a).compare(store::sortKey(c.b))), ab)
            << c.a << " vs " << c.b;
    }
}

// Case folding lowers letters beyond ASCII, expands ß to "ss", and leaves non-letters and the
// empty string unchanged.
TEST(Collation, FoldCase) {
    const std::pair<const char*, const char*> cases[] = {{"ABC xyz", "abc xyz"},
                                                         {"Straße", "strasse"},
                                                         {"ÄÖÜ", "äöü"},
                                                         {"中文ABC", "中文abc"},
                                                         {"", ""}};
    for (const auto& [in, out] : cases) EXPECT_EQ(store::foldCase(in), out) << in;
}

// kSchema declares account with COLLATE ZHCI, so both "=" and ORDER BY here use that collation.
TEST_F(EngineDb, ZhciColumnsCompareWithoutCaseAndOrderByPinyin) {
    conn_.exec(
        "insert into account (account) values ('ABC'), ('Straße'), ('Äpfel'), ('中'), ('安')");
    // The ids 1 to 5 follow insert order; "abd" matches nothing, so the scalar subquery gives
    // null, which reads back as an empty string.
    const std::pair<const char*, const char*> lookups[] = {
        {"abc", "1"}, {"STRASSE", "2"}, {"äPFEL", "3"}, {"中", "4"}, {"abd", ""}};
    for (const auto& [key, id] : lookups)
        EXPECT_EQ(
            scalar(std::string("select (select id from account where account = '") + key + "')"),
            id)
            << key;
    // Ids 4 and 5 are '中' and '安'; pinyin order reverses their insert order.
    EXPECT_EQ(scalar("select group_concat(account, ',') from (select account from account "
                     "where id >= 4 order by account)"),
              "安,中");
}

}  // namespace
