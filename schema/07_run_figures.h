// Schema step 7: every figure of a run's header lines.  Adds logfigures (the
// figures beyond the four of log, one row per run that has any), figurename
// (the number of each figure), figuresummary (their sums per day,
// fingerprint and account, like logsummary) and normplan (MariaDB's plan
// lines of the slowest and of the latest run of each fingerprint), the
// triggers that keep figuresummary right, and log_iso with the figures.
#pragma once

#include <sqlite3.h>

#include <string>

namespace store {

// Numbers of figures in figurename and figuresummary: a known figure
// (slowlog/run_figures.h) is its position + 1; these are kept from the
// four figures of log; other names get numbers from kFirstOtherFigure on.
inline constexpr int kLockTimeFigure = 101;             // every run's lock time
inline constexpr int kSampledRunsFigure = 102;          // N of a run logged 1 in N
inline constexpr int kSampledQueryTimeFigure = 103;     // query time of such a run
inline constexpr int kSampledWeightedTimeFigure = 104;  // its query time times N
inline constexpr int kFirstOtherFigure = 1001;

// Whether the known figure at position i is summed (not the thread id, not
// the moments).
bool summedFigure(int i);

// Rows (exectime, normid, accountid, figure, value) of the summed figures of
// every run of log l that logWhere (a condition on l) holds for; value may
// be null.  The same figures the triggers and the import sum.
std::string runFiguresSQL(const std::string& logWhere);

// The step (migrations.h).
void addRunFigures(sqlite3* db);

}  // namespace store
