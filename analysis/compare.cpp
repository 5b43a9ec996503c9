// The comparison of two ranges (see compare.h).
#include "analysis/compare.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "analysis/statements.h"
#include "base/datetime.h"

namespace store {

namespace {

// B's average is Slower only when strictly above 1.2 times A's, and Faster only when strictly
// below 0.8 times. With A at 2.0 s, B at 2.5 s is Slower (above 2.4), B at 1.5 s is Faster (below
// 1.6), and B at exactly 2.4 s is Same.
constexpr double kSlower = 1.2;
constexpr double kFaster = 0.8;

// Writes the year modulo 100, then month and day, each zero-padded to two digits. That gives six
// characters for years of up to four digits, which compareTitle's length depends on.
std::string yymmdd(const CivilDate& d) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d%02d%02d", d.year % 100, d.month, d.day);
    return buf;
}

// A missing side keeps the default SideStats: 0 runs, total 0 and no average. So change still
// subtracts, e.g. A total 10 with no B gives change -10 and state Gone. The ratio is set only when
// both averages exist and A's is above 0. The kNoGroup key leaves id null and text empty.
ComparedGroup makeRow(std::int64_t key, GroupRuns* a, GroupRuns* b, const Grouping& g) {
    ComparedGroup row;
    if (key != kNoGroup) {
        row.id = key;
        const auto text = g.textOf.find(key);
        if (text != g.textOf.end()) row.text = text->second;
    }
    if (a) row.a = sideStats(*a);
    if (b) row.b = sideStats(*b);
    row.change = row.b.total - row.a.total;
    if (row.a.avg && row.b.avg && *row.a.avg > 0) row.ratio = *row.b.avg / *row.a.avg;
    row.state = compareState(row.a, row.b);
    return row;
}

// Sorts by change, largest first, then by B's total, largest first, then by id ascending. A null
// id sorts as INT64_MIN, so it comes before any equal-valued row with an id.
bool defaultOrder(const ComparedGroup& x, const ComparedGroup& y) {
    if (x.change != y.change) return x.change > y.change;
    if (x.b.total != y.b.total) return x.b.total > y.b.total;
    return x.id.value_or(INT64_MIN) < y.id.value_or(INT64_MIN);
}

}  // namespace

// The return after the switch also covers values outside the enum, mapping them to 持平.
const char* stateText(CompareState s) {
    switch (s) {
        case CompareState::New:
            return "新增";
        case CompareState::Gone:
            return "消失";
        case CompareState::Slower:
            return "变慢";
        case CompareState::Faster:
            return "变快";
        case CompareState::Same:
            break;
    }
    return "持平";
}

// The average is set only for runs > 0. With day profiles, p95 is read only when the profile holds
// a count, and the exactness comes from the profile. Otherwise the raw times go to nearestRank,
// and p95Exact keeps its default of true.
SideStats sideStats(GroupRuns& runs) {
    SideStats s;
    s.runs = runs.runs;
    s.total = runs.total;
    if (runs.runs > 0) s.avg = runs.total / static_cast<double>(runs.runs);
    if (runs.profiled) {
        if (runs.profiled->count() > 0) s.p95 = runs.profiled->percentile(95);
        s.p95Exact = runs.profiled->exact();
    } else {
        s.p95 = nearestRank(runs.times, 95);
    }
    return s;
}

// The two runs checks come first, so both averages are set (sideStats sets avg whenever runs > 0)
// before they are dereferenced.
CompareState compareState(const SideStats& a, const SideStats& b) {
    if (a.runs == 0) return CompareState::New;
    if (b.runs == 0) return CompareState::Gone;
    if (*b.avg > kSlower * *a.avg) return CompareState::Slower;
    if (*b.avg < kFaster * *a.avg) return CompareState::Faster;
    return CompareState::Same;
}

// std::sort is not stable, so defaultOrder's last tie-break on id is what keeps the order the same
// from run to run.
void orderComparison(std::vector<ComparedGroup>& rows) {
    std::sort(rows.begin(), rows.end(), defaultOrder);
}

