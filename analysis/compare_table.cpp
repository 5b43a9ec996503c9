// The temporary result tables of the comparison and the summary (see
// compare_table.h).
#include "analysis/compare_table.h"

#include "base/datetime.h"
#include "sql/quote.h"

namespace store {

namespace {

// Looks only in the temporary schema; step() is true when a row names the table.
bool tableExists(Connection& conn, const std::string& name) {
    Statement s(conn, "select 1 from sqlite_temp_schema where type = 'table' and name = ?");
    s.bind(1, name);
    return s.step();
}

Value optionalNumber(const std::optional<double>& v) {
    return v ? Value{*v} : Value{};
}

// Null when the range has no days; 20 runs over 7 days gives about 2.857.
Value perDay(double amount, int days) {
    return days > 0 ? Value{amount / days} : Value{};
}

// The values follow compareColumns with the same two flags, column for column. A null id stays
// null, and exactness is stored as the integer 1 or 0.
std::vector<Value> comparisonValues(const ComparedGroup& g, bool withPerDay, bool withExactness,
                                    int daysA, int daysB) {
    std::vector<Value> v{g.id ? Value{*g.id} : Value{},
                         std::string(stateText(g.state)),
                         g.a.runs,
                         g.b.runs,
                         g.a.total,
                         g.b.total,
                         optionalNumber(g.a.avg),
                         optionalNumber(g.b.avg),
                         optionalNumber(g.a.p95),
                         optionalNumber(g.b.p95),
                         g.change,
                         optionalNumber(g.ratio)};
    if (withPerDay) {
        v.push_back(perDay(static_cast<double>(g.a.runs), daysA));
        v.push_back(perDay(static_cast<double>(g.b.runs), daysB));
        v.push_back(perDay(g.a.total, daysA));
        v.push_back(perDay(g.b.total, daysB));
    }
    v.push_back(g.text);
    if (withExactness) {
        v.emplace_back(std::in_place_type<std::int64_t>, g.a.p95Exact ? 1 : 0);
        v.emplace_back(std::in_place_type<std::int64_t>, g.b.p95Exact ? 1 : 0);
    }
    return v;
}

Value dateText(const std::optional<double>& t) {
    return t ? Value{slowlens::formatDateTime(*t)} : Value{};
}

}  // namespace

// The title names the table column and english is the alias selectSQL can give it. The per-day
// columns sit before normsql and the exactness columns after it.
std::vector<ResultColumn> compareColumns(bool withPerDay, bool withExactness) {
    std::vector<ResultColumn> c{
        {"id", "id", "INTEGER"},
        {"状态", "state", "TEXT"},
        {"基准查询次数", "runs_a", "INTEGER"},
        {"对比查询次数", "runs_b", "INTEGER"},
        {"基准总用时", "total_time_a", "DOUBLE"},
        {"对比总用时", "total_time_b", "DOUBLE"},
        {"基准平均用时", "avg_time_a", "DOUBLE"},
        {"对比平均用时", "avg_time_b", "DOUBLE"},
        {"基准95%用时", "p95_time_a", "DOUBLE"},
        {"对比95%用时", "p95_time_b", "DOUBLE"},
        {"总用时变化", "total_time_change", "DOUBLE"},
        {"平均用时比", "avg_time_ratio", "DOUBLE"},
    };
    if (withPerDay) {
        c.push_back({"基准日均次数", "runs_per_day_a", "DOUBLE"});
        c.push_back({"对比日均次数", "runs_per_day_b", "DOUBLE"});
        c.push_back({"基准日均用时", "time_per_day_a", "DOUBLE"});
        c.push_back({"对比日均用时", "time_per_day_b", "DOUBLE"});
    }
    c.push_back({"normsql", "text", "TEXT"});
    if (withExactness) {
        c.push_back({"基准95%精确", "p95_exact_a", "BOOLEAN"});
        c.push_back({"对比95%精确", "p95_exact_b", "BOOLEAN"});
    }
    return c;
}

// Tries stem_1, stem_2 and so on up to the first name the temp schema lacks. With cmp_1 and cmp_2
// taken, it picks cmp_3.
TempResult::TempResult(Connection& conn, const std::string& stem) : conn_(conn) {
    for (int n = 1;; ++n) {
        name_ = stem + "_" + std::to_string(n);
        if (!tableExists(conn_, name_)) break;
    }
    // Hold the name at once, so that the next object picks another.
    conn_.exec("create temp table " + quoteName(name_) + " (x)");
}

// Errors are swallowed here because an exception leaving a destructor would terminate the program.
TempResult::~TempResult() {
    try {
        drop();
    } catch (const std::exception&) {
        // The connection is gone or busy; the table goes with the connection.
    }
}

void TempResult::drop() {
    // Without a connection there is nothing to drop.
    if (conn_.connected()) conn_.exec("drop table if exists temp." + quoteName(name_));
}

// Drops the placeholder or the previous result first, so create can refill the same name. An empty
// type declares no type, so the column accepts any value.
void TempResult::create(const std::vector<ResultColumn>& columns) {
    drop();
    std::string sql = "create temp table " + quoteName(name_) + " (";
    for (std::size_t i = 0; i < columns.size(); ++i)
        sql += (i ? ", " : "") + quoteName(columns[i].title) + " " + columns[i].type;
    conn_.exec(sql + ")");
    columns_ = columns;
}

// The rows come back in insertion order, and english renames each column to its English name.
std::string TempResult::selectSQL(bool english) const {
    std::string sql = "select ";
    for (std::size_t i = 0; i < columns_.size(); ++i) {
        sql += (i ? ", " : "") + quoteName(columns_[i].title);
        if (english) sql += " as " + quoteName(columns_[i].english);
    }
    return sql + " from temp." + quoteName(name_) + " order by rowid";
}

// Either name maps to the requested language; a name that is not a column is returned unchanged.
std::string TempResult::fieldName(const std::string& titleOrName, bool english) const {
    for (const ResultColumn& c : columns_)
        if (titleOrName == c.title || titleOrName == c.english)
            return english ? c.english : c.title;
    return titleOrName;
}

// One placeholder per column, e.g. three columns give "values (?, ?, ?)".
std::string TempResult::insertSQL() const {
    std::string sql = "insert into temp." + quoteName(name_) + " values (";
    for (std::size_t i = 0; i < columns_.size(); ++i) sql += i ? ", ?" : "?";
    return sql + ")";
}

// Parameters are bound from 1. The reset lets the same prepared statement take the next row.
void TempResult::insert(Statement& insertRow, const std::vector<Value>& values) {
    for (std::size_t i = 0; i < values.size(); ++i)
        insertRow.bind(static_cast<int>(i + 1), values[i]);
    insertRow.step();
    insertRow.reset();
}

// One prepared statement serves every row.
void TempResult::insertAll(const std::vector<std::vector<Value>>& rows) {
    Statement insertRow(conn_, insertSQL());
    for (const auto& row : rows) insert(insertRow, row);
}

void fillComparison(TempResult& table, const std::vector<ComparedGroup>& rows, int daysA, int daysB,
                    std::size_t top) {
    // The per-day columns appear only when the two ranges differ in days.
    const bool withPerDay = daysA != daysB;
    // A top of 0, or one not below the row count, writes every row; top 10 of 25 rows writes 10.
    const std::size_t n = top > 0 && top < rows.size() ? top : rows.size();
    bool withExactness = false;
    // The exactness columns appear only when a written row has an inexact p95 on either side.
    for (std::size_t i = 0; i < n; ++i)
        withExactness = withExactness || !rows[i].a.p95Exact || !rows[i].b.p95Exact;
    table.create(compareColumns(withPerDay, withExactness));
    Connection& conn = table.connection();
    Statement insertRow(conn, table.insertSQL());
    for (std::size_t i = 0; i < n; ++i)
        table.insert(insertRow, comparisonValues(rows[i], withPerDay, withExactness, daysA, daysB));
}

void fillSummary(TempResult& table, const RangeSummary& s, bool byClass) {
    // The value column has no declared type, so counts, totals, dates and nulls share it. Only the
    // account and database rows carry a name.
    table.create({{"项目", "item", "TEXT"}, {"名称", "name", "TEXT"}, {"值", "value", ""}});
    Statement insertRow(table.connection(), table.insertSQL());
    const auto row = [&](const char* item, Value name, Value value) {
        table.insert(insertRow, {std::string(item), std::move(name), std::move(value)});
    };
    row("查询次数", {}, s.runs);
    row("总用时", {}, s.total);
    row(byClass ? "类别数" : "语句数", {}, s.groups);
    row("首次执行", {}, dateText(s.firstRun));
    row("最后执行", {}, dateText(s.lastRun));
    row("前10组用时占比", {}, optionalNumber(s.top10Share));
    for (const NamedTime& a : s.topAccounts) row("账号用时", a.name, a.time);
    for (const NamedTime& d : s.topDatabases) row("数据库用时", d.name, d.time);
}

}  // namespace store
