// Schema step 7: every figure of a run's header lines.  Adds logfigures (the
// figures beyond the four of log, one row per run that has any), figurename
// (the number of each figure), figuresummary and otherfiguresummary (their
// sums per day and fingerprint) and normplan (MariaDB's plan
// lines of the slowest and of the latest run of each fingerprint), the
// triggers that keep figuresummary right, and log_iso with the figures.
#pragma once

#include <sqlite3.h>

#include <string>
#include <vector>

#include "base/figure_names.h"

namespace store {

// Numbers of figures (base/figure_names.h).
using slowlens::kFirstOtherFigure;
using slowlens::kLockTimeFigure;
using slowlens::kSampledQueryTimeFigure;
using slowlens::kSampledRunsFigure;
using slowlens::kSampledWeightedTimeFigure;

// Whether the known figure at position i is summed (not the thread id, not
// the moments).
bool summedFigure(int i);

// The figures summed in figuresummary, by number: the known ones but the
// thread id and the moments, then the lock time and the sampling.
const std::vector<int>& summedFigures();
// The column of figuresummary for part 'r' (runs), 't' (sum) or 'n' (not 0)
// of a figure.
std::string sumColumn(char part, int figure);
// The SQL value of a summed figure for run r of log with its logfigures row
// f (null when the run did not have it).
std::string figureValue(int figure, const std::string& r, const std::string& f);

// The step (migrations.h).
void addRunFigures(sqlite3* db);

}  // namespace store
