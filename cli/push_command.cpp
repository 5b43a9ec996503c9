// slowlens-cli push (see push_command.h).
#include "cli/push_command.h"

#include <optional>

#include "base/progress.h"
#include "cli/app.h"
#include "cli/clickhouse_commands.h"
#include "cli/interrupt.h"
#include "cli/progress.h"
#include "store/clickhouse_http.h"
#include "store/uData.h"

namespace cli {
namespace {

constexpr const char* kDetails =
    "Sends the runs of the store that a team store in ClickHouse does not hold yet,\n"
    "with their statements, classes, accounts, servers and other figures, so that a\n"
    "team can analyse the runs of many people and servers together. URL is the\n"
    "address of ClickHouse's HTTP interface (http://HOST:8123). The database (default\n"
    "slowlens) and its tables are made when missing.\n"
    "\n"
    "The store is known in ClickHouse by an id made at its first push (a copy of the\n"
    "store file pushes as the same store). Each push asks ClickHouse which runs of\n"
    "this store it holds and sends the newer ones, in blocks of 100,000 runs; pushing\n"
    "twice sends nothing the second time. A block is applied whole or not at all:\n"
    "Ctrl-C stops between blocks (or aborts the block under way), and the next push\n"
    "goes on from there. Runs changed or deleted in the store after their push are\n"
    "not sent again, nor removed from ClickHouse.\n"
    "\n"
    "No option takes a password: --password-prompt asks for it (without echo on a\n"
    "terminal; from one line of standard input otherwise), --password-file reads the\n"
    "first line of FILE. It is sent in HTTP Basic authentication (use https:// beyond\n"
    "a trusted network) and written nowhere.";

// Builds the summary printed after the push, whether it ran to the end or was stopped. The stopped
// note is tested first, so a push stopped before its first block says how many runs are left
// rather than that ClickHouse held every run.
std::string pushText(const store::PushReport& r, const store::ClickHouseClient& client) {
    std::string text = "pushed " + std::to_string(r.runs) + " runs (" + std::to_string(r.figures) +
                       " with other figures), " + std::to_string(r.statements) + " statements, " +
                       std::to_string(r.classes) + " classes, " + std::to_string(r.accounts) +
                       " accounts, " + std::to_string(r.servers) + " servers to " + client.url() +
                       " database " + client.address().database + " as store " + r.storeId + "\n";
    if (r.stopped)
        text += "stopped: " + std::to_string(r.runsLeft) +
                " runs are left; the next push goes on from there\n";
    else if (r.runs == 0)
        text += "ClickHouse already held every run of this store\n";
    return text;
}

// The shared login options, the URL required.
std::vector<OptionSpec> loginOptions() {
    // Only this local copy is changed, so other callers of clickHouseLoginOptions get their own,
    // unchanged options.
    std::vector<OptionSpec> options = clickHouseLoginOptions("clickhouse", "database");
    options.front().required = true;
    return options;
}

}  // namespace

CommandSpec pushSpec() {
    CommandSpec command;
    command.name = "push";
    command.summary = "send the runs a team store in ClickHouse does not hold yet";
    command.options = loginOptions();
    command.details = kDetails;
    return command;
}

void checkPush(const Invocation& inv) {
    // Returns early for other commands, so it may be called for any invocation.
    if (inv.command->name != "push") return;
    checkClickHouseLogin(inv, "clickhouse", "database");
}

std::optional<int> runPush(const Invocation& inv, Tdat& dat, Streams& io) {
    // Nothing tells the caller that the invocation belongs to another command; an int is the exit
    // status.
    if (inv.command->name != "push") return std::nullopt;
    store::ClickHouseClient client(clickHouseAddress(inv, "clickhouse", "database", io));

    std::optional<ProgressLine> line;
    // The progress line goes to the error stream, and only when that stream is a terminal, so
    // redirected error output gets no carriage-return updates.
    if (io.errIsTerminal) line.emplace(io.err, "push " + client.url());
    store::PushOptions options;
    // Lets the push see a Ctrl-C request; design note 2 of push_command.h says where it stops.
    options.stopRequested = [] { return interruptRequested(); };
    std::int64_t total = 0;
    // Keeps the last runsTotal for the end report and shows runs sent of runs total as a step;
    // e.g. 200,000 of 350,000 runs shows 57%.
    options.onBlock = [&](const store::PushProgress& p) {
        total = p.runsTotal;
        if (line) line->report(slowlens::kProgressStep, p.runsTotal, p.runsSent);
    };
    const store::PushReport report = dat.pushToClickHouse(client, options);
    if (line) {
        // A stopped push leaves its line at the last percentage. Resetting the optional runs the
        // destructor, which ends an open line with a line break before the summary is printed.
        // With no block reported, total stays 0 and the end report still shows 100%.
        if (!report.stopped) line->report(slowlens::kProgressEnd, total, total);
        line.reset();
    }
    // The summary goes to standard output even for a stopped push, with the count of runs left.
    io.out << pushText(report, client);
    return kExitOk;
}

}  // namespace cli
