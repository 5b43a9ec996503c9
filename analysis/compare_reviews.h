// The comparison with the review of each group: a select over a comparison
// table (compare_table.h) that adds the column 审核状态 after 状态.  For the
// comparison window; the command line's output reads the table as it is.
//
// Design notes:
//  1. The state comes from the review table at the time the statement runs
//     (reviews.h, reviewJoin): a fingerprint's own review, else its class's,
//     else 未审核; so is a row without a group (a null id).
//  2. The rows keep the table's order (its rowid) until the user sorts them.
#pragma once

#include <string>

#include "analysis/compare_table.h"
#include "analysis/reviews.h"

namespace store {

// The select of the table's columns with 审核状态 after 状态 (at the end when
// the table has no 状态); kind is the grouping of the table's ids.
std::string comparisonWithReviewsSQL(const TempResult& table, ReviewKind kind);

}  // namespace store
