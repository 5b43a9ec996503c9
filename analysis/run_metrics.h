// Why a group is slow: the figures of its runs beyond the four of log (full
// scans, temporary tables, filesorts, errors, rows affected, bytes, …) over
// a range, as columns next to a group report, and the problem views that
// filter a report by them.
//
// Design notes:
//  1. Per group the figures come from figuresummary (schema step 7) and the
//     run summary when the request allows it (whole days or no range, every
//     account, every database): the whole days from the summaries, the runs stamped exactly
//     at the midnight after the end day and the runs without a time from log.
//     Otherwise they come from the runs of the range.  Both give the same
//     figures.
//  2. A figure no run of the group had stays empty (null), never 0: a share,
//     a sum or an average needs at least one run that had the figure.
//  3. Shares are percentages of the runs that had the figure.  Rows examined
//     per row sent divides by at least one row (a statement that examines a
//     million rows and sends none is the worst, not the one without a ratio).
//  4. Counted figures are never changed by sampling: a group with runs logged
//     1 in N gets estimated runs and time beside them.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "analysis/group_report.h"

namespace store {

// The figure sums of one group over a range.
struct FigureSum {
    std::int64_t runs = 0;     // runs that had the figure
    double total = 0;          // its sum
    std::int64_t nonzero = 0;  // runs where it was not 0 (Yes)
};
struct GroupFigures {
    std::int64_t runs = 0;
    double queryTime = 0, rowsSent = 0, rowsExamined = 0;
    std::map<int, FigureSum> figures;  // by figure number (schema/07_run_figures.h)
};

struct MetricsRequest {
    GroupBy by = GroupBy::Fingerprint;
    std::optional<DayRange> range;  // nothing: every stored run
    std::optional<int> accountId;
    std::string database = {};
    ServerFilter server = {};  // nothing: every server
};

// The figures per group id (fingerprint or class id).
std::map<std::int64_t, GroupFigures> readGroupFigures(Connection& conn,
                                                      const MetricsRequest& request);

// The ready-made filters over a report.
enum class ProblemView { FullScan, TmpDisk, FilesortDisk, ExaminedRatio, Errors, LockWait };
struct ProblemFilter {
    ProblemView view = ProblemView::FullScan;
    double minRatio = 100;  // ExaminedRatio: rows examined per row sent above this
};
struct ProblemViewInfo {
    ProblemView view;
    const char* name;     // for the command line: full-scan, tmp-disk, …
    const char* caption;  // for the window
    const char* whatEn;   // one line: what it shows and why it matters
    const char* whatZh;
};
const std::vector<ProblemViewInfo>& problemViews();
std::optional<ProblemView> problemViewByName(const std::string& name);

// Wraps a report statement (its first column `id` the group id) with the
// diagnostic columns; with a problem filter only the groups it names stay.
std::string withMetricColumns(Connection& conn, const std::string& inner,
                              const MetricsRequest& request,
                              const std::optional<ProblemFilter>& problem = std::nullopt);

// English names of the diagnostic columns for the command line's JSON, with
// the title each stands for.
const std::vector<std::pair<std::string, std::string>>& metricFieldNames();

}  // namespace store
