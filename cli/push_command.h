// slowlens-cli push: sends the store's runs that a team store in ClickHouse
// does not hold yet (store/clickhouse_push.h).
//
// Design notes:
//  1. No option takes a password: --password-prompt asks for it (without
//     echo on a terminal, else one line of standard input) and
//     --password-file reads the first line of a file.  It goes to
//     ClickHouse in HTTP Basic authentication only and is written nowhere.
//  2. Ctrl-C stops the push between blocks or aborts the block under way
//     (cli/interrupt.h); the command says how far it got and ends with
//     status 130.  The next push goes on from there.
//  3. Every value is checked before the store is opened (commands.h note 1).
#pragma once

#include <optional>

#include "cli/arguments.h"
#include "cli/commands.h"

namespace cli {

CommandSpec pushSpec();

// Checks push's values; a UsageError for a bad one.  Does nothing for
// another command.
void checkPush(const Invocation& inv);

// Runs push; nothing when inv is another command.
std::optional<int> runPush(const Invocation& inv, Tdat& dat, Streams& io);

}  // namespace cli
