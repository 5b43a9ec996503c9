// Comparison of two date ranges per group (fingerprint or class): what is
// new, what is gone, what got slower or faster between a baseline range A
// and a comparison range B.
//
// Design notes:
//  1. A group's side of a range is absent when the range holds no run of it:
//     its runs and total time count as 0, its average and 95th percentile are
//     unknown.  The ratio of averages B / A is unknown unless both sides are
//     there and A's average is above 0.
//  2. States: only in B "新增", only in A "消失"; with both, B's average above
//     1.2 times A's "变慢", below 0.8 times A's "变快", otherwise "持平".
//  3. Default order: change of total time (B - A), largest first; equal
//     changes by B's total time, then by id, so the order is stable.
//  4. Runs and time per day divide by the calendar days of each range; they
//     are asked for when the two ranges differ in length.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "analysis/range_summary.h"

namespace store {

enum class CompareState { New, Gone, Slower, Faster, Same };

// "新增", "消失", "变慢", "变快" or "持平".
const char* stateText(CompareState s);

struct SideStats {
    std::int64_t runs = 0;
    double total = 0;
    std::optional<double> avg, p95;  // unknown when the side has no run
    bool p95Exact = true;            // false: within 1% (read from the day profiles)
};

struct ComparedGroup {
    std::optional<std::int64_t> id;  // null for the runs without a group
    std::string text;
    SideStats a, b;
    double change = 0;            // b.total - a.total
    std::optional<double> ratio;  // b.avg / a.avg (note 1)
    CompareState state = CompareState::Same;
};

// The statistics of one group's runs (reorders its times).
SideStats sideStats(GroupRuns& runs);

// The state of a group from its two sides (note 2).
CompareState compareState(const SideStats& a, const SideStats& b);

// Puts rows in the default order (note 3).
void orderComparison(std::vector<ComparedGroup>& rows);

// Every group of either range, in the default order (note 3).  Consumes the
// times of both facts.
std::vector<ComparedGroup> compareFacts(RangeFacts& a, RangeFacts& b, const Grouping& grouping);

// Scans both ranges and compares them.  The base range's runs pass
// baseFilter when given (another server's, say), else the same filter.
std::vector<ComparedGroup> compareRanges(Connection& conn, const DayRange& base,
                                         const DayRange& current, const RunFilter& filter,
                                         bool byClass,
                                         const std::optional<RunFilter>& baseFilter = {});

// A comparison with the summary of each range, from one scan of each.
struct ComparisonReport {
    RangeSummary a, b;
    std::vector<ComparedGroup> rows;
};
ComparisonReport compareWithSummaries(Connection& conn, const DayRange& base,
                                      const DayRange& current, const RunFilter& filter,
                                      bool byClass,
                                      const std::optional<RunFilter>& baseFilter = {});

// The runs statement of a group of the comparison in a range: the runs of
// the fingerprint, or of every fingerprint of the class; the database line
// only when a database is given, the server line only with a server filter.
// A null id (0) matches no run.
std::string groupRunsSQL(const DayRange& range, std::optional<int> accountId,
                         const std::string& database, bool byClass, std::int64_t id,
                         const ServerFilter& server = {});

// The sheet title of a comparison: "Cmp_yymmdd-yymmdd_yymmdd-yymmdd", the
// baseline first; 31 characters, a valid sheet name.
std::string compareTitle(const DayRange& base, const DayRange& current);

}  // namespace store
