// The commands of slowlens-cli (see commands.h).
#include "cli/commands.h"

#include <charconv>
#include <cmath>
#include <functional>
#include <stdexcept>

#include "analysis/group_report.h"
#include "analysis/statements.h"
#include "analysis/summary.h"
#include "analysis/trend.h"
#include "base/datetime.h"
#include "cli/app.h"
#include "cli/clickhouse_commands.h"
#include "cli/compare_commands.h"
#include "cli/explain_command.h"
#include "cli/field_names.h"
#include "cli/hints.h"
#include "cli/import_command.h"
#include "cli/metrics_commands.h"
#include "cli/moments.h"
#include "cli/push_command.h"
#include "cli/review_commands.h"
#include "cli/table_fit.h"
#include "cli/zone_command.h"
#include "store/uData.h"
#include "xls/report_names.h"

namespace cli {

namespace {

// True only for a non-empty run of ASCII digits, so an empty year, month or day part fails the
// shape test in parseDay.
bool isDigits(std::string_view s) {
    return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

// Called only on text that isDigits accepted, at most four digits, so the parse always fills v and
// its error code is not read.
int toInt(std::string_view s) {
    int v = 0;
    std::from_chars(s.data(), s.data() + s.size(), v);
    return v;
}

// compare, summary and check take a day or a moment and keep the whole range in req.range. Every
// other command takes whole days only. With '2024-05-01 10:30' the floor keeps just the day part,
// so req.from and req.to hold day values for every command.
void resolveRange(const Invocation& inv, Request& req) {
    const std::string_view cmd = inv.command->name;
    if (cmd == "compare" || cmd == "summary" || cmd == "check") {
        const Moment from = parseMoment("--from", inv.value("from"));
        const Moment to = parseMoment("--to", inv.value("to"));
        req.range = momentRange(from, to, "--from " + inv.value("from"), "--to " + inv.value("to"));
        req.from = std::floor(from.value);
        req.to = std::floor(to.value);
        return;
    }
    req.from = parseDay("--from", inv.value("from"));
    req.to = parseDay("--to", inv.value("to"));
    // A reversed range is refused; equal days are one day.
    if (*req.from > *req.to)
        throw UsageError("--from " + inv.value("from") + " is after --to " + inv.value("to"));
}

// Nothing for an empty account text; else its stored id, 0 (after a note)
// when unknown.
std::optional<int> accountId(Tdat& dat, const Request& req, Streams& io) {
    return resolveAccount(dat, req.account, io.err);
}

// Puts the main most-time statement on dat.qry for the days from req.from to req.to. Both must be
// set, as they are dereferenced.
void queryMostTime(Tdat& dat, const Request& req, Streams& io) {
    dat.queryMostTime({store::civilDate(*req.from), store::civilDate(*req.to),
                       accountId(dat, req, io), req.database, req.server});
}

// Nothing without --from. It then reads req.to as well, since resolveRange always sets the two
// together.
std::optional<store::DayRange> dayRange(const Request& req) {
    if (!req.from) return std::nullopt;
    return store::DayRange{store::civilDate(*req.from), store::civilDate(*req.to)};
}

// Passes each --sort to querySort in the order given, with no check of the names; sortFields does
// the checking when names are known.
void applySorts(Tdat& dat, store::Query& q, const Request& req) {
    for (const auto& field : req.sorts) dat.querySort(q, field);
}

// Each sort field as q's field name: a title, or an English name of one;
// a UsageError naming the valid fields otherwise.
std::vector<std::string> sortFields(store::Query& q, const Request& req, const FieldNames& names) {
    // For a pair (english, title) in names, --sort english becomes title. The loop does not stop
    // at a match, so the last matching pair wins.
    std::vector<std::string> fields;
    for (const std::string& s : req.sorts) {
        std::string field = s;
        for (const auto& [english, title] : names)
            if (s == english) field = title;
        // An unknown field lists every field of q, with its English name in parentheses when one
        // differs from the title.
        if (!q.findField(field)) {
            std::string valid;
            for (std::size_t c = 0; c < q.fieldCount(); ++c) {
                const std::string& title = q.field(c).name();
                // No comma before the first title.
                valid += (c ? ", " : "") + title;
                for (const auto& [english, t] : names)
                    if (t == title && english != title) valid += " (" + english + ")";
            }
            throw UsageError("--sort '" + s + "' is not a field of the result; valid: " + valid);
        }
        fields.push_back(field);
    }
    return fields;
}

// Keeps the first n rows of the main result in its sort order (by total time,
// descending, when it has none): the statement runs again, ordered and cut.
void keepTop(Tdat& dat, std::size_t n) {
    // Always acts on dat.qry, whatever query show was given. Without a sort it first sorts by
    // total time, so the cut below has an order to keep.
    store::Query& q = dat.qry;
    if (q.sort().empty()) dat.querySort(q, "总用时");
    const store::SortSpec sort = store::parseSort(q.sort());
    // Wraps the current statement as a subquery, orders by the parsed field with the ZHCI
    // collation and keeps n rows. queryCount then replaces dat.qry's statement. With n = 10 and a
    // descending sort, the 10 largest rows remain.
    dat.queryCount("select * from (" + q.sql() + ") order by [" + sort.field + "] collate ZHCI " +
                   (sort.descending ? "DESC" : "ASC") + " limit " + std::to_string(n));
}

}  // namespace

void show(Tdat& dat, store::Query& q, const Request& req, Streams& io, const FieldNames* names) {
    // With names, each --sort is checked and translated to a title first; otherwise the raw texts
    // go to querySort.
    if (names) {
        for (const auto& field : sortFields(q, req, *names)) dat.querySort(q, field);
    } else {
        applySorts(dat, q, req);
    }
    // The cut comes after the sorts, so --top keeps the first rows of the order --sort set.
    if (req.top) keepTop(dat, *req.top);
    Output output;
    // No --format: a table for a terminal, TSV for a pipe or file.
    output.format = req.format.value_or(io.outIsTerminal ? Format::Table : Format::Tsv);
    output.jsonKeys = names;
    output.exactnessFlags = names != nullptr;  // a report of the program's, not a statement
    // Width 0 leaves the non-table formats unwrapped.
    output.width = output.format == Format::Table ? terminalColumns(io.outIsTerminal) : 0;
    output.notes = &io.err;
    writeResult(q, output, io.out);
}

// prepareSeries gives the statement that dat.qry runs. The notes go to standard error after the
// output, so piped figures stay free of them.
void showSeries(const store::Trend& trend, const Request& req, Tdat& dat, Streams& io) {
    dat.queryCount(dat.prepareSeries(trend));
    show(dat, dat.qry, req, io, &seriesNames());
    // Runs whose time falls outside years 1 to 9999 are counted in outOfSpan and reported here, in
    // singular or plural.
    if (trend.outOfSpan > 0)
        io.err << "slowlens-cli: note: left out " << trend.outOfSpan
               << (trend.outOfSpan == 1 ? " run whose" : " runs whose")
               << " time is no date of the years 1 to 9999\n";
    // bucketDays above 1 means days were merged so the series fits within store::kMaxBuckets
    // buckets.
    if (trend.bucketDays > 1)
        io.err << "slowlens-cli: note: each bucket holds " << trend.bucketDays
               << " days, to keep the series within " << store::kMaxBuckets << " buckets\n";
}

namespace {

// Chooses one statement for dat.qry. The metrics view is used for --metrics or --problem. The
// group report is used for --by class, --wide or the review options. Otherwise the most-time
// report runs, over the days when --from is given or over every run.
void runReport(const Request& req, Tdat& dat, Streams& io) {
    // The filter itself travels in req.server; this call is only for the unknown-server note, so
    // it is printed once and not in every branch.
    serverFilter(dat, req, io.err);  // its note, once
    const bool metrics = req.metrics || req.problem;
    if (metrics) {
        dat.queryCount(metricsReportSQL(req, dat, accountId(dat, req, io)));
    } else if (req.byClass || req.wide || req.reviews) {
        dat.queryCount(dat.prepareGroupReport(groupReportRequest(req, accountId(dat, req, io))));
    } else {
        if (req.from)
            queryMostTime(dat, req, io);
        else
            dat.queryCount(
                store::mostTimeEveryRunSQL(accountId(dat, req, io), req.database, req.server));
    }
    // The worst first: by total time, descending, unless --sort says otherwise.
    if (req.sorts.empty()) dat.querySort(dat.qry, "总用时");
    // The breakdown path applies the sorts itself and writes its own output, so show is not used
    // and --top is not applied.
    if (req.breakdown) {
        applySorts(dat, dat.qry, req);
        writeBreakdown(req, dat, io, accountId(dat, req, io));
    } else {
        show(dat, dat.qry, req, io, metrics ? &reportMetricNames() : &reportNames());
    }
    // Checked last, so a note on an empty range follows the result.
    noteEmptyRange(dat, req.from, req.to, io.err);
}

// --class takes precedence over the day range. runsId is 0 when no ID argument was given.
void runRuns(const Request& req, Tdat& dat, Streams& io) {
    const std::optional<int> account = accountId(dat, req, io);
    const store::ServerFilter server = serverFilter(dat, req, io.err);
    if (req.classId)
        dat.queryLog(
            store::classRunsSQL(dayRange(req), account, *req.classId, req.database, server));
    else if (req.from)
        dat.queryLog(store::runsSQL(store::civilDate(*req.from), store::civilDate(*req.to), account,
                                    req.runsId, req.database, server));
    else
        dat.queryLog(store::runsAllSQL(account, req.runsId, req.database, server));
    // runs uses dat.qryLog, not dat.qry.
    show(dat, dat.qryLog, req, io, &runsNames());
    noteEmptyRange(dat, req.from, req.to, io.err);
}

// Groups by class or by fingerprint, as --by says. It loads the trend through the store and shows
// it with the same notes as any series.
void runSeries(const Request& req, Tdat& dat, Streams& io) {
    store::TrendRequest r;
    r.by = req.byClass ? store::GroupBy::Class : store::GroupBy::Fingerprint;
    r.id = req.runsId;
    r.range = dayRange(req);
    r.accountId = accountId(dat, req, io);
    r.database = req.database;
    r.server = serverFilter(dat, req, io.err);
    const store::Trend trend = dat.loadTrend(r);
    showSeries(trend, req, dat, io);
    noteEmptyRange(dat, req.from, req.to, io.err);
}

// Without --sql it exports the most-time report, and reportTitle dereferences req.from and req.to,
// so that path needs a day range. With --sql the given statement runs instead.
void runExport(const Invocation& inv, const Request& req, Tdat& dat, Streams& io) {
    const std::string& file = inv.args[0];
    serverFilter(dat, req, io.err);  // its note, once
    if (req.statement.empty())
        queryMostTime(dat, req, io);
    else
        dat.queryCount(req.statement);
    applySorts(dat, dat.qry, req);
    // ExportXLS returns the number of cells whose text it cut to fit.
    const std::size_t cut = dat.ExportXLS(
        dat.qry, nullptr, file, xls::reportTitle(*req.from, *req.to), true, true, req.numbers);
    io.out << xls::xlsFileName(file) << '\n';
    if (cut > 0)
        io.err << "slowlens-cli: note: cut the text of " << cut << (cut == 1 ? " cell" : " cells")
               << " to 32767 characters, the most a worksheet cell holds\n";
}

}  // namespace

// Copies the request's choices. req.server goes straight in, so no unknown-server note comes from
// here.
store::GroupReportRequest groupReportRequest(const Request& req, std::optional<int> accountId) {
    store::GroupReportRequest r;
    r.by = req.byClass ? store::GroupBy::Class : store::GroupBy::Fingerprint;
    r.wide = req.wide;
    r.reviews = req.reviews;
    r.unreviewedOnly = req.unreviewedOnly;
    r.newSince = req.newSince;
    r.range = dayRange(req);
    r.accountId = accountId;
    r.database = req.database;
    r.server = req.server;
    return r;
}

// The note is written only when --server was given; "" is a real filter, the runs stored without a
// server.
store::ServerFilter serverFilter(Tdat& dat, const Request& req, std::ostream& err) {
    if (req.server) noteUnknownServer(dat, *req.server, err);
    return req.server;
}

// Needs exactly ten characters, YYYY-MM-DD. '2024-5-1' fails the shape test, and '2023-02-30' has
// the shape but fails validParts, so both give the same UsageError.
double parseDay(const std::string& option, const std::string& text) {
    const std::string_view s = text;
    const bool shaped = s.size() == 10 && s[4] == '-' && s[7] == '-' && isDigits(s.substr(0, 4)) &&
                        isDigits(s.substr(5, 2)) && isDigits(s.substr(8, 2));
    slowlens::DateTimeParts p;
    if (shaped) {
        p.year = toInt(s.substr(0, 4));
        p.month = toInt(s.substr(5, 2));
        p.day = toInt(s.substr(8, 2));
    }
    if (!shaped || !slowlens::validParts(p))
        throw UsageError(option + " '" + text + "' is not a calendar day of the form YYYY-MM-DD");
    return slowlens::toDateTime(p);
}

int parseId(const std::string& text) {
    // The UsageError then begins "runs: ID '…'".
    return parseId("runs", text);
}

int parseId(const std::string& what, const std::string& text) {
    int v = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, v);
    // Text left over ('12a'), a sign from_chars refuses ('+3'), a blank, or a value outside int's
    // range all fail. A leading minus is accepted here, so callers check their own lower bounds.
    if (text.empty() || ec != std::errc() || ptr != end)
        throw UsageError(what + ": " + (what.find("--") == std::string::npos ? "ID '" : "'") +
                         text + "' is not a whole number");
    return v;
}

Request resolveRequest(const Invocation& inv) {
    Request req;
    const std::string_view cmd = inv.command->name;
    // The other modules' checks run first, so their UsageErrors come before any value here is
    // read.
    checkComparison(inv);
    checkExplain(inv);
    checkZoneOptions(inv);
    checkClickHouseRead(inv);
    checkPush(inv);
    resolveReviewOptions(inv, req);
    if (cmd == "report") resolveMetricOptions(inv, req);
    if (inv.has("from")) resolveRange(inv, req);
    req.account = inv.value("account");
    req.database = inv.value("database");
    // import's --server names the server the logs are stored under, not a filter, so it stays out
    // of req.server.
    if (inv.has("server") && cmd != "import") req.server = inv.value("server");
    req.sorts = inv.values("sort");
    // explain handles its own --format.
    if (inv.has("format") && cmd != "explain") {
        req.format = formatByName(inv.value("format"));
        if (!req.format)
            throw UsageError("--format '" + inv.value("format") +
                             "' is not one of table, tsv, csv, json");
    }
    if ((cmd == "runs" || cmd == "series") && !inv.args.empty())
        req.runsId = parseId(std::string(cmd), inv.args[0]);
    // An ID that is not a number is reported under the name "runs".
    if (inv.has("class")) req.classId = parseId("runs", inv.value("class"));
    if (inv.has("by")) {
        const std::string by = inv.value("by");
        if (by != "fingerprint" && by != "class")
            throw UsageError("--by '" + by + "' is not one of fingerprint, class");
        req.byClass = by == "class";
    }
    req.wide = inv.has("wide");
    req.numbers = inv.has("numbers");
    if (inv.has("top")) {
        // parseId accepts negatives, so the count is checked against 1 separately.
        const int top = parseId("report --top", inv.value("top"));
        if (top < 1)
            throw UsageError("--top '" + inv.value("top") + "' is not a count of 1 or more");
        req.top = static_cast<std::size_t>(top);
    }
    if (cmd == "sql") req.statement = inv.args[0];
    // --sql replaces the report, so the report's filters would have no effect and are refused. An
    // empty --sql is refused too.
    if (cmd == "export") {
        req.statement = inv.value("sql");
        if (inv.has("sql") && req.statement.empty()) throw UsageError("export: --sql is empty");
        if (inv.has("sql") && inv.has("account"))
            throw UsageError("export: --account applies to the report; with --sql leave it out");
        if (inv.has("sql") && inv.has("database"))
            throw UsageError("export: --database applies to the report; with --sql leave it out");
        if (inv.has("sql") && inv.has("server"))
            throw UsageError("export: --server applies to the report; with --sql leave it out");
    }
    return req;
}

int runCommand(const Invocation& inv, const Request& req, Tdat& dat, Streams& io) {
    const std::string_view cmd = inv.command->name;
    // Each module returns nothing for a command that is not its own. ClickHouse goes first, so
    // --clickhouse takes report, compare, summary or series before the local versions.
    if (const auto status = runClickHouseRead(inv, req, dat, io)) return *status;
    if (const auto status = runReviewCommand(inv, req, dat, io)) return *status;
    if (const auto status = runMetricsCommand(inv, req, dat, io)) return *status;
    if (const auto status = runExplain(inv, dat, io)) return *status;
    if (const auto status = runZoneCommand(inv, dat, io)) return *status;
    if (const auto status = runPush(inv, dat, io)) return *status;
    if (cmd == "import") {
        ImportOptions options;
        options.server = inv.value("server");
        options.timeZone = inv.value("tz");
        runImport(inv.args, inv.has("again"), options, dat, io);
    } else if (cmd == "report") {
        runReport(req, dat, io);
    } else if (cmd == "runs") {
        runRuns(req, dat, io);
    } else if (cmd == "series") {
        runSeries(req, dat, io);
    } else if (cmd == "sql") {
        dat.queryCount(req.statement);
        show(dat, dat.qry, req, io);
    } else if (cmd == "export") {
        runExport(inv, req, dat, io);
    } else if (cmd == "clear") {
        // Deletes every stored log but keeps the reviews; their count is printed when there are
        // any.
        dat.DeleteAllLogs();
        io.out << "deleted every stored log from " << dat.databasePath().string() << '\n';
        // Reviews are knowledge about statements: a clearing keeps them.
        if (const std::size_t kept = dat.reviews().size(); kept > 0)
            io.out << "kept " << kept << (kept == 1 ? " review" : " reviews")
                   << " (reviews clear --yes deletes them)\n";
    } else {
        // Any command not matched above goes to the comparison module; its bool result is not read
        // here.
        runComparison(inv, req, dat, io);
    }
    return kExitOk;
}

}  // namespace cli
