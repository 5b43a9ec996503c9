// The reports read from ClickHouse and the ClickHouse login options (see
// clickhouse_commands.h).
#include "cli/clickhouse_commands.h"

#include <unistd.h>

#include <cstring>
#include <deque>
#include <fstream>
#include <iostream>

#include "cli/app.h"
#include "cli/compare_commands.h"
#include "cli/explain_command.h"
#include "cli/field_names.h"
#include "store/clickhouse_report.h"
#include "store/live_server.h"
#include "store/uData.h"

namespace cli {

namespace {

// Option names without the leading "--"; the same names are passed to clickHouseLoginOptions,
// clickHouseAddress and checkClickHouseLogin, so the options offered and the options read agree.
constexpr std::string_view kUrl = "clickhouse";
constexpr std::string_view kDatabase = "clickhouse-database";

// Option texts are kept for the program's life: the command table holds
// views of them.
std::string_view kept(std::string text) {
    // Every text passed in lives for the program's life, one string per call;
    // clickHouseReadOptions adds one each time it runs, once for report's and once for series'
    // options.
    static std::deque<std::string> texts;  // a deque never moves what it holds
    texts.push_back(std::move(text));
    return texts.back();
}

bool isReadCommand(std::string_view cmd) {
    // The only commands that compute in ClickHouse; checkClickHouseRead and runClickHouseRead do
    // nothing for any other.
    return cmd == "report" || cmd == "compare" || cmd == "summary" || cmd == "series";
}

// The first line of a password file, its line end removed.
live::Secret passwordFromFile(const std::string& file) {
    // Opened in binary so no line end is translated; a CRLF file's trailing '\r' is removed by
    // hand below. Only the first line is read, so an empty file gives an empty password.
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read the password file " + file + ": " +
                                 std::strerror(errno));
    std::string line;
    std::getline(in, line);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    live::Secret secret(line.data(), line.size());
    // Wipes the std::string that held the password once the Secret has been built from it.
    live::zeroString(line);
    return secret;
}

// The local request's filters, by name (design note 3).
store::ClickHouseRequest requestOf(const Request& req) {
    store::ClickHouseRequest r;
    r.by = req.byClass ? store::GroupBy::Class : store::GroupBy::Fingerprint;
    // A given range wins; otherwise --from and --to become days, and *req.to is read only because
    // the parse demands --to with --from. With neither, the range keeps ClickHouseRequest's
    // default.
    if (req.range)
        r.range = *req.range;
    else if (req.from)
        r.range = store::DayRange{store::civilDate(*req.from), store::civilDate(*req.to)};
    r.account = req.account;
    r.database = req.database;
    r.server = req.server;
    return r;
}

void runReport(const Request& req, store::ClickHouseReports& reports, Tdat& dat, Streams& io) {
    // The statement prepareReport builds from the filters and --wide goes to dat.queryCount;
    // querySort and show then work on dat.qry as for the local report.
    dat.queryCount(reports.prepareReport(dat.conn, requestOf(req), req.wide));
    // The worst first, as the local report.
    if (req.sorts.empty()) dat.querySort(dat.qry, "总用时");
    show(dat, dat.qry, req, io, &reportNames());
}

}  // namespace

// The manual's ClickHouse section in man-page markup: \fB and \fI start bold and italic, \fR
// returns to roman, and \- is a minus.
std::string clickHouseManual() {
    return ".SH CLICKHOUSE REPORTS\n"
           "\\fBreport\\fR, \\fBcompare\\fR, \\fBsummary\\fR and \\fBseries\\fR with "
           "\\fB\\-\\-clickhouse\\fR \\fIURL\\fR compute their answer in ClickHouse, over "
           "the tables that \\fBpush\\fR filled in \\fB\\-\\-clickhouse\\-database\\fR "
           "(default slowlens), with the same options and output as over the local store. "
           "Counts and sums of rows are equal; percentiles are the same nearest-rank element "
           "(rank ceil(p*n/100) of the sorted times); sums of times and averages agree to the "
           "printed digits, the last one at most one off. A "
           "fingerprint is its MD5, so one pushed by several stores is one group; its id is "
           "the pushing store's (the smallest where they differ). "
           "\\fB\\-\\-account\\fR, \\fB\\-\\-database\\fR and "
           "\\fB\\-\\-server\\fR compare the pushed names exactly. The password is asked "
           "(\\fB\\-\\-password\\-prompt\\fR) or read from a file "
           "(\\fB\\-\\-password\\-file\\fR), never taken from the command line, and goes "
           "to the server in HTTP Basic authentication only. \\fB\\-\\-metrics\\fR, "
           "\\fB\\-\\-breakdown\\fR and the review columns read the local store only.\n";
}

// Takes the URL and database option names as parameters so the same five options can be offered
// under other names; the user and password option names are fixed.
std::vector<OptionSpec> clickHouseLoginOptions(std::string_view urlOption,
                                               std::string_view databaseOption) {
    return {
        {urlOption, "URL", false, false,
         "ClickHouse's HTTP interface, http://host:8123 or https://… (no user or password "
         "in it)"},
        {databaseOption, "NAME", false, false, "the ClickHouse database (default slowlens)"},
        {"user", "USER", false, false, "the ClickHouse user (default: default)"},
        {"password-prompt", "", false, false,
         "ask for the ClickHouse password (no echo on a terminal; one line of standard input "
         "otherwise)"},
        {"password-file", "FILE", false, false,
         "read the ClickHouse password from the first line of FILE"},
    };
}

