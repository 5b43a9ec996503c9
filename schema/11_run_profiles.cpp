// Schema step 11 (see 11_run_profiles.h).
//
// Design notes:
//  1. logprofile has at most one row per key of logsummary (day, normid,
//     accountid), logdayprofile per key of logdaysummary (day, normid): the
//     encoded profile (base/run_profile.h) of the key's runs.  A profile is
//     true or absent, never stale: a summary row without one means "count
//     the runs of that key yourself".
//  2. The triggers log_summary_profile_* delete the profiles of every key
//     whose runs an insert, update or delete touches; no SQL function is
//     needed, so every SQLite client keeps the store true.  They carry the
//     summary's name prefix: the writers that hold the summary's triggers off
//     (store/summary_writer.h) hold these too and write the profiles of what
//     they insert themselves, merged into those there.
//  3. logdbsummary holds the runs and summed query time per (day, accountid,
//     dbname), kept like logsummary (schema step 1, notes 2-4) by the
//     triggers log_summary_db_* and by the same writers.  dbname is kept as
//     log holds it, compared exactly (binary): the comparison names each
//     database as it was written.
//  4. The fill reads log one day at a time, so it holds one day's keys.
//     Keys whose normid or accountid is neither null nor an integer (only a
//     user's own statement writes such) get no profile (note 1).
#include "schema/11_run_profiles.h"

#include <limits>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "base/run_profile.h"
#include "schema/01_summary.h"
#include "schema/migrations.h"
#include "sql/handle.h"

namespace store {

namespace {

constexpr const char* kTables = R"(
CREATE TABLE logprofile (
    day INTEGER NOT NULL,
    normid INTEGER,
    accountid INTEGER,
    profile BLOB NOT NULL  -- 当天该语句、账号各次执行的用时分布
);
CREATE UNIQUE INDEX logprofile_day ON logprofile (day, normid, accountid);
CREATE TABLE logdayprofile (
    day INTEGER NOT NULL,
    normid INTEGER,
    profile BLOB NOT NULL  -- 当天该语句各次执行的用时分布
);
CREATE UNIQUE INDEX logdayprofile_day ON logdayprofile (day, normid);
CREATE TABLE logdbsummary (
    day INTEGER NOT NULL,
    accountid INTEGER,
    dbname TEXT,  -- 执行SQL的数据库，原样
    runs INTEGER NOT NULL,
    qtsum REAL NOT NULL
);
CREATE INDEX logdbsummary_day ON logdbsummary (day, accountid, dbname);
)";

std::string isNumber(const std::string& x) {
    return "typeof(" + x + ") in ('integer', 'real')";
}

std::string forget(const std::string& r) {
    const std::string day = summaryDayOf(r + ".exectime");
    return "DELETE FROM logprofile WHERE day = " + day + " AND normid IS " + r +
           ".normid AND accountid IS " + r +
           ".accountid;\nDELETE FROM logdayprofile WHERE day = " + day + " AND normid IS " + r +
           ".normid;\n";
}

std::string dbKey(const std::string& r) {
    return "day = " + summaryDayOf(r + ".exectime") + " AND accountid IS " + r +
           ".accountid AND dbname IS " + r + ".dbname";
}

std::string dbAdd(const std::string& r) {
    return "INSERT INTO logdbsummary (day, accountid, dbname, runs, qtsum) SELECT " +
           summaryDayOf(r + ".exectime") + ", " + r + ".accountid, " + r +
           ".dbname, 0, 0 WHERE NOT EXISTS (SELECT 1 FROM logdbsummary WHERE " + dbKey(r) +
           ");\nUPDATE logdbsummary SET runs = runs + 1, qtsum = qtsum + ifnull(" + r +
           ".querytime, 0) WHERE " + dbKey(r) + ";\n";
}

std::string dbRemove(const std::string& r) {
    return "UPDATE logdbsummary SET runs = runs - 1, qtsum = qtsum - ifnull(" + r +
           ".querytime, 0) WHERE " + dbKey(r) + ";\nDELETE FROM logdbsummary WHERE " + dbKey(r) +
           " AND runs <= 0;\n";
}

std::string trigger(const std::string& name, const std::string& event, const std::string& r,
                    const std::string& body) {
    return "CREATE TRIGGER " + name + " AFTER " + event + " ON log WHEN " +
           isNumber(r + ".exectime") + " BEGIN\n" + body + "END;\n";
}

std::string triggers() {
    const std::string profiled = "UPDATE OF exectime, normid, accountid, querytime, locktime";
    const std::string dbs = "UPDATE OF exectime, accountid, dbname, querytime";
    return trigger("log_summary_profile_insert", "INSERT", "new", forget("new")) +
           trigger("log_summary_profile_delete", "DELETE", "old", forget("old")) +
           trigger("log_summary_profile_update_old", profiled, "old", forget("old")) +
           trigger("log_summary_profile_update_new", profiled, "new", forget("new")) +
           trigger("log_summary_db_insert", "INSERT", "new", dbAdd("new")) +
           trigger("log_summary_db_delete", "DELETE", "old", dbRemove("old")) +
           trigger("log_summary_db_update_old", dbs, "old", dbRemove("old")) +
           trigger("log_summary_db_update_new", dbs, "new", dbAdd("new"));
}

// A key column's value: nothing for null; false when it is no integer.
bool keyPart(const Stmt& s, int i, std::optional<std::int64_t>& out) {
    if (s.columnIsNull(i)) {
        out.reset();
        return true;
    }
    if (s.columnType(i) != SQLITE_INTEGER) return false;
    out = s.columnInt64(i);
    return true;
}

void bindKey(Stmt& s, int i, const std::optional<std::int64_t>& v) {
    if (v)
        s.bindInt64(i, *v);
    else
        s.bindNull(i);
}

double numberOrNaN(const Stmt& s, int i) {
    return s.columnIsNull(i) ? std::numeric_limits<double>::quiet_NaN() : s.columnDouble(i);
}

}  // namespace

