// The commands of slowlens-cli over the data module: the values of a parsed
// command line, checked, and the command that uses them.
//
// Design notes:
//  1. resolveRequest() checks every value (dates, range, id, format) before
//     the database is touched, so a wrong command line never creates or
//     changes a database; its faults are UsageErrors.
//  2. The result commands run the same statements as the main window, on
//     the same queries (report and sql on dat.qry, runs on dat.qryLog), then
//     apply each --sort with querySort in the order given.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "analysis/group_report.h"
#include "analysis/run_metrics.h"
#include "analysis/trend.h"
#include "cli/arguments.h"
#include "cli/result_writer.h"

class Tdat;

namespace cli {

// Where a command writes, and whether each stream is a terminal.
struct Streams {
    std::ostream& out;
    std::ostream& err;
    bool outIsTerminal = false;
    bool errIsTerminal = false;
};

// The checked values of one command line.
struct Request {
    std::optional<double> from, to;        // date-time values of the two days
    std::optional<store::DayRange> range;  // compare and summary: days or moments
    std::string account;
    std::string database;  // only the runs of this database; empty: all
    // --server: only the runs of this server ("": those stored without one);
    // nothing: every server.
    std::optional<std::string> server;
    std::vector<std::string> sorts;
    std::optional<Format> format;  // nothing: by the terminal
    int runsId = 0;
    std::optional<int> classId;  // runs --class ID
    bool byClass = false;        // --by class
    bool wide = false;
    bool numbers = false;  // export --numbers: number cells
    std::optional<std::size_t> top;
    std::string statement;  // sql's STATEMENT, export's --sql
    // report --reviews, --unreviewed, --new-since (review_commands.h):
    // reviews is set by any of the three.
    bool reviews = false;
    bool unreviewedOnly = false;
    std::optional<double> newSince;
    // report --metrics, --problem, --min-ratio, --breakdown (metrics_commands.h):
    // a problem view brings the diagnostic columns too.
    bool metrics = false;
    std::optional<store::ProblemFilter> problem;
    bool breakdown = false;
};

// The date-time value of a "YYYY-MM-DD" that is a real calendar day; a
// UsageError naming the option otherwise.
double parseDay(const std::string& option, const std::string& text);

// A whole decimal int; a UsageError otherwise.
int parseId(const std::string& text);
// The same, the UsageError naming `what` ("series", "report --top").
int parseId(const std::string& what, const std::string& text);

Request resolveRequest(const Invocation& inv);

// The server filter of a command line, with a note on standard error when
// it names a server the store does not hold (hints.h).
store::ServerFilter serverFilter(Tdat& dat, const Request& req, std::ostream& err);

// The group report's request of a report command line (account resolved).
store::GroupReportRequest groupReportRequest(const Request& req, std::optional<int> accountId);

// Sorts q by each --sort (a title, or one of `names` when given), keeps the
// --top rows and writes it in the requested format.
void show(Tdat& dat, store::Query& q, const Request& req, Streams& io,
          const FieldNames* names = nullptr);

// Shows a trend's buckets as series does, with its notes.
void showSeries(const store::Trend& trend, const Request& req, Tdat& dat, Streams& io);

// Runs the command of `inv` on a connected data module; returns the exit
// status (0, or check's kExitFound when it found a group).
int runCommand(const Invocation& inv, const Request& req, Tdat& dat, Streams& io);

}  // namespace cli
