// The engine layer over SQLite: connection, prepared statements, queries with
// client-side results, and data sources.
//
// Design notes:
//  1. A query fetches its whole result at open() and finalizes the statement;
//     order_ maps the shown row to the fetched row, so a sort only permutes.
//  2. append() fills a pending row outside the fetched rows; post() inserts it
//     with a prepared INSERT kept per set of filled fields and leaves it as the
//     current row, so the assigned id is readable.  Posted rows are not kept.
//  3. A field is a date-time when its declared column type is DATETIME; the
//     declared type follows a column through aliases.
#include "engine.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <map>
#include <numeric>
#include <optional>
#include <set>

#include "collation.h"
#include "datetime.h"
#include "jet_dialect.h"
#include "store_file.h"
#include "summary.h"

namespace store {
namespace {

// Gives the first non-blank line of sql without its trailing blanks. Error messages carry it so
// that they name the statement without its whole text.
std::string firstLine(std::string_view sql) {
    const auto start = sql.find_first_not_of(" \t\r\n");
    if (start == std::string_view::npos) return {};
    sql.remove_prefix(start);
    const auto end = sql.find_first_of("\r\n");
    std::string line(sql.substr(0, end));
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.pop_back();
    return line;
}

// Built from the connection's last failure. The code kept is the primary one (the low byte of the
// extended code), which callers compare with SQLITE_FULL and SQLITE_IOERR.
EngineError sqlError(sqlite3* db, std::string_view sql) {
    const char* file = sqlite3_db_filename(db, "main");
    const int code = sqlite3_extended_errcode(db);
    // A full disk is no fault of the statement: it is not shown.
    const std::string words = storeFailureWords(file ? file : "", code, sqlite3_errmsg(db));
    return EngineError((code & 0xff) == SQLITE_FULL ? words : words + "\n" + firstLine(sql),
                       code & 0xff);
}

// Folds ASCII letters only; every other byte must match exactly. findField uses foldCase for wider
// folding.
bool equalsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

bool isDateTimeType(const char* declType) {
    return declType != nullptr && equalsNoCase(declType, "DATETIME");
}

// Converts the current row's column by its storage class. Text and blobs both become std::string;
// a null blob pointer (zero bytes) gives an empty one.
Value columnValue(sqlite3_stmt* stmt, int i) {
    switch (sqlite3_column_type(stmt, i)) {
        case SQLITE_INTEGER:
            return std::int64_t{sqlite3_column_int64(stmt, i)};
        case SQLITE_FLOAT:
            return sqlite3_column_double(stmt, i);
        case SQLITE_NULL:
            return std::monostate{};
        default: {
            const auto* p = static_cast<const char*>(sqlite3_column_blob(stmt, i));
            return std::string(p ? p : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt, i)));
        }
    }
}

