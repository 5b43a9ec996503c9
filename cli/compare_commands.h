// The commands compare (two date ranges per fingerprint or class) and
// summary (the overall figures of one range) of slowlens-cli.
#pragma once

#include "cli/arguments.h"
#include "cli/commands.h"

namespace cli {

CommandSpec compareSpec();
CommandSpec summarySpec();

// Checks the values of a compare or summary command line (UsageError), so
// that a wrong one never touches the database; other commands pass.
void checkComparison(const Invocation& inv);

// Runs compare or summary; false for another command.
bool runComparison(const Invocation& inv, const Request& req, Tdat& dat, Streams& io);

}  // namespace cli
