// A connection to the store's file and prepared statements on it (see
// connection.h).
#include "engine/connection.h"

#include "engine/query.h"
#include "engine/query_impl.h"
#include "sql/collation.h"
#include "sql/handle.h"
#include "sql/jet_dialect.h"
#include "sql/wide_sum.h"

namespace store {

Connection::Connection() : db_(std::make_unique<Database>()) {}

Connection::~Connection() {
    close();
}

// Process-wide settings of SQLite, made before its first use: no memory
// statistics (they take a global lock for every allocation).
static bool configureSQLite() {
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);  // refused once SQLite runs: harmless
    return true;
}

void Connection::open(const std::string& path) {
    static const bool configured = configureSQLite();
    (void)configured;
    close();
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
        openAs(path, true);
    }
}

void Connection::openAs(const std::string& path, bool ownIndex) {
    // One thread at a time uses a connection: no locking inside SQLite.
    db_->open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX);
    sqlite3* db = db_->get();
    // The handle is closed here and only here; the message is taken before.
    auto fail = [&](const std::string& msg, int code = 0) {
        const std::string words = path + ": " + msg;
        db_->close();
        throw EngineError(words, code);
    };
    if (sqlite3_db_readonly(db, "main") == 1)
        fail("the file cannot be written (attempt to write a readonly database)");
    try {
        sqlite3_busy_timeout(db, 5000);
        registerCollation(db);
        registerJetFunctions(db);
        registerWideSum(db);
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
        installProgressHandler();
    } catch (const EngineError& e) {
        fail(sqlite3_errmsg(db), e.code());
    } catch (const std::exception& e) {
        fail(e.what());
    }
}

void Connection::close() {
    db_->close();
}

bool Connection::connected() const {
    return static_cast<bool>(*db_);
}

sqlite3* Connection::handle() const {
    if (!*db_) throw EngineError("The database is not connected.");
    return db_->get();
}

void Connection::setProgressHandler(int steps, std::function<bool()> onSteps) {
    onSteps_ = std::move(onSteps);
    progressSteps_ = steps;
    if (connected()) installProgressHandler();
}

void Connection::installProgressHandler() {
    if (onSteps_ && progressSteps_ > 0)
        sqlite3_progress_handler(db_->get(), progressSteps_, &Connection::onProgress, this);
    else
        sqlite3_progress_handler(db_->get(), 0, nullptr, nullptr);
}

int Connection::onProgress(void* self) {
    auto& c = *static_cast<Connection*>(self);
    if (c.inProgressHandler_ || !c.onSteps_) return 0;
    c.inProgressHandler_ = true;
    bool stop = true;
    try {
        stop = c.onSteps_();
    } catch (...) {
        // Nothing may unwind through SQLite: the statement stops instead.
    }
    c.inProgressHandler_ = false;
    return stop ? 1 : 0;
}

void Connection::requireIdle() const {
    if (inProgressHandler_)
        throw EngineError("The store is busy with another statement; try again when it ends.");
}

void Connection::exec(std::string_view sql) {
    requireIdle();
    sqlite3* db = handle();
    const std::string text(sql);
    if (sqlite3_exec(db, text.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
        throw sqlError(db, sql);
}

void Connection::begin() {
    suspendReaders();
    exec("BEGIN IMMEDIATE");
}

void Connection::suspendReaders() {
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
    return connected() && !sqlite3_get_autocommit(db_->get());
}

// ----------------------------------------------------------------- Statement

Statement::Statement(Connection& conn, std::string_view sql)
    : conn_(&conn), stmt_((conn.requireIdle(), std::make_unique<Stmt>(conn.handle(), sql, true))) {}

Statement::~Statement() = default;

void Statement::bind(int index, const Value& v) {
    bindValue(*stmt_, index, v);
}
bool Statement::step() {
    conn_->requireIdle();
    return stmt_->step();
}
void Statement::bindText(int index, std::string_view text) {
    stmt_->bindText(index, text, false);
}
void Statement::bindInt64(int index, std::int64_t v) {
    stmt_->bindInt64(index, v);
}
void Statement::bindDouble(int index, double v) {
    stmt_->bindDouble(index, v);
}
void Statement::bindNull(int index) {
    stmt_->bindNull(index);
}
void Statement::reset() {
    stmt_->reset();
}
void Statement::rewind() {
    stmt_->rewind();
}
int Statement::columnCount() const {
    return stmt_->columnCount();
}
Value Statement::column(int i) const {
    return columnValue(*stmt_, i);
}
std::int64_t Statement::columnInt64(int i) const {
    return stmt_->columnInt64(i);
}
double Statement::columnDouble(int i) const {
    return stmt_->columnDouble(i);
}
bool Statement::columnIsNull(int i) const {
    return stmt_->columnIsNull(i);
}
std::string_view Statement::columnText(int i) const {
    return stmt_->columnText(i);
}

}  // namespace store
