// Schema history of log.mdb: the steps that bring a store written by an
// earlier version of the program up to the schema this version expects.
//
// Design notes:
//  1. PRAGMA user_version holds the number of the last step a file has.  The
//     empty image (schema.sql) is version 0; the build applies every step to
//     it, so a new store is born at the newest version and its first open
//     writes nothing.
//  2. migrate() reads the version without a lock.  Only when the file is
//     older does it take the write lock (BEGIN IMMEDIATE), read the version
//     again (another process may have migrated meanwhile), apply every missing
//     step in order and set the version, all in one transaction: a failure
//     leaves the file exactly as it was.
//  3. Steps are numbered 1, 2, 3, … without gaps, never renumbered and never
//     changed once released; a change of schema is a new step.
//  4. A step works on the raw sqlite3 handle, so the build-time image tool
//     can run it; it may use the collation ZHCI (registered by the caller)
//     and must not call SQL functions of the program that the tool lacks.
//  5. A step makes what is missing and leaves what exists: execSchemaSQL
//     creates a table, index, trigger or view only where none of that name
//     is, and adds a column only where the table lacks it.  A store whose
//     version a user's own statement set back, or whose internal objects it
//     dropped, is so brought right again (store/repair.h), and the summary is
//     filled anew from log.
#pragma once

#include <sqlite3.h>

namespace store {

struct MigrationStep {
    int version;                 // 1, 2, 3, … (design note 3)
    const char* what;            // a few words for error messages
    void (*apply)(sqlite3* db);  // throws std::runtime_error on failure
};

// The steps in order; the last one's number is the newest version.
const MigrationStep* migrationSteps(int* count);
int newestSchemaVersion();

// The file's user_version.
int schemaVersion(sqlite3* db);

// Brings the file to the newest version (design note 2).  Throws
// std::runtime_error with SQLite's words and the step that failed; a file
// newer than this program is left alone and refused.
void migrate(sqlite3* db);

// Runs SQL text of one or more statements, each CREATE only where no object
// of its name exists and each ADD COLUMN only where the column is missing
// (design note 5); throws std::runtime_error with SQLite's words.  For the
// steps.
void execSchemaSQL(sqlite3* db, const char* sql);

}  // namespace store
