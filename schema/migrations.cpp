// The schema history of log.mdb (see migrations.h).
#include "schema/migrations.h"

#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "schema/01_summary.h"
#include "schema/02_statement_classes.h"
#include "schema/03_imported_files.h"
#include "schema/04_log_iso.h"
#include "schema/05_file_tail.h"
#include "schema/06_reviews.h"
#include "schema/07_run_figures.h"
#include "schema/08_row_id_indexes.h"
#include "schema/09_seen_figures.h"
#include "schema/10_servers_zones.h"
#include "sql/error.h"
#include "schema/11_run_profiles.h"
#include "sql/handle.h"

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
    {6, "reviews of statements", &addReviews},
    {7, "every figure of a run, plans of the log", &addRunFigures},
    {8, "indexes that repeat the row id", &dropRowIdIndexes},
    {9, "summed figures the store has seen", &addSeenFigures},
    {10, "server of each run, time zones of imports", &addServersAndZones},
    {11, "profiles of each day's runs, time per database", &addRunProfiles},
};

}  // namespace

// kSteps[0] is the version 0 entry with no apply function, so it is left out: twelve entries give
// a count of 11 and a pointer to the step of version 1.
const MigrationStep* migrationSteps(int* count) {
    *count = static_cast<int>(sizeof kSteps / sizeof kSteps[0]) - 1;
    return kSteps + 1;
}

// Gives the version of the last step (11 here), or 0 when there are no steps; migrate writes it
// into user_version.
int newestSchemaVersion() {
    int n = 0;
    const MigrationStep* steps = migrationSteps(&n);
    return n == 0 ? 0 : steps[n - 1].version;
}

namespace {

void execOne(sqlite3* db, const std::string& sql) {
    char* err = nullptr;
    // SQLite's own message is preferred; the connection's message is used when sqlite3_exec gave
    // none. err is freed before the throw.
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
        std::string msg = err ? err : sqlite3_errmsg(db);
        sqlite3_free(err);
        throw std::runtime_error(msg);
    }
}

// One statement of a step's text at a time, up to and with its ';'.
std::vector<std::string> statementsOf(const char* sql) {
    std::vector<std::string> out;
    std::string current;
    for (const char* p = sql; *p != '\0'; ++p) {
        current += *p;
        // A ';' ends a piece only when sqlite3_complete agrees, so the ';' inside a trigger's
        // BEGIN … END body or inside a string literal does not split it.
        if (*p == ';' && sqlite3_complete(current.c_str())) {
            out.push_back(std::move(current));
            current.clear();
        }
    }
    // Text after the last ';' is kept when it has more than blanks, so a call such as "BEGIN
    // IMMEDIATE" with no ';' still runs.
    if (current.find_first_not_of(" \t\r\n") != std::string::npos) out.push_back(current);
    return out;
}

// Whether a table has a column of that name.
bool hasColumn(sqlite3* db, const std::string& table, const std::string& column) {
    // nocase matches SQLite's own case-blind column names, so "ServerId" counts as serverid.
    Stmt stmt(db, "select 1 from pragma_table_info(?) where name = ? collate nocase");
    stmt.bindText(1, table);
    stmt.bindText(2, column);
    return stmt.step();
}

}  // namespace

void execSchemaSQL(sqlite3* db, const char* sql) {
    // Leading blanks and comment lines, then the first words of a statement.
    static const std::regex create(
        R"(^((?:\s|--[^\n]*\n)*)CREATE\s+(UNIQUE\s+)?(TABLE|INDEX|TRIGGER|VIEW)\s+(?!IF\s))",
        std::regex::icase);
    static const std::regex addColumn(
        R"(^(?:\s|--[^\n]*\n)*ALTER\s+TABLE\s+(\w+)\s+ADD\s+COLUMN\s+(\w+))", std::regex::icase);
    // Makes a step's text rerunnable. An ADD COLUMN runs only when the column is missing. A CREATE
    // that lacks IF NOT EXISTS gets it. Every other statement runs as written.
    for (const std::string& statement : statementsOf(sql)) {
        std::smatch m;
        if (std::regex_search(statement, m, addColumn)) {
            if (!hasColumn(db, m[1].str(), m[2].str())) execOne(db, statement);
        } else if (std::regex_search(statement, m, create)) {
            // "CREATE UNIQUE INDEX logprofile_day ON …" becomes "CREATE UNIQUE INDEX IF NOT EXISTS
            // logprofile_day ON …". The leading comments in m[1] are kept. The lookahead leaves
            // statements that already say IF NOT EXISTS unmatched.
            execOne(db, m.prefix().str() + m[1].str() + "CREATE " + m[2].str() + m[3].str() +
                            " IF NOT EXISTS " + m.suffix().str());
        } else {
            execOne(db, statement);
        }
    }
}

int schemaVersion(sqlite3* db) {
    // user_version is 0 in a file that never set it.
    Stmt stmt(db, "PRAGMA user_version");
    if (!stmt.step()) throw EngineError("PRAGMA user_version gave no row");
    return static_cast<int>(stmt.columnInt64(0));
}

void migrate(sqlite3* db) {
    const int newest = newestSchemaVersion();
    auto refuseNewer = [&](int version) {
        if (version > newest)
            throw std::runtime_error(
                "the store was written by a newer version of SlowLens "
                "(schema " +
                std::to_string(version) + ", this program knows " + std::to_string(newest) +
                "); if it was not, `slowlens-cli repair` sets it right");
    };
    int version = schemaVersion(db);
    refuseNewer(version);
    // The first read, taken without a lock, returns early when the store is current or refuses a
    // newer one.
    if (version == newest) return;
    execSchemaSQL(db, "BEGIN IMMEDIATE");
    try {
        // The version is read again under the write lock, since another connection may have
        // migrated the store in between.
        version = schemaVersion(db);
        refuseNewer(version);
        int n = 0;
        const MigrationStep* steps = migrationSteps(&n);
        for (int i = 0; i < n; ++i) {
            // A store at version 8 runs only steps 9, 10 and 11.
            if (steps[i].version <= version) continue;
            try {
                steps[i].apply(db);
            } catch (const std::exception& e) {
                throw std::runtime_error("cannot bring the store up to date (" +
                                         std::string(steps[i].what) + "): " + e.what() +
                                         "; `slowlens-cli repair` rebuilds what is missing");
            }
        }
        // The version is written in the same transaction as the steps, so the schema and its
        // number commit or roll back together.
        execSchemaSQL(db, ("PRAGMA user_version=" + std::to_string(newest)).c_str());
        execSchemaSQL(db, "COMMIT");
    } catch (...) {
        // ROLLBACK's own result is ignored, so the step's error is the one rethrown.
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

}  // namespace store
