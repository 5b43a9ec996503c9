// The figures of a run's header lines beyond the four of the "# Query_time:"
// line: what MariaDB, Percona Server and MySQL with log_slow_extra write about
// a run (rows affected, bytes, pages, full scans, temporary tables, errors,
// sampling, …), and the plan lines MariaDB writes with its explain verbosity.
//
// Design notes:
//  1. A figure is a "Name: value" pair of a header line whose value is a
//     number, "Yes" or "No".  The known names (knownFigures()) keep their
//     value by position; any other name keeps its pair as written in
//     RunFigures::other, so a server version with new figures loses nothing.
//  2. Names compare without regard to case ("QC_hit" and "QC_Hit" are one
//     figure); "Yes" is 1 and "No" is 0.
//  3. Start and End are moments: they keep the date-time value of their text
//     (the days since 1899-12-30 that exectime holds).
//  4. The four figures of the Query_time line and the texts Schema and
//     InnoDB_trx_id are no figures here: the entry keeps the first ones, the
//     database is the entry's, and a transaction id is no quantity.
//  5. Log_slow_rate_type is text; it is kept by itself because it says what
//     Log_slow_rate_limit means (1 run in N logged when it is "query").
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/figure_names.h"

namespace slowlens {

// Position of a known figure by its name (any case), or -1.
int knownFigureIndex(std::string_view name);

// What the header lines of one run carried beyond the four figures.
struct RunFigures {
    std::array<double, kKnownFigureCount> value{};
    std::bitset<kKnownFigureCount> present;
    std::string other;     // unknown pairs, "Name\tvalue\n" each (design note 1)
    std::string rateType;  // Log_slow_rate_type as written
    std::string plan;      // the "# explain:" lines, tab-separated, "\n" after each

    bool has(int i) const { return present.test(static_cast<std::size_t>(i)); }
    bool empty() const {
        return present.none() && other.empty() && rateType.empty() && plan.empty();
    }
    void clear();
    // The sampling of the run: N when the log records 1 run in N of this
    // statement (Log_slow_rate_type "query", a limit above 1); else 1.
    std::int64_t sampledOneIn() const;
};

// Reads the pairs of one header line into f; an "# explain:" line adds to
// the plan.  The account line's "Id:" is the thread id.
void collectFigures(std::string_view line, RunFigures& f);
void collectAccountId(std::string_view accountLine, RunFigures& f);

}  // namespace slowlens
