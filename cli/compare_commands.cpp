// The compare and summary commands (see compare_commands.h).
//
// Design notes:
//  1. Both read the store with the same scan as the window's comparison; the
//     result is shown through a temporary table and the common writers, with
//     the Chinese titles, or the English names in JSON.
//  2. summary's JSON is one object (English keys; numbers as JSON numbers,
//     dates as strings, a missing value null, as the other JSON output), the
//     lists of accounts and databases as arrays of objects.
#include "cli/compare_commands.h"

#include <charconv>
#include <cmath>
#include <deque>

#include "analysis/compare.h"
#include "analysis/compare_table.h"
#include "analysis/range_summary.h"
#include "base/datetime.h"
#include "cli/clickhouse_commands.h"
#include "cli/hints.h"
#include "cli/moments.h"
#include "cli/table_fit.h"
#include "cli/text.h"
#include "store/uData.h"

namespace cli {

namespace {

// Each spec holds a name, a value form, whether it is required, whether it may repeat, and its
// help text. compare's --from and --to are required; summary declares an optional pair of its own.
const OptionSpec kBaseFrom{"base-from", kMomentForm, false, false,
                           "first day (or moment) of the baseline range A (required unless "
                           "--base-server is given: then A is the range B)"};
const OptionSpec kBaseTo{"base-to", kMomentForm, false, false,
                         "last day of the baseline range A (all of it), or its last minute or "
                         "second (all of it)"};
const OptionSpec kFrom{"from", kMomentForm, true, false,
                       "first day (or moment) of the compared range B"};
const OptionSpec kTo{"to", kMomentForm, true, false,
                     "last day of the compared range B (all of it), or its last minute or "
                     "second (all of it)"};
constexpr const char* kMomentHelp =
    "A moment is YYYY-MM-DD HH:MM[:SS] (or with T for the blank): a range holds its first\n"
    "moment and all of its last: --from '2024-05-01 10:00' --to '2024-05-01 11:59'\n"
    "holds the two hours from 10:00:00 to 11:59:59.999.";
const OptionSpec kBy{"by", "fingerprint|class", false, false,
                     "one row per fingerprint (default) or per statement class"};
const OptionSpec kAccount{"account", "TEXT", false, false,
                          "only the runs of this account (user@host as stored)"};
const OptionSpec kDatabase{"database", "NAME", false, false,
                           "only the runs in this database (where the store keeps it)"};
const OptionSpec kServer{"server", "NAME", false, false,
                         "only the runs of this server (\"\" for the runs stored without a "
                         "server); in compare the runs of range B"};
const OptionSpec kBaseServer{"base-server", "NAME", false, false,
                             "the runs of the baseline A from this server instead (compare two "
                             "servers: --server B --base-server A, one range for both unless "
                             "--base-from and --base-to are given)"};
const OptionSpec kTop{"top", "N", false, false, "only the first N rows of the default order"};
const OptionSpec kSort{"sort", "FIELD", false, true,
                       "sort by FIELD (a column title or its JSON name); repeated, it toggles "
                       "as a column title click does"};
const OptionSpec kFormat{"format", "FORMAT", false, false,
                         "table, tsv, csv or json (default: table on a terminal, else tsv)"};

// The details of a command followed by the form of a moment; kept for the
// program's life, as the command table holds views of it.
std::string_view withMomentHelp(std::string_view details) {
    // The command table keeps views into these strings. A deque's push_back leaves earlier
    // elements in place, so each returned view stays valid while later calls append.
    static std::deque<std::string> kept;  // a deque never moves what it holds
    kept.push_back(std::string(details) + "\n" + kMomentHelp + "\n" + kClickHouseReadHelp);
    return kept.back();
}

// Appends the ClickHouse read options after the command's own, so they come last in its option
// list.
std::vector<OptionSpec> withClickHouse(std::vector<OptionSpec> options) {
    for (const OptionSpec& o : clickHouseReadOptions()) options.push_back(o);
    return options;
}

std::size_t parseTop(const std::string& text) {
    std::size_t v = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, v);
    // Unsigned parsing refuses a minus sign, and 0 is refused as well. '5x', '' and a value too
    // large for std::size_t fail too.
    if (text.empty() || ec != std::errc() || ptr != end || v == 0)
        throw UsageError("--top '" + text + "' is not a whole number above 0");
    return v;
}

}  // namespace

