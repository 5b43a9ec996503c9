// slowlens-cli push (see push_command.h).
#include "cli/push_command.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <optional>
#include <stdexcept>

#include "base/progress.h"
#include "cli/app.h"
#include "cli/explain_command.h"
#include "cli/interrupt.h"
#include "cli/progress.h"
#include "store/clickhouse_http.h"
#include "store/live_server.h"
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

// The first line of a password file, its CR LF or LF removed.
live::Secret passwordFromFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("push: cannot read the password file " + path + ": " +
                                 std::strerror(errno));
    std::string line;
    line.reserve(4096);
    std::getline(in, line);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    live::Secret secret(line.data(), line.size());
    live::zeroString(line);
    return secret;
}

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

}  // namespace

CommandSpec pushSpec() {
    return {"push",
            "",
            0,
            0,
            "send the runs a team store in ClickHouse does not hold yet",
            {{"clickhouse", "URL", true, false,
              "ClickHouse's HTTP interface, http://HOST:PORT (no user or password in it)"},
             {"database", "NAME", false, false, "the database in ClickHouse (default slowlens)"},
             {"user", "USER", false, false, "the ClickHouse user (default: default)"},
             {"password-prompt", "", false, false,
              "ask for the password (no echo on a terminal; one line of standard input "
              "otherwise)"},
             {"password-file", "FILE", false, false, "read the password from FILE's first line"}},
            kDetails};
}

void checkPush(const Invocation& inv) {
    if (inv.command->name != "push") return;
    if (inv.has("password-prompt") && inv.has("password-file"))
        throw UsageError("push: give --password-prompt or --password-file, not both");
    if (inv.has("database") && inv.value("database").empty())
        throw UsageError("push: --database is empty");
    try {
        store::ClickHouseClient check(
            store::ClickHouseAddress{inv.value("clickhouse"), "", "", ""});
    } catch (const std::invalid_argument& e) {
        throw UsageError(std::string("push: ") + e.what());
    }
}

std::optional<int> runPush(const Invocation& inv, Tdat& dat, Streams& io) {
    if (inv.command->name != "push") return std::nullopt;
    store::ClickHouseAddress address;
    address.url = inv.value("clickhouse");
    if (inv.has("database")) address.database = inv.value("database");
    if (inv.has("user")) address.user = inv.value("user");
    live::Secret password;
    if (inv.has("password-prompt"))
        password = readPassword(std::cin, ::isatty(0) != 0, io.err);
    else if (inv.has("password-file"))
        password = passwordFromFile(inv.value("password-file"));
    address.password = password.value();
    store::ClickHouseClient client(std::move(address));
    password.clear();

    std::optional<ProgressLine> line;
    if (io.errIsTerminal) line.emplace(io.err, "push " + client.url());
    store::PushOptions options;
    options.stopRequested = [] { return interruptRequested(); };
    std::int64_t total = 0;
    options.onBlock = [&](const store::PushProgress& p) {
        total = p.runsTotal;
        if (line) line->report(slowlens::kProgressStep, p.runsTotal, p.runsSent);
    };
    const store::PushReport report = dat.pushToClickHouse(client, options);
    if (line) {
        if (!report.stopped) line->report(slowlens::kProgressEnd, total, total);
        line.reset();
    }
    io.out << pushText(report, client);
    return kExitOk;
}

}  // namespace cli
