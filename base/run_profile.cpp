// Profiles of runs (see run_profile.h).
#include "base/run_profile.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace slowlens {

namespace {

// kPerDecade buckets per decade over the decades from 10^-12 to 10^11 give buckets 1..kLastBucket,
// with bucket 0 left for times that are not positive.
constexpr int kPerDecade = 117;
constexpr int kLowDecade = -12, kHighDecade = 11;
constexpr int kLastBucket = (kHighDecade - kLowDecade + 1) * kPerDecade;

// 10^k for k in kLowDecade..kHighDecade + 1, as the compiler reads the
// literals: the bounds of the decades (design note 1).
constexpr std::array<double, kHighDecade - kLowDecade + 2> kPowers = {
    1e-12, 1e-11, 1e-10, 1e-9, 1e-8, 1e-7, 1e-6, 1e-5, 1e-4, 1e-3, 1e-2, 1e-1, 1e0,
    1e1,   1e2,   1e3,   1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11, 1e12};

double power(int k) {
    return kPowers[static_cast<std::size_t>(k - kLowDecade)];
}

// Base-128, low seven bits first, the high bit set on every byte but the last: 300 is written as
// 0xAC 0x02.
void putVarint(std::string& out, std::uint64_t v) {
    while (v >= 0x80) {
        out.push_back(static_cast<char>((v & 0x7f) | 0x80));
        v >>= 7;
    }
    out.push_back(static_cast<char>(v));
}

// Writes the double's bits low byte first whatever the host's byte order, so getDouble reads them
// back the same on any host.
void putDouble(std::string& out, double d) {
    const auto bits = std::bit_cast<std::uint64_t>(d);
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((bits >> (8 * i)) & 0xff));
}

[[noreturn]] void malformed() {
    throw std::runtime_error("a run profile of the store is damaged");
}

std::uint64_t getVarint(std::span<const unsigned char> in, std::size_t& pos) {
    std::uint64_t v = 0;
    // Accepts at most ten bytes (shifts 0 to 63); running off the input or a longer chain of
    // continuation bytes counts as damaged.
    for (int shift = 0; shift < 64; shift += 7) {
        if (pos >= in.size()) malformed();
        const unsigned char b = in[pos++];
        v |= static_cast<std::uint64_t>(b & 0x7f) << shift;
        if (!(b & 0x80)) return v;
    }
    malformed();
}

double getDouble(std::span<const unsigned char> in, std::size_t& pos) {
    if (pos > in.size() || in.size() - pos < 8) malformed();
    std::uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) bits |= static_cast<std::uint64_t>(in[pos + i]) << (8 * i);
    pos += 8;
    return std::bit_cast<double>(bits);
}

// Adds sorted (bucket, runs) lists.
std::vector<std::pair<int, std::int64_t>> added(
    const std::vector<std::pair<int, std::int64_t>>& a,
    const std::vector<std::pair<int, std::int64_t>>& b) {
    std::vector<std::pair<int, std::int64_t>> out;
    out.reserve(a.size() + b.size());
    std::size_t i = 0, j = 0;
    // A merge walk: both inputs must be sorted by bucket, and equal buckets are summed into one
    // entry, so the output stays sorted without duplicates.
    while (i < a.size() || j < b.size()) {
        if (j == b.size() || (i < a.size() && a[i].first < b[j].first))
            out.push_back(a[i++]);
        else if (i == a.size() || b[j].first < a[i].first)
            out.push_back(b[j++]);
        else
            out.emplace_back(a[i].first, a[i].second + b[j].second), ++i, ++j;
    }
    return out;
}

}  // namespace

void CompensatedSum::add(double x) {
    const double t = sum + x;
    // The low-order part lost in sum + x is recovered using whichever operand is larger in
    // magnitude and kept in carry; the total is sum + carry. Adding 1 to 1e16 leaves sum at 1e16
    // and carry at 1.
    carry += std::fabs(sum) >= std::fabs(x) ? (sum - t) + x : (x - t) + sum;
    sum = t;
}

