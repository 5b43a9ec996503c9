// Schema step 7 (see 07_run_figures.h).
//
// Design notes:
//  1. logfigures.id is the id of the run in log.  A run has a row only when
//     its header lines had more than the four figures of log; a column is
//     null where the run's line did not have the figure.  Other "Name: value"
//     pairs are kept in `other` as a JSON object of numbers (Yes 1, No 0).
//  2. figuresummary has one row per (day, normid) with runs, and for each
//     summed figure F (summedFigures()) three columns: rF how many runs have
//     it, tF its sum, nF how many have it other than 0 (for Yes/No figures:
//     how many said Yes).  A figure no run had is 0 runs, never null.  One
//     wide row per key, not a row per figure: the import writes each key once
//     per batch instead of once per figure.  otherfiguresummary has the same
//     sums for the other figures, a row per (day, normid, figure).
//  3. Like logsummary, runs whose exectime is no number have no sums; nor do
//     runs whose normid is null (no import writes them; a user's own insert
//     may).  The sums keep no account: a row per account would make them
//     several times larger and the import's sums as many times slower, so an
//     analysis of one account reads that account's runs.
//  4. The triggers follow log's own: a run deleted takes its figures, its
//     logfigures row and any plan of it along (log_figures_delete); an update
//     of its keys or figures moves its sums (log_figures_update_*).  A run
//     inserted has no logfigures row yet (the row names the run's id): the
//     insert trigger counts it with its lock time alone.  Only that trigger
//     fires on an insert; its name starts with log_summary_, so the import
//     holds it off with the run summary's and writes its own sums
//     (store/figure_writer.h), and it is kept small because the import
//     creates it again before every commit.  A clear of every run holds the
//     others off too (store::SummaryWriter::hold).
//  5. normplan keeps, per fingerprint, the plan of the slowest (kind 1) and of
//     the latest run (kind 2) that had plan lines.
//  6. The step fills the sums anew from log and logfigures, so a repair
//     (store/repair.h) brings them right as it does logsummary.
//  7. Only built-in SQL, JSON functions included (SQLite 3.38 and later).
#include "schema/07_run_figures.h"

#include <string>
#include <vector>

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
        "    runs INTEGER NOT NULL DEFAULT 0";
    for (const int f : summedFigures())
        for (const char part : {'r', 't', 'n'})
            sql += ",\n    " + sumColumn(part, f) + (part == 't' ? " REAL" : " INTEGER") +
                   " NOT NULL DEFAULT 0";
    sql +=
        ",\n    PRIMARY KEY (day, normid)\n) WITHOUT ROWID;\n"
        "CREATE TABLE otherfiguresummary (\n    day INTEGER NOT NULL,\n    normid INTEGER NOT "
        "NULL,\n    figure INTEGER NOT NULL,\n    runs INTEGER NOT NULL,\n    total REAL NOT "
        "NULL,\n    nonzero INTEGER NOT NULL,\n    PRIMARY KEY (day, normid, figure)\n) WITHOUT "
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
std::string keyed(const std::string& r) {
    return "typeof(" + r + ".exectime) IN ('integer', 'real') AND " + r + ".normid IS NOT NULL";
}

// The columns of figuresummary in order, and the values of run r (with its
// logfigures row f) for them.
std::string sumColumns() {
    std::string columns = "day, normid, runs";
    for (const int f : summedFigures())
        for (const char part : {'r', 't', 'n'}) columns += ", " + sumColumn(part, f);
    return columns;
}
std::string runSums(const std::string& r) {
    std::string values = summaryDayOf(r + ".exectime") + ", " + r + ".normid, 1";
    for (const int f : summedFigures()) {
        const std::string v = figureValue(f, r, "f");
        values += ", (" + v + ") IS NOT NULL, ifnull(" + v + ", 0), ifnull((" + v + ") <> 0, 0)";
    }
    return values;
}

