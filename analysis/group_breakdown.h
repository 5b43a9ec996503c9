// Who runs a group: its runs in a range broken down by account, database,
// client host and server, the top five of each with runs and share of the
// group's time.
//
// Design notes:
//  1. The server dimension comes last, and only when the store names two
//     servers or more (table server): a store of one server's logs learns
//     nothing from it, and its breakdown stays as it was before servers
//     were kept.  Runs stored without a server count under the name "".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "analysis/group_report.h"

namespace store {

enum class BreakdownBy { Account, Database, Host, Server };

struct BreakdownRow {
    BreakdownBy by;
    std::string name;  // "" where the runs did not say (no database, no server)
    std::int64_t runs = 0;
    double time = 0;
    double share = 0;  // percent of the group's query time in the range
};

// The top `top` of each dimension, each by time, the larger first.  The
// client host is the part of the account after its last "@".  Only the
// runs of the account, database and server given count.
std::vector<BreakdownRow> groupBreakdown(Connection& conn, GroupBy by, std::int64_t id,
                                         const std::optional<DayRange>& range,
                                         std::optional<int> accountId,
                                         const std::string& database = {},
                                         const ServerFilter& server = {}, std::size_t top = 5);

// The word for a dimension: 账号, 数据库, 客户端, 服务器 (or account,
// database, host, server).
const char* breakdownTitle(BreakdownBy by, bool english = false);

}  // namespace store
