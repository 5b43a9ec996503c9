// The server filter of the analyses (see server_filter.h).
#include "analysis/server_filter.h"

#include "base/text.h"

namespace store {

namespace {

// The from line every runs statement has (statements.cpp, group_report.cpp).
constexpr std::string_view kRunsFrom = "  from log l left join account a on l.accountid = a.id ";

}  // namespace

std::string serverCondition(const ServerFilter& server, std::string_view column) {
    if (!server) return {};
    const std::string col(column);
    if (server->empty()) return " and " + col + " is null";
    return " and " + col +
           " in (select id from server where name = " + slowlens::sqlQuoted(*server) + ")";
}

std::string serverLine(const ServerFilter& server) {
    if (!server) return {};
    return "\r\n " + serverCondition(server, "l.serverid");
}

std::string withServerColumn(const std::string& runsSQL) {
    const std::size_t from = runsSQL.find(kRunsFrom);
    if (from == std::string::npos || from < 2) return runsSQL;
    // The select line ends before the CR LF that precedes the from line.
    return runsSQL.substr(0, from - 2) + ", sv.name as 服务器" + runsSQL.substr(from - 2, 2) +
           std::string(kRunsFrom) + "left join server sv on sv.id = l.serverid " +
           runsSQL.substr(from + kRunsFrom.size());
}

}  // namespace store
