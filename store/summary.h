// The most-time analysis read from the run summary (schema step 1) instead of
// every run, and the import's side of keeping that summary.
//
// Design notes:
//  1. mostTimeSummarySQL() gives the rows, columns, column names, ids and
//     counts of the most-time statement (statements.h) for the same request;
//     its sums and averages are equal to the last rounding.  It reads whole
//     days from logsummary and the runs stamped exactly at the midnight after
//     the end day from log (through log_exectime), so the range rule holds:
//     from the begin day's midnight to the midnight after the end day, both
//     ends included.
//  2. Its sums never overflow: wide_sum() adds integers in 128 bits and gives
//     an integer while the sum fits in 64 bits, a double beyond.
//  3. A request the summary cannot answer (a filter on a column of log that
//     the summary does not keep, a grouping other than by fingerprint) must
//     use mostTimeScanSQL(), which reads log itself with the same safe sums;
//     summaryAnswers() says which one applies.
//  4. SummaryWriter: the import drops the summary's triggers inside its own
//     transaction, adds the sums of the rows it inserts in memory, writes them
//     and creates the triggers again before each commit.  Other connections
//     only see committed states, in which the triggers are there and the
//     summary matches log.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "statements.h"

namespace store {

class Connection;
class Statement;

__extension__ typedef __int128 WideInt;  // sums of 64-bit figures that cannot overflow

struct MostTimeRequest {
    CivilDate begin;
    CivilDate end;
    std::optional<int> accountId;  // nothing: every account
    std::string database = {};     // empty: every database (the summary has no database)
};

// Registers wide_sum(X) on a connection.
void registerSummaryFunctions(sqlite3* db);

bool summaryAnswers(const MostTimeRequest& request);

// Statements in SQLite's own dialect (not Jet), for Query::setNativeSQL.
std::string mostTimeSummarySQL(const MostTimeRequest& request);
std::string mostTimeScanSQL(const MostTimeRequest& request);

// Sums of the runs an import inserts while the triggers are held off.
class SummaryWriter {
  public:
    explicit SummaryWriter(Connection& conn);
    ~SummaryWriter();
    SummaryWriter(const SummaryWriter&) = delete;
    SummaryWriter& operator=(const SummaryWriter&) = delete;

    // Inside the caller's open write transaction: drops the triggers, which
    // flush() creates again.
    void hold();
    bool holding() const { return holding_; }
    // One inserted run, as bound to the insert (exectime nothing when null).
    void add(std::optional<double> exectime, std::int64_t normid, std::int64_t accountid,
             double querytime, std::int64_t rowssent, std::int64_t rowsexamined);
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
    };
    using Key = std::tuple<double, std::int64_t, std::int64_t>;  // day, normid, accountid
    struct KeyHash {
        std::size_t operator()(const Key& k) const;
    };
    using Order = std::vector<const std::pair<const Key, Sums>*>;  // sorted by key
    void writeSums(const Order& order);
    void writeDaySums(const Order& order);
    static void bindSums(Statement& upsert, const Key& k, const Sums& s, bool account);
    Connection& conn_;
    std::unordered_map<Key, Sums, KeyHash> sums_;
    bool holding_ = false;
    std::vector<std::string> triggers_;  // the dropped triggers' SQL
};

}  // namespace store
