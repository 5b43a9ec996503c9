// The front end as a whole: one command line in, an exit status out.
#pragma once

#include <string>
#include <vector>

#include "cli/commands.h"

namespace cli {

// kExitFound: check found a group (review_commands.h); kExitInterrupted:
// stopped by Ctrl-C (interrupt.h), as a shell reports a death by SIGINT.
enum ExitStatus {
    kExitOk = 0,
    kExitFailed = 1,
    kExitUsage = 2,
    kExitFound = 3,
    kExitInterrupted = 130
};

// Runs the command line `args` (without the program name).  Help and
// results go to io.out; errors go to io.err as "slowlens-cli: MESSAGE".
int run(const std::vector<std::string>& args, Streams io);

}  // namespace cli
