// The review columns of a group report: each group's review (reviews.h) and
// the days its statement was first and last seen in the store, with the
// mark "新出现" for what appeared since a day or since the last review.
//
// Design notes:
//  1. First and last seen are days from the run summary (logdaysummary):
//     the whole store, not the report's range, since they say how long a
//     statement has been around.
//  2. A group is 新出现 when it was first seen on or after newSince's day;
//     without newSince, after the day of the store's last review (so a store
//     without reviews marks nothing).
//  3. unreviewedOnly keeps the groups without a review, or whose review is
//     未审核 or 需复查: what still asks for a look.
#pragma once

#include <optional>
#include <string>

#include "analysis/group_report.h"

namespace store {

struct ReviewColumnsRequest {
    bool unreviewedOnly = false;
    std::optional<double> newSince;  // a date-time value
};

// Fills temp.slowlens_reviewcols for the groups of temp.slowlens_groups
// (group ids of `by`) and returns inner, the report's statement, with the
// columns 审核状态, 审核备注, 审核人, 工单, 审核时间, 首次出现, 最后出现 and
// 新出现 after its own.
std::string withReviewColumns(Connection& conn, const std::string& inner, GroupBy by,
                              const ReviewColumnsRequest& request);

}  // namespace store
