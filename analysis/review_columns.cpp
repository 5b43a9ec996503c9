// The review columns of a group report (see review_columns.h).
#include "analysis/review_columns.h"

#include <cmath>

#include "analysis/reviews.h"

namespace store {
namespace {

// Creates the table once per connection and empties it on every call, so rows from an earlier
// report never reach this report's join.
constexpr const char* kCreateTable =
    "create temp table if not exists slowlens_reviewcols (id INTEGER, state TEXT, note TEXT,"
    " reviewer TEXT, ticket TEXT, reviewed_at DATETIME, first_seen TEXT, last_seen TEXT,"
    " first_day INTEGER);"
    "delete from temp.slowlens_reviewcols";

// The first and last day of each group's runs (note 1), as `seen`.
std::string seenDays(ReviewKind kind) {
    // For classes, the summary days are joined through normsql, so a class's first day is the
    // earliest day of any of its fingerprints.
    return kind == ReviewKind::Class
               ? "select n.classid as id, min(s.day) as first_day, max(s.day) as last_day"
                 " from logdaysummary s join normsql n on n.id = s.normid group by n.classid"
               : "select normid as id, min(day) as first_day, max(day) as last_day"
                 " from logdaysummary group by normid";
}

// A summary day as "yyyy-mm-dd" (day 0 is 1899-12-30, Julian day 2415018.5).
std::string dayText(const std::string& day) {
    return "date(" + day + " + 2415018.5)";
}

}  // namespace

// The returned statement reads temp.slowlens_reviewcols, so it must run on this connection before
// the next call refills the table. Only the distinct non-null ids of inner get rows, so the group
// with a null id gets no review and shows 未审核.
std::string withReviewColumns(Connection& conn, const std::string& inner, GroupBy by,
                              const ReviewColumnsRequest& request) {
    const ReviewKind kind = by == GroupBy::Class ? ReviewKind::Class : ReviewKind::Fingerprint;
    const ReviewJoin j = reviewJoin(kind, "g.id");
    conn.exec(kCreateTable);
    // nullif turns empty note, reviewer and ticket texts into null, so they show as missing rather
    // than as blank.
    conn.exec("insert into temp.slowlens_reviewcols select g.id, " + j.state + ", nullif(" +
              j.note + ", ''), nullif(" + j.reviewer + ", ''), nullif(" + j.ticket + ", ''), " +
              j.reviewedAt + ", " + dayText("seen.first_day") + ", " + dayText("seen.last_day") +
              ", seen.first_day\r\n  from (select distinct id from (" + inner +
              ") where id is not null) g\r\n" + j.joins + "\r\n  left join (" + seenDays(kind) +
              ") seen on seen.id = g.id");
    // 新出现 from this day on (note 2).
    std::optional<std::int64_t> newDay;
    // newSince's own day counts, but the last review's day does not: newSince 45000.7 gives
    // first_day >= 45000, and a last review at 45000.3 gives 45001. With neither, the column is
    // null for every group.
    if (request.newSince)
        newDay = static_cast<std::int64_t>(std::floor(*request.newSince));
    else if (const auto last = lastReviewTime(conn))
        newDay = static_cast<std::int64_t>(std::floor(*last)) + 1;
    const std::string isNew =
        newDay ? "case when rc.first_day >= " + std::to_string(*newDay) + " then '新出现' end"
               : std::string("null");
    std::string sql =
        "select g.*, coalesce(rc.state, '未审核') as 审核状态, rc.note as 审核备注,"
        " rc.reviewer as 审核人, rc.ticket as 工单, rc.reviewed_at as 审核时间,"
        " rc.first_seen as 首次出现, rc.last_seen as 最后出现, " +
        isNew + " as 新出现\r\n  from (" + inner +
        ") g\r\n  left join temp.slowlens_reviewcols rc on rc.id = g.id";
    // coalesce makes groups without a review row count as 未审核, so they are kept.
    if (request.unreviewedOnly)
        sql += "\r\n where coalesce(rc.state, '未审核') in ('未审核', '需复查')";
    return sql;
}

}  // namespace store
