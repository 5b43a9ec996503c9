// slowlens-cli explain: the plan of a group's slowest run (or of one run) on
// a live server, its tables' definitions and indexes (store/live_explain.h).
//
// Design notes:
//  1. The connection's values come from the command line, else from the
//     [client] section of --defaults-file FILE or ~/.my.cnf.  There is no
//     option that takes a password: it is asked (--password-prompt) or read
//     from the option file, never seen by ps.
//  2. --password-prompt reads from the terminal without echo when standard
//     input is a terminal, else one line of standard input (for scripts).
//  3. Every value is checked before the store is opened (commands.h note 1).
#pragma once

#include <istream>

#include "cli/arguments.h"
#include "cli/commands.h"
#include "store/live_server.h"

namespace cli {

CommandSpec explainSpec();

// Checks explain's values; a UsageError for a bad one.  Does nothing for
// another command.
void checkExplain(const Invocation& inv);

// Runs explain; nothing when inv is another command.
std::optional<int> runExplain(const Invocation& inv, Tdat& dat, Streams& io);

// Reads a password (design note 2): from the terminal when `in` is standard
// input and a terminal, else one line of `in` (its CR LF or LF removed).
live::Secret readPassword(std::istream& in, bool inIsTerminal, std::ostream& prompt);

}  // namespace cli
