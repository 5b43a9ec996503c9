// The pass over a range's runs (see range_scan.h).
#include "range_scan.h"

#include <algorithm>
#include <cmath>

#include "datetime.h"

namespace store {

namespace {

// The class table and its text column (written by the import).
constexpr const char* kClassTexts = "select id, trim(classsql) from sqlclass";

// A text column is returned as it is; any other value goes through formatValue.
std::string textOf(const Value& v) {
    if (const auto* s = std::get_if<std::string>(&v)) return *s;
    return formatValue(v, false);
}

// Integers and reals come back as double; NULL or text counts as 0.
double numberOf(const Value& v) {
    if (const auto* i = std::get_if<std::int64_t>(&v)) return static_cast<double>(*i);
    if (const auto* d = std::get_if<double>(&v)) return *d;
    return 0;
}

// The scan statement: its columns are normid, accountid, querytime, exectime
// and, when asked for, dbname; its parameters the range's ends, then the
// account id and the database when filtered.
std::string scanSQL(bool ranged, const RunFilter& filter, bool withDatabase) {
    // "where 1" lets each filter be appended as "and ..."; the order of the placeholders must
    // match bindScan.
    std::string sql = "select normid, accountid, querytime, exectime";
    if (withDatabase) sql += ", dbname";
    sql += " from log where 1";
    if (ranged) sql += " and exectime >= ? and exectime <= ?";
    if (filter.accountId) sql += " and accountid = ?";
    if (!filter.database.empty()) sql += " and dbname = ?";
    return sql;
}

void bindScan(Statement& s, const std::optional<DayRange>& range, const RunFilter& filter) {
    int i = 1;
    if (range) {
        // The ends are whole days: first 45000.7 and last 45002.3 bind 45000 and 45003, so runs up
        // to the midnight after the last day count.
        s.bind(i++, std::floor(range->first));
        s.bind(i++, std::floor(range->last) + 1);
    }
    // An account id of 0 is bound as it is, and it matches no run.
    if (filter.accountId) s.bind(i++, std::int64_t{*filter.accountId});
    if (!filter.database.empty()) s.bind(i++, filter.database);
}

void addRun(RangeFacts& f, const Statement& s, const Grouping& g, bool withDatabase) {
    const Value normId = s.column(0);
    // A NULL fingerprint and a fingerprint missing from the grouping both fall into kNoGroup.
    const std::int64_t key = isNull(normId) ? kNoGroup : g.group(s.columnInt64(0));
    const double time = numberOf(s.column(2));
    GroupRuns& runs = f.groups[key];
    ++runs.runs;
    runs.total += time;
    runs.times.push_back(time);
    ++f.runs;
    f.total += time;
    const Value at = s.column(3);
    // A run without an execution time still counts in the totals, but not in firstRun or lastRun.
    if (!isNull(at)) {
        const double t = numberOf(at);
        if (!f.firstRun || t < *f.firstRun) f.firstRun = t;
        if (!f.lastRun || t > *f.lastRun) f.lastRun = t;
    }
    f.accountTime[s.columnInt64(1)] += time;
    if (withDatabase) {
        const Value db = s.column(4);
        if (!isNull(db)) f.databaseTime[textOf(db)] += time;
    }
}

}  // namespace

int DayRange::days() const {
    // Times of day are dropped first: 45000.7 to 45002.3 gives 45002 - 45000 + 1 = 3.
    return static_cast<int>(std::floor(last) - std::floor(first)) + 1;
}

std::int64_t Grouping::group(std::int64_t normId) const {
    const auto it = groupOf.find(normId);
    return it == groupOf.end() ? kNoGroup : it->second;
}

bool hasColumn(Connection& conn, const std::string& table, const std::string& column) {
    Statement s(conn, "select 1 from pragma_table_info(?) where name = ?");
    s.bind(1, table);
    s.bind(2, column);
    return s.step();
}

Grouping loadGrouping(Connection& conn, bool byClass) {
    Grouping g;
    g.byClass = byClass;
    if (!byClass) {
        // When grouping by fingerprint, each id is its own group.
        Statement s(conn, "select id, trim(normsql) from normsql");
        while (s.step()) {
            const std::int64_t id = s.columnInt64(0);
            g.groupOf.emplace(id, id);
            g.textOf.emplace(id, textOf(s.column(1)));
        }
        return g;
    }
    if (!hasColumn(conn, "normsql", "classid"))
        throw EngineError("This store keeps no statement classes; group by fingerprint.");
    // Fingerprints without a class are left out, so their runs fall into kNoGroup.
    Statement s(conn, "select id, classid from normsql where classid is not null");
    while (s.step()) g.groupOf.emplace(s.columnInt64(0), s.columnInt64(1));
    Statement t(conn, kClassTexts);
    while (t.step()) g.textOf.emplace(t.columnInt64(0), textOf(t.column(1)));
    return g;
}

RangeFacts scanRange(Connection& conn, const std::optional<DayRange>& range,
                     const RunFilter& filter, const Grouping& grouping) {
    RangeFacts f;
    // This is checked first because both the database filter and the selected columns depend on
    // it.
    f.hasDatabases = hasColumn(conn, "log", "dbname");
    if (!filter.database.empty() && !f.hasDatabases)
        throw EngineError("This store keeps no database per run; leave the database filter out.");
    Statement s(conn, scanSQL(range.has_value(), filter, f.hasDatabases));
    bindScan(s, range, filter);
    while (s.step()) addRun(f, s, grouping, f.hasDatabases);
    return f;
}

std::optional<double> nearestRank(std::vector<double>& values, int p) {
    if (values.empty()) return std::nullopt;
    const std::size_t n = values.size();
    // For 10 values, p 90 gives rank 9 and p 95 gives rank 10; p 0 gives rank 0, which the clamp
    // raises to 1.
    std::size_t rank = (static_cast<std::size_t>(p) * n + 99) / 100;  // ceil(p% of n)
    rank = std::clamp<std::size_t>(rank, 1, n);
    const auto nth = values.begin() + static_cast<std::ptrdiff_t>(rank - 1);
    // nth_element puts the rank-th smallest value in place without a full sort and leaves the rest
    // only partly ordered.
    std::nth_element(values.begin(), nth, values.end());
    return *nth;
}

}  // namespace store
