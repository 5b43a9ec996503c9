// Reviews: what a DBA judged of a statement class, or of a single
// fingerprint (schema step 6, schema/06_reviews.h), and what the store says
// about it since: first and last seen, the automatic 需复查 of a fixed
// statement that came back slower, and the exchange of reviews between
// stores as TSV or JSON.
//
// Design notes:
//  1. A review names its group by the MD5 of the group's text (a class's
//     classmd5, a fingerprint's normmd5), never by a row id: it outlives a
//     clearing of the logs and applies again when the statement returns, and
//     a review from another store matches by the same text.
//  2. A fingerprint's own review goes before the review of its class; a
//     fingerprint without one shows its class's review.
//  3. saveReview() records the group's average and 95th-percentile query
//     time over its stored runs.  recheckFixed() compares the runs after the
//     review with them: an average or a 95th percentile more than 20% above
//     makes a 已修复 review 需复查, with a note that says why and when.
//  4. Merging reviews from another store: a review of a key the store does
//     not review is added; where both have one and they differ, the newer
//     (reviewedat) is kept and the conflict counted.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/engine.h"

namespace store {

enum class ReviewKind { Class, Fingerprint };

// "class" or "fingerprint" (the column review.kind).
const char* reviewKindName(ReviewKind kind);
std::optional<ReviewKind> parseReviewKind(std::string_view text);

enum class ReviewState { Unreviewed, Ok, NeedsFix, Ticket, Fixed, Recheck };

// 未审核, 正常, 需优化, 已提交工单, 已修复, 需复查.
const char* reviewStateText(ReviewState state);
// unreviewed, ok, needs-fix, ticket, fixed, recheck.
const char* reviewStateName(ReviewState state);
// The state from its Chinese text or its English name (any case).
std::optional<ReviewState> parseReviewState(std::string_view text);
// The states in order, for lists and help texts.
const std::vector<ReviewState>& reviewStates();

struct Review {
    ReviewKind kind = ReviewKind::Class;
    std::string keyMd5, keyText;
    ReviewState state = ReviewState::Unreviewed;
    std::string note, reviewer, ticket;
    std::optional<double> reviewedAt;  // a date-time value
    std::optional<double> avgTime, p95Time;
};

struct ReviewInput {
    ReviewState state = ReviewState::Unreviewed;
    std::string note, reviewer, ticket;
    double at = 0;  // when, as a date-time value
};

// Writes the review of group id (a sqlclass id or a normsql id), replacing
// the one there; the figures come from its stored runs (note 3).  Throws
// EngineError when the store has no such group.
Review saveReview(Connection& conn, ReviewKind kind, std::int64_t id, const ReviewInput& input);
// The review of group id, the class's for a fingerprint without one (note 2).
std::optional<Review> findReview(Connection& conn, ReviewKind kind, std::int64_t id);
// Every review, classes first, each kind by its text.
std::vector<Review> allReviews(Connection& conn);
bool anyReview(Connection& conn);
// Deletes every review; returns how many there were.
std::int64_t clearReviews(Connection& conn);
// The latest review's time; nothing when there is none.
std::optional<double> lastReviewTime(Connection& conn);

// Note 3; returns the reviews it made 需复查.  now: when, for the note.
std::vector<Review> recheckFixed(Connection& conn, double now);

// The SQL expression of a group's review state (its text, 未审核 when it has
// none) in a statement whose group ids are `idColumn`, and the left joins it
// needs; kind is the grouping of those ids.  For reports.
struct ReviewJoin {
    std::string joins;  // "left join ... " lines, aliases rv_k, rv_r, rv_c
    std::string state, note, reviewer, ticket, reviewedAt;  // expressions
};
ReviewJoin reviewJoin(ReviewKind kind, const std::string& idColumn);

enum class ReviewFormat { Tsv, Json };
// The format a file name asks for: .json is JSON, anything else TSV.
ReviewFormat reviewFormatOf(const std::string& fileName);
// The reviews as text: a header line and one line per review (TSV), or an
// array of objects with English keys (JSON).
std::string reviewsText(const std::vector<Review>& reviews, ReviewFormat format);
// Reads reviewsText()'s output; throws std::runtime_error naming the line
// (TSV) or the element (JSON) that is not a review.
std::vector<Review> parseReviews(std::string_view text, ReviewFormat format);

struct ReviewMerge {
    int added = 0;      // keys the store did not review
    int replaced = 0;   // conflicts where the incoming review was newer
    int kept = 0;       // conflicts where the store's review was newer (or as new)
    int unchanged = 0;  // the same review on both sides
    int conflicts() const { return replaced + kept; }
};
// Note 4, in one transaction of the caller.
ReviewMerge mergeReviews(Connection& conn, const std::vector<Review>& reviews);

}  // namespace store