std::vector<OptionSpec> clickHouseReadOptions() {
    std::vector<OptionSpec> options = clickHouseLoginOptions(kUrl, kDatabase);
    // front() is the URL option; its help is replaced for the read commands, and kept holds the
    // new text because OptionSpec stores only a view.
    options.front().help = kept(
        "compute the answer in ClickHouse at URL, over the runs that push copied there, "
        "instead of the local store");
    return options;
}

store::ClickHouseAddress clickHouseAddress(const Invocation& inv, std::string_view urlOption,
                                           std::string_view databaseOption, Streams& io) {
    store::ClickHouseAddress a;
    a.url = inv.value(urlOption);
    // Database and user are set only when given, so ClickHouseAddress's own defaults stand
    // otherwise.
    if (inv.has(databaseOption)) a.database = inv.value(databaseOption);
    if (inv.has("user")) a.user = inv.value("user");
    // Left default when neither password option is given; the prompt reads standard input and is
    // told whether descriptor 0 is a terminal, which the option's help ties to echo.
    live::Secret password;
    if (inv.has("password-prompt"))
        password = readPassword(std::cin, ::isatty(0) != 0, io.err);
    else if (inv.has("password-file"))
        password = passwordFromFile(inv.value("password-file"));
    a.password = password.value();
    return a;
}

void checkClickHouseLogin(const Invocation& inv, std::string_view urlOption,
                          std::string_view databaseOption) {
    // inv.command must be set; messages carry the command's name as the parse's own do.
    const std::string prefix = std::string(inv.command->name) + ": ";
    if (inv.has("password-prompt") && inv.has("password-file"))
        throw UsageError(prefix + "give --password-prompt or --password-file, not both");
    if (inv.has(databaseOption) && inv.value(databaseOption).empty())
        throw UsageError(prefix + "--" + std::string(databaseOption) + " is empty");
    // Building a client from the URL alone lets its constructor judge the URL; its
    // invalid_argument becomes a UsageError, so a bad URL exits with status 2 like any other
    // command-line fault.
    try {
        store::ClickHouseClient check(store::ClickHouseAddress{inv.value(urlOption), "", "", ""});
    } catch (const std::invalid_argument& e) {
        throw UsageError(prefix + e.what());
    }
}

void checkClickHouseRead(const Invocation& inv) {
    const std::string_view cmd = inv.command->name;
    if (!isReadCommand(cmd)) return;
    const std::string url = "--" + std::string(kUrl);
    // Without --clickhouse any login option is refused rather than ignored; with it, the options
    // that only the local store can answer are refused.
    if (!inv.has(kUrl)) {
        for (const char* o : {"clickhouse-database", "user", "password-prompt", "password-file"})
            if (inv.has(o))
                throw UsageError("--" + std::string(o) + " applies to ClickHouse; give " + url +
                                 " URL too");
        return;
    }
    checkClickHouseLogin(inv, kUrl, kDatabase);
    // What only the local store keeps.
    for (const char* o :
         {"metrics", "problem", "min-ratio", "breakdown", "reviews", "unreviewed", "new-since"})
        if (inv.has(o))
            throw UsageError("--" + std::string(o) + " reads the local store only; leave out " +
                             url + " or --" + o);
}

std::optional<int> runClickHouseRead(const Invocation& inv, const Request& req, Tdat& dat,
                                     Streams& io) {
    const std::string_view cmd = inv.command->name;
    // nullopt means the command runs over the local store; otherwise the whole answer comes from
    // ClickHouse and the status is kExitOk.
    if (!isReadCommand(cmd) || !inv.has(kUrl)) return std::nullopt;
    store::ClickHouseClient client(clickHouseAddress(inv, kUrl, kDatabase, io));
    // Ctrl-C stops the statement under way (cli/interrupt.h).
    client.setStopCheck([&dat] { return dat.interrupted(); });
    store::ClickHouseReports reports(client);
    if (cmd == "report") {
        runReport(req, reports, dat, io);
    } else if (cmd == "series") {
        showSeries(reports.trend(requestOf(req), req.runsId), req, dat, io);
    } else if (cmd == "compare") {
        const Comparison c = resolveComparison(inv);
        // With --base-server alone there is no base range, so the compared range serves both
        // sides; req.range must then be set.
        const store::DayRange base = c.base.value_or(*req.range);  // --base-server alone
        std::optional<store::ClickHouseRequest> baseRequest;
        // The base side keeps every filter of the request and swaps only the server.
        if (c.baseServer) {
            baseRequest = requestOf(req);
            baseRequest->server = c.baseServer;
        }
        const auto rows = reports.compare(base, *req.range, requestOf(req), baseRequest);
        showComparison(rows, base, *req.range, c.top, req, dat, io);
    } else {
        const Comparison c = resolveComparison(inv);
        Request r = req;
        // The grouping comes from the comparison options and overrides req.byClass for the
        // ClickHouse request; showSummary still gets the original req.
        r.byClass = c.byClass;
        showSummary(reports.summarize(requestOf(r)), req.range, c.byClass, req, dat, io);
    }
    return kExitOk;
}

}  // namespace cli
