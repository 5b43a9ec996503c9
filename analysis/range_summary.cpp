// The summary of a range (see range_summary.h).
#include "analysis/range_summary.h"

#include <algorithm>
#include <functional>

namespace store {

// Orders by time, most first, and equal times by name, so the cut at kSummaryTop is repeatable;
// partial_sort orders only the first n entries and resize drops the rest. With 7 entries 5 are
// kept; with 3, n is 3 and all are kept.
std::vector<NamedTime> topNamed(std::vector<NamedTime> all) {
    const auto before = [](const NamedTime& x, const NamedTime& y) {
        return x.time != y.time ? x.time > y.time : x.name < y.name;
    };
    const std::size_t n = std::min(all.size(), kSummaryTop);
    std::partial_sort(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(n), all.end(), before);
    all.resize(n);
    return all;
}

namespace {

// Reads every account row into a map first, keeping only text values, so an account whose text is
// null or not text gets "" just like one with no row; the result has one entry per id in
// accountTime and is not sorted.
std::vector<NamedTime> accountTimes(Connection& conn, const RangeFacts& facts) {
    std::unordered_map<std::int64_t, std::string> names;
    Statement s(conn, "select id, account from account");
    while (s.step())
        if (const auto v = s.column(1); std::holds_alternative<std::string>(v))
            names.emplace(s.columnInt64(0), std::get<std::string>(v));
    std::vector<NamedTime> all;
    for (const auto& [id, time] : facts.accountTime) {
        const auto it = names.find(id);
        all.push_back({it == names.end() ? std::string() : it->second, time});
    }
    return all;
}

// Unknown when the total is 0 or below, which also avoids dividing by zero. Sums the
// kShareTopGroups largest group totals, and the result never exceeds 1. For example, group totals
// 6, 3 and 1 with a total of 10 give 1.0; with 12 groups only the 10 largest count.
std::optional<double> topShare(const RangeFacts& facts) {
    if (facts.total <= 0) return std::nullopt;
    std::vector<double> totals;
    totals.reserve(facts.groups.size());
    for (const auto& [key, runs] : facts.groups) totals.push_back(runs.total);
    const std::size_t n = std::min(totals.size(), kShareTopGroups);
    std::partial_sort(totals.begin(), totals.begin() + static_cast<std::ptrdiff_t>(n), totals.end(),
                      std::greater<>());
    double top = 0;
    for (std::size_t i = 0; i < n; ++i) top += totals[i];
    return std::min(1.0, top / facts.total);
}

}  // namespace

RangeSummary summarize(Connection& conn, const RangeFacts& facts) {
    RangeSummary s;
    s.runs = facts.runs;
    s.total = facts.total;
    // The kNoGroup bucket is one key of the map, so the runs without a group count as a single
    // group here.
    s.groups = static_cast<std::int64_t>(facts.groups.size());
    s.firstRun = facts.firstRun;
    s.lastRun = facts.lastRun;
    s.topAccounts = topNamed(accountTimes(conn, facts));
    s.hasDatabases = facts.hasDatabases;
    std::vector<NamedTime> dbs;
    for (const auto& [name, time] : facts.databaseTime) dbs.push_back({name, time});
    s.topDatabases = topNamed(std::move(dbs));
    s.top10Share = topShare(facts);
    return s;
}

RangeSummary summarizeRange(Connection& conn, const std::optional<DayRange>& range,
                            const RunFilter& filter, bool byClass) {
    // Both paths need the grouping. summaryFacts requires summaryAnswersRange to hold, so it is
    // used only then; otherwise the runs themselves are scanned.
    const Grouping grouping = loadGrouping(conn, byClass);
    if (summaryAnswersRange(range, filter))
        return summarize(conn, summaryFacts(conn, range, filter, grouping));
    return summarize(conn, scanRange(conn, range, filter, grouping));
}

}  // namespace store
