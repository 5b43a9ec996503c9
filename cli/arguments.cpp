// The command table, the parse of the command line and the help texts
// (see arguments.h).
#include "cli/arguments.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <deque>
#include <sstream>

#include "cli/clickhouse_commands.h"
#include "cli/compare_commands.h"
#include "cli/explain_command.h"
#include "cli/field_names.h"
#include "cli/metrics_commands.h"
#include "cli/push_command.h"
#include "cli/review_commands.h"
#include "cli/zone_command.h"

namespace cli {

namespace {

// The maxArgs of a command that takes any number of arguments: checkCounts rejects only when
// args.size() > maxArgs, which no count can exceed against SIZE_MAX, so "import a b c" passes.
constexpr std::size_t kAny = SIZE_MAX;

// Required: checkCounts rejects a command with this spec when --from is absent, using the usual
// "--from YYYY-MM-DD is required", and checkPairs then has nothing to pair.
const OptionSpec kFrom{"from", "YYYY-MM-DD", true, false, "first day of the range"};
const OptionSpec kTo{"to", "YYYY-MM-DD", true, false, "last day of the range (all of it)"};
// The range of report, runs and series: both days or neither (every run).
const OptionSpec kFromAny{"from", "YYYY-MM-DD", false, false,
                          "first day of the range (with --to; without both: every stored run)"};
// Neither day is required here; checkPairs pairs them by the "from" spec alone, and a command
// offering kFromAny needs kToAny too, or findOption rejects --to as unknown.
const OptionSpec kToAny{"to", "YYYY-MM-DD", false, false, "last day of the range (all of it)"};
// The parse stores GROUP as written; whether it is fingerprint or class is not checked in this
// file.
const OptionSpec kBy{"by", "GROUP", false, false,
                     "fingerprint (default) or class: one row per statement class, which "
                     "folds spacing, case, comments, IN lists and the rows of VALUES"};
const OptionSpec kAccount{"account", "TEXT", false, false,
                          "only the runs of this account (user@host as stored)"};
const OptionSpec kDatabase{"database", "NAME", false, false,
                           "only the runs in this database (from the log's Schema: field or "
                           "its last 'use' line)"};
const OptionSpec kServer{"server", "NAME", false, false,
                         "only the runs of this server (the name its import gave, case "
                         "ignored; \"\" for the runs stored without a server)"};
// Repeatable: parseCommandOption skips its "given twice" check, every occurrence is stored in
// order, and Invocation::values returns them all, so "--sort runs --sort runs" reaches the command
// as two entries.
const OptionSpec kSort{"sort", "FIELD", false, true,
                       "sort by FIELD (a column title or its English name: runs, total_time, "
                       "avg_time, rows_sent, rows_examined, max_time, p95_time, …); repeated, "
                       "it toggles as a column title click does: first descending, then "
                       "ascending, then descending"};
const OptionSpec kReportSort{"sort", "FIELD", false, true,
                             "sort by FIELD instead of total time, descending (a column title or "
                             "its English name: runs, total_time, avg_time, rows_sent, "
                             "rows_examined, max_time, p95_time, …); repeated, it toggles as a "
                             "column title click does: first descending, then ascending, then "
                             "descending"};
const OptionSpec kFormat{"format", "FORMAT", false, false,
                         "table, tsv, csv or json (default: table on a terminal, else tsv); a "
                         "table fits the terminal's width (COLUMNS), leaving out the columns "
                         "that do not fit"};

// report's options: the review columns after the distributions.
std::vector<OptionSpec> reportOptions() {
    // The order of this list is the order of report's synopsis and of its Options section in
    // commandHelp.
    std::vector<OptionSpec> options{
        kFromAny,
        kToAny,
        kAccount,
        kDatabase,
        kServer,
        kBy,
        {"wide", "", false, false,
         "add the distributions: minimum, median, 95th and 99th percentile and maximum "
         "time, lock time, share of the range's time, first and last run, type"}};
    // findOption returns the first spec with a name, so an appended option sharing a name with one
    // already listed would never be reached.
    for (const OptionSpec& o : reportReviewOptions()) options.push_back(o);
    for (const OptionSpec& o : reportMetricOptions()) options.push_back(o);
    options.push_back({"top", "N", false, false,
                       "only the first N rows (by total time, descending, unless --sort is "
                       "given)"});
    options.push_back(kReportSort);
    options.push_back(kFormat);
    // The ClickHouse options come last; their help texts are views whose strings
    // clickhouse_commands.cpp keeps.
    for (const OptionSpec& o : clickHouseReadOptions()) options.push_back(o);
    return options;
}

// The details of a command followed by the ClickHouse paragraph; kept for
// the program's life, as the command table holds views of it.
std::string_view withClickHouseHelp(std::string_view details) {
    // The command table keeps string_views, so each joined text must live as long as the table;
    // every call appends one string and returns a view of it, and earlier views stay valid.
    static std::deque<std::string> kept;  // a deque never moves what it holds
    kept.push_back(std::string(details) + kClickHouseReadHelp);
    return kept.back();
}

// The range and filters of report, without its wide, review, metric, top and sort options.
std::vector<OptionSpec> seriesOptions() {
    std::vector<OptionSpec> options{kFromAny, kToAny, kAccount, kDatabase, kServer, kBy, kFormat};
    for (const OptionSpec& o : clickHouseReadOptions()) options.push_back(o);
    return options;
}

// Each entry fills CommandSpec in field order: name, arguments, minArgs, maxArgs, summary,
// options, details. The list order is the order of the general help's command list; only
// commandSpecs calls this, once.
std::vector<CommandSpec> makeSpecs() {
    return {
        {"import",
         "LOG...",
         1,
         kAny,
         "import slow-log files into the database",
         {{"again", "", false, false,
           "read each file whole, also one imported before (its earlier runs stay: they are "
           "then stored twice)"},
          {"server", "NAME", false, false,
           "the server the files' runs came from (default: the one an earlier import of the "
           "file gave, else the file's name without directories and without compression, "
           "rotation and .log suffixes: db1-slow.log.2.gz is db1-slow)"},
          tzOption()},
         "Imports each file in the order given: plain or compressed (gzip, xz, zstd,\n"
         "bzip2). The store remembers every file it read: a file imported before adds only\n"
         "what was appended since, also under a new name (a rotated slow.log.1 or\n"
         "slow.log.2.gz); an entry still being written at the end waits for the next\n"
         "import. A file that is no slow log is skipped with a message and the command\n"
         "then fails; any other failing file stops the rest (the files before it stay\n"
         "imported, and the error lists them with their runs). Waits while another\n"
         "program writes to the store. Shows progress when standard error is a\n"
         "terminal, then prints a line per file and how many runs were stored; a file's\n"
         "line names its server when that is not the one its name gives."},
        {"report", "", 0, 0, "runs, time and rows per statement fingerprint or class",
         reportOptions(),
         withClickHouseHelp(
             "The most-time report of the date range, one row per fingerprint (or class), the\n"
             "most total time first; its id column is what 'runs' (or 'runs --class') and\n"
             "'series' take.\n")},
        {"runs",
         "[ID]",
         0,
         1,
         "the single runs of one fingerprint or class",
         {kFromAny,
          kToAny,
          kAccount,
          kDatabase,
          kServer,
          {"class", "ID", false, false, "the runs of every fingerprint of class ID"},
          kSort,
          kFormat},
         "ID is a fingerprint id from the id column of 'report'; --class ID takes a class\n"
         "id from 'report --by class' instead."},
        {"series", "ID", 1, 1, "runs and total time per hour (per day over 14 days) of one group",
         seriesOptions(),
         withClickHouseHelp(
             "The numbers of the trend chart: one row per hour of the range (per day when the\n"
             "range is longer than 14 days), with its runs and total query time. ID is a\n"
             "fingerprint id, or a class id with --by class.\n")},
        {"sql",
         "STATEMENT",
         1,
         1,
         "run a statement of your own over the stored tables (help sql lists them)",
         {kSort, kFormat},
         "The statement goes to the engine unchanged (Access date literals such as\n"
         "#2024-05-01# and top N are understood)."},
        {"export",
         "FILE",
         1,
         1,
         "write the report to a sheet of an .xls workbook",
         {kFrom,
          kTo,
          kAccount,
          kDatabase,
          kServer,
          {"sql", "STATEMENT", false, false,
           "export this statement's result instead of the report"},
          {"numbers", "", false, false,
           "write numbers and date-times as number cells, which a spreadsheet can sum and "
           "sort (a date-time as the serial number a spreadsheet's dates use); without it "
           "every value is a text cell"},
          kSort},
         "Adds one sheet named Slow_Report_FROM_TO to FILE (created, or appended to when it\n"
         "exists), the header in row 2 from column B. The workbook is written to FILE with\n"
         "its extension replaced by .xls; its name is printed."},
        {"clear",
         "",
         0,
         0,
         "delete every stored log",
         {{"yes", "", true, false, "confirm the deletion",
           "this deletes every stored run, account and fingerprint; confirm with --yes"}},
         "Deletes every stored run, account and fingerprint; reviews are kept (reviews clear\n"
         "--yes deletes them). Nothing happens without --yes."},
        {"repair",
         "",
         0,
         0,
         "rebuild the store's internal tables, indexes, triggers and summary from its runs",
         {},
         "For a store that a statement of your own changed (a dropped table or index, a\n"
         "user_version set by hand): makes every missing table, index, trigger and view,\n"
         "fills the run summary again from log, classes every fingerprint again and sets\n"
         "user_version right, in one transaction. The runs themselves are not changed.\n"
         "Where the table of imported files was lost, files read before are read again\n"
         "whole by their next import."},
        compareSpec(),
        summarySpec(),
        reviewSpec(),
        reviewsSpec(),
        checkSpec(),
        planSpec(),
        explainSpec(),
        zoneSpec(),
        pushSpec(),
    };
}

// A lone "-" counts as an argument, not an option; "--" passes this test, so parseArguments checks
// for it first.
bool isOption(const std::string& a) {
    return a.size() > 1 && a[0] == '-';
}

// Linear search returning the first spec of that name, or null when the command has no such
// option.
const OptionSpec* findOption(const CommandSpec& def, std::string_view name) {
    for (const auto& o : def.options)
        if (o.name == name) return &o;
    return nullptr;
}

// Splits "--name=value" into name and value.
std::pair<std::string, std::optional<std::string>> splitOption(const std::string& a) {
    // Splits at the first '=', so "--sql=a=b" gives name "sql" and value "a=b"; without '=' the
    // value is absent, unlike "--top=", whose value is an empty string.
    const auto eq = a.find('=');
    if (eq == std::string::npos) return {a.substr(2), std::nullopt};
    return {a.substr(2, eq - 2), a.substr(eq + 1)};
}

// The value of the option at argv[i]: after "=", or the next argument.
std::string takeValue(const std::vector<std::string>& argv, std::size_t& i,
                      const std::optional<std::string>& inlineValue, const std::string& what) {
    // An inline value wins even when empty. Otherwise the next argument is taken as it stands, so
    // "--server --from" gives the server "--from"; i moves onto it so the caller's loop does not
    // read it again.
    if (inlineValue) return *inlineValue;
    if (i + 1 >= argv.size()) throw UsageError(what + " needs a value");
    return argv[++i];
}

// Reads the options before the command; returns the index of the command.
std::size_t parseGlobal(const std::vector<std::string>& argv, Invocation& inv) {
    // Stops at the first argument that is not an option, which is the command; -h only sets the
    // flag and goes on, so "--help import" reaches parseArguments with help set and shows import's
    // help.
    std::size_t i = 0;
    for (; i < argv.size() && isOption(argv[i]); ++i) {
        const std::string& a = argv[i];
        if (a == "-h" || a == "--help") {
            inv.help = true;
            continue;
        }
        // Returning argv.size() makes parseArguments return at once, so nothing after is read or
        // checked: "--version bogus" succeeds.
        if (a == "--version" || a == "--manual-sections") {
            (a == "--version" ? inv.version : inv.manual) = true;
            return argv.size();
        }
        // A single-dash option other than -h, or a command option such as --from before the
        // command, ends here or at the name check below.
        if (a.rfind("--", 0) != 0) throw UsageError("unknown option '" + a + "'");
        auto [name, inlineValue] = splitOption(a);
        if (name != "db") throw UsageError("unknown option '" + a + "'");
        // A repeated --db overwrites, so the last one counts; command options instead reject a
        // repeat unless repeatable.
        inv.db = takeValue(argv, i, inlineValue, "--db");
    }
    return i;
}

// Reads the option at argv[i] into inv; when its value is the next argument, i is left on that
// value.
void parseCommandOption(const std::vector<std::string>& argv, std::size_t& i,
                        const CommandSpec& def, Invocation& inv) {
    const std::string& a = argv[i];
    const std::string cmd(def.name);
    // Help only sets the flag: the rest of the line is still parsed, but parseArguments then skips
    // the count checks.
    if (a == "-h" || a == "--help") {
        inv.help = true;
        return;
    }
    if (a.rfind("--", 0) != 0) throw UsageError(cmd + ": unknown option '" + a + "'");
    auto [name, inlineValue] = splitOption(a);
    // --db is accepted after the command as well and overwrites any earlier one.
    if (name == "db") {
        inv.db = takeValue(argv, i, inlineValue, "--db");
        return;
    }
    const OptionSpec* o = findOption(def, name);
    if (!o) throw UsageError(cmd + ": unknown option '--" + name + "'");
    // has sees only the occurrences already stored, so a second non-repeatable option such as
    // "--top" fails while the first passes.
    if (!o->repeatable && inv.has(name)) throw UsageError(cmd + ": --" + name + " given twice");
    // A switch is stored with an empty value; its presence is told by has, not by value.
    if (o->valueName.empty()) {
        if (inlineValue) throw UsageError(cmd + ": --" + name + " takes no value");
        inv.options.emplace_back(name, "");
        return;
    }
    // Names the option and its value in the complaint, as "report: --top N needs a value".
    const std::string what = cmd + ": --" + name + " " + std::string(o->valueName);
    inv.options.emplace_back(name, takeValue(argv, i, inlineValue, what));
}

// --from and --to go together where the range may be left out; runs takes
// an ID or --class ID.
void checkPairs(const CommandSpec& def, const Invocation& inv) {
    // Pairing applies only where --from exists and is optional; for export both days are required
    // and checkCounts demands them. "report --from D" alone fails with "report: --to YYYY-MM-DD is
    // required".
    const std::string cmd(def.name);
    const OptionSpec* from = findOption(def, "from");
    if (from && !from->required && inv.has("from") != inv.has("to"))
        throw UsageError(cmd + ": --" + (inv.has("from") ? "to" : "from") +
                         " YYYY-MM-DD is required");
    // runs takes at most one argument, so exactly one of ID and --class must be given; these two
    // checks reject none and both.
    if (cmd == "runs" && inv.args.empty() && !inv.has("class"))
        throw UsageError("runs: missing ID");
    if (cmd == "runs" && !inv.args.empty() && inv.has("class"))
        throw UsageError("runs: give an ID or --class ID, not both");
}

// The checks run in this order, so the first fault found is the one reported: too few arguments,
// too many (naming the first surplus one, args[maxArgs]), required options in spec order, then the
// pairs. "series" alone gives "series: missing ID".
void checkCounts(const CommandSpec& def, const Invocation& inv) {
    const std::string cmd(def.name);
    if (inv.args.size() < def.minArgs)
        throw UsageError(cmd + ": missing " + std::string(def.arguments));
    if (inv.args.size() > def.maxArgs)
        throw UsageError(cmd + ": unexpected argument '" + inv.args[def.maxArgs] + "'");
    for (const auto& o : def.options)
        if (o.required && !inv.has(o.name)) {
            // A spec's own complaint replaces the usual one, as clear's "confirm with --yes" when
            // --yes is absent.
            if (!o.missing.empty()) throw UsageError(cmd + ": " + std::string(o.missing));
            throw UsageError(cmd + ": --" + std::string(o.name) + " " + std::string(o.valueName) +
                             " is required");
        }
    checkPairs(def, inv);
}

// "help [COMMAND]".
Invocation parseHelp(const std::vector<std::string>& argv, std::size_t i, Invocation inv) {
    // inv arrives by value with any --db already read; "help" alone leaves command null, which
    // execute answers with the general help.
    inv.help = true;
    if (i < argv.size()) {
        inv.command = findCommand(argv[i]);
        if (!inv.command) throw UsageError("unknown command '" + argv[i] + "'");
        if (i + 1 < argv.size())
            throw UsageError("help: unexpected argument '" + argv[i + 1] + "'");
    }
    return inv;
}

// The text broken at blanks into lines of at most kHelpWidth columns, every
// line after the first indented by `indent` blanks.
std::string wrapped(std::string_view text, std::size_t indent) {
    // The caller has already written `indent` columns, so the first word never starts a new line,
    // and a word longer than the width is not split; pos = end + 1 steps over the blank, and past
    // the end after the last word.
    constexpr std::size_t kHelpWidth = 80;
    std::string out;
    std::size_t column = indent;
    for (std::size_t pos = 0; pos < text.size();) {
        std::size_t end = text.find(' ', pos);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view word = text.substr(pos, end - pos);
        // With indent 14, column 70 and a word of 10 characters, 70 + 1 + 10 = 81 exceeds 80, so
        // the word starts a new line at column 14.
        if (column > indent && column + 1 + word.size() > kHelpWidth) {
            out += '\n' + std::string(indent, ' ');
            column = indent;
        } else if (column > indent) {
            out += ' ';
            ++column;
        }
        out += word;
        column += word.size();
        pos = end + 1;
    }
    return out;
}

// Two passes: the first finds the widest head, so every help text starts at column width + 4 (two
// leading blanks, the head padded to width, two more). A widest head "--from YYYY-MM-DD" of 17
// characters puts help at column 21, and wrapped lines are indented 21.
void appendOptionsHelp(std::ostringstream& s, const std::vector<OptionSpec>& options) {
    std::vector<std::string> heads;
    std::size_t width = 0;
    for (const auto& o : options) {
        std::string head = "--" + std::string(o.name);
        if (!o.valueName.empty()) head += " " + std::string(o.valueName);
        width = std::max(width, head.size());
        heads.push_back(head);
    }
    for (std::size_t k = 0; k < options.size(); ++k)
        s << "  " << heads[k] << std::string(width - heads[k].size() + 2, ' ')
          << wrapped(options[k].help, width + 4) << '\n';
}

}  // namespace

// Built once on first use and never changed afterwards, so the pointers findCommand returns and
// the views in Invocation::command stay valid for the program's life.
const std::vector<CommandSpec>& commandSpecs() {
    static const std::vector<CommandSpec> specs = makeSpecs();
    return specs;
}

// Null for a name not in the table; "help" has no entry and is handled in parseArguments before
// any lookup.
const CommandSpec* findCommand(std::string_view name) {
    for (const auto& def : commandSpecs())
        if (def.name == name) return &def;
    return nullptr;
}

bool Invocation::has(std::string_view name) const {
    return std::any_of(options.begin(), options.end(),
                       [&](const auto& o) { return o.first == name; });
}

// Searches from the end, so a repeated option yields its last value; an absent option and a switch
// both yield "", so presence needs has.
std::string Invocation::value(std::string_view name) const {
    for (auto it = options.rbegin(); it != options.rend(); ++it)
        if (it->first == name) return it->second;
    return {};
}

// Every value of the option in the order given, empty when absent; this is how a repeatable option
// such as --sort is read.
std::vector<std::string> Invocation::values(std::string_view name) const {
    std::vector<std::string> out;
    for (const auto& o : options)
        if (o.first == name) out.push_back(o.second);
    return out;
}

Invocation parseArguments(const std::vector<std::string>& argv) {
    Invocation inv;
    std::size_t i = parseGlobal(argv, inv);
    // No command: an empty line, --version, --manual-sections, or global options alone; execute
    // shows version, manual or help, and otherwise throws "no command given".
    if (i == argv.size()) return inv;
    if (argv[i] == "help") return parseHelp(argv, i + 1, std::move(inv));
    inv.command = findCommand(argv[i]);
    if (!inv.command) throw UsageError("unknown command '" + argv[i] + "'");
    // After "--" every argument is positional, including ones starting with "-" and "--help"
    // itself.
    bool optionsEnded = false;
    for (++i; i < argv.size(); ++i) {
        if (!optionsEnded && argv[i] == "--") {
            optionsEnded = true;
        } else if (!optionsEnded && isOption(argv[i])) {
            parseCommandOption(argv, i, *inv.command, inv);
        } else {
            inv.args.push_back(argv[i]);
        }
    }
    // With help set the counts are not checked, so "import --help" works without a LOG.
    if (!inv.help) checkCounts(*inv.command, inv);
    return inv;
}

std::string generalHelp(std::string_view storeInUse) {
    std::ostringstream s;
    s << "Usage: slowlens-cli [--db FILE] COMMAND [ARGUMENTS] [OPTIONS]\n\n"
         "Imports MySQL slow-query logs into a SlowLens database and analyses them,\n"
         "without a display.\n\nCommands:\n";
    for (const auto& def : commandSpecs()) {
        std::string head = std::string(def.name);
        if (!def.arguments.empty()) head += " " + std::string(def.arguments);
        // Heads are padded to 18 columns with at least one blank: "import LOG..." (13 characters)
        // gets 5 blanks.
        s << "  " << head << std::string(head.size() < 18 ? 18 - head.size() : 1, ' ')
          << def.summary << '\n';
    }
    s << "  help [COMMAND]    this help, or the help of a command\n\n"
         "Options:\n";
    for (const auto& [head, help] : globalOptions())
        s << "  " << head << std::string(12 - head.size(), ' ') << wrapped(help, 14) << '\n';
    s << '\n';
    // The default empty view leaves this line out.
    if (!storeInUse.empty()) s << "Database in use: " << storeInUse << "\n\n";
    s << "'slowlens-cli help sql' lists the tables, the date literal and the functions\n"
         "of your own statements.\n\n"
         "Exit status: 0 done, 1 failed (for example a missing log or an engine error),\n"
         "2 wrong command line, 130 stopped by Ctrl-C; check also 3: it found a new or\n"
         "slower group.\n";
    return s.str();
}

std::string commandHelp(const CommandSpec& def) {
    std::ostringstream s;
    s << "Usage: slowlens-cli [--db FILE] " << def.name;
    if (!def.arguments.empty()) s << ' ' << def.arguments;
    for (const auto& o : def.options) {
        std::string head = "--" + std::string(o.name);
        if (!o.valueName.empty()) head += " " + std::string(o.valueName);
        // Required options appear bare in the synopsis, the others in brackets, in spec order.
        s << ' ' << (o.required ? head : "[" + head + "]");
    }
    std::string summary(def.summary);
    // Capitalises the summary's first letter to make it a sentence, so every summary must be
    // non-empty.
    summary[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(summary[0])));
    s << "\n\n" << summary << ".\n" << def.details << '\n';
    if (const std::string keys = jsonKeysHelp(def.name); !keys.empty())
        s << '\n' << wrapped(keys, 0) << '\n';
    if (!def.options.empty()) {
        s << "\nOptions:\n";
        appendOptionsHelp(s, def.options);
    }
    return s.str();
}

std::string versionText() {
    // SLOWLENS_VERSION is a macro that the build must define.
    return std::string("slowlens-cli ") + SLOWLENS_VERSION + "\n";
}

const std::vector<std::pair<std::string_view, std::string_view>>& globalOptions() {
    static const std::vector<std::pair<std::string_view, std::string_view>> options = {
        {"--db FILE",
         "the database (created empty when missing); by default the file in SLOWLENS_DB, else "
         "log.mdb beside the program when its folder is writable and it is not installed, else "
         "$XDG_DATA_HOME/slowlens/log.mdb (~/.local/share/slowlens)"},
        {"-h, --help", "show help (after a command: that command's help)"},
        {"--version", "show the version"},
    };
    return options;
}

}  // namespace cli
