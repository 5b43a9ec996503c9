// The check for cron and CI: the groups of a recent range that are new or
// slower than in a baseline range, left out those reviewed as 正常.
//
// Design notes:
//  1. A group counts when the current range holds at least minRuns of its
//     runs and it is 新增 there, or its average is more than ratio times the
//     baseline's (变慢 by that ratio, which may differ from the comparison's
//     1.2).
//  2. A group whose review (reviews.h note 2) is 正常 is left out: somebody
//     looked and found it fine.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "analysis/compare.h"
#include "analysis/reviews.h"

namespace store {

struct CheckRequest {
    DayRange base, current;
    RunFilter filter;
    bool byClass = false;
    std::int64_t minRuns = 10;
    double ratio = 1.2;
};

struct CheckFinding {
    ComparedGroup group;
    CompareState state = CompareState::New;  // New or Slower
    ReviewState review = ReviewState::Unreviewed;
};

std::vector<CheckFinding> checkRanges(Connection& conn, const CheckRequest& request);

}  // namespace store