// Text is bound with SQLITE_TRANSIENT, so SQLite takes its own copy and v may die after the call.
// bindText further down uses SQLITE_STATIC instead.
void bindValue(sqlite3_stmt* stmt, int index, const Value& v) {
    if (std::holds_alternative<std::int64_t>(v))
        sqlite3_bind_int64(stmt, index, std::get<std::int64_t>(v));
    else if (std::holds_alternative<double>(v))
        sqlite3_bind_double(stmt, index, std::get<double>(v));
    else if (std::holds_alternative<std::string>(v)) {
        const auto& s = std::get<std::string>(v);
        sqlite3_bind_text64(stmt, index, s.data(), s.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    } else
        sqlite3_bind_null(stmt, index);
}

// Double quotes inside the name are doubled: a"b becomes "a""b".
std::string quoteName(std::string_view name) {
    std::string out = "\"";
    for (char c : name) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

// Storage-class rank as SQLite orders values: null, numbers, text.
int rank(const Value& v) {
    if (std::holds_alternative<std::monostate>(v)) return 0;
    if (std::holds_alternative<std::string>(v)) return 2;
    return 1;
}

// Two integers compare exactly. A mixed pair goes through double, so integers beyond 2^53 may
// compare equal to a nearby double.
int compareNumbers(const Value& a, const Value& b) {
    if (std::holds_alternative<std::int64_t>(a) && std::holds_alternative<std::int64_t>(b)) {
        const auto x = std::get<std::int64_t>(a), y = std::get<std::int64_t>(b);
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    auto asDouble = [](const Value& v) {
        return std::holds_alternative<double>(v) ? std::get<double>(v)
                                                 : static_cast<double>(std::get<std::int64_t>(v));
    };
    const double x = asDouble(a), y = asDouble(b);
    return x < y ? -1 : (x > y ? 1 : 0);
}

void requireActive(bool active) {
    if (!active) throw EngineError("The query has no open result.");
}

// A static null that value() can return by reference when there is no current row.
const Value& nullValue() {
    static const Value none;
    return none;
}

}  // namespace

bool isNull(const Value& v) {
    return std::holds_alternative<std::monostate>(v);
}

std::string formatValue(const Value& v, bool dateTime) {
    if (std::holds_alternative<std::string>(v)) return std::get<std::string>(v);
    if (isNull(v)) return {};
    if (dateTime) {
        const double d = std::holds_alternative<double>(v)
                             ? std::get<double>(v)
                             : static_cast<double>(std::get<std::int64_t>(v));
        // Only the years 1 to 9999 read as dates; any other value as a number.
        if (d >= -693593 && d < 2958466) return slowlens::formatDateTime(d);
    }
    // 40 bytes hold any %.15g output and any int64 (at most 20 characters).
    char buf[40];
    if (const auto* d = std::get_if<double>(&v)) {
        // At most 15 significant digits: 4.000920000000001 prints as 4.00092.
        const int n = std::snprintf(buf, sizeof buf, "%.15g", *d);
        return std::string(buf, static_cast<std::size_t>(n));
    }
    const auto r = std::to_chars(buf, buf + sizeof buf, std::get<std::int64_t>(v));
    return std::string(buf, r.ptr);
}

// ---------------------------------------------------------------- Connection

Connection::~Connection() {
    close();
}

// Process-wide settings of SQLite, made before its first use: no memory
// statistics (they take a global lock for every allocation).
static bool configureSQLite() {
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);  // refused once SQLite runs: harmless
    return true;
}

// configured is a function-local static, so configureSQLite runs exactly once, before the first
// open, even with several threads.
void Connection::open(const std::string& path) {
    static const bool configured = configureSQLite();
    (void)configured;
    close();
    // A non-empty text means the path is too long. It is refused before SQLite sees it, so the
    // message names the path.
    if (const std::string tooLong = overlongPathWords(path); !tooLong.empty())
        throw EngineError(path + ": " + tooLong);
    try {
        openAs(path, false);
    } catch (const EngineError& e) {
        // On a full disk the shared WAL index beside the store (-shm) cannot
        // grow.  The connection then keeps the index in its own memory and
        // holds its shared lock until it closes: reads work, writers of other
        // processes wait.
        if ((e.code() != SQLITE_IOERR && e.code() != SQLITE_FULL) || noSpaceWords(path).empty())
            throw;
        // The second attempt, with the connection's own WAL index, is made only for an I/O or
        // full-disk error when noSpaceWords reports no space for the path.
        openAs(path, true);
    }
}

void Connection::openAs(const std::string& path, bool ownIndex) {
    sqlite3* db = nullptr;
    // One thread at a time uses a connection: no locking inside SQLite.
    const int rc =
        sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    // The handle is closed here and only here; the message is taken before.
    auto fail = [&](const std::string& msg, int code = 0) {
        db_ = nullptr;
        sqlite3_close_v2(db);
        throw EngineError(path + ": " + msg, code);
    };
    // A failed open may still hand back a handle that carries the message; without a handle only
    // the text of the result code is known. fail closes the handle either way.
    if (rc != SQLITE_OK) fail(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
    // A file without write permission opens read-only rather than failing. It is refused here, so
    // the failure comes at open rather than at the first write.
    if (sqlite3_db_readonly(db, "main") == 1)
        fail("the file cannot be written (attempt to write a readonly database)");
    // db_ is set before the setup statements because exec reaches the handle through handle().
    // fail clears it again.
    db_ = db;
    try {
        sqlite3_busy_timeout(db, 5000);
        registerCollation(db);
        registerJetFunctions(db);
        registerSummaryFunctions(db);
        // Exclusive locking mode set before the first read makes SQLite keep the WAL index in the
        // process's heap, so the -shm file is never needed.
        if (ownIndex) exec("PRAGMA locking_mode=EXCLUSIVE");
        // The first read: a file that is no database, or a folder where the
        // WAL files cannot be made, fails here rather than at the first
        // statement.  No write lock is taken, so opening never waits for a
        // writer in another process (an import); WAL readers go on beside it.
        exec(
            "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;"
            " SELECT count(*) FROM sqlite_schema;");
        // A page cache of 32 MiB keeps the log's indexes in memory while a
        // large file is imported; two sorter threads halve the time of a
        // GROUP BY over millions of runs.
        exec("PRAGMA cache_size=-32768; PRAGMA threads=2;");
    } catch (const EngineError& e) {
        // Any failure during setup closes the handle, so the connection is left unconnected rather
        // than half set up.
        fail(sqlite3_errmsg(db), e.code());
    } catch (const std::exception& e) {
        fail(e.what());
    }
}

void Connection::close() {
    if (db_ == nullptr) return;
    sqlite3_close_v2(db_);
    db_ = nullptr;
}

sqlite3* Connection::handle() const {
    if (db_ == nullptr) throw EngineError("The database is not connected.");
    return db_;
}

// sqlite3_exec runs each statement of the text in turn and drops their rows. The std::string copy
// supplies the terminating NUL that sqlite3_exec needs.
void Connection::exec(std::string_view sql) {
    sqlite3* db = handle();
    const std::string text(sql);
    if (sqlite3_exec(db, text.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
        throw sqlError(db, sql);
}

// BEGIN IMMEDIATE takes the write lock at the start, waiting up to the 5-second busy timeout,
// rather than at the first write. The cursors of open queries are ended first.
void Connection::begin() {
    suspendReaders();
    exec("BEGIN IMMEDIATE");
}

void Connection::suspendReaders() {
    // Loops over a copy of the set and then clears it. Each suspended query reruns its statement
    // only when asked for more rows.
    const std::set<Query*> readers = readers_;
    for (Query* q : readers) q->suspendCursor();
    readers_.clear();
}
void Connection::commit() {
    exec("COMMIT");
}
void Connection::rollback() {
    exec("ROLLBACK");
}
bool Connection::inTransaction() const {
    // Autocommit off means a transaction is open, whether it was begun here or by a statement run
    // through exec.
    return db_ != nullptr && !sqlite3_get_autocommit(db_);
}

// ----------------------------------------------------------------- Statement

Statement::Statement(Connection& conn, std::string_view sql) : db_(conn.handle()), sql_(sql) {
    // SQLITE_PREPARE_PERSISTENT marks the statement as kept and reused, as post() does with its
    // inserts.
    if (sqlite3_prepare_v3(db_, sql_.data(), static_cast<int>(sql_.size()),
                           SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr) != SQLITE_OK)
        fail();
    // Text made only of blanks or comments prepares without error to a null statement; it is
    // refused here.
    if (stmt_ == nullptr) throw EngineError("Empty statement\n" + firstLine(sql_));
}

Statement::~Statement() {
    sqlite3_finalize(stmt_);
}

void Statement::fail() const {
    throw sqlError(db_, sql_);
}

void Statement::bind(int index, const Value& v) {
    bindValue(stmt_, index, v);
}

bool Statement::step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    fail();
}

// With SQLITE_STATIC SQLite keeps the pointer, not a copy. The text must therefore stay alive
// until the statement has been stepped or rebound.
void Statement::bindText(int index, std::string_view text) {
    sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8);
}
void Statement::bindInt64(int index, std::int64_t v) {
    sqlite3_bind_int64(stmt_, index, v);
}
void Statement::bindDouble(int index, double v) {
    sqlite3_bind_double(stmt_, index, v);
}
void Statement::bindNull(int index) {
    sqlite3_bind_null(stmt_, index);
}

// Rewinds for another run and clears every binding, so no value of the last run carries over.
// rewind() keeps the bindings.
void Statement::reset() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
}

void Statement::rewind() {
    sqlite3_reset(stmt_);
}

int Statement::columnCount() const {
    return sqlite3_column_count(stmt_);
}
Value Statement::column(int i) const {
    return columnValue(stmt_, i);
}
std::int64_t Statement::columnInt64(int i) const {
    return sqlite3_column_int64(stmt_, i);
}

// ---------------------------------------------------------------------- Query

namespace {

struct StmtCloser {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using StmtPtr = std::unique_ptr<sqlite3_stmt, StmtCloser>;

// Rows that open() fetches at most, and the time after which it stops
// (design note 4); a chunk that a move past the fetched rows fetches.
constexpr std::size_t kOpenRows = 10000;
constexpr auto kOpenTime = std::chrono::milliseconds(50);
constexpr std::size_t kChunkRows = 1000;

// The estimated memory of a fetched value: the variant plus the bytes of a text. setSort compares
// the running sum with inMemorySortLimit_.
std::size_t valueBytes(const Value& v) {
    const auto* s = std::get_if<std::string>(&v);
    return sizeof(Value) + (s ? s->size() : 0);
}

}  // namespace

struct Query::Impl {
    enum class Mode { Browse, Inserting, Posted };
    using Row = std::vector<Value>;

    std::vector<Field> fields;
    std::vector<Row> rows;
    std::vector<std::size_t> order;  // shown row -> fetched row
    std::size_t cur = 0;
    Mode mode = Mode::Browse;
    Row pending;
    std::vector<bool> filled;

    // Where posted rows go: the table of the result's columns.
    std::string database, table;
    // Empty for a computed column or a column of another table; Field::setValue refuses those.
    std::vector<std::string> origin;  // column name in that table, or empty
    // Keyed by the pattern of filled fields, so every posted row that fills the same fields reuses
    // one prepared insert.
    std::map<std::vector<bool>, std::unique_ptr<Statement>> inserts;
    std::map<std::size_t, std::vector<std::string>> sortKeys;  // per column, made at first sort

    // Incremental fetch (design notes 4-6).
    std::string runSQL;        // the statement as SQLite runs it
    StmtPtr cursor;            // while rows remain
    // The count of rows fetched when the cursor was ended. resumeCursor steps past that many on
    // the rerun statement.
    std::size_t resumeAt = 0;  // rows to skip when a suspended cursor is run again
    bool suspended = false;
    std::size_t bytes = 0;      // estimated size of the fetched rows
    bool engineSorted = false;  // runSQL is unsortedSQL wrapped in an order by
    std::string unsortedSQL;

    // While inserting, or after post, the current row is the pending one. In Browse, a position at
    // or past the end gives no row.
    const Row* current() const {
        if (mode != Mode::Browse) return &pending;
        return cur < order.size() ? &rows[order[cur]] : nullptr;
    }
    bool complete() const { return !cursor && !suspended; }
};

Query::Query(Connection& conn) : conn_(conn), impl_(std::make_unique<Impl>()) {}

// Leaves the connection's readers and detaches its data sources. Their destructors then find q_
// null and skip the query.
Query::~Query() {
    conn_.readers_.erase(this);
    for (DataSource* s : sources_) s->q_ = nullptr;
}

void Query::setSQL(std::string sql) {
    sql_ = std::move(sql);
    native_ = false;
}

void Query::setNativeSQL(std::string sql) {
    sql_ = std::move(sql);
    native_ = true;
}

namespace {

// Prepares a statement, or throws with SQLite's words and the text as given.
sqlite3_stmt* prepareQuery(sqlite3* db, const std::string& sql, const std::string& original) {
    sqlite3_stmt* stmt = nullptr;
    const char* tail = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &stmt, &tail) !=
        SQLITE_OK)
        throw sqlError(db, original);
    // Text made only of blanks or comments gives a null statement; it is refused as in Statement's
    // constructor.
    if (stmt == nullptr) throw EngineError("Empty statement\n" + firstLine(original));
    // One statement a query, as in Jet: nothing after it is dropped unseen.
    if (!isBlankSQL(
            std::string_view(tail, static_cast<std::size_t>(sql.c_str() + sql.size() - tail)))) {
        sqlite3_finalize(stmt);
        throw EngineError("Characters found after end of SQL statement.\n" + firstLine(original));
    }
    return stmt;
}

}  // namespace

