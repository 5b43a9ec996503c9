// How the diagnostic columns of a report (analysis/run_metrics.h) read in
// the grids: the shares as percentages, the averages and ratios with two
// decimals, and a title tool tip that says what each column counts.
#pragma once

#include <QString>

#include <optional>
#include <string>

#include "analysis/display_format.h"

// The display kind of a diagnostic column by its title; nothing for any
// other column (display_format.h decides then).
std::optional<store::ColumnKind> metricColumnKind(const std::string& title);

// What a diagnostic column counts, for its title's tool tip; empty for any
// other column.
QString metricColumnTip(const std::string& title);