// Run r's other figures as rows (figure, value).
std::string otherFigures(const std::string& r) {
    return "SELECT n.id AS figure, j.value AS value FROM logfigures f, json_each(f.other) j JOIN "
           "figurename n ON n.name = j.key WHERE f.id = " +
           r + ".id AND f.other IS NOT NULL AND j.type IN ('integer', 'real')";
}

std::string addRun(const std::string& r) {
    std::string update;
    for (const std::string& c : {std::string("runs")}) update += c + " = " + c + " + excluded." + c;
    for (const int f : summedFigures())
        for (const char part : {'r', 't', 'n'}) {
            const std::string c = sumColumn(part, f);
            update += ", " + c + " = " + c + " + excluded." + c;
        }
    return "INSERT INTO figuresummary (" + sumColumns() + ") SELECT " + runSums(r) +
           " FROM (SELECT 1) LEFT JOIN logfigures f ON f.id = " + r + ".id WHERE " + keyed(r) +
           "\n ON CONFLICT (day, normid) DO UPDATE SET " + update +
           ";\n"
           "INSERT INTO otherfiguresummary (day, normid, figure, runs, total, nonzero) SELECT " +
           summaryDayOf(r + ".exectime") + ", " + r +
           ".normid, u.figure, 1, u.value, u.value <> 0 FROM (" + otherFigures(r) + ") u WHERE " +
           keyed(r) +
           "\n ON CONFLICT (day, normid, figure) DO UPDATE SET runs = runs + 1, total = total + "
           "excluded.total, nonzero = nonzero + excluded.nonzero;\n";
}

std::string removeRun(const std::string& r) {
    const std::string key =
        " AND day = " + summaryDayOf(r + ".exectime") + " AND normid = " + r + ".normid";
    std::string update = "runs = runs - 1";
    for (const int f : summedFigures()) {
        const std::string v = figureValue(f, r, "f");
        update += ", " + sumColumn('r', f) + " = " + sumColumn('r', f) + " - ((" + v +
                  ") IS NOT NULL), " + sumColumn('t', f) + " = " + sumColumn('t', f) +
                  " - ifnull(" + v + ", 0), " + sumColumn('n', f) + " = " + sumColumn('n', f) +
                  " - ifnull((" + v + ") <> 0, 0)";
    }
    // The subquery reads run r's logfigures row once (null when it has none).
    std::string sql = "UPDATE figuresummary SET " + update +
                      " FROM (SELECT 1) LEFT JOIN logfigures f ON f.id = " + r + ".id WHERE " +
                      keyed(r) + key + ";\nDELETE FROM figuresummary WHERE " + keyed(r) + key +
                      " AND runs <= 0;\n";
    sql +=
        "UPDATE otherfiguresummary SET runs = runs - 1, total = total - u.value, nonzero = "
        "nonzero - (u.value <> 0) FROM (" +
        otherFigures(r) + ") u WHERE " + keyed(r) +
        " AND otherfiguresummary.day = " + summaryDayOf(r + ".exectime") +
        " AND otherfiguresummary.normid = " + r +
        ".normid AND otherfiguresummary.figure = u.figure;\nDELETE FROM otherfiguresummary "
        "WHERE " +
        keyed(r) + key + " AND runs <= 0;\n";
    return sql;
}

// Run r counted with its lock time, as the insert trigger adds it.
std::string addInserted(const std::string& r) {
    const std::string lock = figureValue(kLockTimeFigure, r, "f");
    const std::string rc = sumColumn('r', kLockTimeFigure), tc = sumColumn('t', kLockTimeFigure),
                      nc = sumColumn('n', kLockTimeFigure);
    return "INSERT INTO figuresummary (day, normid, runs, " + rc + ", " + tc + ", " + nc +
           ") SELECT " + summaryDayOf(r + ".exectime") + ", " + r + ".normid, 1, (" + lock +
           ") IS NOT NULL, ifnull(" + lock + ", 0), ifnull((" + lock + ") <> 0, 0) WHERE " +
           keyed(r) + "\n ON CONFLICT (day, normid) DO UPDATE SET runs = runs + 1, " + rc + " = " +
           rc + " + excluded." + rc + ", " + tc + " = " + tc + " + excluded." + tc + ", " + nc +
           " = " + nc + " + excluded." + nc + ";\n";
}