void Query::open() {
    close();
    sqlite3* db = conn_.handle();
    // Jet SQL is translated to SQLite's dialect, while native SQL runs as written. Errors still
    // quote sql_, the text as the caller gave it.
    const std::string runSQL = native_ ? sql_ : translateJet(sql_);
    StmtPtr stmt(prepareQuery(db, runSQL, sql_));
    // A statement that writes first ends the cursors of the connection's open queries, as begin()
    // does.
    if (!sqlite3_stmt_readonly(stmt.get())) conn_.suspendReaders();
    auto fresh = std::make_unique<Impl>();
    const int n = sqlite3_column_count(stmt.get());
    for (int i = 0; i < n; ++i) {
        const char* name = sqlite3_column_name(stmt.get(), i);
        fresh->fields.emplace_back(*this, i, name ? name : "",
                                   isDateTimeType(sqlite3_column_decltype(stmt.get(), i)));
        const char* table = sqlite3_column_table_name(stmt.get(), i);
        const char* column = sqlite3_column_origin_name(stmt.get(), i);
        const char* database = sqlite3_column_database_name(stmt.get(), i);
        // The first column that has a table names where posted rows go. Columns of other tables
        // get no origin.
        if (table && fresh->table.empty()) {
            fresh->table = table;
            fresh->database = database ? database : "main";
        }
        const bool ours = table && column && fresh->table == table;
        fresh->origin.emplace_back(ours ? column : "");
    }
    fresh->runSQL = runSQL;
    fresh->cursor = std::move(stmt);
    impl_ = std::move(fresh);
    active_ = true;
    conn_.readers_.insert(this);
    try {
        // A failure while fetching the first rows closes the query, so it is never left active
        // with a half-fetched opening.
        fetchOpening();
    } catch (...) {
        close();
        throw;
    }
    notify(DataEvent::Opened);
}

