// One pass over the runs of a date range: per group (fingerprint or class)
// the runs, total query time and every query time, plus the range's totals,
// first and last run and the time per account and per database.  The
// comparison and the range summary are both made from it.
//
// Design notes:
//  1. A range is a first and a last calendar day; it holds the runs with
//     first <= exectime <= last + 1 (the closing midnight included, as the
//     analysis counts it).  Runs without a time are in no range.  Without a
//     range every stored run counts.
//  2. A run's group is its fingerprint id, or that fingerprint's class id when
//     grouping by class.  A run whose fingerprint has no normsql row (or no
//     class) falls into the one group kNoGroup, shown with a null id, as the
//     analysis's left join does.
//  3. The database filter and the time per database apply only when the store
//     keeps a database per run (column log.dbname); grouping by class needs
//     normsql.classid.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine.h"

namespace store {

inline constexpr std::int64_t kNoGroup = INT64_MIN;

// A first and last calendar day as date-time values; the time of day of
// either is ignored.
struct DayRange {
    double first = 0;
    double last = 0;
    int days() const;  // calendar days from first to last, both counted
};

// The account (its id; 0 matches no run) and database of the runs; empty
// means every one.
struct RunFilter {
    std::optional<int> accountId;
    std::string database;
};

// The group of each fingerprint and the text of each group (note 2).
struct Grouping {
    bool byClass = false;
    std::unordered_map<std::int64_t, std::int64_t> groupOf;  // normsql id -> group id
    std::unordered_map<std::int64_t, std::string> textOf;    // group id -> text

    std::int64_t group(std::int64_t normId) const;
};

// Whether table has a column of that name.
bool hasColumn(Connection& conn, const std::string& table, const std::string& column);

// The store's grouping by fingerprint or by class; a class grouping on a
// store without classes is an EngineError that says so.
Grouping loadGrouping(Connection& conn, bool byClass);

struct GroupRuns {
    std::int64_t runs = 0;
    double total = 0;
    std::vector<double> times;  // every query time, in no order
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

// The runs of the range (nothing: every stored run) that pass the filter.
// A database filter on a store without databases is an EngineError.
RangeFacts scanRange(Connection& conn, const std::optional<DayRange>& range,
                     const RunFilter& filter, const Grouping& grouping);

// The nearest-rank percentile p (0 < p <= 100) of the values: the smallest
// value that at least p% of them do not exceed.  Reorders values; nothing
// when they are empty.
std::optional<double> nearestRank(std::vector<double>& values, int p);

}  // namespace store
