// The most-time and runs statements (see statements.h).
#include "analysis/statements.h"

#include <cstdio>

#include "base/datetime.h"
#include "base/text.h"

namespace store {

namespace {

constexpr const char* kCrLf = "\r\n";

CivilDate nextDay(const CivilDate& date) {
    const auto days = slowlens::daysFromCivil(date.year, date.month, date.day);
    return civilDate(static_cast<double>(days + 1));
}

// The range lines, the account line when an id is given, the database
// line when a database is given and the server line with a server filter.
std::string rangeLines(const CivilDate& beginDate, const CivilDate& endDate,
                       std::optional<int> accountId, const std::string& database = {},
                       const ServerFilter& server = {}) {
    // The begin bound is the begin day's midnight and the end bound is the midnight after the end
    // day, compared with <=, so a run stamped exactly at that closing midnight is counted; begin
    // and end both 2024-03-05 give ">= #2024-03-05#" and "<= #2024-03-06#".
    std::string s = "  where l.exectime >= " + dateLiteral(beginDate) + kCrLf;
    s += "   and l.exectime <= " + dateLiteral(nextDay(endDate));
    // An engaged id of 0 still adds the line. Each optional line brings its own leading CR LF,
    // because the range lines end without one.
    if (accountId) s += kCrLf + std::string("  and l.accountid = ") + std::to_string(*accountId);
    return s + databaseLine(database) + serverLine(server);
}

}  // namespace

std::string databaseLine(const std::string& database) {
    if (database.empty()) return {};
    return kCrLf + std::string("  and l.dbname = ") + slowlens::sqlQuoted(database);
}

namespace {

// The four parts of an analysis statement, joined by CR LF.
std::string joinLines(const char* selectLine, const char* fromLine, const std::string& range,
                      const std::string& lastLine) {
    // No CR LF follows the last line, so callers can append text to it, as runsSQL does with its
    // normid condition.
    return selectLine + std::string(kCrLf) + fromLine + kCrLf + range + kCrLf + lastLine;
}

}  // namespace

CivilDate civilDate(double dateTime) {
    const slowlens::DateTimeParts p = slowlens::fromDateTime(dateTime);
    return {p.year, p.month, p.day};
}

std::string dateLiteral(const CivilDate& date) {
    char buf[32];
    // Month and day are zero-padded, so year 2024, month 3, day 5 is written "#2024-03-05#".
    std::snprintf(buf, sizeof buf, "#%04d-%02d-%02d#", date.year, date.month, date.day);
    return buf;
}

std::string mostTimeSQL(const CivilDate& beginDate, const CivilDate& endDate,
                        std::optional<int> accountId) {
    // The empty database and the default server filter add no database or server line, so this
    // gives the same text as before those filters existed.
    return mostTimeSQL(beginDate, endDate, accountId, std::string());
}

std::string mostTimeSQL(const CivilDate& beginDate, const CivilDate& endDate,
                        std::optional<int> accountId, const std::string& database,
                        const ServerFilter& server) {
    // The left join keeps runs whose normid has no normsql row; they form one group with a null id
    // and null text.
    return joinLines(
        "select n.id, count(l.id) as 查询次数, sum(l.querytime) as 总用时, avg(l.querytime) as "
        "平均用时, sum(l.rowssent) as 总行数, avg(l.rowssent) as 平均行数, sum(l.rowsexamined) as "
        "总检查行数, avg(l.rowsexamined) as 平均检查行数, trim(n.normsql) as normsql",
        "  from log l left join normsql n on n.id = l.normid ",
        rangeLines(beginDate, endDate, accountId, database, server),
        "  group by n.id, trim(n.normsql)");
}

std::string mostTimeSQL(double beginDate, double endDate, std::optional<int> accountId) {
    return mostTimeSQL(civilDate(beginDate), civilDate(endDate), accountId);
}

std::string runsSQL(const CivilDate& beginDate, const CivilDate& endDate,
                    std::optional<int> accountId, int normId) {
    return runsSQL(beginDate, endDate, accountId, normId, std::string());
}

std::string runsSQL(const CivilDate& beginDate, const CivilDate& endDate,
                    std::optional<int> accountId, int normId, const std::string& database,
                    const ServerFilter& server) {
    // This from line must stay equal to kRunsFrom in server_filter.cpp: withServerColumn finds it
    // by exact text and returns the statement unchanged when it does not match.
    return joinLines(
        "select l.id, l.exectime as 执行时间, a.account as 执行账号, l.querytime as 用时, "
        "l.rowssent as 返回行数, l.rowsexamined as 检查行数, trim(l.squery) as execsql",
        "  from log l left join account a on l.accountid = a.id ",
        rangeLines(beginDate, endDate, accountId, database, server),
        " and l.normid = " + std::to_string(normId));
}

// Only the calendar days of the two date-time values are used; their times of day are dropped.
std::string runsSQL(double beginDate, double endDate, std::optional<int> accountId, int normId) {
    return runsSQL(civilDate(beginDate), civilDate(endDate), accountId, normId);
}

}  // namespace store
