// The server filter of the analyses: which runs of log a server name picks
// (schema step 10: log.serverid names a row of server; a null serverid is
// the server "").
//
// Design notes:
//  1. A filter is a name or nothing (every server).  The name "" picks the
//     runs stored without a server (null serverid); any other name the runs
//     of the server row of that name, compared as the column's collation
//     ZHCI does (case ignored).  A name no row has picks no run.
//  2. The condition holds the name as a quoted literal (each single quote
//     doubled), so it goes into statements of either dialect as it is; no
//     parameter numbers of the statement around it move.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace store {

// Nothing: every server; a name: only that server's runs (note 1).
using ServerFilter = std::optional<std::string>;

// " and <column> is null", " and <column> in (select id from server where
// name = '…')", or nothing without a filter.  column is e.g. "serverid" or
// "l.serverid".
std::string serverCondition(const ServerFilter& server, std::string_view column = "serverid");

// The line "\r\n  and l.serverid …" of the composed analysis statements
// (statements.h), after the database line; nothing without a filter.
std::string serverLine(const ServerFilter& server);

// A runs statement of statements.h or group_report.h with the server of each
// run as its last column 服务器 (the server's name; null for the runs stored
// without one).
std::string withServerColumn(const std::string& runsSQL);

}  // namespace store
