// Why a statement is slow, on the command line: report's options --metrics
// (the diagnostic columns), --problem NAME [--min-ratio N] (a problem view)
// and --breakdown (who runs the report's groups), and the command plan (the
// plans MariaDB wrote into the log).
#pragma once

#include <optional>
#include <vector>

#include "cli/arguments.h"
#include "cli/commands.h"
#include "cli/result_writer.h"

namespace cli {

CommandSpec planSpec();

// report's options --metrics, --problem, --min-ratio and --breakdown.
std::vector<OptionSpec> reportMetricOptions();

// Checks them into req (UsageError for a wrong one).
void resolveMetricOptions(const Invocation& inv, Request& req);

// The report's JSON names with the diagnostic columns.
const FieldNames& reportMetricNames();

// The report statement with the diagnostic columns, for report --metrics or
// --problem.
std::string metricsReportSQL(const Request& req, Tdat& dat, std::optional<int> accountId);

// report --breakdown: the breakdown of each group of the report in dat.qry
// (sorted, cut to --top), written in the requested format.
void writeBreakdown(const Request& req, Tdat& dat, Streams& io, std::optional<int> accountId);

// Runs plan and returns the exit status; nothing for another command.
std::optional<int> runMetricsCommand(const Invocation& inv, const Request& req, Tdat& dat,
                                     Streams& io);

}  // namespace cli