int queryTimeBucket(double seconds) {
    // The negated test also sends NaN to bucket 0. Times below 10^-12 share bucket 1, and times of
    // 10^12 or more share kLastBucket, with the edge buckets of the range.
    if (!(seconds > 0)) return 0;
    if (seconds < power(kLowDecade)) return 1;
    if (seconds >= power(kHighDecade + 1)) return kLastBucket;
    const double l = std::log10(seconds);
    int k = static_cast<int>(std::floor(l));
    k = std::clamp(k, kLowDecade, kHighDecade);
    // log10 can land on the wrong side of an exact power, so the decade is checked against the
    // table's bounds, and j is clamped for the same reason.
    if (seconds < power(k))
        --k;
    else if (seconds >= power(k + 1))
        ++k;
    const int j = std::clamp(static_cast<int>(std::floor((l - k) * kPerDecade)), 0, kPerDecade - 1);
    // For 1e-3, k is -3 and j is 0, giving bucket 1 + 9 * 117 = 1054.
    return 1 + (k - kLowDecade) * kPerDecade + j;
}

int queryTimeBucketDecade(int bucket) {
    return (bucket - 1) / kPerDecade + kLowDecade;
}

double queryTimeBucketValue(int bucket) {
    if (bucket <= 0) return 0;
    const int k = queryTimeBucketDecade(bucket);
    const int j = (bucket - 1) % kPerDecade;
    // Half a bucket's step above its lower bound on the log scale.
    return std::pow(10.0, k + (j + 0.5) / kPerDecade);
}

void QueryTimes::add(double seconds) {
    if (n_ == 0) min_ = max_ = seconds;
    min_ = std::min(min_, seconds);
    max_ = std::max(max_, seconds);
    ++n_;
    // Exact mode keeps every time until there are more than kExactTimes, then switches to the
    // histogram for good.
    if (exact_) {
        values_.push_back(seconds);
        if (values_.size() > kExactTimes) toHistogram();
        return;
    }
    const int b = queryTimeBucket(seconds);
    // counts_ stays sorted by bucket; since counts are at least 1, searching for (b, 0) lands on
    // b's entry when there is one.
    const auto it =
        std::lower_bound(counts_.begin(), counts_.end(), std::make_pair(b, std::int64_t{0}));
    if (it != counts_.end() && it->first == b)
        ++it->second;
    else
        counts_.insert(it, {b, 1});
}

void QueryTimes::toHistogram() {
    counts_ = buckets();
    values_.clear();
    values_.shrink_to_fit();
    exact_ = false;
}

std::vector<std::pair<int, std::int64_t>> QueryTimes::buckets() const {
    // In exact mode, builds the sorted (bucket, runs) list from the kept times; otherwise returns
    // a copy of counts_.
    if (!exact_) return counts_;
    std::vector<int> b;
    b.reserve(values_.size());
    for (const double v : values_) b.push_back(queryTimeBucket(v));
    std::sort(b.begin(), b.end());
    std::vector<std::pair<int, std::int64_t>> out;
    for (const int x : b) {
        if (!out.empty() && out.back().first == x)
            ++out.back().second;
        else
            out.emplace_back(x, 1);
    }
    return out;
}

void QueryTimes::merge(const QueryTimes& other) {
    if (other.n_ == 0) return;
    if (n_ == 0) {
        *this = other;
        return;
    }
    min_ = std::min(min_, other.min_);
    max_ = std::max(max_, other.max_);
    n_ += other.n_;
    // Two exact sets stay exact while their union fits; otherwise this side turns into a histogram
    // and the other's buckets are added in.
    if (exact_ && other.exact_ && values_.size() + other.values_.size() <= kExactTimes) {
        values_.insert(values_.end(), other.values_.begin(), other.values_.end());
        return;
    }
    if (exact_) toHistogram();
    counts_ = added(counts_, other.buckets());
}

double QueryTimes::percentile(int p) const {
    // rank is ceil(p * n / 100), at least 1: p = 95 and n = 20 give 19, the 19th smallest time.
    const auto rank = std::max<std::int64_t>((static_cast<std::int64_t>(p) * n_ + 99) / 100, 1);
    if (exact_) {
        std::vector<double> v = values_;
        const auto at = v.begin() + (rank - 1);
        std::nth_element(v.begin(), at, v.end());
        return *at;
    }
    // The extremes are known exactly; other ranks take the middle of the bucket holding the
    // rank-th time, clamped to [min, max].
    if (rank == 1) return min_;
    if (rank == n_) return max_;
    std::int64_t seen = 0;
    for (const auto& [bucket, runs] : counts_) {
        seen += runs;
        if (seen >= rank) return std::clamp(queryTimeBucketValue(bucket), min_, max_);
    }
    return max_;
}

