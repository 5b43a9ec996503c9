// The check for cron and CI (see review_check.h).
#include "analysis/review_check.h"

namespace store {

// compareRanges is called with base then current, so g.a is the baseline and g.b the current
// range. A group with baseline runs but no ratio is dropped. Reviews are looked up only for groups
// with an id, so the group with a null id always stays Unreviewed.
std::vector<CheckFinding> checkRanges(Connection& conn, const CheckRequest& request) {
    const ReviewKind kind = request.byClass ? ReviewKind::Class : ReviewKind::Fingerprint;
    std::vector<CheckFinding> found;
    for (ComparedGroup& g :
         compareRanges(conn, request.base, request.current, request.filter, request.byClass)) {
        if (g.b.runs < request.minRuns) continue;
        CompareState state;
        if (g.a.runs == 0)
            state = CompareState::New;
        else if (g.ratio && *g.ratio > request.ratio)
            state = CompareState::Slower;
        else
            continue;
        ReviewState review = ReviewState::Unreviewed;
        if (g.id)
            if (const auto r = findReview(conn, kind, *g.id)) review = r->state;
        if (review == ReviewState::Ok) continue;
        found.push_back({std::move(g), state, review});
    }
    return found;
}

}  // namespace store
