// The figures servers write on a run's header lines beyond the four of the
// "# Query_time:" line, by name, with the store's column of each: one list
// for the parser, the schema and the reference of the stored tables.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace slowlens {

enum class FigureKind : std::uint8_t {
    Count,     // a whole number
    Fraction,  // a number with a fraction (seconds, milliseconds)
    YesNo,     // 1 for Yes, 0 for No
    Moment,    // a date-time value
};

struct KnownFigure {
    const char* name;    // as servers write it
    const char* column;  // its column in the store
    FigureKind kind;
};

inline constexpr int kKnownFigureCount = 48;

namespace detail {
using K = FigureKind;

// Order is the store's column order: never reorder, only append (the
// figures' numbers are kept in stored summaries).
inline constexpr std::array<KnownFigure, kKnownFigureCount> kKnown = {{
    {"Thread_id", "thread_id", K::Count},
    {"QC_hit", "qc_hit", K::YesNo},
    {"Rows_affected", "rows_affected", K::Count},
    {"Bytes_sent", "bytes_sent", K::Count},
    {"Bytes_received", "bytes_received", K::Count},
    {"Full_scan", "full_scan", K::YesNo},
    {"Full_join", "full_join", K::YesNo},
    {"Tmp_table", "tmp_table", K::YesNo},
    {"Tmp_table_on_disk", "tmp_table_on_disk", K::YesNo},
    {"Filesort", "filesort", K::YesNo},
    {"Filesort_on_disk", "filesort_on_disk", K::YesNo},
    {"Merge_passes", "merge_passes", K::Count},
    {"Priority_queue", "priority_queue", K::YesNo},
    {"Tmp_tables", "tmp_tables", K::Count},
    {"Tmp_disk_tables", "tmp_disk_tables", K::Count},
    {"Tmp_table_sizes", "tmp_table_sizes", K::Count},
    {"Last_errno", "last_errno", K::Count},
    {"Errno", "errno", K::Count},
    {"Killed", "killed", K::Count},
    {"Pages_accessed", "pages_accessed", K::Count},
    {"Pages_read", "pages_read", K::Count},
    {"Pages_prefetched", "pages_prefetched", K::Count},
    {"Pages_updated", "pages_updated", K::Count},
    {"Old_rows_read", "old_rows_read", K::Count},
    {"Pages_read_time", "pages_read_time", K::Fraction},
    {"Engine_time", "engine_time", K::Fraction},
    {"InnoDB_IO_r_ops", "innodb_io_r_ops", K::Count},
    {"InnoDB_IO_r_bytes", "innodb_io_r_bytes", K::Count},
    {"InnoDB_IO_r_wait", "innodb_io_r_wait", K::Fraction},
    {"InnoDB_rec_lock_wait", "innodb_rec_lock_wait", K::Fraction},
    {"InnoDB_queue_wait", "innodb_queue_wait", K::Fraction},
    {"InnoDB_pages_distinct", "innodb_pages_distinct", K::Count},
    {"Log_slow_rate_limit", "log_slow_rate_limit", K::Count},
    {"Read_first", "read_first", K::Count},
    {"Read_last", "read_last", K::Count},
    {"Read_key", "read_key", K::Count},
    {"Read_next", "read_next", K::Count},
    {"Read_prev", "read_prev", K::Count},
    {"Read_rnd", "read_rnd", K::Count},
    {"Read_rnd_next", "read_rnd_next", K::Count},
    {"Sort_merge_passes", "sort_merge_passes", K::Count},
    {"Sort_range_count", "sort_range_count", K::Count},
    {"Sort_rows", "sort_rows", K::Count},
    {"Sort_scan_count", "sort_scan_count", K::Count},
    {"Created_tmp_disk_tables", "created_tmp_disk_tables", K::Count},
    {"Created_tmp_tables", "created_tmp_tables", K::Count},
    {"Start", "start_time", K::Moment},
    {"End", "end_time", K::Moment},
}};

}  // namespace detail

// The known figures, in the store's column order.
inline std::span<const KnownFigure> knownFigures() {
    return detail::kKnown;
}

// Numbers of figures in the store's figure sums: a known figure is its
// position + 1; these are kept from the four figures of every run; other
// names get numbers from kFirstOtherFigure on.
inline constexpr int kLockTimeFigure = 101;             // every run's lock time
inline constexpr int kSampledRunsFigure = 102;          // N of a run logged 1 in N
inline constexpr int kSampledQueryTimeFigure = 103;     // query time of such a run
inline constexpr int kSampledWeightedTimeFigure = 104;  // its query time times N
inline constexpr int kFirstOtherFigure = 1001;

// Whether the store sums the known figure at position i: not the thread id
// (position 0), not the moments.
inline bool summedKnownFigure(int i) {
    const auto known = knownFigures();
    return i > 0 && i < static_cast<int>(known.size()) &&
           known[static_cast<std::size_t>(i)].kind != FigureKind::Moment;
}

// The figures the store sums by number, in its column order: the known ones
// but the thread id and the moments, then the lock time and the sampling.
inline const std::vector<int>& summedFigureNumbers() {
    static const std::vector<int> all = [] {
        std::vector<int> out;
        for (int i = 0; i < kKnownFigureCount; ++i)
            if (summedKnownFigure(i)) out.push_back(i + 1);
        for (const int f : {kLockTimeFigure, kSampledRunsFigure, kSampledQueryTimeFigure,
                            kSampledWeightedTimeFigure})
            out.push_back(f);
        return out;
    }();
    return all;
}

}  // namespace slowlens
