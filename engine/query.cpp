// Queries: running a statement, fetching its rows as they are needed, moving
// through them, appending and posting rows (see query.h and engine.h).
#include "engine/query.h"

#include <algorithm>
#include <chrono>
#include <limits>

#include "base/text.h"
#include "engine/data_source.h"
#include "engine/query_impl.h"
#include "sql/collation.h"
#include "sql/jet_dialect.h"
#include "sql/quote.h"

namespace store {
namespace {

// Only a declared type of exactly DATETIME counts, in any case. An expression column has no
// declared type.
bool isDateTimeType(const char* declType) {
    return declType != nullptr && slowlens::equalsNoCase(declType, "DATETIME");
}

}  // namespace

namespace {

// Rows that open() fetches at most, and the time after which it stops
// (engine.h, design note 4).
constexpr std::size_t kOpenRows = 10000;
constexpr auto kOpenTime = std::chrono::milliseconds(50);

}  // namespace

// impl_ starts as an empty Impl, as after close(), so it is never null.
Query::Query(Connection& conn) : conn_(conn), impl_(std::make_unique<Impl>()) {}

Query::~Query() {
    // Leaving the readers keeps suspendReaders from reaching a destroyed query.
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

Stmt prepareQuery(sqlite3* db, const std::string& sql, const std::string& original) {
    std::size_t used = 0;
    // used tells how much of sql the first statement took. Errors quote original, the text as the
    // user wrote it.
    Stmt stmt(db, sql, false, original, &used);
    // One statement a query, as in Jet: nothing after it is dropped unseen.
    if (!isBlankSQL(std::string_view(sql).substr(used)))
        throw EngineError("Characters found after end of SQL statement.\n" + firstLine(original));
    return stmt;
}

void Query::open() {
    conn_.requireIdle();
    // The shown result's pending read ends (it can go on later, design note
    // 5), so the new statement reads the file as it is now.
    suspendCursor();
    // With the old cursor finalized, this drops the query from the readers, so suspendReaders
    // below passes it by.
    syncReader();
    try {
        sqlite3* db = conn_.handle();
        const std::string runSQL = native_ ? sql_ : translateJet(sql_);
        Stmt stmt = prepareQuery(db, runSQL, sql_);
        // A statement that writes first finalizes every pending read on the connection (design
        // note 5).
        if (!stmt.readOnly()) conn_.suspendReaders();
        auto fresh = std::make_unique<Impl>();
        const int n = stmt.columnCount();
        for (int i = 0; i < n; ++i) {
            const char* name = stmt.columnName(i);
            fresh->fields.emplace_back(*this, i, name ? name : "",
                                       isDateTimeType(stmt.columnDeclType(i)));
            const char* table = sqlite3_column_table_name(stmt.get(), i);
            const char* column = sqlite3_column_origin_name(stmt.get(), i);
            const char* database = sqlite3_column_database_name(stmt.get(), i);
            // The first column that comes from a table names the table post() inserts into.
            if (table && fresh->table.empty()) {
                fresh->table = table;
                fresh->database = database ? database : "main";
            }
            // Columns of other tables and expressions get an empty origin: for "select a.x, b.y,
            // a.z" the origin is x, "", z.
            const bool ours = table && column && fresh->table == table;
            fresh->origin.emplace_back(ours ? column : "");
        }
        fresh->runSQL = runSQL;
        fresh->cursor = std::move(stmt);
        fetchOpening(*fresh);  // design note 8: the shown result stays meanwhile
        // impl_ is replaced only here, so an exception above leaves the shown result as it was.
        impl_ = std::move(fresh);
    } catch (const EngineError& e) {
        // After SQLITE_INTERRUPT the old result stays shown; its cursor, suspended above, runs
        // again when next needed.
        if (e.code() != SQLITE_INTERRUPT) close();
        throw;
    } catch (...) {
        close();
        throw;
    }
    active_ = true;
    sort_.clear();
    // Registers the new cursor, unless fetchOpening already reached the end of the result.
    syncReader();
    notify(DataEvent::Opened);
}

void Query::fetchOpening(Impl& d) {
    fetchInto(d, 64);  // the statement's own work comes before its first row
    const auto deadline = std::chrono::steady_clock::now() + kOpenTime;
    // The count is checked only between chunks of 64, so it can pass the limit: at 9,984 rows one
    // more chunk ends at 10,048.
    while (!d.complete() && d.count < kOpenRows && std::chrono::steady_clock::now() < deadline)
        fetchInto(d, 64);
}

// Registers the query among the connection's pending reads while its
// result has a cursor.
void Query::syncReader() {
    if (active_ && impl_->cursor)
        conn_.readers_.insert(this);
    else
        conn_.readers_.erase(this);
}

std::size_t Query::fetchRows(std::size_t n) {
    std::size_t got = 0;
    try {
        got = fetchInto(*impl_, n);
    } catch (...) {
        syncReader();
        throw;
    }
    // Runs on failure too, so a cursor that an error finalized leaves the connection's readers.
    syncReader();
    return got;
}

// Steps d's cursor for up to n rows past the fetched ones (design notes 4,
// 5 and 8).  d is the shown result or one that open() or a sort is filling.
// A cursor that a re-read left behind the last fetched row steps on to it;
// a suspended one is run again and skips the fetched rows.
std::size_t Query::fetchInto(Impl& d, std::size_t n) {
    conn_.requireIdle();
    if (d.ended) return 0;
    // The cursor must first reach count, so that new rows follow the fetched ones.
    if (!d.cursor || d.pos != d.count) {
        // from is a quarter of the budget in rows before count: a 64 MiB budget with 1 KiB rows
        // gives 16,384 rows, so a count of 100,000 gives 83,616.
        const std::size_t from = d.count - std::min(d.count, rowsFor(d, windowBudget_ / 4));
        // At pos == count the restart skips every fetched row and keeps the window; otherwise it
        // restarts at from, and the rows up to count refill the window. false means the statement
        // now ends sooner.
        if (!d.cursor && !restartCursor(d, d.pos == d.count ? d.count : from)) return 0;
        while (d.pos < d.count)
            if (!stepRow(d, d.pos >= from)) return 0;
    }
    std::size_t got = 0;
    while (got < n && stepRow(d, true)) ++got;
    return got;
}

void Query::suspendCursor() {
    // pos and the window stay, so a later fetch can run the statement again and step back to where
    // it stood.
    impl_->cursor.finalize();
}

bool Query::complete() const {
    // A closed query counts as complete, so it can be polled without checking active().
    return !active_ || impl_->complete();
}

std::size_t Query::fetchMore(std::size_t n) {
    requireActive(active_);
    return fetchRows(n);
}

void Query::fetchUpTo(std::size_t n) {
    requireActive(active_);
    while (!impl_->complete() && impl_->count < n)
        fetchRows(std::min(n - impl_->count, kChunkRows));
}

void Query::fetchAll() {
    fetchUpTo(std::numeric_limits<std::size_t>::max());
}

std::size_t Query::streamRows(const std::function<void(const std::vector<Value>&)>& onRow) {
    requireActive(active_);
    conn_.requireIdle();
    Impl& d = *impl_;
    std::size_t n = 0;
    Stmt rerun;
    Stmt* stmt = &d.cursor;
    // The fetched rows can be handed over without running the statement again, so they go first
    // and the cursor continues after them.
    if (!d.order.empty() || d.whole()) {
        // The fetched rows are all kept: they, then the rest.
        for (; n < d.count; ++n) onRow(shownRow(n));
        if (!d.ended && !d.cursor) {
            try {
                // A suspended cursor runs again past count rows; a statement that now ends before
                // that has nothing more to give.
                if (!restartCursor(d, d.count)) d.ended = true;
            } catch (...) {
                close();
                throw;
            }
        }
        if (d.ended) stmt = nullptr;
    } else {
        // Some rows left the window: every row from a new run.
        try {
            // Otherwise the statement runs again from its first row, in runSQL's order.
            rerun = prepareQuery(conn_.handle(), d.runSQL, sql_);
        } catch (...) {
            close();
            throw;
        }
        stmt = &rerun;
    }
    if (stmt != nullptr && *stmt) {
        const int cols = static_cast<int>(d.fields.size());
        std::vector<Value> row(static_cast<std::size_t>(cols));
        int rc;
        // Rows past the fetched ones are built in one reused vector and never enter the window.
        while ((rc = sqlite3_step(stmt->get())) == SQLITE_ROW) {
            for (int i = 0; i < cols; ++i) row[static_cast<std::size_t>(i)] = columnValue(*stmt, i);
            onRow(row);
            ++n;
        }
        if (rc != SQLITE_DONE) {
            const EngineError error = sqlError(conn_.handle(), sql_);
            close();
            throw error;
        }
    }
    // The query is closed after every stream; reading again needs open().
    close();
    return n;
}

// A fresh Impl drops the fields, cursor, window and cached inserts. Closed is sent only when the
// query was active, so a second close() sends nothing.
void Query::close() {
    const bool was = active_;
    active_ = false;
    sort_.clear();
    conn_.readers_.erase(this);
    impl_ = std::make_unique<Impl>();
    if (was) notify(DataEvent::Closed);
}

std::int64_t Query::execSQL() {
    conn_.requireIdle();
    sqlite3* db = conn_.handle();
    const std::string sql = native_ ? sql_ : translateJet(sql_);
    const char* tail = sql.c_str();
    const char* end = tail + sql.size();
    std::int64_t changed = 0;
    // Unlike open(), this runs every statement in the text: "delete from a; delete from b" runs
    // both and returns the sum of their changes.
    while (tail < end &&
           !isBlankSQL(std::string_view(tail, static_cast<std::size_t>(end - tail)))) {
        std::size_t used = 0;
        Stmt stmt(db, std::string_view(tail, static_cast<std::size_t>(end - tail)), false, sql_,
                  &used);
        // tail moves past the statement just prepared, so the loop stops once only blanks remain.
        tail += used;
        const bool writes = !stmt.readOnly();
        if (writes) conn_.suspendReaders();
        while (stmt.step()) {
        }
        // Read-only statements run to their end but add nothing to the count.
        if (writes) changed += sqlite3_changes64(db);
    }
    return changed;
}

std::size_t Query::recordCount() const {
    requireActive(active_);
    return impl_->count;
}

bool Query::eof() const {
    // While a row is being inserted or after a post, the query is never at its end.
    if (!active_ || impl_->mode != Impl::Mode::Browse) return !active_;
    // Sitting at count on an incomplete result fetches one more row, so eof() is true only at the
    // real end.
    if (impl_->cur >= impl_->count && !impl_->complete())
        const_cast<Query*>(this)->fetchUpTo(impl_->cur + 1);
    return impl_->cur >= impl_->count;
}

void Query::first() {
    moveTo(0);
}

void Query::next() {
    requireActive(active_);
    // Outside browsing, next() stays on cur and leaves the pending row for the shown one.
    moveTo(impl_->mode == Impl::Mode::Browse ? impl_->cur + 1 : impl_->cur);
}

std::size_t Query::recNo() const {
    requireActive(active_);
    return impl_->cur;
}

void Query::moveTo(std::size_t row) {
    requireActive(active_);
    // row + 1 would wrap to 0 for SIZE_MAX, so that value is passed as it is, which fetches every
    // row.
    if (row >= impl_->count) fetchUpTo(row == SIZE_MAX ? row : row + 1);
    Impl& d = *impl_;
    // A row past the end stops at count, where eof() is true.
    const std::size_t to = std::min(row, d.count);
    if (to < d.count && d.curRowAt != to) {  // read here, so that a failed re-read stays put
        d.curRow = shownRow(to);
        d.curRowAt = to;
    }
    d.mode = Impl::Mode::Browse;
    d.cur = to;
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

Field* Query::findField(std::string_view name) {
    // Three passes, each less exact: the same name, then equalsNoCase, then foldCase on both. The
    // first field that matches in the earliest pass wins.
    for (Field& f : impl_->fields)
        if (f.name() == name) return &f;
    for (Field& f : impl_->fields)
        if (slowlens::equalsNoCase(f.name(), name)) return &f;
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
    // row is a shown row, mapped through order by shownRow. Reading ahead first fetches every row
    // up to it.
    if (row >= impl_->count && !impl_->complete()) const_cast<Query*>(this)->fetchUpTo(row + 1);
    if (row >= impl_->count || col >= impl_->fields.size())
        throw EngineError("Row " + std::to_string(row) + ", field " + std::to_string(col) +
                          " is out of range.");
    return const_cast<Query*>(this)->shownRow(row)[col];
}

void Query::append() {
    requireActive(active_);
    if (impl_->table.empty())
        throw EngineError("The result cannot take new rows.\n" + firstLine(sql_));
    // Every field starts null and unfilled, so a post() with no setValue inserts DEFAULT VALUES.
    impl_->pending.assign(impl_->fields.size(), Value{});
    impl_->filled.assign(impl_->fields.size(), false);
    impl_->mode = Impl::Mode::Inserting;
}

namespace {

// With origin id, name, age and filled false, true, true, this names name and age with "?, ?".
// post() binds in the same walk.
std::string insertSQL(const std::string& database, const std::string& table,
                      const std::vector<std::string>& origin, const std::vector<bool>& filled) {
    std::string names, marks;
    for (std::size_t i = 0; i < filled.size(); ++i) {
        if (!filled[i]) continue;
        names += (names.empty() ? "" : ", ") + quoteName(origin[i]);
        marks += marks.empty() ? "?" : ", ?";
    }
    std::string sql = "INSERT INTO " + quoteName(database) + "." + quoteName(table);
    return names.empty() ? sql + " DEFAULT VALUES"
                         : sql + " (" + names + ") VALUES (" + marks + ")";
}

}  // namespace

void Query::post() {
    requireActive(active_);
    Impl& d = *impl_;
    if (d.mode != Impl::Mode::Inserting)
        throw EngineError("No new row to post; call append first.");
    conn_.requireIdle();
    // One prepared INSERT is kept per pattern of filled fields, so rows that set the same fields
    // reuse it.
    auto& stmt = d.inserts[d.filled];
    if (!stmt)
        stmt =
            std::make_unique<Statement>(conn_, insertSQL(d.database, d.table, d.origin, d.filled));
    stmt->reset();
    // SQLite parameters count from 1, and only filled fields get one, matching insertSQL's marks.
    int index = 1;
    for (std::size_t i = 0; i < d.filled.size(); ++i)
        if (d.filled[i]) stmt->bind(index++, d.pending[i]);
    stmt->step();
    stmt->reset();
    d.mode = Impl::Mode::Posted;
    // The new rowid goes into the pending row's field "id", if the result has one, which
    // currentRow reads while the mode is Posted.
    const std::int64_t id = sqlite3_last_insert_rowid(conn_.handle());
    if (Field* f = findField("id")) d.pending[static_cast<std::size_t>(f->index())] = id;
}

void Query::notify(DataEvent e) {
    // Data sources are told in the order they were created; each passes the event to its
    // listeners.
    const std::vector<DataSource*> targets = sources_;
    for (DataSource* s : targets) s->dispatch(e);
}

}  // namespace store
