// The plans MariaDB writes into its slow log ("# explain:" lines), kept per
// fingerprint by the import (schema step 7): the slowest and the latest run's.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/engine.h"

namespace store {

struct LogPlan {
    int kind = 1;  // 1 the slowest run's plan, 2 the latest run's
    std::int64_t runId = 0;
    std::optional<double> exectime;
    double queryTime = 0;
    std::string text;                            // the plan lines as kept
    std::vector<std::string> columns;            // id, select_type, table, type, …
    std::vector<std::vector<std::string>> rows;  // as written; "NULL" stays "NULL"
    std::vector<std::string> marks;              // per row: what is wrong, "" when nothing
};

// Rows a table must have before a full scan of it is marked.
inline constexpr double kFullScanMarkRows = 1000;

// The plans of one fingerprint, the slowest first; none when its runs had no
// plan lines.  Marks are in English with `english`, else in Chinese.
std::vector<LogPlan> fingerprintPlans(Connection& conn, std::int64_t normId, bool english = false);
// The plans of the fingerprints of a class, the slowest run's plan of each,
// the slowest first.
std::vector<LogPlan> classPlans(Connection& conn, std::int64_t classId, bool english = false);

// Reads the tab-separated lines of a plan and marks its rows: type ALL on a
// table of at least kFullScanMarkRows rows, Using filesort, Using temporary.
void parsePlan(const std::string& text, LogPlan& plan, bool english = false);

}  // namespace store