void Query::fetchOpening() {
    // The first step may take long (a sort or a grouping) before any row arrives. More 64-row
    // steps follow until the result is complete, 10000 rows are held or 50 ms have passed.
    fetchRows(64);  // the statement's own work comes before its first row
    const auto deadline = std::chrono::steady_clock::now() + kOpenTime;
    while (!complete() && impl_->rows.size() < kOpenRows &&
           std::chrono::steady_clock::now() < deadline)
        fetchRows(64);
}

// Steps the cursor for up to n more rows (design note 5).
std::size_t Query::fetchRows(std::size_t n) {
    Impl& d = *impl_;
    // A cursor ended by a write is rerun before any more steps.
    if (d.suspended) resumeCursor();
    if (!d.cursor) return 0;
    sqlite3_stmt* stmt = d.cursor.get();
    const int cols = static_cast<int>(d.fields.size());
    std::size_t got = 0;
    int rc = SQLITE_ROW;
    while (got < n && (rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        Impl::Row row;
        row.reserve(static_cast<std::size_t>(cols));
        for (int i = 0; i < cols; ++i) {
            row.push_back(columnValue(stmt, i));
            d.bytes += valueBytes(row.back());
        }
        d.order.push_back(d.rows.size());
        d.rows.push_back(std::move(row));
        ++got;
    }
    // Stopping at n rows with more left keeps the cursor. At the end, or on failure, the cursor is
    // finalized and the query leaves readers_ before any error is thrown.
    if (rc == SQLITE_ROW) return got;
    d.cursor.reset();
    conn_.readers_.erase(this);
    if (rc != SQLITE_DONE) throw sqlError(conn_.handle(), sql_);
    return got;
}

void Query::suspendCursor() {
    Impl& d = *impl_;
    if (!d.cursor) return;
    d.cursor.reset();
    d.suspended = true;
    // Only the count is recorded; the fetched rows themselves stay in memory.
    d.resumeAt = d.rows.size();
}

void Query::resumeCursor() {
    Impl& d = *impl_;
    StmtPtr stmt(prepareQuery(conn_.handle(), d.runSQL, sql_));
    d.suspended = false;
    // Skips the rows already held. Example: with 500 rows fetched, the rerun steps 500 times, and
    // the next fetch yields the 501st row of the rerun. If the data changed meanwhile, the rows
    // that follow come from the new state.
    for (std::size_t i = 0; i < d.resumeAt; ++i) {
        const int rc = sqlite3_step(stmt.get());
        // The cursor stays empty and suspended is false, so complete() is now true.
        if (rc == SQLITE_DONE) return;  // fewer rows now: nothing more to show
        if (rc != SQLITE_ROW) throw sqlError(conn_.handle(), sql_);
    }
    d.cursor = std::move(stmt);
}

bool Query::complete() const {
    return !active_ || impl_->complete();
}

std::size_t Query::fetchMore(std::size_t n) {
    requireActive(active_);
    return fetchRows(n);
}

void Query::fetchUpTo(std::size_t n) {
    requireActive(active_);
    // Fetches in chunks of at most 1000 rows. Example: with 64 rows held and n = 2500, the chunks
    // are 1000, 1000 and 436.
    while (!impl_->complete() && impl_->rows.size() < n)
        fetchRows(std::min(n - impl_->rows.size(), kChunkRows));
}

void Query::fetchAll() {
    // SIZE_MAX rows are never reached, so the loop ends only when the result is complete.
    fetchUpTo(std::numeric_limits<std::size_t>::max());
}

// Gives onRow the fetched rows in their shown order, then the rest straight from the cursor
// without keeping them, and closes the query. The later rows come in the statement's order, not a
// client-side sort's. The same vector is reused for every cursor row, so onRow must copy what it
// keeps.
std::size_t Query::streamRows(const std::function<void(const std::vector<Value>&)>& onRow) {
    requireActive(active_);
    Impl& d = *impl_;
    std::size_t n = 0;
    for (std::size_t r = 0; r < d.order.size(); ++r, ++n) onRow(d.rows[d.order[r]]);
    if (d.suspended) resumeCursor();
    if (d.cursor) {
        sqlite3_stmt* stmt = d.cursor.get();
        const int cols = static_cast<int>(d.fields.size());
        std::vector<Value> row(static_cast<std::size_t>(cols));
        int rc;
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
            for (int i = 0; i < cols; ++i) row[static_cast<std::size_t>(i)] = columnValue(stmt, i);
            onRow(row);
            ++n;
        }
        if (rc != SQLITE_DONE) {
            // The error is taken before close(), which finalizes the cursor.
            const EngineError error = sqlError(conn_.handle(), sql_);
            close();
            throw error;
        }
    }
    close();
    return n;
}

