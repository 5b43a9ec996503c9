// The comparison with the review of each group (see compare_reviews.h).
#include "analysis/compare_reviews.h"

#include <cstring>

#include "sql/quote.h"

namespace store {

namespace {

// The alias of the comparison table, used for its columns, the review join's id and the rowid
// order.
constexpr const char* kAlias = "cmp";

}  // namespace

std::string comparisonWithReviewsSQL(const TempResult& table, ReviewKind kind) {
    const ReviewJoin j = reviewJoin(kind, std::string(kAlias) + ".\"id\"");
    const std::string state = j.state + " as \"审核状态\"";
    std::string sql = "select ";
    bool placed = false;
    for (const ResultColumn& c : table.columns()) {
        // "select " is 7 characters, so a longer statement already holds a column and needs a
        // comma.
        if (sql.size() > 7) sql += ", ";
        sql += std::string(kAlias) + "." + quoteName(c.title) + " as " + quoteName(c.title);
        // The review state goes right after the first 状态 column, and only once.
        if (!placed && std::strcmp(c.title, "状态") == 0) {
            sql += ", " + state;
            placed = true;
        }
    }
    if (!placed) sql += (sql.size() > 7 ? ", " : "") + state;
    return sql + "\r\n  from temp." + quoteName(table.name()) + " " + kAlias + "\r\n" + j.joins +
           "\r\n order by " + kAlias + ".rowid";
}

}  // namespace store
