// The review columns of a group report (see review_columns.h).
#include "analysis/review_columns.h"

#include <cmath>
#include <map>
#include <unordered_map>

#include "analysis/reviews.h"
#include "base/datetime.h"

namespace store {
namespace {

constexpr const char* kCreateTable =
    "create temp table if not exists slowlens_reviewcols (id INTEGER, state TEXT, note TEXT,"
    " reviewer TEXT, ticket TEXT, reviewed_at DATETIME, first_seen TEXT, last_seen TEXT,"
    " first_day INTEGER);"
    "delete from temp.slowlens_reviewcols";

struct Seen {
    std::int64_t first = 0, last = 0;  // days
};

}  // namespace

std::string withReviewColumns(Connection& conn, const std::string& inner, GroupBy by,
                              const ReviewColumnsRequest& request) {
    const ReviewKind kind = by == GroupBy::Class ? ReviewKind::Class : ReviewKind::Fingerprint;
    // Every review by its key.
    std::map<std::pair<int, std::string>, Review> reviews;
    for (Review& r : allReviews(conn))
        reviews.emplace(std::make_pair(static_cast<int>(r.kind), r.keyMd5), std::move(r));
    const auto review = [&](ReviewKind k, const std::string& md5) -> const Review* {
        const auto it = reviews.find({static_cast<int>(k), md5});
        return it == reviews.end() ? nullptr : &it->second;
    };
    // Each fingerprint: its key, its class's key and its group.
    struct Fingerprint {
        std::string md5, classMd5;
        std::optional<std::int64_t> classId;
    };
    std::unordered_map<std::int64_t, Fingerprint> fingerprints;
    {
        Statement s(conn,
                    "select n.id, n.normmd5, c.classmd5, n.classid from normsql n"
                    " left join sqlclass c on c.id = n.classid");
        while (s.step())
            fingerprints.emplace(
                s.columnInt64(0),
                Fingerprint{std::string(s.columnText(1)), std::string(s.columnText(2)),
                            s.columnIsNull(3) ? std::nullopt
                                              : std::optional<std::int64_t>(s.columnInt64(3))});
    }
    std::unordered_map<std::int64_t, std::string> classMd5;
    {
        Statement s(conn, "select id, classmd5 from sqlclass");
        while (s.step()) classMd5.emplace(s.columnInt64(0), std::string(s.columnText(1)));
    }
    // First and last day per group (note 1).
    std::unordered_map<std::int64_t, Seen> seen;
    {
        Statement s(conn, "select normid, min(day), max(day) from logdaysummary group by normid");
        while (s.step()) {
            const auto it = fingerprints.find(s.columnInt64(0));
            if (it == fingerprints.end()) continue;
            const std::int64_t group =
                kind == ReviewKind::Class ? it->second.classId.value_or(-1) : it->first;
            if (group < 0) continue;
            auto [at, fresh] = seen.try_emplace(group, Seen{s.columnInt64(1), s.columnInt64(2)});
            if (!fresh) {
                at->second.first = std::min(at->second.first, s.columnInt64(1));
                at->second.last = std::max(at->second.last, s.columnInt64(2));
            }
        }
    }
    conn.exec(kCreateTable);
    {
        Statement ids(conn, "select distinct id from temp.slowlens_groups where id is not null");
        Statement add(conn,
                      "insert into temp.slowlens_reviewcols values (?, ?, ?, ?, ?, ?, ?, ?, ?)");
        while (ids.step()) {
            const std::int64_t id = ids.columnInt64(0);
            const Review* r = nullptr;
            if (kind == ReviewKind::Class) {
                if (const auto it = classMd5.find(id); it != classMd5.end())
                    r = review(ReviewKind::Class, it->second);
            } else if (const auto it = fingerprints.find(id); it != fingerprints.end()) {
                r = review(ReviewKind::Fingerprint, it->second.md5);
                if (!r && !it->second.classMd5.empty())
                    r = review(ReviewKind::Class, it->second.classMd5);
            }
            add.bindInt64(1, id);
            add.bind(2, std::string(reviewStateText(r ? r->state : ReviewState::Unreviewed)));
            add.bind(3, r && !r->note.empty() ? Value(r->note) : Value());
            add.bind(4, r && !r->reviewer.empty() ? Value(r->reviewer) : Value());
            add.bind(5, r && !r->ticket.empty() ? Value(r->ticket) : Value());
            add.bind(6, r && r->reviewedAt ? Value(*r->reviewedAt) : Value());
            if (const auto s = seen.find(id); s != seen.end()) {
                add.bind(7, slowlens::formatDate(static_cast<double>(s->second.first)));
                add.bind(8, slowlens::formatDate(static_cast<double>(s->second.last)));
                add.bind(9, s->second.first);
            } else {
                add.bindNull(7);
                add.bindNull(8);
                add.bindNull(9);
            }
            add.step();
            add.reset();
        }
    }
    // 新出现 from this day on (note 2).
    std::optional<std::int64_t> newDay;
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
    if (request.unreviewedOnly)
        sql += "\r\n where coalesce(rc.state, '未审核') in ('未审核', '需复查')";
    return sql;
}

}  // namespace store