void Query::close() {
    const bool was = active_;
    active_ = false;
    sort_.clear();
    conn_.readers_.erase(this);
    impl_ = std::make_unique<Impl>();
    if (was) notify(DataEvent::Closed);
}

// Steps each statement of the text to its end, dropping rows, and adds up the rows changed by the
// writing statements. Read-only statements add nothing.
std::int64_t Query::execSQL() {
    sqlite3* db = conn_.handle();
    const std::string sql = native_ ? sql_ : translateJet(sql_);
    const char* tail = sql.c_str();
    const char* end = tail + sql.size();
    std::int64_t changed = 0;
    while (tail < end) {
        sqlite3_stmt* raw = nullptr;
        if (sqlite3_prepare_v2(db, tail, static_cast<int>(end - tail), &raw, &tail) != SQLITE_OK)
            throw sqlError(db, sql_);
        // A null statement (trailing blanks or comments) ends the loop.
        if (raw == nullptr) break;
        StmtPtr stmt(raw);
        if (!sqlite3_stmt_readonly(raw)) conn_.suspendReaders();
        int rc;
        while ((rc = sqlite3_step(raw)) == SQLITE_ROW) {
        }
        if (rc != SQLITE_DONE) throw sqlError(db, sql_);
        if (!sqlite3_stmt_readonly(raw)) changed += sqlite3_changes64(db);
    }
    return changed;
}

// Counts only the rows fetched so far, which is fewer than the whole result while it is
// incomplete.
std::size_t Query::recordCount() const {
    requireActive(active_);
    return impl_->rows.size();
}

bool Query::eof() const {
    // Inserting or posted, eof is false. In Browse at the end of the fetched rows, one more row is
    // fetched if the result has one.
    if (!active_ || impl_->mode != Impl::Mode::Browse) return !active_;
    if (impl_->cur >= impl_->rows.size() && !impl_->complete())
        const_cast<Query*>(this)->fetchUpTo(impl_->cur + 1);
    return impl_->cur >= impl_->rows.size();
}

