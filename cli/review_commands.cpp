// The commands review, reviews and check, and report's review options (see
// review_commands.h).
//
// Design notes:
//  1. 'reviews list' and check show their rows through a temporary table
//     and the common writers, as compare does: the Chinese titles in text
//     output, the English names in JSON; --format (and --sort of the list)
//     work as on any result.
//  2. 'reviews list' and 'reviews export' first let the store turn the fixed
//     statements that came back slower into 需复查, as report --reviews and
//     check do, so that every command shows the same states.
#include "cli/review_commands.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>

#include "analysis/review_check.h"
#include "analysis/reviews.h"
#include "base/datetime.h"
#include "cli/app.h"
#include "cli/hints.h"
#include "cli/moments.h"
#include "cli/table_fit.h"
#include "cli/text.h"
#include "engine/connection.h"
#include "store/uData.h"

namespace cli {

namespace {

// Defaults of check: the --ratio, the --min-runs, and the number of days in the baseline taken
// before the current range when --base-from and --base-to are absent.
constexpr double kDefaultRatio = 1.2;
constexpr std::int64_t kDefaultMinRuns = 10;
constexpr int kBaselineDays = 7;
// The columns of statement text in the line that review prints.
constexpr int kReviewLineText = 60;

// "unreviewed (未审核), ok (正常), …", kept for the program's life, as the
// command table holds views of it.
const std::string& stateList() {
    // Filled on the first call only; each state adds "name (text)", joined by commas.
    static const std::string list = [] {
        std::string s;
        for (store::ReviewState st : store::reviewStates())
            s += (s.empty() ? "" : ", ") + std::string(store::reviewStateName(st)) + " (" +
                 store::reviewStateText(st) + ")";
        return s;
    }();
    return list;
}

std::string_view stateHelp() {
    // Also static, since reviewSpec stores the returned view in an OptionSpec; a temporary string
    // would leave that view dangling.
    static const std::string help = "the state, by either name: " + stateList();
    return help;
}

std::string counted(std::int64_t n, const char* one, const char* many) {
    // The singular is used only for exactly 1; e.g. counted(0, "review", "reviews") gives "0
    // reviews".
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

store::Value optionalNumber(const std::optional<double>& v) {
    // An absent number becomes a default-constructed Value.
    return v ? store::Value{*v} : store::Value{};
}

// --by of review and check: class or fingerprint; `byDefault` when absent.
bool byClass(const Invocation& inv, bool byDefault) {
    // Only the two exact spellings are accepted; anything else is a usage error, not a fall back
    // to the default.
    if (!inv.has("by")) return byDefault;
    const std::string by = inv.value("by");
    if (by != "fingerprint" && by != "class")
        throw UsageError("--by '" + by + "' is not one of class, fingerprint");
    return by == "class";
}

// The checked values of a review command line.
struct ReviewLine {
    store::ReviewKind kind = store::ReviewKind::Class;
    std::int64_t id = 0;
    store::ReviewInput input;
};

ReviewLine resolveReview(const Invocation& inv) {
    ReviewLine r;
    // The ID is the single argument reviewSpec admits.
    r.id = parseId("review", inv.args[0]);
    r.kind = byClass(inv, true) ? store::ReviewKind::Class : store::ReviewKind::Fingerprint;
    // --state is marked required in reviewSpec; either the state's name or its text parses, and
    // the error lists both forms of every state.
    const auto state = store::parseReviewState(inv.value("state"));
    if (!state)
        throw UsageError("review: --state '" + inv.value("state") + "' is not one of " +
                         stateList());
    r.input.state = *state;
    r.input.note = inv.value("note");
    r.input.ticket = inv.value("ticket");
    r.input.reviewer = inv.value("reviewer");  // empty: the login name
    // Only an explicit --at sets the time; only the parsed moment's value is kept.
    if (inv.has("at")) r.input.at = parseMoment("--at", inv.value("at")).value;
    return r;
}

enum class Action { List, Export, Import, Clear };

struct ReviewsLine {
    Action action = Action::List;
    std::string file;
};

ReviewsLine resolveReviews(const Invocation& inv) {
    // One entry per action, with its name and whether it takes FILE; the checks below derive every
    // usage error from these two fields.
    static const struct {
        const char* name;
        Action action;
        bool takesFile;
    } kActions[] = {{"list", Action::List, false},
                    {"export", Action::Export, true},
                    {"import", Action::Import, true},
                    {"clear", Action::Clear, false}};
    const std::string& name = inv.args[0];
    for (const auto& a : kActions) {
        if (name != a.name) continue;
        const std::string cmd = "reviews " + name;
        // reviewsSpec allows at most two arguments, so a file action only has to check for a
        // missing FILE and the others for an extra one.
        if (a.takesFile && inv.args.size() < 2) throw UsageError(cmd + ": missing FILE");
        if (!a.takesFile && inv.args.size() > 1)
            throw UsageError(cmd + ": unexpected argument '" + inv.args[1] + "'");
        // --format and --sort belong to list only; for export and import the message adds that the
        // file's name picks the format.
        if (a.action != Action::List && (inv.has("format") || inv.has("sort")))
            throw UsageError(cmd + ": --format and --sort apply to 'reviews list'" +
                             (a.takesFile ? "; the file's name says its format" : ""));
        // clear needs --yes, and --yes is refused for every other action.
        if (a.action == Action::Clear && !inv.has("yes"))
            throw UsageError(cmd + ": this deletes every review; confirm with --yes");
        if (a.action != Action::Clear && inv.has("yes"))
            throw UsageError(cmd + ": --yes confirms 'reviews clear' only");
        // A matched action returns here; an unknown name falls through to the error below.
        return {a.action, a.takesFile ? inv.args[1] : std::string()};
    }
    throw UsageError("reviews: '" + name + "' is not one of list, export, import, clear");
}

// A whole number of 1 or more.
std::int64_t parseCount(const std::string& option, const std::string& text) {
    std::int64_t v = 0;
    const char* end = text.data() + text.size();
    // from_chars skips no blanks and takes no '+', so " 5" and "+5" fail; ptr must reach the end,
    // so "5x" fails; an out-of-range number sets ec; "0" parses but fails v < 1.
    const auto [ptr, ec] = std::from_chars(text.data(), end, v);
    if (text.empty() || ec != std::errc() || ptr != end || v < 1)
        throw UsageError(option + " '" + text + "' is not a whole number of 1 or more");
    return v;
}

// A decimal number of 1 or more.
double parseRatio(const std::string& option, const std::string& text) {
    double v = 0;
    const char* end = text.data() + text.size();
    // "inf" and "nan" parse but isfinite refuses them, and "0.9" fails v < 1; 1 itself is
    // accepted.
    const auto [ptr, ec] = std::from_chars(text.data(), end, v);
    if (text.empty() || ec != std::errc() || ptr != end || !std::isfinite(v) || v < 1)
        throw UsageError(option + " '" + text + "' is not a number of 1 or more (1.2 is 20% up)");
    return v;
}

store::DayRange dayRange(double firstDay, double lastDay) {
    // Turns the day numbers of both ends into civil dates, the reverse of dayValue.
    return {store::civilDate(firstDay), store::civilDate(lastDay)};
}

double dayValue(const store::CivilDate& d) {
    // The day number of a civil date, which the baseline arithmetic and noteEmptyRange take.
    return static_cast<double>(slowlens::daysFromCivil(d.year, d.month, d.day));
}

// The request of a check command line, the account left to the run (design
// note 3 of review_commands.h for the ranges left out).
store::CheckRequest resolveCheck(const Invocation& inv) {
    // Checked first, so one baseline bound without the other always fails, with or without --from.
    if (inv.has("base-from") != inv.has("base-to"))
        throw UsageError("check: give both --base-from and --base-to, or neither");
    store::CheckRequest c;
    // floor drops the time of day from localNow, and minus one gives yesterday's day number; the
    // default current range is that one day.
    const double yesterday = std::floor(slowlens::localNow()) - 1;
    // Only --from decides the branch; when it is given, --to is parsed as well.
    c.current = inv.has("from")
                    ? momentRange(parseMoment("--from", inv.value("from")),
                                  parseMoment("--to", inv.value("to")),
                                  "--from " + inv.value("from"), "--to " + inv.value("to"))
                    : dayRange(yesterday, yesterday);
    if (inv.has("base-from")) {
        c.base = momentRange(parseMoment("--base-from", inv.value("base-from")),
                             parseMoment("--base-to", inv.value("base-to")),
                             "--base-from " + inv.value("base-from"),
                             "--base-to " + inv.value("base-to"));
    } else {
        // The default baseline is the kBaselineDays days right before the current range's first
        // day; e.g. a first day of 20000 gives days 19993 to 19999.
        const double first = dayValue(c.current.begin);
        c.base = dayRange(first - kBaselineDays, first - 1);
    }
    // check defaults to fingerprints, while review defaults to classes.
    c.byClass = byClass(inv, false);
    c.filter.database = inv.value("database");
    // An explicit --min-runs or --ratio is validated; an absent one takes its default without
    // parsing.
    c.minRuns =
        inv.has("min-runs") ? parseCount("--min-runs", inv.value("min-runs")) : kDefaultMinRuns;
    c.ratio = inv.has("ratio") ? parseRatio("--ratio", inv.value("ratio")) : kDefaultRatio;
    return c;
}

Format outputFormat(const Request& req, const Streams& io) {
    // Without --format: table when standard output is a terminal, tsv otherwise, as the specs'
    // help says.
    return req.format.value_or(io.outIsTerminal ? Format::Table : Format::Tsv);
}

// Writes the rows into a temporary table and shows it (design note 1).
void showRows(Tdat& dat, const std::vector<store::ResultColumn>& columns,
              const std::vector<std::vector<store::Value>>& rows, const Request& req, Streams& io) {
    // The table is created, filled and then queried, in that order.
    const auto table = dat.tempResult("slowlens_reviews");
    table->create(columns);
    table->insertAll(rows);
    const Format format = outputFormat(req, io);
    store::Query q(dat.conn);
    // The bool given to selectSQL and fieldName is whether the output is JSON, so the selected
    // names and the sort fields use the same naming.
    q.setSQL(table->selectSQL(format == Format::Json));
    q.open();
    // Each --sort is applied in turn to the open query.
    for (const auto& field : req.sorts)
        dat.querySort(q, table->fieldName(field, format == Format::Json));
    Output output{format};
    // Only a table is fitted to the terminal's width; other formats get 0, and any
    // left-out-columns note goes to the error stream.
    output.width = format == Format::Table ? terminalColumns(io.outIsTerminal) : 0;
    output.notes = &io.err;
    writeResult(q, output, io.out);
}

// "reviewed class 12 as 已修复 (fixed) by NAME at TIME, ticket T: TEXT".
std::string reviewLine(const store::Review& r, std::int64_t id) {
    // The state shows as its text first, its name in parentheses after it.
    std::string s = std::string("reviewed ") + store::reviewKindName(r.kind) + " " +
                    std::to_string(id) + " as " + store::reviewStateText(r.state) + " (" +
                    store::reviewStateName(r.state) + ")";
    // Each optional part appears only when set; reviewer and ticket are flattened to one line, and
    // the statement text is cut to kReviewLineText columns.
    if (!r.reviewer.empty()) s += " by " + singleLine(r.reviewer);
    if (r.reviewedAt) s += " at " + slowlens::formatDateTime(*r.reviewedAt);
    if (!r.ticket.empty()) s += ", ticket " + singleLine(r.ticket);
    return s + ": " + cutToWidth(singleLine(r.keyText), kReviewLineText);
}

void runReview(const Invocation& inv, Tdat& dat, Streams& io) {
    const ReviewLine line = resolveReview(inv);
    // The printed line comes from what saveReview returns, so it shows the store's record rather
    // than the input.
    io.out << reviewLine(dat.saveReview(line.kind, line.id, line.input), line.id) << '\n';
}

void runList(const Request& req, Tdat& dat, Streams& io) {
    // Must run before reviews() is read, or 已修复 reviews whose statements came back slower would
    // not yet show 需复查.
    dat.recheckReviews();
    std::vector<std::vector<store::Value>> rows;
    // Each review becomes one row whose values follow reviewListColumns in order; absent times and
    // figures become default Values.
    for (const store::Review& r : dat.reviews())
        rows.push_back({std::string(store::reviewKindName(r.kind)),
                        std::string(store::reviewStateText(r.state)), r.note, r.reviewer, r.ticket,
                        optionalNumber(r.reviewedAt), optionalNumber(r.avgTime),
                        optionalNumber(r.p95Time), r.keyText});
    showRows(dat, reviewListColumns(), rows, req, io);
    // The empty result is still written in the chosen format before the hint on the error stream.
    if (rows.empty())
        io.err << "slowlens-cli: note: the store holds no review; 'review ID --state STATE' "
                  "records one\n";
}

void runReviews(const Invocation& inv, const Request& req, Tdat& dat, Streams& io) {
    const ReviewsLine line = resolveReviews(inv);
    switch (line.action) {
        case Action::List:
            runList(req, dat, io);
            break;
        case Action::Export: {
            dat.recheckReviews();
            // Counted after the recheck and before the export, from the same list of reviews.
            const auto n = static_cast<std::int64_t>(dat.reviews().size());
            dat.exportReviews(line.file);
            // The message names the format reviewFormatOf picks from the file name; anything but
            // JSON is called TSV.
            const bool json = store::reviewFormatOf(line.file) == store::ReviewFormat::Json;
            io.out << "wrote " << counted(n, "review", "reviews") << " to " << line.file << " ("
                   << (json ? "JSON" : "TSV") << ")\n";
            break;
        }
        case Action::Import: {
            const store::ReviewMerge m = dat.importReviews(line.file);
            // conflicts() comes from the merge; each conflict keeps the newer review.
            io.out << "imported reviews from " << line.file << ": " << m.added << " added, "
                   << m.replaced << " replaced by a newer review, " << m.kept
                   << " kept (the store's was newer), " << m.unchanged << " unchanged; "
                   << counted(m.conflicts(), "conflict", "conflicts")
                   << ", each keeping the newer review\n";
            break;
        }
        case Action::Clear:
            // clearReviews returns how many reviews it deleted; the message names the store's
            // database file.
            io.out << "deleted " << counted(dat.clearReviews(), "review", "reviews") << " from "
                   << dat.databasePath().string() << '\n';
            break;
    }
}

int runCheck(const Invocation& inv, const Request& req, Tdat& dat, Streams& io) {
    store::CheckRequest c = resolveCheck(inv);
    // resolveAccount needs the open store, so it runs here and not in resolveCheck, which also
    // runs during validation in resolveReviewOptions.
    c.filter.accountId = resolveAccount(dat, req.account, io.err);
    const std::vector<store::CheckFinding> found = dat.checkRanges(c);
    std::vector<std::vector<store::Value>> rows;
    for (const store::CheckFinding& f : found) {
        const store::ComparedGroup& g = f.group;
        // A group without an id gets a default Value; the values follow checkColumns in order.
        rows.push_back({g.id ? store::Value{*g.id} : store::Value{},
                        std::string(store::stateText(f.state)), g.a.runs, g.b.runs,
                        optionalNumber(g.a.avg), optionalNumber(g.b.avg), optionalNumber(g.ratio),
                        std::string(store::reviewStateText(f.review)), g.text});
    }
    showRows(dat, checkColumns(), rows, req, io);
    // The current range's ends go to noteEmptyRange as day numbers.
    noteEmptyRange(dat, dayValue(c.current.begin), dayValue(c.current.end), io.err);
    // kExitFound whenever at least one group is listed, so cron and CI can act on the status;
    // checkSpec's help gives the numbers.
    return found.empty() ? kExitOk : kExitFound;
}

}  // namespace

CommandSpec reviewSpec() {
    // The two counts after the argument form bound the number of arguments, here exactly one ID;
    // of the options, only --state is marked required.
    return {"review",
            "ID",
            1,
            1,
            "record the review of a statement class or fingerprint",
            {{"state", "STATE", true, false, stateHelp()},
             {"note", "TEXT", false, false, "what was found or done"},
             {"ticket", "T", false, false, "the ticket of the work, if any"},
             {"reviewer", "NAME", false, false, "who reviewed (default: your login name)"},
             {"at", kMomentForm, false, false, "when the review was made (default: now)"},
             {"by", "class|fingerprint", false, false,
              "class (default): ID is a class id from 'report --by class'; fingerprint: a "
              "fingerprint id from 'report'"}},
            "Records the review of one statement class (or fingerprint), replacing the one it\n"
            "had, with the average and 95th percentile query time of its stored runs, and\n"
            "prints what was recorded. A fingerprint without a review of its own shows its\n"
            "class's. A review 已修复 (fixed) turns 需复查 (recheck) by itself, with a note\n"
            "saying why, once the runs after it average more than 20% above those figures\n"
            "(or exceed them so at the 95th percentile). An ID the store does not hold fails."};
}

CommandSpec reviewsSpec() {
    // One or two arguments: ACTION and, for export and import, FILE, which resolveReviews checks
    // per action; only --sort has the fourth option field set, the one its help ties to repeating.
    return {"reviews",
            "ACTION [FILE]",
            1,
            2,
            "list, export, import or clear the reviews",
            {{"yes", "", false, false, "confirm 'reviews clear'"},
             {"sort", "FIELD", false, true,
              "list: sort by FIELD (a column title or its JSON name); repeated, it toggles as "
              "a column title click does"},
             {"format", "FORMAT", false, false,
              "list: table, tsv, csv or json (default: table on a terminal, else tsv)"}},
            "ACTION is list, export FILE, import FILE or clear. list shows every review,\n"
            "classes first: its state, note, reviewer, ticket, time, and the average and 95th\n"
            "percentile time of the statement when it was reviewed. export writes every\n"
            "review to FILE, as JSON when its name ends in .json, else as tab-separated\n"
            "values. import reads such a file; reviews match by the statement's text, so they\n"
            "carry over to a store made from other logs. A review of a statement the store\n"
            "has not reviewed is added; conflicts keep the newer review and are counted.\n"
            "clear --yes deletes every review; the logs stay."};
}

CommandSpec checkSpec() {
    // No arguments, only options; the defaults the help names match kBaselineDays, kDefaultMinRuns
    // and kDefaultRatio above.
    return {
        "check",
        "",
        0,
        0,
        "for cron and CI: the groups new or slower than in a baseline",
        {{"base-from", kMomentForm, false, false,
          "first day (or moment) of the baseline (default: 7 days before the current range)"},
         {"base-to", kMomentForm, false, false, "last day of the baseline (all of it)"},
         {"from", kMomentForm, false, false,
          "first day (or moment) of the current range (default: yesterday)"},
         {"to", kMomentForm, false, false, "last day of the current range (all of it)"},
         {"min-runs", "N", false, false,
          "only groups with at least N runs in the current range (default: 10)"},
         {"ratio", "R", false, false,
          "slower: an average query time more than R times the baseline's (default: 1.2)"},
         {"by", "fingerprint|class", false, false,
          "one row per fingerprint (default) or per statement class"},
         {"account", "TEXT", false, false, "only the runs of this account (user@host as stored)"},
         {"database", "NAME", false, false, "only the runs in this database"},
         {"format", "FORMAT", false, false,
          "table, tsv, csv or json (default: table on a terminal, else tsv)"}},
        "Compares the current range with the baseline per fingerprint (or class) and lists\n"
        "the groups with at least --min-runs runs in the current range that are new there\n"
        "(新增) or whose average query time rose more than --ratio times (变慢), leaving\n"
        "out those reviewed as 正常 (ok). Fixed statements that came back slower turn\n"
        "需复查 first, as in 'report --reviews'. Days are YYYY-MM-DD, moments\n"
        "YYYY-MM-DD HH:MM[:SS] as in compare.\n"
        "Exit status: 0 nothing found, 3 a new or slower group found, 1 failed (for\n"
        "example a store that cannot be read), 2 wrong command line."};
}

std::vector<OptionSpec> reportReviewOptions() {
    // Each of these sets req.reviews in resolveReviewOptions, so --unreviewed or --new-since alone
    // brings the review columns.
    return {{"reviews", "", false, false,
             "add the review columns: 审核状态, 审核备注, 审核人, 工单, 审核时间 (a "
             "fingerprint without a review of its own shows its class's), 首次出现 and 最后出现 "
             "(the first and last day the store saw the statement) and 新出现 (first seen since "
             "--new-since, else since the last review)"},
            {"unreviewed", "", false, false,
             "only the groups not yet reviewed (未审核) or due for a recheck (需复查); adds the "
             "review columns"},
            {"new-since", "YYYY-MM-DD", false, false,
             "mark 新出现 the groups first seen on or after this day; adds the review columns"}};
}

const std::vector<store::ResultColumn>& reviewListColumns() {
    // Each column has its text title, its JSON name and its type; the order must match the rows
    // runList builds.
    static const std::vector<store::ResultColumn> columns{{"审核对象", "kind", "TEXT"},
                                                          {"审核状态", "state", "TEXT"},
                                                          {"审核备注", "note", "TEXT"},
                                                          {"审核人", "reviewer", "TEXT"},
                                                          {"工单", "ticket", "TEXT"},
                                                          {"审核时间", "reviewed_at", "DATETIME"},
                                                          {"审核时平均用时", "avg_time", "DOUBLE"},
                                                          {"审核时95%用时", "p95_time", "DOUBLE"},
                                                          {"normsql", "text", "TEXT"}};
    return columns;
}

const std::vector<store::ResultColumn>& checkColumns() {
    // The order must match the rows runCheck builds.
    static const std::vector<store::ResultColumn> columns{
        {"id", "id", "INTEGER"},
        {"状态", "state", "TEXT"},
        {"基准查询次数", "runs_a", "INTEGER"},
        {"对比查询次数", "runs_b", "INTEGER"},
        {"基准平均用时", "avg_time_a", "DOUBLE"},
        {"对比平均用时", "avg_time_b", "DOUBLE"},
        {"平均用时比", "avg_time_ratio", "DOUBLE"},
        {"审核状态", "review_state", "TEXT"},
        {"normsql", "text", "TEXT"}};
    return columns;
}

void resolveReviewOptions(const Invocation& inv, Request& req) {
    // Only validates review, reviews and check: their resolved values are dropped here and
    // computed again when the command runs. For report the values go into req.
    const std::string_view cmd = inv.command->name;
    if (cmd == "review") {
        resolveReview(inv);
    } else if (cmd == "reviews") {
        resolveReviews(inv);
    } else if (cmd == "check") {
        resolveCheck(inv);
    } else if (cmd == "report") {
        req.unreviewedOnly = inv.has("unreviewed");
        if (inv.has("new-since")) req.newSince = parseDay("--new-since", inv.value("new-since"));
        // A set newSince counts as true, so --new-since alone turns on the review columns.
        req.reviews = inv.has("reviews") || req.unreviewedOnly || req.newSince;
    }
}

std::optional<int> runReviewCommand(const Invocation& inv, const Request& req, Tdat& dat,
                                    Streams& io) {
    // review and reviews end with kExitOk unless they throw; only check picks its own status, and
    // any other command gets nothing back so the caller can look elsewhere.
    const std::string_view cmd = inv.command->name;
    if (cmd == "review") {
        runReview(inv, dat, io);
    } else if (cmd == "reviews") {
        runReviews(inv, req, dat, io);
    } else if (cmd == "check") {
        return runCheck(inv, req, dat, io);
    } else {
        return std::nullopt;
    }
    return kExitOk;
}

}  // namespace cli
