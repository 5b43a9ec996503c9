// A process killed in the middle of an import leaves a database that opens,
// passes the integrity check and holds a prefix of the file's entries.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "tests/store/data_support.h"

namespace {

using datatest::TempDir;

std::string statementOf(int i) {
    return "select * from t" + std::to_string(i % 50) + " where id = " + std::to_string(i) + ";";
}

// A log of n entries whose statements are numbered 0 .. n-1.
void writeLargeLog(const std::filesystem::path& path, int n) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    for (int i = 0; i < n; ++i) {
        f << "# Time: 150325 10:" << (i / 60) % 60 / 10 << (i / 60) % 10 << ':' << (i % 60) / 10
          << i % 10 << "\n# User@Host: u" << i % 7 << "[u] @ host []\n"
          << "# Query_time: 0.001234  Lock_time: 0.000010 Rows_sent: 1  Rows_examined: " << i
          << "\nSET timestamp=1427277600;\n"
          << statementOf(i) << '\n';
    }
}

[[noreturn]] void importInChild(const std::filesystem::path& db, const std::filesystem::path& log) {
    try {
        Tdat dat(db);
        dat.DataModuleCreate();
        dat.addSlowLog(log.string());
    } catch (...) {
        _exit(3);
    }
    _exit(0);
}

// The indexes of log named log_normid or log_accountid, read as
// committedRows reads.
std::int64_t scatteredIndexes(const std::filesystem::path& db) {
    sqlite3* h = nullptr;
    std::int64_t n = -1;
    if (sqlite3_open_v2(db.c_str(), &h, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(h,
                               "select count(*) from sqlite_master where type = 'index' and name"
                               " in ('log_normid', 'log_accountid')",
                               -1, &st, nullptr) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW)
            n = sqlite3_column_int64(st, 0);
        sqlite3_finalize(st);
    }
    sqlite3_close(h);
    return n;
}

// Rows committed so far, read through a plain read-only connection (the
// store's own connect takes the write lock for a moment); 0 while the file
// is not there or not complete.
std::int64_t committedRows(const std::filesystem::path& db) {
    sqlite3* h = nullptr;
    std::int64_t rows = 0;
    if (sqlite3_open_v2(db.c_str(), &h, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(h, "select count(*) from log", -1, &st, nullptr) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW)
            rows = sqlite3_column_int64(st, 0);
        sqlite3_finalize(st);
    }
    sqlite3_close(h);
    return rows;
}

TEST(DataKill, KilledImportLeavesAnIntactPrefix) {
    TempDir dir;
    const auto db = dir / "log.mdb";
    const auto log = dir / "large.log";
    const int entries = 300000;
    writeLargeLog(log, entries);

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) importInChild(db, log);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (committedRows(db) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // A file of more runs than the store holds builds two indexes after its
    // rows: the committed store is without them meanwhile.
    const std::int64_t indexesDuringImport = scatteredIndexes(db);
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the import ended before it was killed";

    EXPECT_EQ(indexesDuringImport, 0);
    auto dat = datatest::openModule(db);
    // The open made them again, the killed import's lock being free.
    EXPECT_EQ(scatteredIndexes(db), 2);
    EXPECT_FALSE(std::filesystem::exists(db.string() + "-indexing"));
    {
        store::Statement check(dat->conn, "pragma integrity_check");
        ASSERT_TRUE(check.step());
        EXPECT_EQ(std::get<std::string>(check.column(0)), "ok");
    }
    const auto rows = datatest::scalar(dat->conn, "select count(*) from log");
    EXPECT_GT(rows, 0);
    EXPECT_LT(rows, entries);
    EXPECT_EQ(datatest::scalar(dat->conn, "select max(id) from log"), rows) << "no gaps";
    {
        store::Statement last(dat->conn, "select squery from log order by id desc limit 1");
        ASSERT_TRUE(last.step());
        EXPECT_EQ(std::get<std::string>(last.column(0)), statementOf(static_cast<int>(rows - 1)));
    }
    // The store takes further imports.
    const auto small = dir / "small.log";
    writeLargeLog(small, 3);
    dat->addSlowLog(small.string());
    EXPECT_EQ(datatest::scalar(dat->conn, "select max(id) from log"), rows + 3);
}

}  // namespace
