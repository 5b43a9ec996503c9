// The reports computed in ClickHouse over what `push` copied there: the
// most-time report (with the distributions when wide), the comparison of two
// ranges, the summary of a range and the trend of one group.  Each gives
// the same structures as the local analysis (analysis/), so the command line
// shows both alike.  The statements are analysis/clickhouse_sql.h's.
//
// Design notes:
//  1. The figures are computed by ClickHouse's own aggregates; only the
//     layout of a trend's buckets (analysis/trend.h) and the choice of the
//     five accounts and databases are done here, by the local code.
//  2. The report is written into the temporary table temp.slowlens_chgroups
//     of the connection given (the local store's, which holds nothing else
//     of it), with the columns and titles of the local report, so sorting,
//     --top and every output format work on it as on the local one.
//  3. Ids are the pushing store's (clickhouse_sql.h note 4): a series of a
//     fingerprint or class id of a report from ClickHouse finds its runs.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "analysis/compare.h"
#include "analysis/group_report.h"
#include "analysis/range_summary.h"
#include "analysis/trend.h"
#include "engine/engine.h"

namespace store {

class ClickHouseClient;

// What a report reads from ClickHouse: the local request's filters, by name.
struct ClickHouseRequest {
    GroupBy by = GroupBy::Fingerprint;
    std::optional<DayRange> range;      // nothing: every pushed run
    std::string account;                // empty: every account (exact text)
    std::string database;               // empty: every database
    std::optional<std::string> server;  // nothing: every server ("": runs without one)
};

class ClickHouseReports {
  public:
    // Reads the tables of client's database.
    explicit ClickHouseReports(ClickHouseClient& client);

    // Fills temp.slowlens_chgroups of conn (note 2) and returns the statement
    // that shows it: the basic report's columns, and the distributions when
    // wide.  Rows in id order.  beforeWrite runs once ClickHouse has
    // answered, just before the table is written: a caller that shows the
    // table closes its result there, so a failed request leaves it shown.
    std::string prepareReport(Connection& conn, const ClickHouseRequest& request, bool wide,
                              const std::function<void()>& beforeWrite = {});
    // The comparison of two ranges, in the local order (analysis/compare.h);
    // the baseline's runs pass baseRequest when given (another server), else
    // request.
    std::vector<ComparedGroup> compare(const DayRange& base, const DayRange& current,
                                       const ClickHouseRequest& request,
                                       const std::optional<ClickHouseRequest>& baseRequest = {});
    // The summary of request.range (nothing: every pushed run).
    RangeSummary summarize(const ClickHouseRequest& request);
    // The trend of group id (the pushing store's fingerprint or class id);
    // no runs when no pushed group has that id.
    Trend trend(const ClickHouseRequest& request, std::int64_t id);

  private:
    ClickHouseClient& client_;
    std::string db_;
};

}  // namespace store
