// The owners of SQLite's handles: Database owns one sqlite3 connection, Stmt
// one prepared statement, with binds and typed column reads.  No other code
// of the program prepares a statement or closes a connection.
//
// Design notes:
//  1. Failures throw EngineError built by sqlError() (error.h): the store's
//     file is named, SQLite's words follow, then the statement's first line.
//  2. A Stmt keeps its text only for messages; bindText(..., copy=false)
//     keeps a view, whose text must stay until the statement is reset.
//  3. Column reads take SQLite's conversions: columnText() of a null is "",
//     columnDouble() of a text is its leading number or 0.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace store {

class Database {
  public:
    Database() = default;
    ~Database() { close(); }
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // sqlite3_open_v2 with flags; throws EngineError "PATH: WORDS" (with
    // SQLite's code) and owns nothing when that fails.
    void open(const std::string& path, int flags);
    void close();
    sqlite3* get() const { return db_; }
    explicit operator bool() const { return db_ != nullptr; }

  private:
    sqlite3* db_ = nullptr;
};

class Stmt {
  public:
    Stmt() = default;
    // Prepares the first statement of sql (persistent: it is kept and run
    // many times); throws EngineError, also for a text with no statement.
    // Messages quote shown when given (the text the user typed, before a
    // translation), else sql; used receives the bytes of sql prepared.
    Stmt(sqlite3* db, std::string_view sql, bool persistent = false, std::string_view shown = {},
         std::size_t* used = nullptr);
    ~Stmt();
    Stmt(Stmt&& other) noexcept;
    Stmt& operator=(Stmt&& other) noexcept;
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;

    sqlite3_stmt* get() const { return stmt_; }
    sqlite3* db() const { return db_; }
    const std::string& text() const { return sql_; }
    explicit operator bool() const { return stmt_ != nullptr; }
    [[noreturn]] void fail() const;  // throws the last failure on this statement

    void bindText(int index, std::string_view text, bool copy = true);
    void bindInt64(int index, std::int64_t v);
    void bindDouble(int index, double v);
    void bindNull(int index);
    void bindBlob(int index, std::string_view bytes);  // copied
    bool step();    // true while a row is there; throws on failure
    void rewind();  // reset, keeping the bindings
    void reset();   // reset and clear the bindings
    void finalize();

    // Column reads are inline: a scan reads millions of rows through them.
    int parameterCount() const { return sqlite3_bind_parameter_count(stmt_); }
    int columnCount() const { return sqlite3_column_count(stmt_); }
    int columnType(int i) const { return sqlite3_column_type(stmt_, i); }  // SQLITE_NULL, ...
    bool columnIsNull(int i) const { return columnType(i) == SQLITE_NULL; }
    std::int64_t columnInt64(int i) const { return sqlite3_column_int64(stmt_, i); }
    double columnDouble(int i) const { return sqlite3_column_double(stmt_, i); }
    // Valid until the next step or reset.
    std::string_view columnText(int i) const {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, i));
        return p ? std::string_view(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, i)))
                 : std::string_view();
    }
    std::span<const unsigned char> columnBlob(int i) const {
        const void* p = sqlite3_column_blob(stmt_, i);
        return {static_cast<const unsigned char*>(p),
                static_cast<std::size_t>(sqlite3_column_bytes(stmt_, i))};
    }
    const char* columnName(int i) const;
    const char* columnDeclType(int i) const;  // nullptr for an expression
    bool readOnly() const;

  private:
    sqlite3_stmt* stmt_ = nullptr;
    sqlite3* db_ = nullptr;
    std::string sql_;
};

}  // namespace store
