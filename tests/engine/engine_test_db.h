// A fresh SQLite file in its own temporary folder, connected through the
// engine layer, with the three tables of the store in a reduced form.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>

#include "engine/engine.h"
#include "tests/support/test_files.h"

namespace engine_test {

// Writes an empty (zero-length) database file, which SQLite opens as empty.
inline void createEmptyFile(const std::filesystem::path& file) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    sqlite3_close_v2(db);
}

inline constexpr const char* kSchema = R"(
CREATE TABLE log (id INTEGER PRIMARY KEY AUTOINCREMENT, exectime DATETIME, normid INTEGER,
  accountid INTEGER, querytime DOUBLE DEFAULT 0, locktime DOUBLE DEFAULT 0,
  rowssent BIGINT DEFAULT 0, rowsexamined BIGINT DEFAULT 0, squery TEXT COLLATE ZHCI);
CREATE TABLE account (id INTEGER PRIMARY KEY AUTOINCREMENT, account VARCHAR(40) COLLATE ZHCI);
CREATE INDEX account_account ON account (account);
CREATE TABLE normsql (id INTEGER PRIMARY KEY AUTOINCREMENT, sqltype VARCHAR(10) COLLATE ZHCI,
  normmd5 VARCHAR(32) COLLATE ZHCI, normsql TEXT COLLATE ZHCI);
)";

class EngineDb : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = testfiles::makeTempFolder("slowlens-engine");
        file_ = dir_ / "log.mdb";
        createEmptyFile(file_);
        conn_.open(file_.string());
        conn_.exec(kSchema);
    }
    void TearDown() override {
        conn_.close();
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    // Runs a statement and returns the text form of the first field of the first row.
    std::string scalar(const std::string& sql) {
        store::Query q(conn_);
        q.setSQL(sql);
        q.open();
        return q.field(0).asString();
    }

    std::filesystem::path dir_;
    std::filesystem::path file_;
    store::Connection conn_;
};

}  // namespace engine_test