void Query::first() {
    moveTo(0);
}

void Query::next() {
    requireActive(active_);
    moveTo(impl_->mode == Impl::Mode::Browse ? impl_->cur + 1 : impl_->cur);
}

std::size_t Query::recNo() const {
    requireActive(active_);
    return impl_->cur;
}

void Query::moveTo(std::size_t row) {
    requireActive(active_);
    // SIZE_MAX would overflow with +1, so it is passed as it is. cur is held to the count of rows,
    // so moveTo(SIZE_MAX) fetches everything and lands on the end position.
    if (row >= impl_->rows.size()) fetchUpTo(row == SIZE_MAX ? row : row + 1);
    impl_->mode = Impl::Mode::Browse;
    impl_->cur = std::min(row, impl_->rows.size());
    notify(DataEvent::Moved);
}

std::size_t Query::fieldCount() const {
    requireActive(active_);
    return impl_->fields.size();
}

Field& Query::field(std::size_t i) {
    requireActive(active_);
    if (i >= impl_->fields.size())
        throw EngineError("Field number " + std::to_string(i) + " is out of range.");
    return impl_->fields[i];
}

// Tries an exact match first, then ASCII folding, then foldCase; the first field found at the
// earliest stage wins. A closed query has no fields and finds nothing.
Field* Query::findField(std::string_view name) {
    for (Field& f : impl_->fields)
        if (f.name() == name) return &f;
    for (Field& f : impl_->fields)
        if (equalsNoCase(f.name(), name)) return &f;
    const std::string folded = foldCase(name);
    for (Field& f : impl_->fields)
        if (foldCase(f.name()) == folded) return &f;
    return nullptr;
}

Field& Query::fieldByName(std::string_view name) {
    if (Field* f = findField(name)) return *f;
    throw EngineError("Field '" + std::string(name) + "' not found.");
}

const Value& Query::valueAt(std::size_t row, std::size_t col) const {
    requireActive(active_);
    // row counts shown rows, so after a sort it follows the sorted order.
    if (row >= impl_->order.size() && !impl_->complete())
        const_cast<Query*>(this)->fetchUpTo(row + 1);
    if (row >= impl_->order.size() || col >= impl_->fields.size())
        throw EngineError("Row " + std::to_string(row) + ", field " + std::to_string(col) +
                          " is out of range.");
    return impl_->rows[impl_->order[row]][col];
}

void Query::append() {
    requireActive(active_);
    if (impl_->table.empty())
        throw EngineError("The result cannot take new rows.\n" + firstLine(sql_));
    // Every field starts null and unfilled. Only the fields set through setValue go into the
    // insert; the others take the table's defaults.
    impl_->pending.assign(impl_->fields.size(), Value{});
    impl_->filled.assign(impl_->fields.size(), false);
    impl_->mode = Impl::Mode::Inserting;
}

namespace {

std::string insertSQL(const std::string& database, const std::string& table,
                      const std::vector<std::string>& origin, const std::vector<bool>& filled) {
    std::string names, marks;
    for (std::size_t i = 0; i < filled.size(); ++i) {
        if (!filled[i]) continue;
        names += (names.empty() ? "" : ", ") + quoteName(origin[i]);
        marks += marks.empty() ? "?" : ", ?";
    }
    std::string sql = "INSERT INTO " + quoteName(database) + "." + quoteName(table);
    // Example: filled fields name and size of table t in main give INSERT INTO "main"."t" ("name",
    // "size") VALUES (?, ?). No filled field gives DEFAULT VALUES.
    return names.empty() ? sql + " DEFAULT VALUES"
                         : sql + " (" + names + ") VALUES (" + marks + ")";
}

}  // namespace

void Query::post() {
    requireActive(active_);
    Impl& d = *impl_;
    if (d.mode != Impl::Mode::Inserting)
        throw EngineError("No new row to post; call append first.");
    // operator[] makes an empty slot for a new pattern of filled fields. The statement is prepared
    // on first use and kept as long as this result.
    auto& stmt = d.inserts[d.filled];
    if (!stmt)
        stmt =
            std::make_unique<Statement>(conn_, insertSQL(d.database, d.table, d.origin, d.filled));
    stmt->reset();
    int index = 1;
    for (std::size_t i = 0; i < d.filled.size(); ++i)
        if (d.filled[i]) stmt->bind(index++, d.pending[i]);
    stmt->step();
    // Resetting right after the step leaves the kept insert holding no bindings between posts.
    stmt->reset();
    // The posted row is not added to rows. It stays the current row, with the new rowid written
    // into a field named id when the result has one.
    d.mode = Impl::Mode::Posted;
    const std::int64_t id = sqlite3_last_insert_rowid(conn_.handle());
    if (Field* f = findField("id")) d.pending[static_cast<std::size_t>(f->index())] = id;
}

void Query::notify(DataEvent e) {
    // Loops over a copy, so a source may be added or removed while events are dispatched.
    const std::vector<DataSource*> targets = sources_;
    for (DataSource* s : targets) s->dispatch(e);
}

