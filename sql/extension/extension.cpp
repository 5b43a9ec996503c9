// slowlens_sqlite: a loadable SQLite extension with the store's collation
// ZHCI, the Access (Jet) functions and wide_sum(), so that the sqlite3 shell, Python's
// sqlite3 and other SQLite tools can read log.mdb and run the statements the
// program runs:
//
//     sqlite3 log.mdb -cmd '.load /usr/lib/slowlens/slowlens_sqlite'
//
// The statements must be in SQLite's form: the program turns #dates#, top N,
// left( and right( into it before running a statement (sql/jet_dialect.h).
#include <exception>

#include "sql/collation.h"
#include "sql/jet_dialect.h"
#include "sql/wide_sum.h"

SQLITE_EXTENSION_INIT1

namespace {

int registerAll(sqlite3* db, char** errorMessage) {
    try {
        store::registerCollation(db);
        store::registerJetFunctions(db);
        store::registerWideSum(db);
        return SQLITE_OK;
    } catch (const std::exception& e) {
        if (errorMessage) *errorMessage = sqlite3_mprintf("slowlens_sqlite: %s", e.what());
        return SQLITE_ERROR;
    }
}

}  // namespace

// The entry point that SQLite derives from the file name slowlens_sqlite.so.
extern "C" __attribute__((visibility("default"))) int sqlite3_slowlenssqlite_init(
    sqlite3* db, char** errorMessage, const sqlite3_api_routines* api) {
    SQLITE_EXTENSION_INIT2(api);
    return registerAll(db, errorMessage);
}

// The generic entry point, for a copy of the file under another name.
extern "C" __attribute__((visibility("default"))) int sqlite3_extension_init(
    sqlite3* db, char** errorMessage, const sqlite3_api_routines* api) {
    SQLITE_EXTENSION_INIT2(api);
    return registerAll(db, errorMessage);
}