void QueryTimes::encodeTo(std::string& out) const {
    out.push_back(exact_ ? 1 : 0);
    putVarint(out, static_cast<std::uint64_t>(n_));
    if (n_ == 0) return;
    if (exact_) {
        std::vector<double> v = values_;
        // Sorting makes the bytes independent of the order in which the times were added.
        std::sort(v.begin(), v.end());
        for (const double x : v) putDouble(out, x);
        return;
    }
    putDouble(out, min_);
    putDouble(out, max_);
    putVarint(out, counts_.size());
    // Buckets are written as gaps from the previous one, starting from 0: buckets 1054 and 1060
    // become 1054 and 6.
    int last = 0;
    for (const auto& [bucket, runs] : counts_) {
        putVarint(out, static_cast<std::uint64_t>(bucket - last));
        putVarint(out, static_cast<std::uint64_t>(runs));
        last = bucket;
    }
}

QueryTimes QueryTimes::decodeFrom(std::span<const unsigned char> in, std::size_t& pos) {
    QueryTimes t;
    if (pos >= in.size() || in[pos] > 1) malformed();
    const bool exact = in[pos++] == 1;
    const std::uint64_t n = getVarint(in, pos);
    if (n == 0) return t;
    if (exact) {
        // Re-adding the exact times through add rebuilds n, min and max.
        if (n > kExactTimes) malformed();
        for (std::uint64_t i = 0; i < n; ++i) t.add(getDouble(in, pos));
        return t;
    }
    if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) malformed();
    t.exact_ = false;
    t.n_ = static_cast<std::int64_t>(n);
    t.min_ = getDouble(in, pos);
    t.max_ = getDouble(in, pos);
    const std::uint64_t k = getVarint(in, pos);
    if (k > static_cast<std::uint64_t>(kLastBucket) + 1) malformed();
    std::uint64_t bucket = 0, total = 0;
    for (std::uint64_t i = 0; i < k; ++i) {
        const std::uint64_t step = getVarint(in, pos);
        const std::uint64_t runs = getVarint(in, pos);
        // Buckets must strictly increase (only the first may be 0), stay within 0..kLastBucket and
        // hold at least one run, and the runs must add up to n, which keeps counts_ in the sorted
        // order that add and added rely on.
        if ((i > 0 && step == 0) || step > static_cast<std::uint64_t>(kLastBucket) || runs == 0)
            malformed();
        bucket += step;
        total += runs;
        if (bucket > static_cast<std::uint64_t>(kLastBucket) || total > n) malformed();
        t.counts_.emplace_back(static_cast<int>(bucket), static_cast<std::int64_t>(runs));
    }
    if (total != n) malformed();
    return t;
}

void RunProfile::add(double exectime, double querytime, double locktime) {
    // A run without an exec time still counts but leaves first and last alone; a run without a
    // query time is not in times, so times.count() can be below runs.
    if (!std::isnan(exectime)) {
        first = std::min(first, exectime);
        last = std::max(last, exectime);
    }
    ++runs;
    if (!std::isnan(querytime)) times.add(querytime);
    if (!std::isnan(locktime)) lock.add(locktime);
}

void RunProfile::merge(const RunProfile& other) {
    if (other.runs == 0) return;
    first = std::min(first, other.first);
    last = std::max(last, other.last);
    runs += other.runs;
    times.merge(other.times);
    // Feeding the other's sum and carry separately keeps its compensation.
    lock.add(other.lock.sum);
    lock.add(other.lock.carry);
}

std::string RunProfile::encode() const {
    std::string out;
    out.push_back(1);  // version
    putVarint(out, static_cast<std::uint64_t>(runs));
    putDouble(out, first);
    putDouble(out, last);
    putDouble(out, lock.sum);
    putDouble(out, lock.carry);
    times.encodeTo(out);
    return out;
}

RunProfile RunProfile::decode(std::span<const unsigned char> blob) {
    std::size_t pos = 0;
    // Only version 1 is read, and every byte of the blob must be consumed.
    if (blob.empty() || blob[pos++] != 1) malformed();
    RunProfile p;
    const std::uint64_t runs = getVarint(blob, pos);
    if (runs > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) malformed();
    p.runs = static_cast<std::int64_t>(runs);
    p.first = getDouble(blob, pos);
    p.last = getDouble(blob, pos);
    p.lock.sum = getDouble(blob, pos);
    p.lock.carry = getDouble(blob, pos);
    p.times = QueryTimes::decodeFrom(blob, pos);
    if (pos != blob.size() || p.times.count() > p.runs) malformed();
    return p;
}

}  // namespace slowlens
