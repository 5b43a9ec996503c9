// Run profiles: percentiles against the exact nearest rank, the decade
// edges, merging, and the stored form read back or refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "base/run_profile.h"

namespace {

using slowlens::QueryTimes;
using slowlens::RunProfile;

// The vector is taken by value, so sorting leaves the caller's copy alone. The rank is
// ceil(p*n/100), clamped to at least 1: for n=257 and p=50 it is (12850+99)/100 = 129, giving
// v[128]; for p=1 and n=1 it is 1.
double nearestRank(std::vector<double> v, int p) {
    std::sort(v.begin(), v.end());
    const auto n = static_cast<std::int64_t>(v.size());
    const auto rank = std::max<std::int64_t>((p * n + 99) / 100, 1);
    return v[static_cast<std::size_t>(rank - 1)];
}

// Times as the servers write them: microseconds, over many decades, with
// heavy repeats.
std::vector<double> times(std::size_t n, unsigned seed) {
    // Seeding with a fixed value makes each size's data the same on every run; a lognormal with
    // these parameters spreads the values over many powers of ten.
    std::mt19937_64 rng(seed);
    std::lognormal_distribution<double> dist(-4, 3);
    std::vector<double> v;
    // Rounding to six decimals makes equal values common, and very small draws all become 0.
    for (std::size_t i = 0; i < n; ++i) v.push_back(std::round(dist(rng) * 1e6) / 1e6);
    return v;
}

TEST(RunProfile, PercentilesWithinOnePercentOfTheExactRank) {
    // The sizes include 1, a run of values next to each other in the middle and one large count,
    // so both the exact and the estimated path of QueryTimes are reached.
    for (const std::size_t n : {1u, 2u, 255u, 256u, 257u, 1000u, 54321u}) {
        const std::vector<double> v = times(n, static_cast<unsigned>(n));
        // Built run by run and merged from pieces: the same answers.
        QueryTimes whole, merged;
        for (const double x : v) whole.add(x);
        // Pieces of 97 runs do not divide most sizes, so the last piece is shorter (255 gives 97,
        // 97, 61), and merge is exercised with unequal parts.
        for (std::size_t start = 0; start < n; start += 97) {
            QueryTimes piece;
            for (std::size_t i = start; i < std::min(n, start + 97); ++i) piece.add(v[i]);
            merged.merge(piece);
        }
        for (const QueryTimes* t : {&whole, &merged}) {
            EXPECT_EQ(t->count(), static_cast<std::int64_t>(n));
            // Both the directly built and the merged QueryTimes must report exact() exactly when
            // the count is at most kExactTimes.
            EXPECT_EQ(t->exact(), n <= QueryTimes::kExactTimes) << n;
            EXPECT_EQ(t->min(), *std::min_element(v.begin(), v.end()));
            EXPECT_EQ(t->max(), *std::max_element(v.begin(), v.end()));
            for (const int p : {1, 50, 95, 99, 100}) {
                const double exact = nearestRank(v, p);
                const double got = t->percentile(p);
                // Exact profiles must give the nearest-rank value itself; estimated ones may
                // differ from it by at most 1% of its size.
                if (t->exact())
                    EXPECT_EQ(got, exact) << "n=" << n << " p=" << p;
                else
                    EXPECT_LE(std::fabs(got - exact), 0.01 * std::fabs(exact))
                        << "n=" << n << " p=" << p;
            }
        }
    }
}

TEST(RunProfile, BucketsNeverStraddleADecade) {
    for (int k = -6; k <= 3; ++k) {
        // Parsing the literal gives the double nearest to 10^k, which repeated multiplication
        // might miss by one unit, and that unit decides which side of the edge the value falls on.
        const double edge = std::stod("1e" + std::to_string(k));  // the literal
        const int at = slowlens::queryTimeBucket(edge);
        EXPECT_EQ(slowlens::queryTimeBucketDecade(at), k);
        // The edge itself belongs to decade k, and the double just below it to decade k-1.
        EXPECT_EQ(
            slowlens::queryTimeBucketDecade(slowlens::queryTimeBucket(std::nextafter(edge, 0))),
            k - 1);
        // Every value of a bucket within 1% of the bucket's value.
        for (const double x : {edge, edge * 1.0098, edge * 3.3, std::nextafter(edge * 10, 0)}) {
            const double mid = slowlens::queryTimeBucketValue(slowlens::queryTimeBucket(x));
            EXPECT_LE(std::fabs(mid - x), 0.01 * x) << x;
        }
    }
    // Zero, negative and NaN times all fall into bucket 0, whose value is 0.
    EXPECT_EQ(slowlens::queryTimeBucket(0), 0);
    EXPECT_EQ(slowlens::queryTimeBucket(-1), 0);
    EXPECT_EQ(slowlens::queryTimeBucket(NAN), 0);
    EXPECT_EQ(slowlens::queryTimeBucketValue(0), 0);
}

TEST(RunProfile, StoredFormReadsBackTheSameAnswers) {
    for (const std::size_t n : {0u, 3u, 300u}) {
        RunProfile p;
        const std::vector<double> v = times(n, 7);
        for (std::size_t i = 0; i < n; ++i)
            p.add(45000.25 + static_cast<double>(i) / 86400, v[i], i % 3 ? 0.000017 : NAN);
        // This extra run counts in runs but not in the times, which is why the count checked below
        // stays n, including 0 for the empty case.
        p.add(45000.5, NAN, NAN);  // a run without a query time
        const std::string blob = p.encode();
        const RunProfile back =
            RunProfile::decode({reinterpret_cast<const unsigned char*>(blob.data()), blob.size()});
        EXPECT_EQ(back.runs, p.runs);
        EXPECT_EQ(back.first, p.first);
        EXPECT_EQ(back.last, p.last);
        EXPECT_EQ(back.lock.value(), p.lock.value());
        EXPECT_EQ(back.times.count(), static_cast<std::int64_t>(n));
        EXPECT_EQ(back.times.exact(), p.times.exact());
        // Percentiles are compared only when there is at least one time to rank.
        if (n > 0) {
            for (const int pct : {50, 95, 99})
                EXPECT_EQ(back.times.percentile(pct), p.times.percentile(pct));
        }
        // Cut anywhere, or with a byte too many: refused, never read past its end.
        for (std::size_t cut = 0; cut < blob.size(); ++cut)
            EXPECT_THROW(
                RunProfile::decode({reinterpret_cast<const unsigned char*>(blob.data()), cut}),
                std::runtime_error)
                << cut;
        // A single trailing byte must also make decode throw, not just a blob that is cut short.
        const std::string longer = blob + "x";
        EXPECT_THROW(RunProfile::decode(
                         {reinterpret_cast<const unsigned char*>(longer.data()), longer.size()}),
                     std::runtime_error);
    }
}

}  // namespace
