// The overall summary of one range: runs, total query time, distinct groups,
// first and last run, the accounts and databases with the most time, and the
// share of the ten busiest groups in the total time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "analysis/range_scan.h"

namespace store {

struct NamedTime {
    std::string name;  // an account text ("" when the account has no row), a database
    double time = 0;
};

struct RangeSummary {
    std::int64_t runs = 0;
    double total = 0;
    std::int64_t groups = 0;  // the runs without a group count as one group
    std::optional<double> firstRun, lastRun;
    std::vector<NamedTime> topAccounts;   // at most five, most time first
    bool hasDatabases = false;            // the store keeps a database per run
    std::vector<NamedTime> topDatabases;  // at most five, most time first
    std::optional<double> top10Share;     // 0..1; unknown when the total is 0
};

inline constexpr std::size_t kSummaryTop = 5;
inline constexpr std::size_t kShareTopGroups = 10;

// The at most kSummaryTop names with the most time; ties by name.
std::vector<NamedTime> topNamed(std::vector<NamedTime> all);

// The summary of scanned facts; the account texts are read from conn.
RangeSummary summarize(Connection& conn, const RangeFacts& facts);

// Scans the range (nothing: every stored run) and summarises it.
RangeSummary summarizeRange(Connection& conn, const std::optional<DayRange>& range,
                            const RunFilter& filter, bool byClass);

}  // namespace store
