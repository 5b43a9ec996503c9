// The commands compare (two date ranges per fingerprint or class) and
// summary (the overall figures of one range) of slowlens-cli.
#pragma once

#include "cli/arguments.h"
#include "cli/commands.h"
#include "store/uData.h"

namespace cli {

CommandSpec compareSpec();
CommandSpec summarySpec();

// Checks the values of a compare or summary command line (UsageError), so
// that a wrong one never touches the database; other commands pass.
void checkComparison(const Invocation& inv);

// The values of a compare or summary command line beyond Request's.
struct Comparison {
    std::optional<store::DayRange> base;  // compare: the baseline range A
    bool byClass = false;
    std::string database;
    std::optional<std::string> baseServer;  // --base-server: A's runs from that server
    std::size_t top = 0;                    // 0: every row
};
Comparison resolveComparison(const Invocation& inv);

// Shows a comparison of base and current (its first `top` rows; 0: all) in
// the requested format, as compare does.
void showComparison(const std::vector<store::ComparedGroup>& rows, const store::DayRange& base,
                    const store::DayRange& current, std::size_t top, const Request& req, Tdat& dat,
                    Streams& io);
// Shows the summary of range (nothing: every run) as summary does.
void showSummary(const store::RangeSummary& s, const std::optional<store::DayRange>& range,
                 bool byClass, const Request& req, Tdat& dat, Streams& io);

// Runs compare or summary; false for another command.
bool runComparison(const Invocation& inv, const Request& req, Tdat& dat, Streams& io);

}  // namespace cli
