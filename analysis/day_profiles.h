// The runs of whole days read from the run summary and the day profiles
// (schema steps 1 and 11) instead of from log: per fingerprint and day its
// summed figures and the profile of its query times.  The reports with
// percentiles, the comparison and the range summary are made from them.
//
// Design notes:
//  1. A part is one summary row of the range: over every account a row of
//     logdaysummary with the profile of logdayprofile, of one account a row of
//     logsummary with that of logprofile.  A row without a profile (a user's
//     own statement changed its runs) gets one from its runs, read through
//     log_stats one day at a time for all such rows of that day.
//  2. The range rule of the analysis holds: whole days begin..end, and the
//     runs stamped exactly at the midnight after the end day, read from log
//     as parts of one run.  Without a range every summary row counts, and
//     the runs whose time is no number (kUndatedRun) as parts of one run.
//  3. Percentiles merged from the parts are exact where the group has at
//     most QueryTimes::kExactTimes runs in the range (base/run_profile.h).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/run_profile.h"
#include "engine/engine.h"
#include "sql/wide_sum.h"

namespace store {

struct ProfiledPart {
    std::int64_t day = 0;                   // the day (of a run read alone with a number)
    std::optional<std::int64_t> normId;     // nothing: null or no integer
    std::optional<std::int64_t> accountId;  // of one account, or of a run read alone
    bool oneRun = false;                    // a run read alone (design note 2)
    std::optional<std::string> database;    // a run read alone: its dbname
    bool textTime = false;                  // a run read alone whose time is text
    std::int64_t runs = 0;
    std::int64_t qtcount = 0, rscount = 0, recount = 0;
    double qtsum = 0;
    WideInt rssum = 0, resum = 0;
    slowlens::RunProfile profile;
};

// Whole days first..last (day numbers, both included), or every stored run.
using SummaryDays = std::optional<std::pair<std::int64_t, std::int64_t>>;

// Calls f with every part of the days (design notes 1 and 2), of one account
// or all.
// With normIds, only the parts of these fingerprints.
void forEachProfiledPart(Connection& conn, const SummaryDays& days, std::optional<int> accountId,
                         const std::function<void(ProfiledPart&)>& f,
                         const std::vector<std::int64_t>* normIds = nullptr);

}  // namespace store