Comparison resolveComparison(const Invocation& inv) {
    const std::string cmd(inv.command->name);
    Comparison c;
    if (cmd == "compare") {
        // --base-from and --base-to are both required unless --base-server is given alone. Giving
        // either of them alongside --base-server makes both required again.
        if (!inv.has("base-server") || inv.has("base-from") || inv.has("base-to"))
            for (const char* o : {"base-from", "base-to"})
                if (!inv.has(o))
                    throw UsageError("compare: --" + std::string(o) + " " +
                                     std::string(kMomentForm) + " is required");
        if (inv.has("base-server")) c.baseServer = inv.value("base-server");
    }
    if (inv.has("base-from")) {
        c.base = momentRange(parseMoment("--base-from", inv.value("base-from")),
                             parseMoment("--base-to", inv.value("base-to")),
                             "--base-from " + inv.value("base-from"),
                             "--base-to " + inv.value("base-to"));
    }
    if (cmd == "summary" && inv.has("from") != inv.has("to"))
        throw UsageError("summary: give both --from and --to, or neither");
    const std::string by = inv.value("by");
    // An empty --by means the default, one row per fingerprint.
    if (!by.empty() && by != "fingerprint" && by != "class")
        throw UsageError("--by '" + by + "' is not one of fingerprint, class");
    c.byClass = by == "class";
    c.database = inv.value("database");
    // c.top stays 0 when --top is not given.
    if (inv.has("top")) c.top = parseTop(inv.value("top"));
    return c;
}

namespace {

// The account is resolved against the store, with a note when it is unknown. The server is checked
// through serverFilter, which may print its own note.
store::RunFilter runFilter(Tdat& dat, const Request& req, const Comparison& c, Streams& io) {
    store::RunFilter f;
    f.accountId = resolveAccount(dat, req.account, io.err);
    f.database = c.database;
    f.server = serverFilter(dat, req, io.err);
    return f;
}

Format outputFormat(const Request& req, const Streams& io) {
    return req.format.value_or(io.outIsTerminal ? Format::Table : Format::Tsv);
}

// Reads the temporary table through a new query on the same connection. JSON selects the English
// names, and each --sort is translated with the same JSON flag so it matches the columns shown.
void showTable(Tdat& dat, const store::TempResult& table, const Request& req, Streams& io) {
    const Format format = outputFormat(req, io);
    store::Query q(dat.conn);
    q.setSQL(table.selectSQL(format == Format::Json));
    q.open();
    for (const auto& field : req.sorts)
        dat.querySort(q, table.fieldName(field, format == Format::Json));
    Output output{format};
    output.width = format == Format::Table ? terminalColumns(io.outIsTerminal) : 0;
    output.notes = &io.err;
    output.exactnessFlags = true;
    writeResult(q, output, io.out);
}

// With no base range, both sides cover B's range. The base filter copies B's filter and replaces
// only the server, so account and database match on both sides.
void runCompare(const Request& req, const Comparison& c, Tdat& dat, Streams& io) {
    const store::DayRange& current = *req.range;
    const store::DayRange base = c.base.value_or(current);  // --base-server alone: one range
    const store::RunFilter filter = runFilter(dat, req, c, io);
    std::optional<store::RunFilter> baseFilter;
    if (c.baseServer) {
        noteUnknownServer(dat, *c.baseServer, io.err);
        baseFilter = filter;
        baseFilter->server = c.baseServer;
    }
    auto rows = dat.compareRanges(base, current, filter, c.byClass, baseFilter);
    showComparison(rows, base, current, c.top, req, dat, io);
    const auto [baseFrom, baseTo] = store::rangeBounds({base.begin, base.end});
    // rangeBounds gives an end one past the base range. Subtracting 1 makes it a last day,
    // matching req.to, which the range note for B receives.
    noteEmptyRange(dat, baseFrom, baseTo - 1, io.err);
    noteEmptyRange(dat, req.from, req.to, io.err);
}

// Absent becomes JSON null; present becomes a quoted JSON string.
std::string jsonValue(const std::optional<std::string>& v) {
    return v ? jsonString(*v) : "null";
}

// A JSON number; null when not finite.
std::string number(double v) {
    // JSON has no NaN or infinity, so those become null.
    return std::isfinite(v) ? store::formatValue(v, false) : "null";
}

std::optional<std::string> dateText(const std::optional<double>& t) {
    if (!t) return std::nullopt;
    return slowlens::formatDateTime(*t);
}

// Produces an array such as [{"account": "a", "total_time": 2}]; an empty list gives [].
std::string namedList(const std::vector<store::NamedTime>& list, const char* key) {
    std::string s = "[";
    for (std::size_t i = 0; i < list.size(); ++i)
        s += std::string(i ? ", " : "") + "{\"" + key + "\": " + jsonString(list[i].name) +
             ", \"total_time\": " + number(list[i].time) + "}";
    return s + "]";
}

void writeSummaryJson(const store::RangeSummary& s, const std::optional<store::DayRange>& range,
                      std::ostream& out) {
    // Turns a civil date into its day count and formats it as a date.
    const auto day = [&](const store::CivilDate& d) -> std::optional<std::string> {
        return slowlens::formatDate(
            static_cast<double>(slowlens::daysFromCivil(d.year, d.month, d.day)));
    };
    // A moment as a date-time, a day as a date.
    const auto bound = [&](const std::optional<double>& at, const store::CivilDate& d) {
        return at ? dateText(at) : day(d);
    };
    // Without a range both bounds are null. top10_share is null when absent, and top_databases is
    // null, not [], when the summary has no databases.
    out << "{\n  \"from\": " << jsonValue(range ? bound(range->from, range->begin) : std::nullopt)
        << ",\n  \"to\": " << jsonValue(range ? bound(range->through, range->end) : std::nullopt)
        << ",\n  \"runs\": " << s.runs << ",\n  \"total_time\": " << number(s.total)
        << ",\n  \"groups\": " << s.groups
        << ",\n  \"first_run\": " << jsonValue(dateText(s.firstRun))
        << ",\n  \"last_run\": " << jsonValue(dateText(s.lastRun))
        << ",\n  \"top10_share\": " << (s.top10Share ? number(*s.top10Share) : "null")
        << ",\n  \"top_accounts\": " << namedList(s.topAccounts, "account")
        << ",\n  \"top_databases\": "
        << (s.hasDatabases ? namedList(s.topDatabases, "database") : "null") << "\n}\n";
}

void runSummary(const Request& req, const Comparison& c, Tdat& dat, Streams& io) {
    std::optional<store::DayRange> range;
    // A range exists only with --from and --to. resolveComparison enforces both or neither, so
    // without them the summary covers every run.
    if (req.range) range = *req.range;
    const auto s = dat.summarizeRange(range, runFilter(dat, req, c, io), c.byClass);
    showSummary(s, range, c.byClass, req, dat, io);
    noteEmptyRange(dat, req.from, req.to, io.err);
}

}  // namespace

