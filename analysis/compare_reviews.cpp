// The comparison with the review of each group (see compare_reviews.h).
#include "analysis/compare_reviews.h"

#include <cstring>

namespace store {

namespace {

constexpr const char* kAlias = "cmp";

std::string quoted(const std::string& name) {
    std::string out = "\"";
    for (char c : name) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

}  // namespace

std::string comparisonWithReviewsSQL(const TempResult& table, ReviewKind kind) {
    const ReviewJoin j = reviewJoin(kind, std::string(kAlias) + ".\"id\"");
    const std::string state = j.state + " as \"审核状态\"";
    std::string sql = "select ";
    bool placed = false;
    for (const ResultColumn& c : table.columns()) {
        if (sql.size() > 7) sql += ", ";
        sql += std::string(kAlias) + "." + quoted(c.title) + " as " + quoted(c.title);
        if (!placed && std::strcmp(c.title, "状态") == 0) {
            sql += ", " + state;
            placed = true;
        }
    }
    if (!placed) sql += (sql.size() > 7 ? ", " : "") + state;
    return sql + "\r\n  from temp." + quoted(table.name()) + " " + kAlias + "\r\n" + j.joins +
           "\r\n order by " + kAlias + ".rowid";
}

}  // namespace store
