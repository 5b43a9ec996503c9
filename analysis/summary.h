// The most-time analysis read from the run summary (schema step 1) instead of
// every run.
//
// Design notes:
//  1. mostTimeSummarySQL() gives the rows, columns, column names, ids and
//     counts of the most-time statement (statements.h) for the same request;
//     its sums and averages are equal to the last rounding.  It reads whole
//     days from logsummary and the runs stamped exactly at the midnight after
//     the end day from log (through log_exectime), so the range rule holds:
//     from the begin day's midnight to the midnight after the end day, both
//     ends included.
//  2. Its sums never overflow: wide_sum() (sql/wide_sum.h) adds integers in 128 bits and gives
//     an integer while the sum fits in 64 bits, a double beyond.
//  3. mostTimeEverySummarySQL() does the same for every stored run; the runs
//     whose exectime is no number are read from log through log_exectime.
//  4. A request the summary cannot answer (a filter on a column of log that
//     the summary does not keep, a grouping other than by fingerprint) must
//     use mostTimeScanSQL(), which reads log itself with the same safe sums;
//     summaryAnswers() says which one applies.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "analysis/statements.h"

namespace store {

struct MostTimeRequest {
    CivilDate begin;
    CivilDate end;
    std::optional<int> accountId;  // nothing: every account
    std::string database = {};     // empty: every database (the summary has no database)
    ServerFilter server = {};      // nothing: every server (the summary has no server)
};

bool summaryAnswers(const MostTimeRequest& request);

// Statements in SQLite's own dialect (not Jet), for Query::setNativeSQL.
std::string mostTimeSummarySQL(const MostTimeRequest& request);
std::string mostTimeScanSQL(const MostTimeRequest& request);
// The same over every stored run, of one account or all: every day of the
// summary and the runs it does not keep, those whose exectime is no number.
std::string mostTimeEverySummarySQL(std::optional<int> accountId);
// The most-time statement of every stored run: from the summary unless a
// database or a server filter is given (the summary keeps neither), else
// over log.
std::string mostTimeEveryRunSQL(std::optional<int> accountId, const std::string& database,
                                const ServerFilter& server = {});

// The condition on log's exectime of a run that no day summary counts (null,
// text or blob: they sort after every number, so log_exectime finds them).
extern const char* const kUndatedRun;

}  // namespace store