void showComparison(const std::vector<store::ComparedGroup>& rows, const store::DayRange& base,
                    const store::DayRange& current, std::size_t top, const Request& req, Tdat& dat,
                    Streams& io) {
    // temp holds the temporary table until showTable has read it.
    const auto temp = dat.tempResult("slowlens_compare");
    store::TempResult& table = *temp;
    // Both ranges' lengths in days go in, so the rows can add per-day figures when they differ.
    // top cuts the rows here, before any --sort.
    store::fillComparison(table, rows, store::rangeDays(base), store::rangeDays(current), top);
    showTable(dat, table, req, io);
}

void showSummary(const store::RangeSummary& s, const std::optional<store::DayRange>& range,
                 bool byClass, const Request& req, Tdat& dat, Streams& io) {
    // JSON is written directly as one object; the other formats go through a temporary table and
    // the common writer.
    if (outputFormat(req, io) == Format::Json) {
        writeSummaryJson(s, range, io.out);
    } else {
        const auto table = dat.tempResult("slowlens_summary");
        store::fillSummary(*table, s, byClass);
        showTable(dat, *table, req, io);
    }
}

CommandSpec compareSpec() {
    return {"compare",
            "",
            0,
            0,
            "what got slower: two date ranges side by side",
            withClickHouse({kBaseFrom, kBaseTo, kFrom, kTo, kBy, kAccount, kDatabase, kServer,
                            kBaseServer, kTop, kSort, kFormat}),
            withMomentHelp(
                "Per fingerprint (or class): runs, total, average and 95th percentile query time\n"
                "in the baseline A and in B, the change of total time (B - A), the ratio of\n"
                "averages (B / A) and a state: 新增 (only in B), 消失 (only in A), 变慢 (average\n"
                "up by more than 20%), 变快 (down by more than 20%), 持平. Largest change "
                "first.\nWhen the ranges differ in length, runs and time per day are added.\n"
                "Two servers over one range: --server B --base-server A --from … --to … compares\n"
                "server B's runs with server A's.")};
}

CommandSpec summarySpec() {
    return {"summary",
            "",
            0,
            0,
            "overall figures of a date range",
            withClickHouse(
                {{"from", kMomentForm, false, false,
                  "first day (or moment) of the range (default: every run)"},
                 {"to", kMomentForm, false, false,
                  "last day of the range (all of it), or its last minute or second (all of it)"},
                 kBy,
                 kAccount,
                 kDatabase,
                 kServer,
                 kFormat}),
            withMomentHelp(
                "Runs, total query time, distinct fingerprints (or classes), first and last run,\n"
                "the five accounts and databases with the most time, and the share of the ten\n"
                "busiest fingerprints in the total time.")};
}

// Runs resolveComparison only for its UsageErrors and drops the result, so a bad line fails before
// the store is used. runComparison resolves it again.
void checkComparison(const Invocation& inv) {
    const std::string_view cmd = inv.command->name;
    if (cmd == "compare" || cmd == "summary") resolveComparison(inv);
}

// Returns false for any command other than compare and summary, and runs nothing for them.
bool runComparison(const Invocation& inv, const Request& req, Tdat& dat, Streams& io) {
    const std::string_view cmd = inv.command->name;
    if (cmd == "compare")
        runCompare(req, resolveComparison(inv), dat, io);
    else if (cmd == "summary")
        runSummary(req, resolveComparison(inv), dat, io);
    else
        return false;
    return true;
}

}  // namespace cli
