// The profile of a set of runs: their query times (every value while there
// are few, a log-scale histogram beyond), the smallest and largest time, the
// first and last run time and the summed lock time.  The store keeps one per
// day and key next to the run summary; the reports merge the profiles of the
// days of a range into one per group and take its percentiles.
//
// Design notes:
//  1. Bucket 0 holds the times of 0 and below (and NaN); its value is 0.
//     Bucket 1 + (k + 12)·117 + j holds [10^(k + j/117), 10^(k + (j+1)/117))
//     for decade k in -12..11 and j in 0..116.  Decades end on the exact
//     powers of ten, so a bucket never straddles one, and a histogram
//     counts the runs of each decade exactly.  Times below 10^-12 s fall into
//     the first bucket of decade -12, times of 10^12 s and more into the last
//     of decade 11.
//  2. A bucket's value is its geometric middle, 10^(k + (j + 0.5)/117):
//     every time in it is within 10^(1/234) - 1 (0.989%) of that value.
//     A percentile read from a histogram is the value of the bucket that
//     holds the runs' element of its rank, kept within [min, max]: within
//     1% of the exact nearest-rank value.  The first and last ranks are the
//     exact min and max.
//  3. A profile keeps every time while it holds at most kExactTimes of them
//     (exact()); one more turns it into a histogram for good.  Merging keeps
//     values only where both sides do and the sum stays within the limit.
//     So a group with at most kExactTimes runs in a range is always exact.
//  4. The encoding (encode/decode) is the store's: version byte 1, a flags
//     byte (bit 0: the values follow), then LEB128 and little-endian IEEE
//     doubles.  decode() throws std::runtime_error on any text it did not
//     write; the reader then counts the runs themselves.
#pragma once

#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace slowlens {

// A sum with Neumaier's compensation: sums of microsecond figures come out as
// the figure they are (1.346585, not 1.34658499999999).
struct CompensatedSum {
    double sum = 0, carry = 0;
    void add(double x);
    double value() const { return sum + carry; }
};

// The bucket of a query time (design note 1) and the value standing for it
// (design note 2).
int queryTimeBucket(double seconds);
double queryTimeBucketValue(int bucket);
// The decade of a bucket above 0: k of design note 1.
int queryTimeBucketDecade(int bucket);

class QueryTimes {
  public:
    static constexpr std::size_t kExactTimes = 256;

    void add(double seconds);
    void merge(const QueryTimes& other);

    std::int64_t count() const { return n_; }
    bool exact() const { return exact_; }
    double min() const { return min_; }  // count() > 0
    double max() const { return max_; }
    // The nearest-rank p-th percentile (p in 1..100): the element of rank
    // max(ceil(p·n/100), 1); exact while exact(), else design note 2.
    // count() > 0.
    double percentile(int p) const;
    // The runs per bucket, ascending bucket order (also for exact profiles).
    std::vector<std::pair<int, std::int64_t>> buckets() const;

    void encodeTo(std::string& out) const;
    // Reads what encodeTo wrote at pos, moving pos past it.
    static QueryTimes decodeFrom(std::span<const unsigned char> in, std::size_t& pos);

  private:
    void toHistogram();
    std::int64_t n_ = 0;
    double min_ = 0, max_ = 0;
    bool exact_ = true;
    std::vector<double> values_;                        // while exact_, in no order
    std::vector<std::pair<int, std::int64_t>> counts_;  // once not, ascending bucket
};

// The profile of the runs of one day and key: their query times, first and
// last run time and lock time.
struct RunProfile {
    QueryTimes times;
    // The first and last run time; infinite (+, -) while no run has one.
    double first = std::numeric_limits<double>::infinity();
    double last = -std::numeric_limits<double>::infinity();
    std::int64_t runs = 0;
    CompensatedSum lock;

    // One run: its time, query time and lock time (NaN: none).
    void add(double exectime, double querytime, double locktime);
    void merge(const RunProfile& other);
    std::string encode() const;
    static RunProfile decode(std::span<const unsigned char> blob);
};

}  // namespace slowlens
