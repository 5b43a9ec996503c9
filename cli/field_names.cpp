// The English field names of slowlens-cli's results (see field_names.h).
#include "cli/field_names.h"

#include "analysis/compare_table.h"
#include "analysis/group_report.h"
#include "cli/review_commands.h"

namespace cli {

namespace {

// Pairs each column's English key with its title, in column order.
FieldNames toNames(const std::vector<store::ResultColumn>& columns) {
    FieldNames names;
    for (const auto& c : columns) names.emplace_back(c.english, c.title);
    return names;
}

// Joins the English keys with ", ". For example, {"id","id"},{"exectime","执行时间"} gives "id,
// exectime", and an empty table gives an empty string.
std::string keyList(const FieldNames& names) {
    std::string list;
    for (const auto& [english, title] : names) list += (list.empty() ? "" : ", ") + english;
    return list;
}

// The summary's one object: its keys in order.
constexpr const char* kSummaryKeys =
    "from, to, runs, total_time, groups, first_run, last_run, top10_share, top_accounts "
    "(account, total_time), top_databases (database, total_time)";

}  // namespace

// Copied from the store's report names on the first call. The function-local static keeps the
// returned reference valid from then on.
const FieldNames& reportNames() {
    static const FieldNames names(store::reportFieldNames().begin(),
                                  store::reportFieldNames().end());
    return names;
}

// Each pair is the English key and then the title, in the order keyList lists them.
const FieldNames& runsNames() {
    static const FieldNames names = {
        {"id", "id"},           {"exectime", "执行时间"},  {"account", "执行账号"},
        {"query_time", "用时"}, {"rows_sent", "返回行数"}, {"rows_examined", "检查行数"},
        {"text", "execsql"},
    };
    return names;
}

const FieldNames& seriesNames() {
    static const FieldNames names = {
        {"bucket", "时间段"}, {"runs", "查询次数"}, {"total_time", "总用时"}};
    return names;
}

// Chooses the key list by exact command name and adds that command's remarks. Any other name, such
// as sql, leaves keys empty and so gets no paragraph.
std::string jsonKeysHelp(std::string_view command) {
    std::string keys;
    if (command == "report")
        keys = keyList(reportNames()) + " (min_time to type with --wide; review_state to new " +
               "with --reviews, --unreviewed or --new-since; id and text are the class's with " +
               "--by class)";
    else if (command == "runs")
        keys = keyList(runsNames()) + " (id is the run's; text is the statement as logged)";
    else if (command == "series")
        keys = keyList(seriesNames()) + " (bucket: the start of the hour or day)";
    else if (command == "compare")
        keys = keyList(toNames(store::compareColumns(true, true))) +
               " (runs_per_day_* and time_per_day_* when the ranges differ in length)";
    else if (command == "reviews")
        keys = keyList(toNames(reviewListColumns())) + " ('reviews list')";
    else if (command == "check")
        keys = keyList(toNames(checkColumns()));
    else if (command == "summary")
        keys = std::string("one object: ") + kSummaryKeys;
    if (keys.empty()) return {};
    return "With --format json: an array of objects (summary: one object) whose numbers are "
           "JSON numbers, date-times strings \"YYYY-MM-DD HH:MM:SS\" and missing values null. "
           "Keys: " +
           keys + ".";
}

}  // namespace cli
