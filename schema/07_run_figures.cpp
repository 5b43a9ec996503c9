// Schema step 7 (see 07_run_figures.h).
//
// Design notes:
//  1. logfigures.id is the id of the run in log.  A run has a row only when
//     its header lines had more than the four figures of log; a column is
//     null where the run's line did not have the figure.  Other "Name: value"
//     pairs are kept in `other` as a JSON object of numbers (Yes 1, No 0).
//  2. figuresummary has, per (day, normid, figure), how many runs have the
//     figure, its sum and how many have it other than 0 (for Yes/No figures:
//     how many said Yes).  Like logsummary, runs whose exectime is no number
//     have no row; nor do runs whose normid is null (no import writes them; a
//     user's own insert may).  It keeps no account: a row per account would
//     make it several times larger and the import's sums as many times
//     slower, so an analysis of one account reads that account's runs.
//  3. The triggers (log_summary_figures_*) follow log's own: a run deleted
//     takes its figures, its logfigures row and any plan of it along; an
//     update of its keys or figures moves its sums.  Their names start with
//     log_summary_, so the import holds them off with the others and writes
//     its own sums (store/figure_writer.h).  A run inserted by a user's own
//     statement has no logfigures row: its lock time alone is summed.
//  4. normplan keeps, per fingerprint, the plan of the slowest (kind 1) and of
//     the latest run (kind 2) that had plan lines.
//  5. The step fills figuresummary anew from log and logfigures, so a repair
//     (store/repair.h) brings it right as it does logsummary.
//  6. Only built-in SQL, JSON functions included (SQLite 3.38 and later).
#include "schema/07_run_figures.h"

#include <string>

#include "schema/01_summary.h"
#include "schema/migrations.h"
#include "slowlog/run_figures.h"

