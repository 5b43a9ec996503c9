// Hostile logs through the whole import: figures no sum can hold, a time
// beyond the calendar, a statement longer than the store's largest text.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/store/data_support.h"

namespace {

namespace fs = std::filesystem;
using datatest::scalar;
using datatest::TempDir;

fs::path hostile(const char* name) {
    // SLOWLENS_SHARED_DIR is a macro naming the folder of the shared fixtures.
    return fs::path(SLOWLENS_SHARED_DIR) / "fixtures" / "hostile" / name;
}

TEST(HostileImport, FiguresNoSumCanHoldAreStoredAsZeroAndCounted) {
    const fs::path log = hostile("inf-nan-figures.log");
    REQUIRE_SHARED_FIXTURE(log);
    TempDir dir;
    auto dat = datatest::openModule(dir / "log.mdb");
    const FileImportReport report = dat->importSlowLog(log.string());
    EXPECT_EQ(report.added, 2);
    // Both runs are kept; their figures that could not be summed are stored as zero and counted in
    // the report.
    EXPECT_EQ(report.figuresZeroed, 2);
    store::Statement st(
        dat->conn,
        "select total(querytime), total(locktime), min(rowssent), min(rowsexamined),"
        " max(rowsexamined) from log");
    ASSERT_TRUE(st.step());
    EXPECT_EQ(std::get<double>(st.column(0)), 0.0);
    EXPECT_EQ(std::get<double>(st.column(1)), 0.0);
    EXPECT_EQ(st.columnInt64(2), 0);
    EXPECT_EQ(st.columnInt64(3), 0);
    // The largest 64-bit value fits the column, so it is kept and not zeroed.
    EXPECT_EQ(st.columnInt64(4), 9223372036854775807LL);  // in range: kept
}

TEST(HostileImport, TimestampBeyondTheCalendarImportsWithoutATime) {
    const fs::path log = hostile("set-timestamp-overflow.log");
    REQUIRE_SHARED_FIXTURE(log);
    TempDir dir;
    auto dat = datatest::openModule(dir / "log.mdb");
    EXPECT_EQ(dat->importSlowLog(log.string()).added, 1);
    // The run is stored with a null exectime rather than dropped.
    EXPECT_EQ(scalar(dat->conn, "select count(*) from log where exectime is null"), 1);
}

TEST(HostileImport, StatementLongerThanTheStoresLargestTextIsCutAndCounted) {
    TempDir dir;
    auto dat = datatest::openModule(dir / "log.mdb");
    // Lowers the engine's largest string to 100,000 bytes so the 150,000-byte statement exceeds
    // it.
    sqlite3_limit(dat->conn.handle(), SQLITE_LIMIT_LENGTH, 100000);
    const auto log = dir / "long.log";
    // The é is a two-byte character placed after the x's, past the limit.
    const std::string statement = "select '" + std::string(150000, 'x') + "é' from dual";
    datatest::writeFile(
        log,
        datatest::logText({{"150330 10:01:02", "app", "db1", "1", "0", "1", "1", statement},
                           {"150330 10:01:03", "app", "db1", "1", "0", "1", "1", "select 1"}}));
    const FileImportReport report = dat->importSlowLog(log.string());
    EXPECT_EQ(report.added, 2);
    EXPECT_EQ(report.cutAtLimit, 1);
    const std::int64_t stored = scalar(dat->conn, "select max(length(squery)) from log");
    // The cut text is shorter than the limit but keeps a large part of the statement.
    EXPECT_GE(stored, 30000);
    EXPECT_LT(stored, 100000);
    // The doubled quote is an escaped quote in SQL, so this matches only the cut statement; the
    // second run is stored whole.
    EXPECT_EQ(scalar(dat->conn, "select count(*) from log where squery like 'select ''xxx%'"), 1);
}

}  // namespace
