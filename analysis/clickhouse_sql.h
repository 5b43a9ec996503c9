// The statements of the reports computed in ClickHouse: the most-time report
// per fingerprint or class, the comparison of two ranges, the summary of a
// range and the trend of one group, over the tables that `push` fills.  Pure
// text builders; store/clickhouse_report.h runs them.
//
// Design notes:
//  1. Every value that comes from the user (an account, a server, a database,
//     the ClickHouse database's name) enters a statement through literal() or
//     identifier() and nowhere else; numbers through number().
//  2. The figures are those of the local analysis: counts and sums of the
//     same runs, averages as sum / count, and percentiles by nearest rank
//     (analysis/range_scan.h): the element of rank ceil(p·n/100), at least
//     1, of the group's sorted query times, taken by index from
//     arraySort(groupArray(querytime)), never by quantile*(), whose choice
//     of element differs for some n.
//  3. Ranges are the local ones: a run counts when lo <= exectime <= hi, with
//     the same date-time values (days since 1899-12-30) that the local scan
//     compares, written with 17 significant digits so ClickHouse compares
//     the very same doubles; runs without a time are in no range.  The
//     partition column `day` narrows the parts read first (one day's margin
//     on each side, so no run of the range is lost to rounding).
//  4. A fingerprint is its md5 (normmd5): the same fingerprint pushed by two
//     stores is one group.  Its id is the fingerprint's id in the store that
//     pushed it (the smallest when stores differ), so the ids of a report read
//     from ClickHouse are those the pushing store's `runs` and `series` take.
//     A class is its md5 (classmd5), the class of each run's fingerprint
//     joined from `statements`; its id likewise the pushing store's class id.
//     Runs whose fingerprint (or its class) was not pushed form one group
//     without an id, as the local analysis's left join makes them.
//  5. Only SQL that ClickHouse 18.16 and the current versions both accept:
//     no window functions, no Nullable tricks, ANY LEFT JOIN with USING only.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace store::ch {

// A string literal for ClickHouse: in single quotes, with backslash, quote and
// the control bytes escaped (note 1).
std::string literal(std::string_view text);

// A name in back quotes, with back quote, backslash and NUL escaped.
std::string identifier(std::string_view name);

// A double as a literal ClickHouse reads back as the same double.
std::string number(double value);

// Which runs count (notes 3 and 4).  Empty texts: every one.
struct RunFilter {
    std::optional<std::pair<double, double>> bounds;  // lo <= exectime <= hi
    std::string account;                              // runs.account, exact
    std::string database;                             // runs.dbname, exact
    std::optional<std::string> server;                // runs.server, exact; nothing: all
};

// The condition of the filter on `runs` (starts with "WHERE").
std::string whereClause(const RunFilter& filter);

// The group key of a run: its normmd5, or its fingerprint's class key.
std::string groupKey(bool byClass);

// The report per group (note 2).  Columns: key, runs, runs with a query
// time, total time, rows sent, runs with rows sent, rows examined, runs with
// rows examined, min, median, p95, p99, max time, lock time, runs with a
// time, first run, last run (0 when no run has a time).  The percentiles only
// with distributions (0 otherwise).  db: the ClickHouse database.
std::string reportSQL(const std::string& db, bool byClass, const RunFilter& filter,
                      bool distributions);

// The ids and texts of the groups, as RowBinary rows of key, id (UInt64),
// text and type (Strings); a key may come in several rows (one per store
// that pushed it, and copies ClickHouse has not merged yet).
std::string groupNamesSQL(const std::string& db, bool byClass);

// The comparison: per group and side (0 base, 1 current) the runs, total
// time and 95th percentile.  Columns: key, side, runs, total, p95.
std::string compareSQL(const std::string& db, bool byClass, const RunFilter& base,
                       const RunFilter& current);

// The summary of a range, in four statements.
// Totals: runs, total time, groups, timed runs, first run, last run.
std::string summaryTotalsSQL(const std::string& db, bool byClass, const RunFilter& filter);
// The time per account (account, time), or per database (dbname, time),
// all of them (ties are broken by the caller as the local summary does).
std::string summaryAccountsSQL(const std::string& db, const RunFilter& filter);
std::string summaryDatabasesSQL(const std::string& db, const RunFilter& filter);
// The total time of the ten busiest groups (one value).
std::string summaryTopGroupsSQL(const std::string& db, bool byClass, const RunFilter& filter);

// The keys of a group given the pushing store's id (note 4): a fingerprint's
// md5, or the class key.  Columns: key.
std::string groupByIdSQL(const std::string& db, bool byClass, long long id);

// The facts of a trend (analysis/trend.h) of the runs whose group key is
// `key`: runs, then the nine histogram bars, then the runs with a time
// outside the years 1 to 9999, then the first and last run time among the
// others (NaN when none).
std::string trendFactsSQL(const std::string& db, bool byClass, const std::string& key,
                          const RunFilter& filter);
// Its buckets of `width` days: slot (floor(exectime / width + 1e-9)), runs,
// total time, for the runs with a time in the years 1 to 9999.
std::string trendBucketsSQL(const std::string& db, bool byClass, const std::string& key,
                            const RunFilter& filter, double width);

}  // namespace store::ch
