// The schema history: a new store is born at the newest version, a store of
// the earlier version is brought up to date on open with its rows kept, and a
// store written by a newer program is refused and left as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "schema/migrations.h"
#include "tests/store/data_support.h"

namespace {

using datatest::TempDir;

const std::filesystem::path kStoreV0 =
    std::filesystem::path(SLOWLENS_SOURCE_DIR) / "tests/fixtures/store-v0.mdb";

TEST(Migrations, StepsAreNumberedWithoutGaps) {
    int n = 0;
    const store::MigrationStep* steps = store::migrationSteps(&n);
    for (int i = 0; i < n; ++i) EXPECT_EQ(steps[i].version, i + 1) << steps[i].what;
    EXPECT_EQ(store::newestSchemaVersion(), n);
}

TEST(Migrations, NewStoreIsBornAtTheNewestVersion) {
    TempDir dir;
    auto dat = datatest::openModule(dir / "log.mdb");
    EXPECT_EQ(store::schemaVersion(dat->conn.handle()), store::newestSchemaVersion());
}

TEST(Migrations, EarlierStoreIsBroughtUpToDateWithItsRows) {
    if (!std::filesystem::exists(kStoreV0)) GTEST_SKIP() << "no " << kStoreV0;
    TempDir dir;
    std::filesystem::copy_file(kStoreV0, dir / "log.mdb");
    auto dat = datatest::openModule(dir / "log.mdb");
    EXPECT_EQ(store::schemaVersion(dat->conn.handle()), store::newestSchemaVersion());
    EXPECT_EQ(datatest::scalar(dat->conn, "select count(*) from log"), 1834);
    EXPECT_EQ(datatest::scalar(dat->conn, "select count(*) from normsql"), 777);
    dat.reset();
    // A second open finds nothing to do.
    auto again = datatest::openModule(dir / "log.mdb");
    EXPECT_EQ(store::schemaVersion(again->conn.handle()), store::newestSchemaVersion());
}

// A store of the version before the files' tails, with none or one of
// their columns: the step adds what is missing and keeps the records.
TEST(Migrations, TheTailsOfFilesAreAddedWhereMissing) {
    for (const char* dropped : {"tailmd5, tailsize", "tailsize"}) {
        SCOPED_TRACE(dropped);
        TempDir dir;
        const auto db = dir / "log.mdb";
        {
            auto dat = datatest::openModule(db);
            dat->conn.exec(
                "insert into logfile (path, headmd5, headsize, endoffset, runs)"
                " values ('a.log', 'X', 10, 10, 3)");
            for (const std::string column : {"tailmd5", "tailsize"})
                if (std::string(dropped).find(column) != std::string::npos)
                    dat->conn.exec("alter table logfile drop column " + column);
            dat->conn.exec("PRAGMA user_version=4");
        }
        auto dat = datatest::openModule(db);
        EXPECT_EQ(store::schemaVersion(dat->conn.handle()), store::newestSchemaVersion());
        EXPECT_EQ(datatest::scalar(dat->conn,
                                   "select count(*) from logfile where runs = 3"
                                   " and tailsize = 0 and tailmd5 is null"),
                  1);
    }
}

TEST(Migrations, StoreOfANewerProgramIsRefusedAndKept) {
    TempDir dir;
    const auto db = dir / "log.mdb";
    const int newer = store::newestSchemaVersion() + 1;
    {
        auto dat = datatest::openModule(db);
        dat->conn.exec("PRAGMA user_version=" + std::to_string(newer));
    }
    Tdat dat(db);
    try {
        dat.DataModuleCreate();
        FAIL() << "a newer store was opened";
    } catch (const store::EngineError& e) {
        const std::string msg = e.what();
        EXPECT_NE(msg.find(db.string()), std::string::npos) << msg;
        EXPECT_NE(msg.find("newer version"), std::string::npos) << msg;
    }
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open_v2(db.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    EXPECT_EQ(store::schemaVersion(raw), newer);
    sqlite3_close(raw);
}

}  // namespace
