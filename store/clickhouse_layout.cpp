// The tables of a team store (see clickhouse_layout.h).
#include "store/clickhouse_layout.h"

#include "store/clickhouse_http.h"

namespace store::team {
namespace {

// Only db and the table name are quoted; columns and engine are pasted in as written, so
// table("slowlens", "servers", "store String, id UInt64, name String", "ReplacingMergeTree() ORDER
// BY (store, id)") gives CREATE TABLE IF NOT EXISTS `slowlens`.`servers` (...) ENGINE =
// ReplacingMergeTree() ORDER BY (store, id).
std::string table(const std::string& db, const char* name, const std::string& columns,
                  const std::string& engine) {
    return "CREATE TABLE IF NOT EXISTS " + quoteName(db) + "." + quoteName(name) + " (" + columns +
           ") ENGINE = " + engine;
}

}  // namespace

std::vector<std::string> tableStatements(const std::string& db) {
    // runs and figures share this engine text, so both are split by month of day and sorted by the
    // same key.
    const std::string byMonth =
        "MergeTree() PARTITION BY toYYYYMM(day) ORDER BY (day, normmd5, server, store, id)";
    return {
        table(db, kRuns,
              "store String, id UInt64, day Date, hastime UInt8, exectime Float64, "
              "normid UInt64, normmd5 String, server String, account String, dbname String, "
              "querytime Nullable(Float64), locktime Nullable(Float64), "
              "rowssent Nullable(Int64), rowsexamined Nullable(Int64), squery String",
              byMonth),
        table(db, kFigures,
              "store String, id UInt64, day Date, hastime UInt8, normmd5 String, "
              "server String, account String, figure Array(String), value Array(Float64)",
              byMonth),
        table(db, kStatements,
              "store String, normid UInt64, normmd5 String, normsql String, sqltype String, "
              "classid UInt64, classmd5 String",
              "ReplacingMergeTree() ORDER BY (store, normid)"),
        table(db, kClasses,
              "store String, classid UInt64, classmd5 String, sqltype String, classsql String",
              "ReplacingMergeTree() ORDER BY (store, classid)"),
        table(db, kAccounts, "store String, id UInt64, account String",
              "ReplacingMergeTree() ORDER BY (store, id)"),
        table(db, kServers, "store String, id UInt64, name String",
              "ReplacingMergeTree() ORDER BY (store, id)"),
    };
}

void createTeamTables(ClickHouseClient& client) {
    const std::string& db = client.address().database;
    // queryServer sends no database parameter, which would name a database that may not exist yet;
    // each CREATE TABLE names db itself, and IF NOT EXISTS leaves tables already there as they
    // are.
    client.queryServer("CREATE DATABASE IF NOT EXISTS " + quoteName(db));
    for (const auto& sql : tableStatements(db)) client.queryServer(sql);
}

}  // namespace store::team
