// The schema layer on its own, without the data module: schema.sql with every
// step gives the newest version in one go and a second migrate() changes
// nothing; a step re-run over what exists makes only what is missing; the
// class ids of statements that differ only in literals are one id.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <string>

#include "schema/class_ids.h"
#include "schema/empty_image.h"
#include "schema/migrations.h"
#include "sql/collation.h"
#include "sql/handle.h"
#include "tests/support/test_files.h"

namespace {

// A store made from schema.sql alone (version 0), in memory.
class Version0 : public ::testing::Test {
  protected:
    void SetUp() override {
        db_.open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
        store::registerCollation(db_.get());
        const std::string schema =
            testfiles::readFile(std::string(SLOWLENS_SOURCE_DIR) + "/schema/schema.sql");
        ASSERT_FALSE(schema.empty());
        ASSERT_EQ(sqlite3_exec(db_.get(), schema.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
            << sqlite3_errmsg(db_.get());
    }
    std::int64_t scalar(const std::string& sql) {
        store::Stmt s(db_.get(), sql);
        return s.step() ? s.columnInt64(0) : -1;
    }
    store::Database db_;
};

TEST_F(Version0, MigrateReachesTheNewestVersionAndThenChangesNothing) {
    EXPECT_EQ(store::schemaVersion(db_.get()), 0);
    store::migrate(db_.get());
    EXPECT_EQ(store::schemaVersion(db_.get()), store::newestSchemaVersion());
    const std::int64_t objects = scalar("select count(*) from sqlite_schema");
    const std::int64_t changes = sqlite3_total_changes64(db_.get());
    store::migrate(db_.get());
    EXPECT_EQ(scalar("select count(*) from sqlite_schema"), objects);
    EXPECT_EQ(sqlite3_total_changes64(db_.get()), changes);
}

TEST_F(Version0, EveryStepOverWhatExistsMakesOnlyWhatIsMissing) {
    store::migrate(db_.get());
    const std::int64_t objects = scalar("select count(*) from sqlite_schema");
    ASSERT_EQ(sqlite3_exec(db_.get(), "drop index log_stats", nullptr, nullptr, nullptr),
              SQLITE_OK);
    int n = 0;
    const store::MigrationStep* steps = store::migrationSteps(&n);
    for (int i = 0; i < n; ++i) {
        SCOPED_TRACE(steps[i].what);
        EXPECT_NO_THROW(steps[i].apply(db_.get()));
    }
    EXPECT_EQ(scalar("select count(*) from sqlite_schema"), objects);
    EXPECT_EQ(scalar("select count(*) from sqlite_schema where name = 'log_stats'"), 1);
}

TEST_F(Version0, StatementsThatDifferInLiteralsShareAClass) {
    store::migrate(db_.get());
    store::ClassIds ids(db_.get());
    const int a = ids.idOf("select * from t where id in (1, 2, 3)");
    EXPECT_EQ(ids.idOf("SELECT * FROM t WHERE id IN (4)"), a);
    const int b = ids.idOf("update t set a = 1 where id = 5");
    EXPECT_NE(b, a);
    EXPECT_EQ(scalar("select count(*) from sqlclass"), 2);
    ids.clear();  // a cleared cache finds the stored row again
    EXPECT_EQ(ids.idOf("select * from t where id in (9)"), a);
    EXPECT_EQ(scalar("select count(*) from sqlclass"), 2);
}

TEST(EmptyImage, IsAnSQLiteFileAtTheNewestVersion) {
    testfiles::TempDir dir;
    const auto file = dir / "log.mdb";
    testfiles::writeFile(file, std::string_view(reinterpret_cast<const char*>(store::kEmptyImage),
                                                store::kEmptyImageSize));
    store::Database db;
    db.open(file.string(), SQLITE_OPEN_READWRITE);
    store::registerCollation(db.get());
    EXPECT_EQ(store::schemaVersion(db.get()), store::newestSchemaVersion());
    store::Stmt check(db.get(), "pragma integrity_check");
    ASSERT_TRUE(check.step());
    EXPECT_EQ(check.columnText(0), "ok");
}

}  // namespace
