// The tables of a team store in ClickHouse: what `slowlens-cli push` writes
// and what the reports computed in ClickHouse read.  Every statement here is
// accepted by ClickHouse 18.16 and by current versions.
//
// Layout (database D, "slowlens" by default; every table MergeTree):
//
//   runs      one row per run of a pushing store, PARTITION BY toYYYYMM(day),
//             ORDER BY (day, normmd5, server, store, id)
//     store        String   the pushing store's id (storeoption 'storeid')
//     id           UInt64   log.id in that store
//     day          Date     floor of exectime; 1970-01-01 for a run without
//                           a time (hastime 0)
//     hastime      UInt8    1 when the run has a time
//     exectime     Float64  log.exectime as stored (days since 1899-12-30,
//                           wall time of the store's display zone); 0 when
//                           the run has no time
//     normid       UInt64   log.normid (0 when null)
//     normmd5      String   the fingerprint's MD5 (normsql.normmd5)
//     server       String   the server's name ("" for none)
//     account      String   the account text ("" for none)
//     dbname       String   the run's database ("" for none)
//     querytime    Nullable(Float64)  seconds; null where the store has null
//     locktime     Nullable(Float64)
//     rowssent     Nullable(Int64)
//     rowsexamined Nullable(Int64)
//     squery       String   the run's statement text
//
//   figures   the other figures of each run that has any (logfigures), one
//             row per run, PARTITION BY toYYYYMM(day), same ORDER BY as runs
//     store, id, day, hastime, normmd5, server, account  as in runs
//     figure       Array(String)   figure names as servers write them
//                                  ("Rows_affected", "Full_scan", ...;
//                                  other figures under their own names)
//     value        Array(Float64)  the values, in the order of figure
//                                  (Yes 1, No 0; moments as stored)
//     Sums per figure: ... FROM figures ARRAY JOIN figure AS f, value AS v
//     GROUP BY f with sum(v), count() (sumMap takes no String keys in 18.16).
//
//   statements  (store, normid) -> normmd5, normsql, sqltype, classid, classmd5
//   classes     (store, classid) -> classmd5, sqltype, classsql
//   accounts    (store, id) -> account
//   servers     (store, id) -> name
//             the small tables, ReplacingMergeTree ORDER BY (store, id...):
//             a push sends only rows above the largest id ClickHouse holds
//             for the store, so a row is normally there once.
//
// Design notes:
//  1. Names are copied into runs and figures (normmd5, server, account,
//     dbname), so reports group and filter runs without a join; a
//     fingerprint's text comes from statements by (store, normid) or by
//     normmd5 (any store: the same MD5 is the same fingerprint).
//  2. Null figures stay null (Nullable columns): sum() and avg() skip them
//     and count() counts the runs, as SQLite's do in the local analyses.
//  3. What a store has pushed is read from ClickHouse itself: max(id) of
//     its rows in each table.  Runs are sent in id order, one INSERT per
//     block; ClickHouse applies a block whole, so after any stop the next
//     push goes on from max(id).
#pragma once

#include <string>
#include <vector>

namespace store {

class ClickHouseClient;

namespace team {

inline constexpr const char* kRuns = "runs";
inline constexpr const char* kFigures = "figures";
inline constexpr const char* kStatements = "statements";
inline constexpr const char* kClasses = "classes";
inline constexpr const char* kAccounts = "accounts";
inline constexpr const char* kServers = "servers";

// The CREATE TABLE IF NOT EXISTS statements of every table, in database db.
std::vector<std::string> tableStatements(const std::string& db);

// Creates the database (client.address().database) and its tables when
// missing; throws ClickHouseError with ClickHouse's words.
void createTeamTables(ClickHouseClient& client);

}  // namespace team
}  // namespace store