// ---------------------------------------------------------------------- Sort

namespace {

struct SortSpec {
    std::string field;
    bool descending = false;
};

// Example: "  size  desc " gives field "size", descending. "size up" keeps the whole text as the
// field name, since "up" is no direction.
SortSpec parseSort(std::string_view order) {
    while (!order.empty() && order.back() == ' ') order.remove_suffix(1);
    while (!order.empty() && order.front() == ' ') order.remove_prefix(1);
    SortSpec s;
    const auto blank = order.rfind(' ');
    if (blank != std::string_view::npos) {
        const auto dir = order.substr(blank + 1);
        if (equalsNoCase(dir, "ASC") || equalsNoCase(dir, "DESC")) {
            s.descending = equalsNoCase(dir, "DESC");
            order = order.substr(0, blank);
            while (!order.empty() && order.back() == ' ') order.remove_suffix(1);
        }
    }
    s.field = std::string(order);
    return s;
}

// Sort keys of a column's text values (empty for other values).
std::vector<std::string> textKeys(const std::vector<std::vector<Value>>& rows, std::size_t col) {
    std::vector<std::string> keys(rows.size());
    for (std::size_t r = 0; r < rows.size(); ++r)
        if (const auto* s = std::get_if<std::string>(&rows[r][col])) keys[r] = sortKey(*s);
    return keys;
}

// The fetched rows' order by one column, stable, as SQLite orders values.
std::vector<std::size_t> sortedOrder(const std::vector<std::vector<Value>>& rows, std::size_t col,
                                     const std::vector<std::string>& keys, bool descending) {
    auto compare = [&](std::size_t a, std::size_t b) {
        const Value& x = rows[a][col];
        const Value& y = rows[b][col];
        // Ascending puts nulls first, then numbers, then texts. Descending reverses the whole
        // order, so nulls come last.
        const int rx = rank(x), ry = rank(y);
        if (rx != ry) return rx < ry ? -1 : 1;
        if (rx == 1) return compareNumbers(x, y);
        if (rx == 2) return keys[a].compare(keys[b]);
        return 0;
    };
    std::vector<std::size_t> order(rows.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // stable_sort keeps the fetched order among equal values in both directions, because equal
    // values make the comparator false either way.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const int c = compare(a, b);
        return descending ? c > 0 : c < 0;
    });
    return order;
}

}  // namespace

void Query::setSort(const std::string& order) {
    if (!active_) throw EngineError("Cannot sort: the query has no open result.");
    const SortSpec s = parseSort(order);
    Field* f = s.field.empty() ? nullptr : findField(s.field);
    if (!s.field.empty() && f == nullptr)
        throw EngineError("Sort field '" + s.field + "' not found.");
    // With a field, rows are fetched until the result is complete or holds inMemorySortLimit_
    // bytes. A result that fits is sorted here; a larger one, or one already sorted by the engine,
    // is run again by the engine.
    if (f != nullptr)
        while (!impl_->complete() && impl_->bytes < inMemorySortLimit_) fetchRows(kChunkRows);
    if ((f != nullptr && !impl_->complete()) || impl_->engineSorted) {
        engineSort(
            f ? std::optional<std::size_t>(static_cast<std::size_t>(f->index())) : std::nullopt,
            s.descending);
    } else if (f == nullptr) {
        // An empty field restores the fetched order of a result held whole in memory.
        std::iota(impl_->order.begin(), impl_->order.end(), std::size_t{0});
    } else {
        Impl& d = *impl_;
        const auto col = static_cast<std::size_t>(f->index());
        auto& keys = d.sortKeys[col];
        if (keys.empty()) keys = textKeys(d.rows, col);
        d.order = sortedOrder(d.rows, col, keys, s.descending);
    }
    Impl& d = *impl_;
    // The order text is kept as given. The position goes back to the first row, and a pending
    // appended row is dropped.
    sort_ = order;
    d.mode = Impl::Mode::Browse;
    d.cur = 0;
    notify(DataEvent::Sorted);
}

// The result again from the engine, ordered by column col (from 0) with the
// order rules of the client-side sort, or in the statement's own order
// (design note 6).
void Query::engineSort(std::optional<std::size_t> col, bool descending) {
    Impl& old = *impl_;
    std::string sql = old.runSQL;
    // Always wraps the unsorted text, so sorting again never nests one order by inside another.
    if (old.engineSorted) sql = old.unsortedSQL;
    const std::string unsorted = sql;
    if (col) {
        std::string inner = sql;
        // Trailing blanks and semicolons are cut, because the text goes inside a subquery.
        while (!inner.empty() &&
               (std::isspace(static_cast<unsigned char>(inner.back())) || inner.back() == ';'))
            inner.pop_back();
        // Example: col 2, descending, gives "select * from (\n…\n) order by 3 collate ZHCI desc";
        // order by counts columns from 1.
        sql = "select * from (\n" + inner + "\n) order by " + std::to_string(*col + 1) +
              " collate ZHCI" + (descending ? " desc" : "");
    }
    StmtPtr stmt(prepareQuery(conn_.handle(), sql, sql_));
    auto fresh = std::make_unique<Impl>();
    // The fields are moved, not rebuilt, so the elements keep their addresses and callers' Field
    // references stay valid.
    fresh->fields = std::move(old.fields);
    fresh->database = old.database;
    fresh->table = old.table;
    fresh->origin = old.origin;
    fresh->runSQL = sql;
    fresh->unsortedSQL = unsorted;
    fresh->engineSorted = col.has_value();
    fresh->cursor = std::move(stmt);
    impl_ = std::move(fresh);
    conn_.readers_.insert(this);
    fetchOpening();
}