namespace store {
namespace {

const char* typeOf(slowlens::FigureKind kind) {
    switch (kind) {
        case slowlens::FigureKind::Fraction:
            return "DOUBLE";
        case slowlens::FigureKind::Moment:
            return "DATETIME";
        default:
            return "INTEGER";
    }
}

std::string tables() {
    std::string sql =
        "CREATE TABLE logfigures (\n    id INTEGER PRIMARY KEY,  -- 运行在log中的id\n";
    for (const auto& f : slowlens::knownFigures())
        sql += std::string("    ") + f.column + " " + typeOf(f.kind) + ",  -- " + f.name + "\n";
    sql +=
        "    log_slow_rate_type VARCHAR(16),  -- Log_slow_rate_type\n"
        "    other TEXT  -- 其他数值，JSON对象\n);\n"
        "CREATE TABLE figurename (\n    id INTEGER PRIMARY KEY,\n    name TEXT UNIQUE COLLATE "
        "NOCASE\n);\n"
        "CREATE TABLE figuresummary (\n    day INTEGER NOT NULL,\n    normid INTEGER NOT NULL,\n"
        "    figure INTEGER NOT NULL,\n    runs INTEGER NOT NULL,\n    total REAL NOT NULL,\n"
        "    nonzero INTEGER NOT NULL,\n    PRIMARY KEY (day, normid, figure)\n) WITHOUT "
        "ROWID;\n"
        "CREATE TABLE normplan (\n    normid INTEGER NOT NULL,\n    kind INTEGER NOT NULL,  -- "
        "1 最慢的运行，2 最近的运行\n    logid INTEGER,\n    exectime DATETIME,\n"
        "    querytime DOUBLE,\n    plan TEXT,  -- MariaDB的explain行\n    PRIMARY KEY "
        "(normid, kind)\n);\n"
        "CREATE INDEX normplan_logid ON normplan (logid);\n";
    return sql;
}

std::string names() {
    std::string sql = "INSERT OR IGNORE INTO figurename (id, name) VALUES ";
    int i = 0;
    for (const auto& f : slowlens::knownFigures()) {
        sql += "(" + std::to_string(i + 1) + ", '" + f.name + "'), ";
        ++i;
    }
    sql += "(" + std::to_string(kLockTimeFigure) + ", 'Lock_time'), (" +
           std::to_string(kSampledRunsFigure) + ", 'sampled_runs'), (" +
           std::to_string(kSampledQueryTimeFigure) + ", 'sampled_query_time'), (" +
           std::to_string(kSampledWeightedTimeFigure) + ", 'sampled_weighted_time');\n";
    return sql;
}

// The summed figures of run r as rows (figure, value): its logfigures row
// f unfolded, its other figures, its lock time and its sampling.
std::string unfolded(const std::string& r) {
    std::string cases = "CASE v.column1";
    std::string values;
    int i = 0;
    for (const auto& f : slowlens::knownFigures()) {
        if (summedFigure(i)) {
            cases += " WHEN " + std::to_string(i + 1) + " THEN f." + f.column;
            values += (values.empty() ? "(" : ", (") + std::to_string(i + 1) + ")";
        }
        ++i;
    }
    cases += " END";
    // A run logged 1 in N of its statement (Log_slow_rate_type query).
    const auto sampledRow = [&](int figure, const std::string& value) {
        return "\n UNION ALL SELECT " + std::to_string(figure) + ", " + value +
               " FROM logfigures f WHERE f.id = " + r +
               ".id AND f.log_slow_rate_type = 'query' COLLATE NOCASE AND f.log_slow_rate_limit "
               "> 1";
    };
    return "SELECT v.column1 AS figure, " + cases + " AS value FROM logfigures f, (VALUES " +
           values + ") v WHERE f.id = " + r +
           ".id\n"
           " UNION ALL SELECT n.id, j.value FROM logfigures f, json_each(f.other) j JOIN "
           "figurename n ON n.name = j.key WHERE f.id = " +
           r + ".id AND f.other IS NOT NULL AND j.type IN ('integer', 'real')\n UNION ALL SELECT " +
           std::to_string(kLockTimeFigure) + ", " + r + ".locktime" +
           sampledRow(kSampledRunsFigure, "f.log_slow_rate_limit") +
           sampledRow(kSampledQueryTimeFigure, r + ".querytime") +
           sampledRow(kSampledWeightedTimeFigure, r + ".querytime * f.log_slow_rate_limit");
}

std::string keyed(const std::string& r) {
    return "typeof(" + r + ".exectime) IN ('integer', 'real') AND " + r + ".normid IS NOT NULL";
}

std::string addRun(const std::string& r) {
    return "INSERT INTO figuresummary (day, normid, figure, runs, total, nonzero) SELECT " +
           summaryDayOf(r + ".exectime") + ", " + r +
           ".normid, u.figure, 1, u.value, u.value <> 0 FROM (" + unfolded(r) +
           ") u WHERE u.value IS NOT NULL AND " + keyed(r) +
           "\n ON CONFLICT (day, normid, figure) DO UPDATE SET runs = runs + 1, total "
           "= total + excluded.total, nonzero = nonzero + excluded.nonzero;\n";
}

std::string removeRun(const std::string& r) {
    const std::string key = "figuresummary.day = " + summaryDayOf(r + ".exectime") +
                            " AND figuresummary.normid = " + r + ".normid";
    return "UPDATE figuresummary SET runs = runs - 1, total = total - u.value, nonzero = nonzero "
           "- (u.value <> 0) FROM (" +
           unfolded(r) + ") u WHERE u.value IS NOT NULL AND " + keyed(r) + " AND " + key +
           " AND figuresummary.figure = u.figure;\n"
           "DELETE FROM figuresummary WHERE " +
           keyed(r) + " AND " + key + " AND runs <= 0;\n";
}

std::string triggers() {
    const std::string moved = "UPDATE OF exectime, normid, querytime, locktime ON log";
    return "CREATE TRIGGER log_summary_figures_insert AFTER INSERT ON log BEGIN\n" + addRun("new") +
           "END;\n"
           "CREATE TRIGGER log_summary_figures_delete AFTER DELETE ON log BEGIN\n" +
           removeRun("old") +
           "DELETE FROM logfigures WHERE id = old.id;\n"
           "DELETE FROM normplan WHERE logid = old.id;\nEND;\n"
           "CREATE TRIGGER log_summary_figures_update_old AFTER " +
           moved + " BEGIN\n" + removeRun("old") +
           "END;\n"
           "CREATE TRIGGER log_summary_figures_update_new AFTER " +
           moved + " BEGIN\n" + addRun("new") + "END;\n";
}

}  // namespace

std::string runFiguresSQL(const std::string& logWhere) {
    std::string cases = "CASE v.column1";
    std::string values;
    int i = 0;
    for (const auto& f : slowlens::knownFigures()) {
        if (summedFigure(i)) {
            cases += " WHEN " + std::to_string(i + 1) + " THEN f." + f.column;
            values += (values.empty() ? "(" : ", (") + std::to_string(i + 1) + ")";
        }
        ++i;
    }
    cases += " END";
    const std::string keys =
        "SELECT l.exectime AS exectime, l.normid AS normid, l.accountid AS accountid, ";
    const std::string joined = " FROM log l JOIN logfigures f ON f.id = l.id";
    const std::string and_ = " AND (" + logWhere + ")";
    const std::string sampled =
        " WHERE f.log_slow_rate_type = 'query' COLLATE NOCASE AND f.log_slow_rate_limit > 1" + and_;
    return keys + "v.column1 AS figure, " + cases + " AS value" + joined + ", (VALUES " + values +
           ") v WHERE " + logWhere + "\n UNION ALL " + keys + "n.id, j.value" + joined +
           ", json_each(f.other) j JOIN figurename n ON n.name = j.key WHERE f.other IS NOT NULL "
           "AND j.type IN ('integer', 'real')" +
           and_ + "\n UNION ALL " + keys + std::to_string(kLockTimeFigure) +
           ", l.locktime FROM log l WHERE " + logWhere + "\n UNION ALL " + keys +
           std::to_string(kSampledRunsFigure) + ", f.log_slow_rate_limit" + joined + sampled +
           "\n UNION ALL " + keys + std::to_string(kSampledQueryTimeFigure) + ", l.querytime" +
           joined + sampled + "\n UNION ALL " + keys + std::to_string(kSampledWeightedTimeFigure) +
           ", l.querytime * f.log_slow_rate_limit" + joined + sampled;
}

namespace {

// Every summed figure of every run, summed per key (design note 5).
std::string fill() {
    return "DELETE FROM figuresummary;\n"
           "INSERT INTO figuresummary (day, normid, figure, runs, total, nonzero) SELECT " +
           summaryDayOf("u.exectime") +
           ", u.normid, u.figure, count(*), total(u.value), sum(u.value <> 0) FROM (" +
           runFiguresSQL("1") + ") u WHERE u.value IS NOT NULL AND " + keyed("u") +
           " GROUP BY 1, 2, 3;\n";
}

std::string logIso() {
    std::string figures;
    const auto iso = [](const std::string& x) {
        return "strftime(CASE WHEN substr(strftime('%f', " + x +
               " + 2415018.5), 4) = '000' THEN '%Y-%m-%d %H:%M:%S' ELSE '%Y-%m-%d %H:%M:%f' END, " +
               x + " + 2415018.5)";
    };
    for (const auto& f : slowlens::knownFigures()) {
        const std::string c = std::string("f.") + f.column;
        figures += ",\n       " +
                   (f.kind == slowlens::FigureKind::Moment ? iso(c) + " AS " + f.column : c);
    }
    return "DROP VIEW IF EXISTS log_iso;\nCREATE VIEW log_iso AS\nSELECT l.id,\n       " +
           iso("l.exectime") +
           " AS exectime,\n       l.normid, l.accountid, l.querytime, l.locktime, l.rowssent, "
           "l.rowsexamined,\n       l.squery COLLATE BINARY AS squery,\n       l.dbname COLLATE "
           "BINARY AS dbname" +
           figures +
           ",\n       f.log_slow_rate_type, f.other\nFROM log l LEFT JOIN logfigures f ON f.id = "
           "l.id;\n";
}

}  // namespace

bool summedFigure(int i) {
    const auto all = slowlens::knownFigures();
    if (i <= 0 || i >= static_cast<int>(all.size())) return false;
    return all[static_cast<std::size_t>(i)].kind != slowlens::FigureKind::Moment;
}

void addRunFigures(sqlite3* db) {
    execSchemaSQL(db, tables().c_str());
    execSchemaSQL(db, names().c_str());
    execSchemaSQL(db, triggers().c_str());
    execSchemaSQL(db, fill().c_str());
    execSchemaSQL(db, logIso().c_str());
}

}  // namespace store
