// Schema step 1: the run summary (see 01_summary.h).
//
// Design notes:
//  1. One row of logsummary per (day, normid, accountid) that has runs with
//     a numeric exectime; day is floor(exectime).  normid and accountid are
//     kept as log holds them (same INTEGER affinity), so a join or a filter
//     treats them as it treats log's values; a null or a value no normsql row
//     carries stays what it is.  Runs whose exectime is null or text never
//     count in a date range and have no row here.
//  2. For each figure the row keeps how many runs have it (not null) and its
//     sum, so sum() and avg() of the runs come back exactly, null included.
//     Sums grow with "+", which turns to floating point where an integer sum
//     would overflow; nothing here ever fails on a figure.
//  3. The triggers (log_summary_*) keep the summary right after any insert,
//     update or delete on log, from any connection.  A writer that keeps its
//     own sums (the import) drops them inside its transaction and creates them
//     again before it commits, so no other connection ever sees log without
//     them (a trigger costs every row it fires for, even one it skips).
//  4. (day, normid, accountid) is unique: a writer with keys that are never
//     null (the import) adds its sums with one upsert per key; the triggers
//     find a null key with IS.
//  5. logdaysummary holds the same sums per (day, normid) alone, for the
//     analysis over every account (about a quarter of the rows).  The same
//     triggers and writers keep it next to logsummary, so a day row is the sum
//     of its logsummary rows; the trigger logsummary_emptied clears it when
//     logsummary is emptied by a writer that holds the triggers off
//     (DeleteAllLogs).  It is not one of the held triggers: it fires only on a
//     delete from logsummary, which the import never does.
//  6. Only built-in SQL is used: the build's image tool and every SQLite
//     client run the triggers.
#include "schema/01_summary.h"

#include <string>
#include <vector>

#include "schema/migrations.h"

