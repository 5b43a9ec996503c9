// The most-time analysis over the run summary (see summary.h).
#include "analysis/summary.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

#include "base/datetime.h"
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
    std::string out = " and dbname = '";
    for (char c : r.database) {
        out += c;
        if (c == '\'') out += '\'';
    }
    return out + "'";
}

// The outer select over parts with the figures of each fingerprint group:
// counts, and per figure its non-null count and sum.  The groups are made by
// id alone (an id has one normsql row) and the text is joined afterwards, so
// no text is sorted.
std::string figuresOver(const std::string& parts) {
    auto figure = [](const char* count, const char* sum, const char* total, const char* average) {
        return std::string(", iif(sum(p.") + count + ") > 0, wide_sum(p." + sum + "), null) as " +
               total + ", cast(wide_sum(p." + sum + ") as real) / sum(p." + count + ") as " +
               average;
    };
    return std::string(
               "select g.id, g.查询次数, g.总用时, g.平均用时, g.总行数, g.平均行数, g.总检查行数,"
               " g.平均检查行数, trim(n.normsql) as normsql") +
           kCrLf + "  from (select m.id as id, sum(p.runs) as 查询次数" +
           figure("qtcount", "qtsum", "总用时", "平均用时") +
           figure("rscount", "rssum", "总行数", "平均行数") +
           figure("recount", "resum", "总检查行数", "平均检查行数") + kCrLf + "  from (" + parts +
           ") p left join normsql m on m.id = p.normid group by m.id) g" + kCrLf +
           "  left join normsql n on n.id = g.id";
}

// A run of log as a part: its figures in the summary's form.
constexpr const char* kRunAsPart =
    "select normid, 1 as runs, querytime is not null as qtcount, ifnull(querytime, 0) as qtsum,"
    " rowssent is not null as rscount, ifnull(rowssent, 0) as rssum, rowsexamined is not null as"
    " recount, ifnull(rowsexamined, 0) as resum";

}  // namespace

bool summaryAnswers(const MostTimeRequest& request) {
    return request.database.empty();  // the summary keeps no database
}

std::string mostTimeSummarySQL(const MostTimeRequest& r) {
    const std::int64_t first = dayNumber(r.begin), last = dayNumber(r.end);
    // Over every account the day summary has the same sums in fewer rows.
    const std::string days =
        std::string("select normid, runs, qtcount, qtsum, rscount, rssum, recount, resum from ") +
        (r.accountId ? "logsummary" : "logdaysummary") + " where day >= " + std::to_string(first) +
        " and day <= " + std::to_string(last) + accountFilter(r, "accountid");
    // The closing midnight belongs to the day after the end day.  "+accountid":
    // the exectime index finds these few runs, where the account's index
    // would visit every run of the account.
    const std::string midnight =
        std::string(kRunAsPart) + " from log where exectime = " + std::to_string(last + 1) +
        " and exectime >= " + std::to_string(first) + accountFilter(r, "+accountid");
    const std::string perFingerprint =
        "select normid, sum(runs) as runs, sum(qtcount) as qtcount, wide_sum(qtsum) as qtsum,"
        " sum(rscount) as rscount, wide_sum(rssum) as rssum, sum(recount) as recount,"
        " wide_sum(resum) as resum from (" +
        days + kCrLf + "  union all " + midnight + ") group by normid";
    return figuresOver(perFingerprint);
}

std::string mostTimeScanSQL(const MostTimeRequest& r) {
    const std::string runs = std::string(kRunAsPart) +
                             " from log where exectime >= " + std::to_string(dayNumber(r.begin)) +
                             " and exectime <= " + std::to_string(dayNumber(r.end) + 1) +
                             accountFilter(r, "accountid") + databaseFilter(r);
    return figuresOver(runs);
}

}  // namespace store
