// Reports per group (fingerprint or statement class) with distributions:
// runs, total, average, minimum, median, 95th and 99th percentile and
// maximum query time, total lock time, rows sent and examined, the group's
// share of the range's query time, first and last run and statement type.
// Also the statements that go with a class: its runs, and the reports
// without a date range.
//
// Design notes:
//  1. prepareGroupReport() reads the runs of the range once through the
//     covering index log_stats (time first), or over whole days of every
//     database and server the summary and the day profiles (note 2), groups
//     them in memory and writes one row per group into the temporary table
//     temp.slowlens_groups; the statement it returns shows that table with
//     the main report's column titles (and, when wide, the distribution
//     columns), reading each group's text from its table, so sorting, the
//     memo and the export work on it as on any result.  Rows come in
//     group-id order.
//  2. Percentiles are nearest rank: the smallest stored value that at
//     least p% of the group's runs do not exceed (rank ceil(p·n/100)).  Read
//     run by run they are exact.  Over whole days of every database and
//     server the report reads the summary and the day profiles instead
//     (day_profiles.h): exact for a group of few runs in the range, else
//     within 1% (base/run_profile.h).  Where some row has such estimates the
//     wide report has the column p95_exact (分位数精确), 0 where the row's
//     median, 95th and 99th percentiles are estimates.
//  3. The range is the main report's: from the begin day's midnight to the
//     midnight after the end day, both ends included; no range means every
//     stored run, runs without a time included.  A range of moments holds
//     the runs from its `from` to its `through`, both included.
//  4. Only the runs of the chosen account count when an account id is given
//     (0 for an unknown account: no runs), and only those of the chosen
//     database when a database name is given (log.dbname, exact), and only
//     those of the chosen server with a server filter (server_filter.h).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "analysis/statements.h"
#include "engine/engine.h"

namespace store {

enum class GroupBy { Fingerprint, Class };

// A range of whole days, or of moments (design note 3).  With `from` the
// range starts at that date-time instead of the begin day's midnight; with
// `through` it ends at that date-time, included, instead of the midnight
// after the end day.  begin and end stay the days of those moments.
struct DayRange {
    CivilDate begin, end;  // both days included
    std::optional<double> from = {}, through = {};

    bool hasMoments() const { return from || through; }
};

struct GroupReportRequest {
    GroupBy by = GroupBy::Fingerprint;
    bool wide = false;              // the distribution columns
    std::optional<DayRange> range;  // nothing: every stored run
    std::optional<int> accountId;   // nothing: every account
    std::string database = {};      // empty: every database
    ServerFilter server = {};       // nothing: every server
    // The review columns (review_columns.h); unreviewedOnly and newSince
    // bring them too.
    bool reviews = false;
    bool unreviewedOnly = false;
    std::optional<double> newSince = {};
};

// Fills temp.slowlens_groups and returns the statement that shows it.
// The report per class without the distribution columns, over whole days
// and every database and server, is read from the run summary instead.
std::string prepareGroupReport(Connection& conn, const GroupReportRequest& request);

// The report per class read from the run summary (summary.h, design note
// 1): whole days of range (nothing: every stored run), of one account or all.
std::string classSummarySQL(const std::optional<DayRange>& range, std::optional<int> accountId);

// The English names accepted for the report's columns (runs, total_time, …),
// with the title each stands for.
const std::vector<std::pair<std::string, std::string>>& reportFieldNames();

// The most-time statement of every stored run (no range lines).
std::string mostTimeAllSQL(std::optional<int> accountId, const std::string& database = {},
                           const ServerFilter& server = {});

// The runs statement for every fingerprint of a class, with or without range.
std::string classRunsSQL(const std::optional<DayRange>& range, std::optional<int> accountId,
                         int classId, const std::string& database = {},
                         const ServerFilter& server = {});
// The runs statement of one fingerprint in a range (days or moments).
std::string rangeRunsSQL(const DayRange& range, std::optional<int> accountId, int normId,
                         const ServerFilter& server = {});
// The runs statement of one fingerprint without a range.
std::string runsAllSQL(std::optional<int> accountId, int normId, const std::string& database = {},
                       const ServerFilter& server = {});

// The first and last stored run times, nothing when no run has a time.
std::optional<std::pair<double, double>> storedRunSpan(Connection& conn);

// Lower and upper bound of a range as date-time values, both included
// (design note 3).
std::pair<double, double> rangeBounds(const DayRange& range);

}  // namespace store