// ---------------------------------------------------------------------- Field

const Value& Field::value() const {
    // A closed query reads as null.
    if (!q_->active_) return nullValue();
    const auto* row = q_->impl_->current();
    return row ? (*row)[static_cast<std::size_t>(index_)] : nullValue();
}

bool Field::isNull() const {
    return store::isNull(value());
}

std::string Field::asString() const {
    return formatValue(value(), dateTime_);
}

namespace {

std::optional<double> textNumber(const std::string& s) {
    const auto start = s.find_first_not_of(' ');
    if (start == std::string::npos) return std::nullopt;
    double d = 0;
    const char* end = s.data() + s.size();
    const auto r = std::from_chars(s.data() + start, end, d);
    if (r.ec != std::errc{} || r.ptr != end) return std::nullopt;
    return d;
}

}  // namespace

double Field::asFloat() const {
    const Value& v = value();
    if (const auto* d = std::get_if<double>(&v)) return *d;
    if (const auto* i = std::get_if<std::int64_t>(&v)) return static_cast<double>(*i);
    if (const auto* s = std::get_if<std::string>(&v)) {
        if (auto d = textNumber(*s)) return *d;
        throw EngineError("Field '" + name_ + "': '" + *s + "' is not a number.");
    }
    // A null value reads as 0.
    return 0;
}

std::int64_t Field::asInt64() const {
    const Value& v = value();
    // Text holding an exact integer is parsed exactly, without going through double.
    if (const auto* i = std::get_if<std::int64_t>(&v)) return *i;
    if (const auto* s = std::get_if<std::string>(&v)) {
        std::int64_t n = 0;
        const char* end = s->data() + s->size();
        const auto r = std::from_chars(s->data(), end, n);
        if (r.ec == std::errc{} && r.ptr == end) return n;
    }
    const double d = asFloat();
    // The negated test also throws for NaN. The 9.2e18 bound keeps llround within the range of
    // int64.
    if (!(std::fabs(d) < 9.2e18))
        throw EngineError("Field '" + name_ + "': " + formatValue(d, false) + " is out of range.");
    return std::llround(d);
}

int Field::asInteger() const {
    const std::int64_t n = asInt64();
    if (n < std::numeric_limits<int>::min() || n > std::numeric_limits<int>::max())
        throw EngineError("Field '" + name_ + "': " + std::to_string(n) +
                          " is out of the 32-bit range.");
    return static_cast<int>(n);
}

double Field::asDateTime() const {
    const Value& v = value();
    if (const auto* s = std::get_if<std::string>(&v)) {
        if (auto d = slowlens::parseDateTime(*s)) return *d;
        throw EngineError("Field '" + name_ + "': '" + *s + "' is not a date-time.");
    }
    // Numbers are returned as they are, as a day count.
    return asFloat();
}

void Field::setValue(Value v) {
    auto& d = *q_->impl_;
    if (!q_->active_ || d.mode != Query::Impl::Mode::Inserting)
        throw EngineError("Field '" + name_ + "' can be set only on an appended row.");
    // Only columns of the result's own table can be set.
    if (d.origin[static_cast<std::size_t>(index_)].empty())
        throw EngineError("Field '" + name_ + "' is not a column of table '" + d.table + "'.");
    d.pending[static_cast<std::size_t>(index_)] = std::move(v);
    d.filled[static_cast<std::size_t>(index_)] = true;
}

// ----------------------------------------------------------------- DataSource

DataSource::DataSource(Query& q) : q_(&q) {
    q.sources_.push_back(this);
}

DataSource::~DataSource() {
    // Skipped when the query was destroyed first and has already detached this source.
    if (q_ == nullptr) return;
    auto& v = q_->sources_;
    v.erase(std::remove(v.begin(), v.end(), this), v.end());
}

int DataSource::subscribe(Listener l) {
    listeners_.emplace_back(nextHandle_, std::move(l));
    // Handles count up from 0 and are never reused within one source.
    return nextHandle_++;
}

void DataSource::unsubscribe(int handle) {
    std::erase_if(listeners_, [&](const auto& p) { return p.first == handle; });
}

void DataSource::dispatch(DataEvent e) {
    // Calls a copy of the listeners, so one may subscribe or unsubscribe during dispatch. A
    // listener removed meanwhile still gets the current event.
    const auto copy = listeners_;
    for (const auto& [handle, listener] : copy)
        if (listener) listener(e);
}

}  // namespace store
