// Who runs a group: its runs in a range broken down by account, database and
// client host, the top five of each with runs and share of the group's time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "analysis/group_report.h"

namespace store {

enum class BreakdownBy { Account, Database, Host };

struct BreakdownRow {
    BreakdownBy by;
    std::string name;  // "" where the runs did not say (no database)
    std::int64_t runs = 0;
    double time = 0;
    double share = 0;  // percent of the group's query time in the range
};

// The top `top` of each dimension, each by time, the larger first.  The
// client host is the part of the account after its last "@".
std::vector<BreakdownRow> groupBreakdown(Connection& conn, GroupBy by, std::int64_t id,
                                         const std::optional<DayRange>& range,
                                         std::optional<int> accountId,
                                         const std::string& database = {}, std::size_t top = 5);

// The word for a dimension: 账号, 数据库, 客户端 (or account, database, host).
const char* breakdownTitle(BreakdownBy by, bool english = false);

}  // namespace store
