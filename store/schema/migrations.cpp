// The schema history of log.mdb (see migrations.h).
#include "migrations.h"

#include <stdexcept>
#include <string>

#include "01_summary.h"
#include "02_statement_classes.h"
#include "03_imported_files.h"
#include "04_log_iso.h"
#include "05_file_tail.h"

namespace store {
namespace {

// Every step, oldest first.  Append new steps at the end (design note 3).
const MigrationStep kSteps[] = {
    {0, "empty image", nullptr},  // placeholder: never applied
    {1, "run summary", &addRunSummary},
    {2, "statement classes", &addStatementClasses},
    {3, "imported files, database of each run", &addImportedFiles},
    {4, "view log_iso", &createLogIsoView},
    {5, "text before where an import of a file stopped", &addFileTail},
};

}  // namespace

// kSteps[0] is skipped: with six entries the count is 5 and the returned pointer starts at the
// step of version 1, so callers index 0 to count-1 over applicable steps only.
const MigrationStep* migrationSteps(int* count) {
    *count = static_cast<int>(sizeof kSteps / sizeof kSteps[0]) - 1;
    return kSteps + 1;
}

int newestSchemaVersion() {
    int n = 0;
    const MigrationStep* steps = migrationSteps(&n);
    // The version of the last step, 5 with the table above; an empty list would give 0.
    return n == 0 ? 0 : steps[n - 1].version;
}

void execSchemaSQL(sqlite3* db, const char* sql) {
    char* err = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
        // sqlite3_exec's own message is preferred and freed before the throw; the connection's
        // message is used when it gave none.
        std::string msg = err ? err : sqlite3_errmsg(db);
        sqlite3_free(err);
        throw std::runtime_error(msg);
    }
}

int schemaVersion(sqlite3* db) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &stmt, nullptr) != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(db));
    int version = 0;
    const int rc = sqlite3_step(stmt);
    if (rc == SQLITE_ROW) version = sqlite3_column_int(stmt, 0);
    sqlite3_finalize(stmt);
    if (rc != SQLITE_ROW) throw std::runtime_error(sqlite3_errmsg(db));
    return version;
}

void migrate(sqlite3* db) {
    const int newest = newestSchemaVersion();
    auto refuseNewer = [&](int version) {
        if (version > newest)
            throw std::runtime_error(
                "the store was written by a newer version of SlowLens "
                "(schema " +
                std::to_string(version) + ", this program knows " + std::to_string(newest) + ")");
    };
    // A first read outside any transaction lets an up-to-date store return without taking the
    // write lock.
    int version = schemaVersion(db);
    refuseNewer(version);
    if (version == newest) return;
    execSchemaSQL(db, "BEGIN IMMEDIATE");
    try {
        // Read again once BEGIN IMMEDIATE holds the write lock: another connection may have
        // migrated in between, and its steps must not run twice.
        version = schemaVersion(db);
        refuseNewer(version);
        int n = 0;
        const MigrationStep* steps = migrationSteps(&n);
        for (int i = 0; i < n; ++i) {
            // Only steps newer than the stored version run; a store at version 2 gets steps 3, 4
            // and 5.
            if (steps[i].version <= version) continue;
            try {
                steps[i].apply(db);
            } catch (const std::exception& e) {
                throw std::runtime_error("cannot bring the store up to date (" +
                                         std::string(steps[i].what) + "): " + e.what());
            }
        }
        // The version is set in the same transaction as the steps, so after a failure in any step
        // the rollback leaves both the schema and the version as they were.
        execSchemaSQL(db, ("PRAGMA user_version=" + std::to_string(newest)).c_str());
        execSchemaSQL(db, "COMMIT");
    } catch (...) {
        // The rollback's own result is ignored, so the exception rethrown is the one that caused
        // it.
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

}  // namespace store
