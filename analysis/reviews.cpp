// Reviews of statement classes and fingerprints (see reviews.h).
#include "analysis/reviews.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <stdexcept>

#include "analysis/range_scan.h"
#include "base/datetime.h"
#include "base/md5.h"
#include "base/text.h"

namespace store {
namespace {

// A more than 20% higher average or 95th percentile brings a fix back (note 3).
constexpr double kComeBack = 1.2;

// Each review state with the Chinese text stored in review.state and the English name used in
// files and commands.
struct StateNames {
    ReviewState state;
    const char* text;
    const char* name;
};
// The parse and format functions search this table in order, so a state missing from it formats as
// unreviewed and cannot be parsed; reviewStates() keeps this order.
constexpr StateNames kStates[] = {
    {ReviewState::Unreviewed, "未审核", "unreviewed"},
    {ReviewState::Ok, "正常", "ok"},
    {ReviewState::NeedsFix, "需优化", "needs-fix"},
    {ReviewState::Ticket, "已提交工单", "ticket"},
    {ReviewState::Fixed, "已修复", "fixed"},
    {ReviewState::Recheck, "需复查", "recheck"},
};

// The statement text of a group's runs: the normids of the group.
std::string groupNormIds(ReviewKind kind) {
    // Both variants take the group's MD5 as ?1, so groupTimes binds it the same way for either
    // kind; a class yields the normids of every fingerprint in it.
    return kind == ReviewKind::Class
               ? "select n.id from normsql n join sqlclass c on c.id = n.classid"
                 " where c.classmd5 = ?1"
               : "select id from normsql where normmd5 = ?1";
}

// The query times of a group's stored runs, those after `after` only when
// given.
std::vector<double> groupTimes(Connection& conn, ReviewKind kind, const std::string& keyMd5,
                               std::optional<double> after) {
    // Runs with a null querytime are left out, so they neither count as runs nor pull the average
    // toward zero.
    std::string sql = "select querytime from log where querytime is not null and normid in (" +
                      groupNormIds(kind) + ")";
    // The comparison is strict: a run stored at exactly the review time counts as before the
    // review.
    if (after) sql += " and exectime > ?2";
    Statement s(conn, sql);
    s.bindText(1, keyMd5);
    if (after) s.bindDouble(2, *after);
    std::vector<double> times;
    while (s.step()) times.push_back(s.columnDouble(0));
    return times;
}

// Both stay empty when a group has no timed runs; a review saved then carries null figures, and
// recheckFixed never finds it slower.
struct Figures {
    std::optional<double> avg, p95;
};

// The average is the sum over the count, e.g. times 1, 2, 3, 4 give 2.5; the 95th percentile comes
// from nearestRank over the same values.
Figures figuresOf(std::vector<double> times) {
    Figures f;
    if (times.empty()) return f;
    double sum = 0;
    for (double t : times) sum += t;
    f.avg = sum / static_cast<double>(times.size());
    f.p95 = nearestRank(times, 95);
    return f;
}

// The key and text of group id; throws EngineError when there is none.
std::pair<std::string, std::string> groupKey(Connection& conn, ReviewKind kind, std::int64_t id) {
    // The id is a row id of sqlclass or normsql; the pair returned is the MD5 the review is keyed
    // by and the text stored beside it.
    Statement s(conn, kind == ReviewKind::Class
                          ? "select classmd5, classsql from sqlclass where id = ?"
                          : "select normmd5, normsql from normsql where id = ?");
    s.bindInt64(1, id);
    if (!s.step())
        throw EngineError(std::string("No ") +
                          (kind == ReviewKind::Class ? "statement class" : "fingerprint") +
                          " has the id " + std::to_string(id) + ".");
    return {std::string(s.columnText(0)), std::string(s.columnText(1))};
}

// A null column becomes an empty optional rather than 0, so a review without figures or date keeps
// that through reads and writes.
std::optional<double> optionalDouble(const Statement& s, int i) {
    if (s.columnIsNull(i)) return std::nullopt;
    return s.columnDouble(i);
}

// readReview's indexes 0 to 9 and writeReview's placeholders 1 to 10 both follow this order;
// changing one means changing the others.
constexpr const char* kReviewColumns =
    "kind, keymd5, keytext, state, note, reviewer, ticket, reviewedat, avgtime, p95time";

Review readReview(const Statement& s) {
    Review r;
    // An unknown kind or state text falls back to Class and Unreviewed instead of failing the
    // read.
    r.kind = parseReviewKind(s.columnText(0)).value_or(ReviewKind::Class);
    r.keyMd5 = std::string(s.columnText(1));
    r.keyText = std::string(s.columnText(2));
    r.state = parseReviewState(s.columnText(3)).value_or(ReviewState::Unreviewed);
    r.note = std::string(s.columnText(4));
    r.reviewer = std::string(s.columnText(5));
    r.ticket = std::string(s.columnText(6));
    r.reviewedAt = optionalDouble(s, 7);
    r.avgTime = optionalDouble(s, 8);
    r.p95Time = optionalDouble(s, 9);
    return r;
}

// Looked up by kind and MD5, never by row id (note 1).
std::optional<Review> reviewByKey(Connection& conn, ReviewKind kind, const std::string& keyMd5) {
    Statement s(conn, std::string("select ") + kReviewColumns +
                          " from review where kind = ? and keymd5 = ?");
    s.bindText(1, reviewKindName(kind));
    s.bindText(2, keyMd5);
    if (!s.step()) return std::nullopt;
    return readReview(s);
}

void bindOptional(Statement& s, int i, std::optional<double> v) {
    if (v)
        s.bindDouble(i, *v);
    else
        s.bindNull(i);
}

// Writes r, replacing the review of its key.
void writeReview(Connection& conn, const Review& r) {
    // An upsert on (kind, keymd5): a second write for a key replaces that row's other columns
    // instead of adding a row.
    Statement s(conn, std::string("insert into review (") + kReviewColumns +
                          ") values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?) on conflict (kind, keymd5) do"
                          " update set keytext = excluded.keytext, state = excluded.state, note ="
                          " excluded.note, reviewer = excluded.reviewer, ticket = excluded.ticket,"
                          " reviewedat = excluded.reviewedat, avgtime = excluded.avgtime,"
                          " p95time = excluded.p95time");
    s.bindText(1, reviewKindName(r.kind));
    s.bindText(2, r.keyMd5);
    s.bindText(3, r.keyText);
    // The state is stored as its Chinese text; recheckFixed's filter and reviewJoin's default
    // compare against that same text.
    s.bindText(4, reviewStateText(r.state));
    s.bindText(5, r.note);
    s.bindText(6, r.reviewer);
    s.bindText(7, r.ticket);
    bindOptional(s, 8, r.reviewedAt);
    bindOptional(s, 9, r.avgTime);
    bindOptional(s, 10, r.p95Time);
    s.step();
}

// Six decimals, e.g. 0.5 gives 0.500000, for the note recheckFixed appends.
std::string seconds(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.6f", v);
    return buf;
}

// Key text and the stored figures are not compared, so two reviews that differ only there count as
// unchanged when merging.
bool sameReview(const Review& a, const Review& b) {
    return a.state == b.state && a.note == b.note && a.reviewer == b.reviewer &&
           a.ticket == b.ticket && a.reviewedAt == b.reviewedAt;
}

}  // namespace

const char* reviewKindName(ReviewKind kind) {
    return kind == ReviewKind::Class ? "class" : "fingerprint";
}

std::optional<ReviewKind> parseReviewKind(std::string_view text) {
    // Surrounding whitespace is dropped and case ignored, so " Class " parses.
    text = slowlens::trimmed(text);
    if (slowlens::equalsNoCase(text, "class")) return ReviewKind::Class;
    if (slowlens::equalsNoCase(text, "fingerprint")) return ReviewKind::Fingerprint;
    return std::nullopt;
}

const char* reviewStateText(ReviewState state) {
    for (const auto& s : kStates)
        if (s.state == state) return s.text;
    return "未审核";
}

const char* reviewStateName(ReviewState state) {
    for (const auto& s : kStates)
        if (s.state == state) return s.name;
    return "unreviewed";
}

std::optional<ReviewState> parseReviewState(std::string_view text) {
    text = slowlens::trimmed(text);
    for (const auto& s : kStates)
        if (text == s.text || slowlens::equalsNoCase(text, s.name)) return s.state;
    return std::nullopt;
}

const std::vector<ReviewState>& reviewStates() {
    static const std::vector<ReviewState> states = [] {
        std::vector<ReviewState> v;
        for (const auto& s : kStates) v.push_back(s.state);
        return v;
    }();
    return states;
}

Review saveReview(Connection& conn, ReviewKind kind, std::int64_t id, const ReviewInput& input) {
    // Throws before anything is written when the id names no group.
    const auto [keyMd5, keyText] = groupKey(conn, kind, id);
    Review r;
    r.kind = kind;
    r.keyMd5 = keyMd5;
    r.keyText = keyText;
    r.state = input.state;
    r.note = input.note;
    r.reviewer = input.reviewer;
    r.ticket = input.ticket;
    r.reviewedAt = input.at;
    // The figures cover every stored run of the group at save time, whatever the state;
    // recheckFixed later compares runs after the review against them.
    const Figures f = figuresOf(groupTimes(conn, kind, keyMd5, std::nullopt));
    r.avgTime = f.avg;
    r.p95Time = f.p95;
    writeReview(conn, r);
    return r;
}

std::optional<Review> findReview(Connection& conn, ReviewKind kind, std::int64_t id) {
    // A class has only its own review; groupKey throws for an unknown id of either kind.
    if (kind == ReviewKind::Class) return reviewByKey(conn, kind, groupKey(conn, kind, id).first);
    if (auto own = reviewByKey(conn, kind, groupKey(conn, kind, id).first)) return own;
    // A fingerprint without its own review falls back to its class's, found through
    // normsql.classid; one whose class row is missing gives nothing.
    Statement s(conn,
                "select c.classmd5 from normsql n join sqlclass c on c.id = n.classid"
                " where n.id = ?");
    s.bindInt64(1, id);
    if (!s.step()) return std::nullopt;
    return reviewByKey(conn, ReviewKind::Class, std::string(s.columnText(0)));
}

std::vector<Review> allReviews(Connection& conn) {
    Statement s(conn, std::string("select ") + kReviewColumns +
                          " from review order by kind, keytext, keymd5");
    std::vector<Review> reviews;
    while (s.step()) reviews.push_back(readReview(s));
    return reviews;
}

bool anyReview(Connection& conn) {
    Statement s(conn, "select exists (select 1 from review)");
    return s.step() && s.columnInt64(0) != 0;
}

std::int64_t clearReviews(Connection& conn) {
    // Counted first, so the result is the number of rows the delete then removes.
    Statement count(conn, "select count(*) from review");
    const std::int64_t n = count.step() ? count.columnInt64(0) : 0;
    conn.exec("DELETE FROM review");
    return n;
}

std::optional<double> lastReviewTime(Connection& conn) {
    Statement s(conn, "select max(reviewedat) from review");
    // max() over an empty table still gives one row, holding null, which maps to no time.
    if (!s.step() || s.columnIsNull(0)) return std::nullopt;
    return s.columnDouble(0);
}

std::vector<Review> recheckFixed(Connection& conn, double now) {
    std::vector<Review> fixed;
    {
        // Only fixed reviews with a date qualify, since the date splits runs into before and
        // after; the scope ends this select before the loop writes to the same table.
        Statement s(conn, std::string("select ") + kReviewColumns +
                              " from review where state = ? and reviewedat is not null");
        s.bindText(1, reviewStateText(ReviewState::Fixed));
        while (s.step()) fixed.push_back(readReview(s));
    }
    std::vector<Review> back;
    for (Review& r : fixed) {
        // Only runs after reviewedAt count; with none, both figures are empty and the review is
        // left alone.
        const Figures after = figuresOf(groupTimes(conn, r.kind, r.keyMd5, r.reviewedAt));
        // Slower only when both values exist and the new one is above the stored one times
        // kComeBack, e.g. a stored average of 0.5 s is exceeded by 0.61 s but not by 0.6 s.
        const bool slowerAvg = after.avg && r.avgTime && *after.avg > *r.avgTime * kComeBack;
        const bool slowerP95 = after.p95 && r.p95Time && *after.p95 > *r.p95Time * kComeBack;
        if (!slowerAvg && !slowerP95) continue;
        std::string why = "自动转为需复查：修复后平均用时 " + seconds(*after.avg) + " 秒（审核时 " +
                          seconds(*r.avgTime) + " 秒）";
        if (after.p95 && r.p95Time)
            why +=
                "，95%用时 " + seconds(*after.p95) + " 秒（审核时 " + seconds(*r.p95Time) + " 秒）";
        why += "；" + slowlens::formatDateTime(now) + " 发现";
        // The reason goes on a new line after any existing note, so earlier notes stay.
        r.note = r.note.empty() ? why : r.note + "\n" + why;
        r.state = ReviewState::Recheck;
        // reviewedAt is unchanged; the state is no longer Fixed, so the next recheck skips this
        // review.
        writeReview(conn, r);
        back.push_back(r);
    }
    return back;
}

ReviewJoin reviewJoin(ReviewKind kind, const std::string& idColumn) {
    ReviewJoin j;
    if (kind == ReviewKind::Class) {
        // idColumn is spliced into the SQL text unchanged and must name a group id column of the
        // caller's statement.
        j.joins = "  left join sqlclass rv_c on rv_c.id = " + idColumn +
                  "\r\n  left join review rv_r on rv_r.kind = 'class' and rv_r.keymd5 = "
                  "rv_c.classmd5";
        j.state = "coalesce(rv_r.state, '未审核')";
        j.note = "rv_r.note";
        j.reviewer = "rv_r.reviewer";
        j.ticket = "rv_r.ticket";
        j.reviewedAt = "rv_r.reviewedat";
        return j;
    }
    // A fingerprint joins its own review as rv_k and its class's review as rv_r, through normsql
    // and sqlclass.
    j.joins = "  left join normsql rv_n on rv_n.id = " + idColumn +
              "\r\n  left join review rv_k on rv_k.kind = 'fingerprint' and rv_k.keymd5 = "
              "rv_n.normmd5\r\n  left join sqlclass rv_c on rv_c.id = rv_n.classid"
              "\r\n  left join review rv_r on rv_r.kind = 'class' and rv_r.keymd5 = "
              "rv_c.classmd5";
    // Each detail column comes from one whole review, the fingerprint's own when it exists, else
    // the class's, so note, reviewer and date never mix two reviews.
    const auto pick = [](const char* column) {
        return std::string("case when rv_k.id is not null then rv_k.") + column + " else rv_r." +
               column + " end";
    };
    j.state = "coalesce(rv_k.state, rv_r.state, '未审核')";
    j.note = pick("note");
    j.reviewer = pick("reviewer");
    j.ticket = pick("ticket");
    j.reviewedAt = pick("reviewedat");
    return j;
}

ReviewMerge mergeReviews(Connection& conn, const std::vector<Review>& reviews) {
    ReviewMerge m;
    // Taken by value so a missing MD5 can be filled in without changing the caller's vector.
    for (Review incoming : reviews) {
        // The key is the MD5 of the text (note 1), the same in every store; a
        // file without it gets it from the text.
        if (incoming.keyMd5.empty()) incoming.keyMd5 = MD5DigestToHex(MD5Text(incoming.keyText));
        const auto existing = reviewByKey(conn, incoming.kind, incoming.keyMd5);
        if (!existing) {
            writeReview(conn, incoming);
            ++m.added;
        } else if (sameReview(*existing, incoming)) {
            ++m.unchanged;
        } else if (incoming.reviewedAt.value_or(-1e300) > existing->reviewedAt.value_or(-1e300)) {
            writeReview(conn, incoming);
            ++m.replaced;
        } else {
            ++m.kept;
        }
    }
    return m;
}

}  // namespace store
