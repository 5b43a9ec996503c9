// The import's side of keeping every figure of a run (schema step 7): the
// logfigures row of each run, the sums of figuresummary and the plans of
// normplan, the sums and plans kept in memory and written once per batch.
//
// Design notes:
//  1. While the summary's triggers are held off (summary_writer.h) the sums
//     of a run's figures, its lock time included, are added in memory and
//     written by flush() before the commit, with the run summary.  When they
//     are not held (an import inside a transaction it does not own), the
//     insert trigger has summed the lock time already, and the run's other
//     sums are written at once.
//  2. The plans wait in memory too: per fingerprint the slowest and the
//     latest run with plan lines of the batch, written with an upsert that
//     keeps what is slower or later in the store already.
#pragma once

#include <compare>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "slowlog/run_figures.h"

namespace store {

class Connection;
class Statement;

class FigureWriter {
  public:
    explicit FigureWriter(Connection& conn);
    ~FigureWriter();
    FigureWriter(const FigureWriter&) = delete;
    FigureWriter& operator=(const FigureWriter&) = delete;

    // One inserted run (log id logId), its keys as bound to log.  held says
    // whether the summary's triggers are held off (design note 1).
    void add(std::int64_t logId, std::optional<double> exectime, std::int64_t normid,
             double querytime, double locktime, const slowlens::RunFigures& figures, bool held);
    // Writes the sums and plans; the caller commits next.
    void flush();
    // The transaction was rolled back, or its runs deleted: forgets it all.
    void discard();

  private:
    struct Sum {
        std::int64_t runs = 0, nonzero = 0;
        double total = 0;
    };
    struct Plan {
        std::int64_t logId = 0;
        std::optional<double> exectime;
        double querytime = 0;
        std::string text;
    };
    struct Key {
        std::int64_t day, normid;
        bool operator==(const Key&) const = default;
        auto operator<=>(const Key&) const = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& k) const {
            return std::hash<std::int64_t>()(k.day * 1000003 + k.normid);
        }
    };
    // The sums of one day and fingerprint: the runs, a slot per summed
    // figure (schema/07_run_figures.h, summedFigures()), and the other
    // figures met, few, found by a look along the list.
    struct DaySums {
        std::int64_t runs = 0;
        std::vector<Sum> slots;
        std::vector<std::pair<int, Sum>> others;
    };

    int otherFigureId(const std::string& name);
    std::string otherJson(const std::string& pairs, bool sum);
    // Adds to a figure of the sums current_.
    void addSum(int figure, double value);
    void addOther(int figure, double value);
    void notePlan(std::int64_t normid, std::int64_t logId, std::optional<double> exectime,
                  double querytime, const std::string& text);
    Statement& sumUpsert(std::uint64_t used);
    void writeSums();
    void writePlans();

    Connection& conn_;
    // Statements by the set of columns they write (a bit per column).
    std::unordered_map<std::uint64_t, std::unique_ptr<Statement>> inserts_;
    std::unordered_map<std::uint64_t, std::unique_ptr<Statement>> upserts_;
    std::unique_ptr<Statement> other_, mark_;  // the other figures' upsert, figureseen's insert
    std::unordered_map<Key, DaySums, KeyHash> sums_;
    DaySums* current_ = nullptr;  // the sums of the run being added
    std::vector<int> slotOf_;     // slot of each figure number, -1: not summed
    std::unordered_map<std::string, int> otherIds_;
    std::string otherText_;  // the other figures of the run being inserted
    std::unordered_map<std::int64_t, Plan> slowest_, latest_;
};

}  // namespace store
