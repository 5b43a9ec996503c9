// The most-time analysis over the run summary (see summary.h).
#include "analysis/summary.h"

#include "analysis/group_report.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

#include "base/datetime.h"
#include "base/text.h"
#include "engine/engine.h"

namespace store {
namespace {

constexpr const char* kCrLf = "\r\n";

std::int64_t dayNumber(const CivilDate& d) {
    return slowlens::daysFromCivil(d.year, d.month, d.day);
}

std::string accountFilter(const MostTimeRequest& r, const char* column) {
    return r.accountId ? std::string(" and ") + column + " = " + std::to_string(*r.accountId) : "";
}

// " and dbname = '…'" when the request names a database (native SQL: each
// single quote doubled).
std::string databaseFilter(const MostTimeRequest& r) {
    if (r.database.empty()) return "";
    return " and dbname = " + slowlens::sqlQuoted(r.database);
}

// The outer select over parts with the figures of each group: counts, and
// per figure its non-null count and sum.  The groups are made by id alone
// (an id has one row of its table) and the text is joined afterwards, so no
// text is sorted.  By class, a fingerprint of no class, or of none stored,
// counts under a null id.
std::string figuresOver(const std::string& parts, bool byClass = false) {
    auto figure = [](const char* count, const char* sum, const char* total, const char* average) {
        return std::string(", iif(sum(p.") + count + ") > 0, wide_sum(p." + sum + "), null) as " +
               total + ", cast(wide_sum(p." + sum + ") as real) / sum(p." + count + ") as " +
               average;
    };
    const std::string head =
        std::string(
            "select g.id, g.查询次数, g.总用时, g.平均用时, g.总行数, g.平均行数, g.总检查行数,"
            " g.平均检查行数, ") +
        (byClass ? "trim(t.classsql)" : "trim(n.normsql)") + " as normsql" + kCrLf +
        "  from (select " + (byClass ? "c.id" : "m.id") + " as id, sum(p.runs) as 查询次数" +
        figure("qtcount", "qtsum", "总用时", "平均用时") +
        figure("rscount", "rssum", "总行数", "平均行数") +
        figure("recount", "resum", "总检查行数", "平均检查行数") + kCrLf + "  from (" + parts +
        ") p left join normsql m on m.id = p.normid";
    if (byClass)
        return head + " left join sqlclass c on c.id = m.classid group by c.id) g" + kCrLf +
               "  left join sqlclass t on t.id = g.id order by g.id";
    return head + " group by m.id) g" + kCrLf + "  left join normsql n on n.id = g.id";
}

// A run of log as a part: its figures in the summary's form.
constexpr const char* kRunAsPart =
    "select normid, 1 as runs, querytime is not null as qtcount, ifnull(querytime, 0) as qtsum,"
    " rowssent is not null as rscount, ifnull(rowssent, 0) as rssum, rowsexamined is not null as"
    " recount, ifnull(rowsexamined, 0) as resum";

}  // namespace

const char* const kUndatedRun = "(exectime is null or exectime >= '')";

bool summaryAnswers(const MostTimeRequest& request) {
    return request.database.empty() && !request.server;  // the summary keeps neither
}

namespace {

// The figures of each fingerprint over whole days first..last (nothing:
// every day, with the runs no day counts) from the summary, of one account or
// all (design notes 1 and 3).
std::string perFingerprint(std::optional<std::pair<std::int64_t, std::int64_t>> days,
                           std::optional<int> accountId) {
    const MostTimeRequest r{{}, {}, accountId};
    // Over every account the day summary has the same sums in fewer rows.
    std::string summed =
        std::string("select normid, runs, qtcount, qtsum, rscount, rssum, recount, resum from ") +
        (r.accountId ? "logsummary" : "logdaysummary") + " where 1" + accountFilter(r, "accountid");
    std::string fromLog;
    if (days) {
        summed += " and day >= " + std::to_string(days->first) +
                  " and day <= " + std::to_string(days->second);
        // The closing midnight belongs to the day after the end day.  "+accountid":
        // the exectime index finds these few runs, where the account's index
        // would visit every run of the account.
        fromLog = std::string(kRunAsPart) +
                  " from log where exectime = " + std::to_string(days->second + 1) +
                  " and exectime >= " + std::to_string(days->first) +
                  accountFilter(r, "+accountid");
    } else {
        fromLog = std::string(kRunAsPart) + " from log where " + kUndatedRun +
                  accountFilter(r, "+accountid");
    }
    return "select normid, sum(runs) as runs, sum(qtcount) as qtcount, wide_sum(qtsum) as qtsum,"
           " sum(rscount) as rscount, wide_sum(rssum) as rssum, sum(recount) as recount,"
           " wide_sum(resum) as resum from (" +
           summed + kCrLf + "  union all " + fromLog + ") group by normid";
}

}  // namespace

std::string mostTimeSummarySQL(const MostTimeRequest& r) {
    return figuresOver(
        perFingerprint(std::make_pair(dayNumber(r.begin), dayNumber(r.end)), r.accountId));
}

std::string mostTimeEverySummarySQL(std::optional<int> accountId) {
    return figuresOver(perFingerprint(std::nullopt, accountId));
}

std::string mostTimeEveryRunSQL(std::optional<int> accountId, const std::string& database,
                                const ServerFilter& server) {
    return database.empty() && !server ? mostTimeEverySummarySQL(accountId)
                                       : mostTimeAllSQL(accountId, database, server);
}

std::string classSummarySQL(const std::optional<DayRange>& range, std::optional<int> accountId) {
    std::optional<std::pair<std::int64_t, std::int64_t>> days;
    if (range) days = std::make_pair(dayNumber(range->begin), dayNumber(range->end));
    return figuresOver(perFingerprint(days, accountId), true);
}

std::string mostTimeScanSQL(const MostTimeRequest& r) {
    const std::string runs = std::string(kRunAsPart) +
                             " from log where exectime >= " + std::to_string(dayNumber(r.begin)) +
                             " and exectime <= " + std::to_string(dayNumber(r.end) + 1) +
                             accountFilter(r, "accountid") + databaseFilter(r) +
                             serverCondition(r.server);
    return figuresOver(runs);
}

}  // namespace store