std::string triggers() {
    const std::string moved = "UPDATE OF exectime, normid, querytime, locktime ON log";
    return "CREATE TRIGGER log_summary_figures_insert AFTER INSERT ON log BEGIN\n" +
           addInserted("new") +
           "END;\n"
           "CREATE TRIGGER log_figures_delete AFTER DELETE ON log BEGIN\n" +
           removeRun("old") +
           "DELETE FROM logfigures WHERE id = old.id;\n"
           "DELETE FROM normplan WHERE logid = old.id;\nEND;\n"
           "CREATE TRIGGER log_figures_update_old AFTER " +
           moved + " BEGIN\n" + removeRun("old") +
           "END;\n"
           "CREATE TRIGGER log_figures_update_new AFTER " +
           moved + " BEGIN\n" + addRun("new") + "END;\n";
}

// Every figure of every run, summed per key (design note 6).
std::string fill() {
    std::string sums = summaryDayOf("l.exectime") + ", l.normid, count(*)";
    for (const int f : summedFigures()) {
        const std::string v = figureValue(f, "l", "f");
        sums +=
            ", sum((" + v + ") IS NOT NULL), total(" + v + "), sum(ifnull((" + v + ") <> 0, 0))";
    }
    return "DELETE FROM figuresummary;\nDELETE FROM otherfiguresummary;\n"
           "INSERT INTO figuresummary (" +
           sumColumns() + ") SELECT " + sums +
           " FROM log l LEFT JOIN logfigures f ON f.id = l.id WHERE " + keyed("l") +
           " GROUP BY 1, 2;\n"
           "INSERT INTO otherfiguresummary (day, normid, figure, runs, total, nonzero) SELECT " +
           summaryDayOf("l.exectime") +
           ", l.normid, n.id, count(*), total(j.value), sum(j.value <> 0) FROM log l JOIN "
           "logfigures f ON f.id = l.id, json_each(f.other) j JOIN figurename n ON n.name = j.key "
           "WHERE f.other IS NOT NULL AND j.type IN ('integer', 'real') AND " +
           keyed("l") + " GROUP BY 1, 2, 3;\n";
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

const std::vector<int>& summedFigures() {
    return slowlens::summedFigureNumbers();
}

std::string sumColumn(char part, int figure) {
    return std::string(1, part) + std::to_string(figure);
}

std::string figureValue(int figure, const std::string& r, const std::string& f) {
    const std::string sampled =
        f + ".log_slow_rate_type = 'query' COLLATE NOCASE AND " + f + ".log_slow_rate_limit > 1";
    switch (figure) {
        case kLockTimeFigure:
            return r + ".locktime";
        case kSampledRunsFigure:
            return "CASE WHEN " + sampled + " THEN " + f + ".log_slow_rate_limit END";
        case kSampledQueryTimeFigure:
            return "CASE WHEN " + sampled + " THEN " + r + ".querytime END";
        case kSampledWeightedTimeFigure:
            return "CASE WHEN " + sampled + " THEN " + r + ".querytime * " + f +
                   ".log_slow_rate_limit END";
        default:
            return f + "." + slowlens::knownFigures()[static_cast<std::size_t>(figure - 1)].column;
    }
}

bool summedFigure(int i) {
    return slowlens::summedKnownFigure(i);
}

void addRunFigures(sqlite3* db) {
    execSchemaSQL(db, tables().c_str());
    execSchemaSQL(db, names().c_str());
    execSchemaSQL(db, triggers().c_str());
    execSchemaSQL(db, fill().c_str());
    execSchemaSQL(db, logIso().c_str());
}

}  // namespace store