void fillRunProfiles(sqlite3* db) {
    execSchemaSQL(db, "DELETE FROM logprofile; DELETE FROM logdayprofile;");
    std::vector<std::int64_t> days;
    {
        Stmt list(db, "SELECT DISTINCT day FROM logdaysummary ORDER BY day");
        while (list.step()) days.push_back(list.columnInt64(0));
    }
    using Key = std::pair<std::optional<std::int64_t>, std::optional<std::int64_t>>;
    Stmt runs(
        db,
        "SELECT normid, accountid, exectime, querytime, locktime FROM log WHERE exectime >= ?1"
        " AND exectime < ?1 + 1 AND " +
            isNumber("exectime"));
    Stmt add(db, "INSERT INTO logprofile (day, normid, accountid, profile) VALUES (?, ?, ?, ?)");
    Stmt addDay(db, "INSERT INTO logdayprofile (day, normid, profile) VALUES (?, ?, ?)");
    for (const std::int64_t day : days) {
        std::map<Key, slowlens::RunProfile> profiles;
        runs.reset();
        runs.bindInt64(1, day);
        while (runs.step()) {
            Key key;
            if (!keyPart(runs, 0, key.first) || !keyPart(runs, 1, key.second)) continue;
            profiles[key].add(runs.columnDouble(2), numberOrNaN(runs, 3), numberOrNaN(runs, 4));
        }
        std::optional<std::pair<std::optional<std::int64_t>, slowlens::RunProfile>> dayProfile;
        const auto writeDay = [&] {
            if (!dayProfile) return;
            addDay.reset();
            addDay.bindInt64(1, day);
            bindKey(addDay, 2, dayProfile->first);
            addDay.bindBlob(3, dayProfile->second.encode());
            addDay.step();
        };
        for (const auto& [key, profile] : profiles) {
            add.reset();
            add.bindInt64(1, day);
            bindKey(add, 2, key.first);
            bindKey(add, 3, key.second);
            add.bindBlob(4, profile.encode());
            add.step();
            if (!dayProfile || dayProfile->first != key.first) {
                writeDay();
                dayProfile.emplace(key.first, profile);
            } else {
                dayProfile->second.merge(profile);
            }
        }
        writeDay();
    }
}

void addRunProfiles(sqlite3* db) {
    execSchemaSQL(db, kTables);
    execSchemaSQL(db, triggers().c_str());
    fillRunProfiles(db);
    execSchemaSQL(
        db, ("DELETE FROM logdbsummary; INSERT INTO logdbsummary (day, accountid, dbname,"
             " runs, qtsum) SELECT " +
             summaryDayOf("exectime") +
             ", accountid, dbname COLLATE BINARY, count(*), total(querytime) FROM log WHERE " +
             isNumber("exectime") + " GROUP BY 1, 2, 3")
                .c_str());
}

}  // namespace store
