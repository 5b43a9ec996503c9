// The breakdown of a group's runs (see group_breakdown.h).
#include "analysis/group_breakdown.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

namespace store {

std::vector<BreakdownRow> groupBreakdown(Connection& conn, GroupBy by, std::int64_t id,
                                         const std::optional<DayRange>& range,
                                         std::optional<int> accountId, const std::string& database,
                                         const ServerFilter& server, std::size_t top) {
    // For a class, the runs of every fingerprint in it count. Parameters keep the fixed numbers ?1
    // to ?5 whichever conditions are added.
    std::string where = by == GroupBy::Class
                            ? "l.normid in (select id from normsql where classid = ?1)"
                            : std::string("l.normid = ?1");
    // Both ends are included, with the upper bound from rangeBounds, so for whole days the runs at
    // the midnight after the end day count.
    if (range) where += " and l.exectime >= ?2 and l.exectime <= ?3";
    if (accountId) where += " and l.accountid = ?4";
    if (!database.empty()) where += " and l.dbname = ?5";
    where += serverCondition(server, "l.serverid");
    Statement named(conn, "select count(*) from server");
    // A failed step counts as fewer than two servers.
    const bool servers = named.step() && named.columnInt64(0) >= 2;  // design note 1
    named.reset();
    // Each row holds one account, database and server; its runs and time are then folded into the
    // four maps below.
    Statement s(conn,
                "select a.account, l.dbname, count(*), total(l.querytime), sv.name from log l"
                " left join account a on a.id = l.accountid left join server sv on sv.id ="
                " l.serverid where " +
                    where + " group by l.accountid, l.dbname, l.serverid");
    s.bindInt64(1, id);
    if (range) {
        const auto [lo, hi] = rangeBounds(*range);
        s.bindDouble(2, lo);
        s.bindDouble(3, hi);
    }
    if (accountId) s.bindInt64(4, *accountId);
    if (!database.empty()) s.bindText(5, database);
    struct Sum {
        std::int64_t runs = 0;
        double time = 0;
    };
    std::map<std::string, Sum> accounts, databases, hosts, serverSums;
    double total = 0;
    while (s.step()) {
        // A null account or database reads as "", sharing its name with an empty one.
        const std::string account(s.columnIsNull(0) ? std::string_view() : s.columnText(0));
        const std::string db(s.columnIsNull(1) ? std::string_view() : s.columnText(1));
        const std::int64_t runs = s.columnInt64(2);
        const double time = s.columnDouble(3);
        const auto at = account.rfind('@');
        // An account without @ gives the host "".
        const std::string host = at == std::string::npos ? std::string() : account.substr(at + 1);
        const std::string serverName(s.columnIsNull(4) ? std::string_view() : s.columnText(4));
        for (auto* m :
             {&accounts[account], &databases[db], &hosts[host], &serverSums[serverName]}) {
            m->runs += runs;
            m->time += time;
        }
        // total is the time of every row, so each dimension's shares add up to about 100.
        total += time;
    }
    std::vector<BreakdownRow> out;
    const auto add = [&](BreakdownBy dim, const std::map<std::string, Sum>& sums) {
        std::vector<BreakdownRow> rows;
        // Each share is a percent with two decimals: 1 s of 3 s is round(3333.33) / 100 = 33.33.
        for (const auto& [name, sum] : sums)
            rows.push_back({dim, name, sum.runs, sum.time,
                            total > 0 ? std::round(sum.time / total * 10000) / 100 : 0});
        // Larger time comes first, then more runs; remaining ties keep the maps' name order, which
        // the stable sort preserves.
        std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
            return a.time != b.time ? a.time > b.time : a.runs > b.runs;
        });
        if (rows.size() > top) rows.resize(top);
        out.insert(out.end(), rows.begin(), rows.end());
    };
    add(BreakdownBy::Account, accounts);
    add(BreakdownBy::Database, databases);
    add(BreakdownBy::Host, hosts);
    if (servers) add(BreakdownBy::Server, serverSums);
    return out;
}

const char* breakdownTitle(BreakdownBy by, bool english) {
    switch (by) {
        case BreakdownBy::Account:
            return english ? "account" : "账号";
        case BreakdownBy::Database:
            return english ? "database" : "数据库";
        case BreakdownBy::Host:
            return english ? "host" : "客户端";
        case BreakdownBy::Server:
            return english ? "server" : "服务器";
    }
    // Reached only by a value outside the four enumerators.
    return "";
}

}  // namespace store
