// Which logged run of a group is explained on a live server: the request
// (a fingerprint or class, a range, an account, or one run by id) and the
// run the store picked for it.
//
// Design notes:
//  1. By default the slowest run (largest query time, then the lowest id)
//     of the group in the range is taken; the range follows the runs list's
//     rule: from the first day's start through the closing midnight after
//     the last day.
//  2. A run whose text is missing or was cut by the import is refused with a
//     message that says so; the fingerprint's text (with its ?) is never
//     explained.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "analysis/group_report.h"

namespace store {

struct ExplainRunRequest {
    // A fingerprint (normsql id), or a class with byClass; 0 with runId: the
    // run, whatever its group.
    std::int64_t groupId = 0;
    bool byClass = false;
    std::optional<DayRange> range;      // nothing: every stored run
    std::optional<int> accountId;       // nothing: every account
    std::string database;               // only the runs of this database; empty: all
    store::ServerFilter server = {};    // only the runs of this server; nothing: all
    std::optional<std::int64_t> runId;  // this run (it must belong to the group when one is given)
};

struct ExplainRun {
    std::int64_t runId = 0;
    std::int64_t normId = 0;
    double queryTime = 0;
    std::optional<double> execTime;
    std::string statement;                // the logged text, trimmed
    std::optional<std::string> database;  // the run's database, when known
};

}  // namespace store
