// Schema step 2: statement classes (see 02_statement_classes.h).
#include "02_statement_classes.h"

#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

#include "migrations.h"
#include "statement_class.h"

namespace store {

namespace {

// Lets a std::unique_ptr finalize a prepared statement, so the statements that addStatementClasses
// prepares are released on every exit, a thrown error included.
struct Finalizer {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using StmtPtr = std::unique_ptr<sqlite3_stmt, Finalizer>;

// Every failure in this step becomes a std::runtime_error carrying the connection's latest SQLite
// message; migrate then puts the step's name in front of it.
[[noreturn]] void fail(sqlite3* db) {
    throw std::runtime_error(sqlite3_errmsg(db));
}

sqlite3_stmt* prepare(sqlite3* db, const char* sql) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK) fail(db);
    return s;
}

// The length is passed, so text needs no terminating null, and SQLITE_TRANSIENT makes SQLite copy
// it, so the caller's buffer may go away right after the call.
void bindText(sqlite3* db, sqlite3_stmt* s, int i, std::string_view text) {
    if (sqlite3_bind_text(s, i, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT) !=
        SQLITE_OK)
        fail(db);
}

// Runs s to its end or its first row; true when a row is there.
bool stepRow(sqlite3* db, sqlite3_stmt* s) {
    const int rc = sqlite3_step(s);
    if (rc == SQLITE_ROW) return true;
    if (rc != SQLITE_DONE) fail(db);
    return false;
}

constexpr const char* kSchema = R"(
CREATE TABLE sqlclass (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    sqltype VARCHAR(10) COLLATE ZHCI,  -- SQL类别的类型，如SELECT,INSERT
    classmd5 VARCHAR(32) COLLATE ZHCI,  -- SQL类别文本的MD5值
    classsql TEXT COLLATE ZHCI  -- SQL类别：规则化SQL再合并空白、大小写、注释、IN列表和多行VALUES
);
CREATE UNIQUE INDEX sqlclass_classmd5 ON sqlclass (classmd5);
ALTER TABLE normsql ADD COLUMN classid INTEGER;  -- SQL类别（sqlclass的id）
CREATE INDEX normsql_classid ON normsql (classid);
CREATE INDEX log_stats ON log (exectime, normid, accountid, querytime, locktime, rowssent,
                               rowsexamined);
)";

}  // namespace

ClassIds::ClassIds(sqlite3* db) : db_(db) {
    find_ = prepare(db, "select id from sqlclass where classmd5 = ?");
    // If this second prepare throws, no destructor runs for the half-built object, so find_ is
    // finalized here by hand.
    try {
        add_ = prepare(db, "insert into sqlclass (sqltype, classmd5, classsql) values (?, ?, ?)");
    } catch (...) {
        sqlite3_finalize(find_);
        throw;
    }
}

ClassIds::~ClassIds() {
    sqlite3_finalize(find_);
    sqlite3_finalize(add_);
}

int ClassIds::idOf(std::string_view statementText) {
    return idOf(slowlens::statementClass(statementText));
}

int ClassIds::idOf(const slowlens::StatementClass& c) {
    // A key seen before by this object costs no query at all.
    if (const auto it = cache_.find(c.key); it != cache_.end()) return it->second;
    int id = 0;
    bindText(db_, find_, 1, c.key);
    const bool found = stepRow(db_, find_);
    if (found) id = sqlite3_column_int(find_, 0);
    // find_ is reset before add_ runs, so no read of sqlclass is still in progress during the
    // insert, and find_ can be bound again on the next call.
    sqlite3_reset(find_);
    if (!found) {
        bindText(db_, add_, 1, c.type);
        bindText(db_, add_, 2, c.key);
        bindText(db_, add_, 3, c.text);
        const bool ok = sqlite3_step(add_) == SQLITE_DONE;
        // The reset comes before the check, so add_ is ready for the next call even after a failed
        // insert.
        sqlite3_reset(add_);
        if (!ok) fail(db_);
        id = static_cast<int>(sqlite3_last_insert_rowid(db_));
    }
    cache_.emplace(c.key, id);
    return id;
}

void addStatementClasses(sqlite3* db) {
    execSchemaSQL(db, kSchema);
    std::vector<std::pair<sqlite3_int64, std::string>> fingerprints;
    {
        // All fingerprints are read into memory, and this statement is finalized at the end of the
        // block before normsql is updated, so no row of normsql changes while a scan of it is
        // open.
        StmtPtr rows(prepare(db, "select id, normsql from normsql"));
        while (stepRow(db, rows.get())) {
            const auto* norm = reinterpret_cast<const char*>(sqlite3_column_text(rows.get(), 1));
            fingerprints.emplace_back(sqlite3_column_int64(rows.get(), 0), norm ? norm : "");
        }
    }
    ClassIds classes(db);
    StmtPtr firstRun(prepare(db, "select squery from log where normid = ? order by id limit 1"));
    StmtPtr set(prepare(db, "update normsql set classid = ? where id = ?"));
    // text starts as the fingerprint's own text and is replaced by the statement of its first run
    // when one exists: fingerprint 7 with runs of log ids 12 and 40 is classed by the squery of
    // run 12.
    for (auto& [normId, text] : fingerprints) {
        sqlite3_bind_int64(firstRun.get(), 1, normId);
        if (stepRow(db, firstRun.get()))
            if (const auto* q =
                    reinterpret_cast<const char*>(sqlite3_column_text(firstRun.get(), 0)))
                text = q;
        sqlite3_reset(firstRun.get());
        sqlite3_bind_int(set.get(), 1, classes.idOf(text));
        sqlite3_bind_int64(set.get(), 2, normId);
        const bool ok = sqlite3_step(set.get()) == SQLITE_DONE;
        sqlite3_reset(set.get());
        if (!ok) fail(db);
    }
}

}  // namespace store
