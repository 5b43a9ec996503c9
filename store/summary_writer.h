// The import's side of keeping the run summary (schema step 1): the sums of
// the runs an import inserts, written once per batch.
//
// Design notes:
//  1. The import drops the summary's triggers inside its own
//     transaction, adds the sums of the rows it inserts in memory, writes them
//     and creates the triggers again before each commit.  Other connections
//     only see committed states, in which the triggers are there and the
//     summary matches log.
//  2. The same holds for the day profiles and the time per database (schema
//     step 11): flush() merges the profile of a key's new runs into the one
//     stored, writes it where the key is new, and leaves a key without one
//     as it is (its runs are counted by the reader).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/run_profile.h"
#include "sql/wide_sum.h"

namespace store {

class Connection;
class Statement;

// Sums of the runs an import inserts while the triggers are held off.
class SummaryWriter {
  public:
    explicit SummaryWriter(Connection& conn);
    ~SummaryWriter();
    SummaryWriter(const SummaryWriter&) = delete;
    SummaryWriter& operator=(const SummaryWriter&) = delete;

    // Inside the caller's open write transaction: drops the triggers, which
    // flush() creates again.
    // With everyTrigger, the figure sums' delete and update triggers are held
    // too (log_figures_*): for a delete of every run, which would subtract
    // each run one by one.
    void hold(bool everyTrigger = false);
    bool holding() const { return holding_; }
    // One inserted run, as bound to the insert (exectime nothing when null;
    // NaN for a null time; dbname "" for null).
    void add(std::optional<double> exectime, std::int64_t normid, std::int64_t accountid,
             double querytime, double locktime, std::int64_t rowssent, std::int64_t rowsexamined,
             const std::string& dbname);
    // Writes the sums and creates the triggers again; the caller commits next.
    void flush();
    // Forgets the sums: the runs they count were deleted (the hold stays).
    void discardSums();
    // The transaction was rolled back: the sums are gone, the triggers back.
    void rolledBack();

  private:
    struct Sums {
        std::int64_t runs = 0, qtcount = 0, rscount = 0, recount = 0;
        double qtsum = 0;
        WideInt rssum = 0, resum = 0;
        slowlens::RunProfile profile;
    };
    struct DbSums {
        std::int64_t runs = 0;
        double qtsum = 0;
    };
    using DbKey = std::tuple<double, std::int64_t, std::string>;  // day, accountid, dbname
    using Key = std::tuple<double, std::int64_t, std::int64_t>;   // day, normid, accountid
    struct KeyHash {
        std::size_t operator()(const Key& k) const;
    };
    using Order = std::vector<const std::pair<const Key, Sums>*>;  // sorted by key
    void writeSums(const Order& order);
    void writeDaySums(const Order& order);
    void writeProfiles(const Order& order);
    void writeDbSums();
    static void bindSums(Statement& upsert, const Key& k, const Sums& s, bool account);
    Connection& conn_;
    std::unordered_map<Key, Sums, KeyHash> sums_;
    std::map<DbKey, DbSums> dbSums_;
    bool holding_ = false;
    std::vector<std::string> triggers_;  // the dropped triggers' SQL
};

}  // namespace store