// First every group of A, paired with B's entry or null, then each group found only in B. The
// pointers are non-const because sideStats reorders the times.
std::vector<ComparedGroup> compareFacts(RangeFacts& a, RangeFacts& b, const Grouping& grouping) {
    std::vector<ComparedGroup> rows;
    rows.reserve(a.groups.size() + b.groups.size());
    for (auto& [key, runs] : a.groups) {
        const auto other = b.groups.find(key);
        rows.push_back(
            makeRow(key, &runs, other == b.groups.end() ? nullptr : &other->second, grouping));
    }
    for (auto& [key, runs] : b.groups)
        if (!a.groups.contains(key)) rows.push_back(makeRow(key, nullptr, &runs, grouping));
    orderComparison(rows);
    return rows;
}

namespace {

// The facts of the base and the current range: one pass when both take the
// same filter, else one pass each.
std::vector<RangeFacts> scanSides(Connection& conn, const DayRange& base, const DayRange& current,
                                  const RunFilter& filter,
                                  const std::optional<RunFilter>& baseFilter,
                                  const Grouping& grouping) {
    // Callers read facts[0] as the base range and facts[1] as the current one.
    std::vector<RangeFacts> facts;
    // Over whole days of every database and server the summary answers.
    if (summaryAnswersRange(base, baseFilter.value_or(filter)) &&
        summaryAnswersRange(current, filter)) {
        facts.push_back(summaryFacts(conn, base, baseFilter.value_or(filter), grouping));
        facts.push_back(summaryFacts(conn, current, filter, grouping));
        return facts;
    }
    // With one shared filter, both ranges go to a single scanRanges pass.
    if (!baseFilter) return scanRanges(conn, {base, current}, filter, grouping);
    facts.push_back(scanRange(conn, base, *baseFilter, grouping));
    facts.push_back(scanRange(conn, current, filter, grouping));
    return facts;
}

}  // namespace

// The grouping is loaded once and serves both the scan and the row texts.
std::vector<ComparedGroup> compareRanges(Connection& conn, const DayRange& base,
                                         const DayRange& current, const RunFilter& filter,
                                         bool byClass, const std::optional<RunFilter>& baseFilter) {
    const Grouping grouping = loadGrouping(conn, byClass);
    auto facts = scanSides(conn, base, current, filter, baseFilter, grouping);
    return compareFacts(facts[0], facts[1], grouping);
}

ComparisonReport compareWithSummaries(Connection& conn, const DayRange& base,
                                      const DayRange& current, const RunFilter& filter,
                                      bool byClass, const std::optional<RunFilter>& baseFilter) {
    const Grouping grouping = loadGrouping(conn, byClass);
    auto facts = scanSides(conn, base, current, filter, baseFilter, grouping);
    ComparisonReport report;
    // The summaries are taken before compareFacts, since that call consumes the times of both
    // facts.
    report.a = summarize(conn, facts[0]);
    report.b = summarize(conn, facts[1]);
    report.rows = compareFacts(facts[0], facts[1], grouping);
    return report;
}

// By class the class statement is used. Otherwise rangeRunsSQL is used when the range has moments,
// and runsSQL over whole days when it does not. Each is given the id narrowed to int. A database
// is added as a further and-condition on l.dbname with single quotes doubled, so o'x becomes
// 'o''x'.
std::string groupRunsSQL(const DayRange& range, std::optional<int> accountId,
                         const std::string& database, bool byClass, std::int64_t id,
                         const ServerFilter& server) {
    std::string sql =
        byClass ? classRunsSQL(range, accountId, static_cast<int>(id), {}, server)
        : range.hasMoments()
            ? rangeRunsSQL(range, accountId, static_cast<int>(id), server)
            : runsSQL(range.begin, range.end, accountId, static_cast<int>(id), {}, server);
    if (!database.empty()) {
        std::string quoted = "'";
        for (char c : database) quoted += c == '\'' ? std::string("''") : std::string(1, c);
        sql += "\r\n and l.dbname = " + quoted + "'";
    }
    return sql;
}

// The length is 4 + 6 + 1 + 6 + 1 + 6 + 1 + 6 = 31 characters.
std::string compareTitle(const DayRange& base, const DayRange& current) {
    return "Cmp_" + yymmdd(base.begin) + "-" + yymmdd(base.end) + "_" + yymmdd(current.begin) +
           "-" + yymmdd(current.end);
}

}  // namespace store
