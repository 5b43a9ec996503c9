// The SQL layer on its own: the statement owner's reads and errors, wide_sum()
// at and beyond 64 bits, and the words that name the store's file.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>

#include "sql/error.h"
#include "sql/handle.h"
#include "sql/wide_sum.h"
#include "tests/support/test_files.h"

namespace {

using store::Database;
using store::EngineError;
using store::Stmt;

class SqlLayer : public ::testing::Test {
  protected:
    void SetUp() override {
        db_.open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
        store::registerWideSum(db_.get());
    }
    // The one value of a statement with one row and one column.
    Stmt one(const std::string& sql) {
        Stmt s(db_.get(), sql);
        EXPECT_TRUE(s.step()) << sql;
        return s;
    }
    Database db_;
};

TEST_F(SqlLayer, WideSumGivesAnIntegerWhileItFitsAndADoubleBeyond) {
    const std::string max = std::to_string(std::numeric_limits<std::int64_t>::max());
    struct Case {
        const char* values;
        int type;
        double value;
    } const cases[] = {
        {"(1), (2), (null)", SQLITE_INTEGER, 3},
        {"(null)", SQLITE_NULL, 0},
        {"(1), (0.5)", SQLITE_FLOAT, 1.5},
        {"(-5), (5)", SQLITE_INTEGER, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.values);
        Stmt s = one(std::string("select wide_sum(column1) from (values ") + c.values + ")");
        EXPECT_EQ(s.columnType(0), c.type);
        if (c.type != SQLITE_NULL) {
            EXPECT_DOUBLE_EQ(s.columnDouble(0), c.value);
        }
    }
    // Two of the largest 64-bit figures: sum() overflows, wide_sum() does not.
    Stmt s = one("select wide_sum(column1) from (values (" + max + "), (" + max + "))");
    EXPECT_EQ(s.columnType(0), SQLITE_FLOAT);
    EXPECT_DOUBLE_EQ(s.columnDouble(0),
                     2.0 * static_cast<double>(std::numeric_limits<std::int64_t>::max()));
    Stmt back =
        one("select wide_sum(column1) from (values (" + max + "), (" + max + "), (-" + max + "))");
    EXPECT_EQ(back.columnType(0), SQLITE_INTEGER) << "back within 64 bits";
    EXPECT_EQ(back.columnInt64(0), std::numeric_limits<std::int64_t>::max());
}

TEST_F(SqlLayer, ColumnReadsFollowSQLitesConversions) {
    Stmt s = one("select null, 'abc', 2.5, 7");
    EXPECT_TRUE(s.columnIsNull(0));
    EXPECT_EQ(s.columnText(0), "");
    EXPECT_EQ(s.columnText(1), "abc");
    EXPECT_DOUBLE_EQ(s.columnDouble(2), 2.5);
    EXPECT_EQ(s.columnInt64(3), 7);
    EXPECT_EQ(s.columnText(3), "7");
    EXPECT_FALSE(s.step());
}

TEST_F(SqlLayer, FailuresGiveSQLitesWordsAndTheStatementsFirstLine) {
    struct Case {
        std::string sql;
        std::string words;
    } const cases[] = {
        {"select nothing_here\nfrom nowhere", "no such table: nowhere\nselect nothing_here"},
        {"  -- only a comment\n", "Empty statement"},
        {"select 1 from (select 1) where x = 1", "no such column: x\nselect 1 from"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        try {
            Stmt s(db_.get(), c.sql);
            s.step();
            ADD_FAILURE() << "accepted";
        } catch (const EngineError& e) {
            EXPECT_NE(std::string(e.what()).find(c.words), std::string::npos) << e.what();
        }
    }
    Stmt insert(db_.get(), "select abs(-9223372036854775807 - 1)");
    EXPECT_THROW(insert.step(), EngineError) << "a failure while stepping throws too";
}

TEST(SqlFile, AFileThatIsNoDatabaseIsNamedInTheWords) {
    testfiles::TempDir dir;
    const std::filesystem::path file = dir / "log.mdb";
    testfiles::writeFile(file, std::string(4096, 'x'));
    Database db;
    db.open(file.string(), SQLITE_OPEN_READWRITE);
    try {
        Stmt s(db.get(), "select count(*) from sqlite_schema");
        s.step();
        ADD_FAILURE() << "read a file that is no database";
    } catch (const EngineError& e) {
        EXPECT_EQ(std::string(e.what()).rfind(file.string() + ": file is not a database", 0), 0u)
            << e.what();
        EXPECT_EQ(e.code(), SQLITE_NOTADB);
    }
    EXPECT_THROW(db.open((dir / "no" / "such" / "file").string(), SQLITE_OPEN_READWRITE),
                 EngineError);
    EXPECT_FALSE(db) << "a failed open owns nothing";
}

}  // namespace
