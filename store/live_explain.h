// The plan of one logged statement on a live server: EXPLAIN FORMAT=JSON
// (traditional EXPLAIN where the server refuses JSON), the traditional grid,
// and for each table of the plan its definition, indexes and row estimate;
// the rows a DBA looks at first are marked.
//
// Design notes:
//  1. The statement passes checkExplainable (explain_guard.h) first; only
//     its checked text follows "EXPLAIN ".  Nothing else of the log is sent.
//  2. Everything runs inside START TRANSACTION READ ONLY, rolled back at the
//     end (also after an error), on servers that know it (5.6.5 and later);
//     a session statement time limit of the connection's timeout is set
//     where the server has one.  A server that will not explain a writing
//     statement inside a read-only transaction (MariaDB refuses EXPLAIN
//     UPDATE there) gets it in a plain transaction, rolled back too: EXPLAIN
//     of such a statement changes nothing on servers of 5.6 and later.
//  3. The JSON plan is kept as the server's text, unchanged.  The traditional
//     grid is always asked too: marks come from it (type ALL, Using
//     filesort, Using temporary, possible_keys that the plan leaves unused).
//  4. Table names come from the plan (aliases resolved through the
//     statement's FROM/JOIN/UPDATE/INTO names); each is quoted with
//     backticks before SHOW CREATE TABLE, SHOW INDEX and SHOW TABLE STATUS.
//     A table that cannot be shown keeps the server's words instead.  When
//     the plan names no table (an impossible WHERE, constant tables), the
//     statement's own tables are shown.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "store/live_server.h"

namespace live {

// One remark on a row of the traditional grid.
struct PlanMark {
    enum Kind { FullScan, Filesort, Temporary, UnusedIndex } kind = FullScan;
    std::size_t row = 0;                     // index into ExplainResult::grid.rows
    std::string table;                       // the plan's table column
    std::string text;                        // in English, e.g. "full table scan (type ALL)"
    std::vector<std::string> unusedIndexes;  // UnusedIndex: the possible keys left unused
    std::string usedIndex;                   // UnusedIndex: the key used; empty for none
};

struct TableInfo {
    std::string database;  // empty: the connection's default database
    std::string table;
    std::string alias;  // as the plan names it
    std::string createText;
    ResultGrid indexes;                      // SHOW INDEX
    std::optional<std::string> rowEstimate;  // SHOW TABLE STATUS's Rows
    std::string error;                       // the server's words when it could not be shown
};

struct ExplainResult {
    std::string server;                   // host:port or socket
    std::string serverVersion;            // the server's version text
    std::string database;                 // the default database used; may be empty
    std::string statement;                // the statement explained (checked text)
    std::optional<std::string> jsonPlan;  // the server's JSON text, unchanged
    std::string jsonRefusal;              // why there is no JSON plan (the server's words)
    ResultGrid grid;                      // traditional EXPLAIN
    std::vector<PlanMark> marks;
    std::vector<TableInfo> tables;
    // The plan was asked inside START TRANSACTION READ ONLY (else in a plain
    // transaction, or none before 5.6.5); rolled back either way.
    bool readOnly = false;
};

// The marks of a traditional grid (design note 3).
std::vector<PlanMark> markPlan(const ResultGrid& grid);

// Explains `statement` on conn (its default database is the one of the
// connection's address); throws ServerError (refusals of the guard
// included) naming the server and the statement.
ExplainResult explainStatement(LiveConnection& conn, const std::string& statement);

}  // namespace live
