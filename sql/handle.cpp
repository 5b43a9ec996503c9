// The owners of SQLite's handles (see handle.h).
#include "sql/handle.h"

#include <utility>

#include "sql/error.h"

namespace store {

void Database::open(const std::string& path, int flags) {
    // Closing first lets one Database be reopened; the old connection is gone even when the new
    // open fails.
    close();
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        // sqlite3_open_v2 usually hands back a connection even on failure, which carries the
        // detailed message and must still be closed; when db is nullptr the generic text for rc is
        // used.
        const std::string words = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        sqlite3_close_v2(db);
        // rc & 0xff keeps the primary result code of an extended one.
        throw EngineError(path + ": " + words, rc & 0xff);
    }
    db_ = db;
}

void Database::close() {
    if (db_ == nullptr) return;
    sqlite3_close_v2(db_);
    db_ = nullptr;
}

Stmt::Stmt(sqlite3* db, std::string_view sql, bool persistent, std::string_view shown,
           std::size_t* used)
    : db_(db), sql_(shown.empty() ? sql : shown) {
    const char* tail = nullptr;
    if (sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()),
                           persistent ? SQLITE_PREPARE_PERSISTENT : 0, &stmt_, &tail) != SQLITE_OK)
        fail();
    // tail points just past the first statement, so a caller can prepare the next one from
    // sql.substr(*used); used is not set when preparing fails.
    if (used) *used = tail ? static_cast<std::size_t>(tail - sql.data()) : sql.size();
    // SQLite yields no statement and no error for text of only blanks or comments.
    if (stmt_ == nullptr) throw EngineError("Empty statement\n" + firstLine(sql_));
}

Stmt::~Stmt() {
    finalize();
}

// other keeps no statement, so its destructor finalizes nothing.
Stmt::Stmt(Stmt&& other) noexcept
    : stmt_(std::exchange(other.stmt_, nullptr)), db_(other.db_), sql_(std::move(other.sql_)) {}

Stmt& Stmt::operator=(Stmt&& other) noexcept {
    if (this != &other) {
        // The statement held so far is finalized before another is taken over.
        finalize();
        stmt_ = std::exchange(other.stmt_, nullptr);
        db_ = other.db_;
        sql_ = std::move(other.sql_);
    }
    return *this;
}

void Stmt::finalize() {
    sqlite3_finalize(stmt_);
    stmt_ = nullptr;
}

void Stmt::fail() const {
    throw sqlError(db_, sql_);
}

void Stmt::bindText(int index, std::string_view text, bool copy) {
    // With copy false SQLite reads the text in place (SQLITE_STATIC), so its bytes must stay valid
    // until the binding is cleared or replaced.
    sqlite3_bind_text64(stmt_, index, text.data(), text.size(),
                        copy ? SQLITE_TRANSIENT : SQLITE_STATIC, SQLITE_UTF8);
}
void Stmt::bindInt64(int index, std::int64_t v) {
    sqlite3_bind_int64(stmt_, index, v);
}
void Stmt::bindDouble(int index, double v) {
    sqlite3_bind_double(stmt_, index, v);
}
void Stmt::bindNull(int index) {
    sqlite3_bind_null(stmt_, index);
}
void Stmt::bindBlob(int index, std::string_view bytes) {
    sqlite3_bind_blob64(stmt_, index, bytes.data(), bytes.size(), SQLITE_TRANSIENT);
}

bool Stmt::step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    // fail never returns, so no value is needed after it.
    fail();
}

void Stmt::rewind() {
    sqlite3_reset(stmt_);
}
void Stmt::reset() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
}

const char* Stmt::columnName(int i) const {
    return sqlite3_column_name(stmt_, i);
}
const char* Stmt::columnDeclType(int i) const {
    return sqlite3_column_decltype(stmt_, i);
}
bool Stmt::readOnly() const {
    return sqlite3_stmt_readonly(stmt_) != 0;
}

}  // namespace store
