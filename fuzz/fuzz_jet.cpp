// Fuzz target: a custom statement in the Jet dialect, translated and run on
// a real in-memory connection holding a few runs (dates at and beyond the
// calendar's ends among them); every value is formatted as the grids show
// it and the result sorted by its first column both ways.
//
// Design notes:
//  1. Only reading is allowed (an authorizer denies every write, ATTACH and
//     PRAGMA), so each input meets the same store.
//  2. A progress handler ends any statement after some millions of steps,
//     and texts and blobs are kept under 1 MiB, so an input costs little.
#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/engine.h"
#include "sql/jet_dialect.h"

namespace {

constexpr const char* kStore = R"(
CREATE TABLE log (id INTEGER PRIMARY KEY AUTOINCREMENT, exectime DATETIME, normid INTEGER,
  accountid INTEGER, querytime DOUBLE DEFAULT 0, locktime DOUBLE DEFAULT 0,
  rowssent BIGINT DEFAULT 0, rowsexamined BIGINT DEFAULT 0, squery TEXT COLLATE ZHCI);
CREATE TABLE account (id INTEGER PRIMARY KEY AUTOINCREMENT, account VARCHAR(40) COLLATE ZHCI);
CREATE TABLE normsql (id INTEGER PRIMARY KEY AUTOINCREMENT, sqltype VARCHAR(10) COLLATE ZHCI,
  normmd5 VARCHAR(32) COLLATE ZHCI, normsql TEXT COLLATE ZHCI);
INSERT INTO account (account) VALUES ('root@localhost'), ('报表@10.0.0.1'), ('');
INSERT INTO normsql (sqltype, normmd5, normsql) VALUES
  ('select', '0123456789ABCDEF0123456789ABCDEF', 'select * from t where id = ?'),
  ('update', 'FEDCBA9876543210FEDCBA9876543210', 'update t set a = ? where b in (?+)');
INSERT INTO log (exectime, normid, accountid, querytime, locktime, rowssent, rowsexamined, squery)
VALUES (42088.5440625, 1, 1, 1.5, 0.001, 10, 1000, 'select * from t where id = 5'),
       (-693593, 2, 2, 0, 0, 0, 0, 'update t set a = ''中文'' where b in (1,2)'),
       (2958465.99999, 1, 3, 1e300, -1, 9223372036854775807, -9223372036854775808, ''),
       (1e300, 2, 1, 1e-300, 0, 1, 2, 'select 1'),
       (-1e300, NULL, NULL, NULL, NULL, NULL, NULL, NULL),
       ('2015-03-25 13:03:27', 1, 1, 2, 0, 3, 4, 'x'),
       ('not a date', 1, 1, 2, 0, 3, 4, 'y');
)";

int readOnly(void*, int action, const char*, const char*, const char*, const char*) {
    switch (action) {
        case SQLITE_SELECT:
        case SQLITE_READ:
        case SQLITE_FUNCTION:
        case SQLITE_RECURSIVE:
            return SQLITE_OK;
        default:
            return SQLITE_DENY;
    }
}

int stopLongStatements(void* steps) {
    return ++*static_cast<long*>(steps) > 2000;  // 2000 calls of 1000 steps each
}

store::Connection& connection(long& steps) {
    static store::Connection* conn = [] {
        auto* c = new store::Connection;
        c->open(":memory:");
        c->exec(kStore);
        sqlite3* db = c->handle();
        sqlite3_limit(db, SQLITE_LIMIT_LENGTH, 1 << 20);
        sqlite3_set_authorizer(db, readOnly, nullptr);
        return c;
    }();
    sqlite3_progress_handler(conn->handle(), 1000, stopLongStatements, &steps);
    return *conn;
}

void showAndSort(store::Query& q) {
    for (std::size_t r = 0; r < q.recordCount(); ++r)
        for (std::size_t c = 0; c < q.fieldCount(); ++c)
            (void)store::formatValue(q.valueAt(r, c), q.field(c).isDateTime());
    if (q.fieldCount() == 0) return;
    const std::string name = q.field(0).name();
    for (const char* dir : {" ASC", " DESC"}) {
        try {
            q.setSort(name + dir);
        } catch (const store::EngineError&) {
            // a field name the sort cannot tell apart: its message is the answer
        }
    }
    q.first();
    while (!q.eof()) {
        for (std::size_t c = 0; c < q.fieldCount(); ++c) {
            store::Field& f = q.field(c);
            (void)f.asString();
            try {
                (void)f.asInt64();
                (void)f.asDateTime();
            } catch (const store::EngineError&) {
                // not a number or date: refused with a message
            }
        }
        q.next();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    long steps = 0;
    store::Connection& conn = connection(steps);
    const std::string sql(reinterpret_cast<const char*>(data), size);
    try {
        (void)store::translateJet(sql);
        store::Query q(conn);
        q.setSQL(sql);
        q.open();
        showAndSort(q);
    } catch (const store::EngineError&) {
        // refused with the engine's or the dialect's words: fine
    }
    return 0;
}
