// One pass over the runs of a date range: per group (fingerprint or class)
// the runs, total query time and every query time, plus the range's totals,
// first and last run and the time per account and per database.  The
// comparison and the range summary are both made from it.
//
// Design notes:
//  1. A range is a first and a last calendar day; it holds the runs with
//     first <= exectime <= last + 1 (the closing midnight included, as the
//     analysis counts it; rangeBounds).  A range of moments holds those from
//     its first to its last moment, both included.  Runs without a time are in no range.
//     Without a range every stored run counts.
//  2. A run's group is its fingerprint id, or that fingerprint's class id when
//     grouping by class.  A run whose fingerprint has no normsql row (or no
//     class) falls into the one group kNoGroup, shown with a null id, as the
//     analysis's left join does.
//  3. The store is at the newest schema once open (schema/migrations.h), so
//     every run has its database (log.dbname) and every fingerprint its
//     class column (normsql.classid); nothing here checks for them.
//  4. Several ranges are read in one pass over the table of runs, which
//     holds the database the covering index lacks.  Each run counts in every
//     range that holds it.
//  5. Fingerprint, class and account ids are small whole numbers, so the
//     pass keeps them in vectors indexed by id (hash maps beyond).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "analysis/group_report.h"
#include "base/run_profile.h"
#include "engine/engine.h"

namespace store {

inline constexpr std::int64_t kNoGroup = INT64_MIN;

// Calendar days of a range, both ends counted.
int rangeDays(const DayRange& range);

// The range from the day of one date-time value to the day of another.
DayRange dayRange(double first, double last);

// The account (its id; 0 matches no run), database and server of the runs;
// empty (nothing for the server) means every one.
struct RunFilter {
    std::optional<int> accountId;
    std::string database;
    ServerFilter server = {};  // server_filter.h
};

// The group of each fingerprint and the text of each group (note 2).
struct Grouping {
    bool byClass = false;
    std::unordered_map<std::int64_t, std::int64_t> groupOf;  // normsql id -> group id
    std::unordered_map<std::int64_t, std::string> textOf;    // group id -> text

    std::int64_t group(std::int64_t normId) const;
};

// The store's grouping by fingerprint or by class.
Grouping loadGrouping(Connection& conn, bool byClass);

struct GroupRuns {
    std::int64_t runs = 0;
    double total = 0;
    std::vector<double> times;  // every query time, in no order
    // Read from the summary instead (summaryFacts): the query times, a
    // missing one as 0 as the scan counts it; times stays empty.
    std::optional<slowlens::QueryTimes> profiled;
};

struct RangeFacts {
    std::unordered_map<std::int64_t, GroupRuns> groups;
    std::int64_t runs = 0;
    double total = 0;
    std::optional<double> firstRun, lastRun;
    std::unordered_map<std::int64_t, double> accountTime;  // account id -> query time
    bool hasDatabases = false;                             // the store keeps them
    std::unordered_map<std::string, double> databaseTime;  // database -> query time
};

// The runs of each range (nothing: every stored run) that pass the filter,
// in one pass (note 4).  A database filter on a store without databases is
// an EngineError.
std::vector<RangeFacts> scanRanges(Connection& conn,
                                   const std::vector<std::optional<DayRange>>& ranges,
                                   const RunFilter& filter, const Grouping& grouping);
RangeFacts scanRange(Connection& conn, const std::optional<DayRange>& range,
                     const RunFilter& filter, const Grouping& grouping);

// The nearest-rank percentile p (0 < p <= 100) of the values: the smallest
// value that at least p% of them do not exceed.  Reorders values; nothing
// when they are empty.
// Whether the summary and the day profiles answer a range with this filter
// (whole days, or every run; every database and server).
bool summaryAnswersRange(const std::optional<DayRange>& range, const RunFilter& filter);

// The facts of a range read from the summary and the day profiles
// (day_profiles.h) instead of the runs: the same figures, the groups'
// query times in GroupRuns::profiled.  summaryAnswersRange() must hold.
RangeFacts summaryFacts(Connection& conn, const std::optional<DayRange>& range,
                        const RunFilter& filter, const Grouping& grouping);

std::optional<double> nearestRank(std::vector<double>& values, int p);

}  // namespace store