namespace store {

std::string summaryDayOf(const std::string& x) {
    return "(cast(" + x + " as integer) - (" + x + " < cast(" + x + " as integer)))";
}

namespace {

std::string isNumber(const std::string& x) {
    return "typeof(" + x + ") in ('integer', 'real')";
}

constexpr const char* kTables = R"(
CREATE TABLE logsummary (
    day INTEGER NOT NULL,
    normid INTEGER,
    accountid INTEGER,
    runs INTEGER NOT NULL,
    qtcount INTEGER NOT NULL,
    qtsum REAL NOT NULL,
    rscount INTEGER NOT NULL,
    rssum INTEGER NOT NULL,
    recount INTEGER NOT NULL,
    resum INTEGER NOT NULL
);
CREATE UNIQUE INDEX logsummary_day ON logsummary (day, normid, accountid);
CREATE INDEX logsummary_accountid ON logsummary (accountid, day);
CREATE TABLE logdaysummary (
    day INTEGER NOT NULL,
    normid INTEGER,
    runs INTEGER NOT NULL,
    qtcount INTEGER NOT NULL,
    qtsum REAL NOT NULL,
    rscount INTEGER NOT NULL,
    rssum INTEGER NOT NULL,
    recount INTEGER NOT NULL,
    resum INTEGER NOT NULL
);
CREATE UNIQUE INDEX logdaysummary_day ON logdaysummary (day, normid);
CREATE TRIGGER logsummary_emptied AFTER DELETE ON logsummary
WHEN NOT EXISTS (SELECT 1 FROM logsummary) BEGIN
DELETE FROM logdaysummary;
END;
)";

// The summary tables: their name and the key columns after day.
struct Level {
    const char* table;
    std::vector<const char*> keys;
};

const std::vector<Level>& levels() {
    static const std::vector<Level> all{{"logsummary", {"normid", "accountid"}},
                                        {"logdaysummary", {"normid"}}};
    return all;
}

// The key condition of the summary row of run r ("new" or "old").
std::string keyOf(const Level& level, const std::string& r) {
    std::string key = "day = " + summaryDayOf(r + ".exectime");
    for (const char* k : level.keys) key += std::string(" AND ") + k + " IS " + r + "." + k;
    return key;
}

// Adds (sign "+") or removes (sign "-") run r's figures.
std::string changeBy(const Level& level, const std::string& r, const char* sign) {
    const std::string s = std::string(" ") + sign + " ";
    auto figure = [&](const char* count, const char* sum, const char* column) {
        const std::string v = r + "." + column;
        return std::string(", ") + count + " = " + count + s + "(" + v + " IS NOT NULL), " + sum +
               " = " + sum + s + "ifnull(" + v + ", 0)";
    };
    return std::string("UPDATE ") + level.table + " SET runs = runs" + s + "1" +
           figure("qtcount", "qtsum", "querytime") + figure("rscount", "rssum", "rowssent") +
           figure("recount", "resum", "rowsexamined") + " WHERE " + keyOf(level, r) + ";\n";
}

std::string addRun(const std::string& r) {
    std::string body;
    for (const Level& level : levels()) {
        std::string columns = "day", values = summaryDayOf(r + ".exectime");
        for (const char* k : level.keys) {
            columns += std::string(", ") + k;
            values += ", " + r + "." + k;
        }
        body += std::string("INSERT INTO ") + level.table + " (" + columns +
                ", runs, qtcount, qtsum, rscount, rssum, recount, resum) SELECT " + values +
                ", 0, 0, 0, 0, 0, 0, 0 WHERE NOT EXISTS (SELECT 1 FROM " + level.table + " WHERE " +
                keyOf(level, r) + ");\n" + changeBy(level, r, "+");
    }
    return body;
}

std::string removeRun(const std::string& r) {
    std::string body;
    for (const Level& level : levels())
        body += changeBy(level, r, "-") + "DELETE FROM " + level.table + " WHERE " +
                keyOf(level, r) + " AND runs <= 0;\n";
    return body;
}

std::string trigger(const std::string& name, const std::string& event, const std::string& r,
                    const std::string& body) {
    return "CREATE TRIGGER " + name + " AFTER " + event + " ON log WHEN " +
           isNumber(r + ".exectime") + " BEGIN\n" + body + "END;\n";
}

std::string triggers() {
    const std::string figures =
        "UPDATE OF exectime, normid, accountid, querytime, rowssent, "
        "rowsexamined";
    return trigger("log_summary_insert", "INSERT", "new", addRun("new")) +
           trigger("log_summary_delete", "DELETE", "old", removeRun("old")) +
           trigger("log_summary_update_old", figures, "old", removeRun("old")) +
           trigger("log_summary_update_new", figures, "new", addRun("new"));
}

// A sum as sum() gives it, without its overflow: the integer sum where every
// value is an integer and the sum is exact in a double, else total().
std::string safeSum(const std::string& x) {
    return "CASE WHEN count(" + x + ") = 0 THEN 0 WHEN sum(typeof(" + x +
           ") = 'integer') = count(" + x + ") AND abs(total(" + x + ")) < 9.0e15 THEN cast(total(" +
           x + ") as integer) ELSE total(" + x + ") END";
}

std::string fill() {
    return "INSERT INTO logsummary (day, normid, accountid, runs, qtcount, qtsum, rscount, rssum,"
           " recount, resum) SELECT " +
           summaryDayOf("exectime") +
           ", normid, accountid, count(*), count(querytime), total(querytime), count(rowssent), " +
           safeSum("rowssent") + ", count(rowsexamined), " + safeSum("rowsexamined") +
           " FROM log WHERE " + isNumber("exectime") +
           " GROUP BY 1, 2, 3;\n"
           "INSERT INTO logdaysummary (day, normid, runs, qtcount, qtsum, rscount, rssum, recount,"
           " resum) SELECT day, normid, sum(runs), sum(qtcount), total(qtsum), sum(rscount), " +
           safeSum("rssum") + ", sum(recount), " + safeSum("resum") +
           " FROM logsummary GROUP BY day, normid;\n";
}

}  // namespace

void addRunSummary(sqlite3* db) {
    execSchemaSQL(db, kTables);
    execSchemaSQL(db, triggers().c_str());
    // Filled anew from log, also where the tables were there (store/repair.h).
    execSchemaSQL(db, "DELETE FROM logdaysummary; DELETE FROM logsummary;");
    execSchemaSQL(db, fill().c_str());
}

}  // namespace store
