// Reports per fingerprint or class with distributions (see group_report.h).
#include "analysis/group_report.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <map>
#include <unordered_map>

#include "analysis/day_profiles.h"
#include "analysis/review_columns.h"
#include "analysis/summary.h"
#include "base/datetime.h"
#include "base/run_profile.h"
#include "sql/handle.h"
#include "sql/wide_sum.h"

namespace store {

namespace {

// The line break placed between the lines of the statements built here.
constexpr const char* kCrLf = "\r\n";

using Sum = slowlens::CompensatedSum;

// A group's running totals. Minimum, maximum, first and last start at an infinity they can only
// move away from; one still infinite at the end means no value and is written as null.
struct Group {
    std::int64_t runs = 0;
    std::vector<double> times;  // the non-null query times, read run by run
    // Read from the day profiles instead (times stays empty): their merged
    // query times and how many runs have one.
    std::optional<slowlens::QueryTimes> profiled;
    std::int64_t nTimes = 0;
    Sum sumTime, sumLock;
    double minTime = std::numeric_limits<double>::infinity();
    double maxTime = -std::numeric_limits<double>::infinity();
    WideInt sumSent = 0, sumExamined = 0;  // rows: 64-bit figures whose sums may not fit
    std::int64_t nSent = 0, nExamined = 0;
    double first = std::numeric_limits<double>::infinity();
    double last = -std::numeric_limits<double>::infinity();
};

struct GroupInfo {
    std::optional<std::int64_t> key;  // group id; nothing for an unknown fingerprint
    std::string type;                 // the text is read by the shown statement (groupText)
};

// Fingerprint id → its group (the fingerprint itself, or its class).
std::unordered_map<std::int64_t, GroupInfo> groupInfos(Connection& conn, GroupBy by) {
    // For classes, a fingerprint outside any class has a null class id and so no key, and it is
    // reported under -1. For fingerprints, the key is the id itself. The type is kept only when it
    // is text.
    std::unordered_map<std::int64_t, GroupInfo> infos;
    // The texts are read by the shown statement (groupText), not here: the
    // fingerprints' texts are the largest part of a store after log.
    Statement s(conn, by == GroupBy::Class ? "select n.id, c.id, c.sqltype from normsql n"
                                             " left join sqlclass c on c.id = n.classid"
                                           : "select id, id, sqltype from normsql");
    while (s.step()) {
        GroupInfo g;
        const Value key = s.column(1);
        if (!isNull(key)) g.key = s.columnInt64(1);
        const Value type = s.column(2);
        if (const auto* t = std::get_if<std::string>(&type)) g.type = *t;
        infos.emplace(s.columnInt64(0), std::move(g));
    }
    return infos;
}

// Anything but an integer or a real reads as 0.
double number(const Value& v) {
    if (const auto* i = std::get_if<std::int64_t>(&v)) return static_cast<double>(*i);
    if (const auto* d = std::get_if<double>(&v)) return *d;
    return 0;
}

// A column's number, or nothing for null.
bool read(const Stmt& s, int i, double& out) {
    if (s.columnIsNull(i)) return false;
    out = s.columnDouble(i);
    return true;
}

// Reads the runs of the request into groups keyed by group id (-1: none).
// The rows come in time order (the index); each fingerprint's group is found
// once and then taken from a small cache.
std::map<std::int64_t, Group> readGroups(Connection& conn, const GroupReportRequest& r,
                                         const std::unordered_map<std::int64_t, GroupInfo>& infos) {
    // Parameters keep the fixed numbers ?1 to ?4 whichever conditions are added; the range's upper
    // bound is included.
    std::string sql =
        "select normid, exectime, querytime, locktime, rowssent, rowsexamined from log"
        " indexed by log_stats where 1";
    if (r.range) sql += " and exectime >= ?1 and exectime <= ?2";
    if (r.accountId) sql += " and accountid = ?3";
    if (!r.database.empty()) sql += " and dbname = ?4";
    sql += serverCondition(r.server);
    // The statement of the sql layer, whose column reads are inline: this
    // reads every run of the range.
    Stmt raw(conn.handle(), sql);
    if (r.range) {
        const auto [lo, hi] = rangeBounds(*r.range);
        raw.bindDouble(1, lo);
        raw.bindDouble(2, hi);
    }
    if (r.accountId) raw.bindInt64(3, *r.accountId);
    if (!r.database.empty()) raw.bindText(4, r.database);
    std::map<std::int64_t, Group> groups;
    // maxNorm starts at 0, so even without fingerprints the cache has two slots.
    std::int64_t maxNorm = 0;
    for (const auto& [normId, info] : infos) maxNorm = std::max(maxNorm, normId);
    // Fingerprint id → its group; ids are dense, so a vector serves.
    std::vector<Group*> groupOf(static_cast<std::size_t>(maxNorm) + 2, nullptr);
    std::int64_t lastNorm = std::numeric_limits<std::int64_t>::min();
    Group* g = nullptr;
    while (raw.step()) {
        const std::int64_t normId = raw.columnIsNull(0) ? -1 : raw.columnInt64(0);
        // The lookup runs only when the fingerprint changes from the previous row; a fingerprint
        // not in infos, or one without a key, falls into group -1.
        if (!g || normId != lastNorm) {
            const bool known = normId >= 0 && normId <= maxNorm;
            // Slots 0..maxNorm hold the known ids, and the last slot holds every other id,
            // including a null one read as -1: with maxNorm 7 there are 9 slots, and slot 8 is the
            // spare.
            Group*& cached = groupOf[known ? static_cast<std::size_t>(normId) : groupOf.size() - 1];
            if (!cached) {
                const auto it = infos.find(normId);
                cached = &groups[it != infos.end() && it->second.key ? *it->second.key : -1];
            }
            g = cached;
            lastNorm = normId;
        }
        ++g->runs;
        double x = 0;
        // first and last come only from runs with a time.
        if (read(raw, 1, x)) g->first = std::min(g->first, x), g->last = std::max(g->last, x);
        if (read(raw, 2, x)) {
            g->times.push_back(x);
            ++g->nTimes;
            g->sumTime.add(x);
            g->minTime = std::min(g->minTime, x);
            g->maxTime = std::max(g->maxTime, x);
        }
        if (read(raw, 3, x)) g->sumLock.add(x);
        // Null row figures are not counted, so the averages divide only by the runs that have
        // them.
        if (!raw.columnIsNull(4)) ++g->nSent, g->sumSent += raw.columnInt64(4);
        if (!raw.columnIsNull(5)) ++g->nExamined, g->sumExamined += raw.columnInt64(5);
    }
    return groups;
}

// The same groups read from the summary and the day profiles
// (day_profiles.h): whole days of the range, every account or one.
std::map<std::int64_t, Group> readProfiledGroups(
    Connection& conn, const GroupReportRequest& r,
    const std::unordered_map<std::int64_t, GroupInfo>& infos) {
    // The range becomes the day numbers of its begin and end dates, both included; any moments in
    // it are not used, and prepareGroupReport takes this path only for whole days.
    SummaryDays days;
    if (r.range)
        days = std::make_pair(static_cast<std::int64_t>(slowlens::daysFromCivil(
                                  r.range->begin.year, r.range->begin.month, r.range->begin.day)),
                              static_cast<std::int64_t>(slowlens::daysFromCivil(
                                  r.range->end.year, r.range->end.month, r.range->end.day)));
    std::map<std::int64_t, Group> groups;
    std::unordered_map<std::int64_t, Group*> groupOf;
    Group* none = nullptr;
    forEachProfiledPart(conn, days, r.accountId, [&](ProfiledPart& p) {
        Group* g = nullptr;
        if (p.normId) {
            // Each fingerprint's group is looked up once and then taken from the map; a part
            // without a fingerprint goes to group -1.
            Group*& cached = groupOf[*p.normId];
            if (!cached) {
                const auto it = infos.find(*p.normId);
                cached = &groups[it != infos.end() && it->second.key ? *it->second.key : -1];
            }
            g = cached;
        } else {
            if (!none) none = &groups[-1];
            g = none;
        }
        g->runs += p.runs;
        g->sumTime.add(p.qtsum);
        g->nTimes += p.qtcount;
        const slowlens::RunProfile& pr = p.profile;
        // Only a profile that holds times can move the minimum and maximum.
        if (pr.times.count() > 0) {
            g->minTime = std::min(g->minTime, pr.times.min());
            g->maxTime = std::max(g->maxTime, pr.times.max());
        }
        // The profile is set up even for a part without times, so writeGroup treats every group
        // read here as profiled, also for its exactness flag.
        if (!g->profiled) g->profiled.emplace();
        g->profiled->merge(pr.times);
        g->first = std::min(g->first, pr.first);
        g->last = std::max(g->last, pr.last);
        // Both parts of the profile's lock total, its sum and its carry, are added.
        g->sumLock.add(pr.lock.sum);
        g->sumLock.add(pr.lock.carry);
        g->nSent += p.rscount;
        g->sumSent += p.rssum;
        g->nExamined += p.recount;
        g->sumExamined += p.resum;
    });
    return groups;
}

// Nearest-rank percentiles 50, 95 and 99 of the values (design note 2),
// found by partial selection; the values are reordered.
std::array<double, 3> percentiles(std::vector<double>& v) {
    // The rank is ceil(p * n / 100), at least 1, turned into an index: with n = 10, 50 gives 4,
    // and 95 and 99 both give 9. After the first selection nothing before i99 is larger than it,
    // so the next two only search the shorter prefix; when two indices are equal, the later call
    // has nothing to do. v must not be empty.
    const std::size_t n = v.size();
    const auto index = [n](std::size_t p) {
        return std::max<std::size_t>((p * n + 99) / 100, 1) - 1;
    };
    const std::size_t i50 = index(50), i95 = index(95), i99 = index(99);
    const auto at = [&](std::size_t i) { return v.begin() + static_cast<std::ptrdiff_t>(i); };
    std::nth_element(v.begin(), at(i99), v.end());
    std::nth_element(v.begin(), at(i95), at(i99));
    std::nth_element(v.begin(), at(i50), at(i95));
    return {v[i50], v[i95], v[i99]};
}

// Null when no value was counted, rather than a division by zero.
Value average(double sum, std::int64_t n) {
    return n == 0 ? Value() : Value(sum / static_cast<double>(n));
}

// A sum of rows as wide_sum() gives it: an integer while it fits, else a double.
Value wideValue(WideInt sum) {
    // A sum past the 64-bit range reads as a real instead of wrapping.
    if (sum >= std::numeric_limits<std::int64_t>::min() &&
        sum <= std::numeric_limits<std::int64_t>::max())
        return Value(static_cast<std::int64_t>(sum));
    return Value(static_cast<double>(sum));
}

// The table lives as long as the connection; if not exists and the delete let each report reuse it
// and start empty.
constexpr const char* kCreateTable =
    "create temp table if not exists slowlens_groups (id INTEGER, runs INTEGER, total_time DOUBLE,"
    " avg_time DOUBLE, rows_sent BIGINT, avg_rows_sent DOUBLE, rows_examined BIGINT,"
    " avg_rows_examined DOUBLE, min_time DOUBLE, median_time DOUBLE, p95_time DOUBLE,"
    " p99_time DOUBLE, max_time DOUBLE, lock_time DOUBLE, time_share DOUBLE,"
    " first_run DATETIME, last_run DATETIME, sqltype TEXT, normsql TEXT, p95_exact BOOLEAN);"
    "delete from temp.slowlens_groups";

// One row of temp.slowlens_groups from a group.
// Percentiles only when wide: the other report does not show them.
void writeGroup(Statement& add, std::optional<std::int64_t> id, Group& g, const GroupInfo* info,
                double rangeTime, bool wide) {
    // Parameters follow the table's column order. The percentiles come from the merged profile
    // when it has times, and otherwise from the raw times, which this reorders.
    const bool timed = g.nTimes > 0;
    std::array<double, 3> p{};
    if (wide && timed && g.profiled && g.profiled->count() > 0)
        p = {g.profiled->percentile(50), g.profiled->percentile(95), g.profiled->percentile(99)};
    else if (wide && timed && !g.times.empty())
        p = percentiles(g.times);
    const auto pct = [&](int i) {
        return wide && timed ? Value(p[static_cast<std::size_t>(i)]) : Value();
    };
    add.bind(1, id ? Value(*id) : Value());
    add.bind(2, g.runs);
    add.bind(3, timed ? Value(g.sumTime.value()) : Value());
    add.bind(4, average(g.sumTime.value(), g.nTimes));
    add.bind(5, g.nSent ? wideValue(g.sumSent) : Value());
    add.bind(6, average(static_cast<double>(g.sumSent), g.nSent));
    add.bind(7, g.nExamined ? wideValue(g.sumExamined) : Value());
    add.bind(8, average(static_cast<double>(g.sumExamined), g.nExamined));
    add.bind(9, timed ? Value(g.minTime) : Value());
    add.bind(10, pct(0));
    add.bind(11, pct(1));
    add.bind(12, pct(2));
    add.bind(13, timed ? Value(g.maxTime) : Value());
    add.bind(14, g.sumLock.value());
    // The share of the range's time is a percent with two decimals: 2.5 s of 10 s gives 25. It is
    // null when the range has no time.
    add.bind(15, rangeTime > 0 ? Value(std::round(g.sumTime.value() / rangeTime * 10000) / 100)
                               : Value());
    add.bind(16, std::isfinite(g.first) ? Value(g.first) : Value());
    add.bind(17, std::isfinite(g.last) ? Value(g.last) : Value());
    add.bind(18, info ? Value(info->type) : Value());
    add.bind(19, Value());  // read by the shown statement (groupText)
    // A group read run by run has no profile and counts as exact.
    add.bind(20, std::int64_t{!g.profiled || g.profiled->exact()});
    add.step();
    add.reset();
}

// Keeps temporary writes together; rolls them back when an error leaves.
class Savepoint {
  public:
    // Its work is undone if it is left before release(); a savepoint works whether or not a
    // transaction is open. The destructor swallows its own error, since a destructor that throws
    // ends the program.
    explicit Savepoint(Connection& c) : c_(c) { c_.exec("savepoint slowlens_groups"); }
    ~Savepoint() {
        if (!done_) {
            try {
                c_.exec("rollback to slowlens_groups; release slowlens_groups");
            } catch (...) {
                // The error on its way says more.
            }
        }
    }
    void release() {
        c_.exec("release slowlens_groups");
        done_ = true;
    }

  private:
    Connection& c_;
    bool done_ = false;
};

// The group's text, read from its table as a row is shown.
std::string groupText(GroupBy by) {
    // A correlated subquery, so a text is read only for the rows a select actually reads.
    return by == GroupBy::Class ? ", (select trim(classsql) from sqlclass where id ="
                                  " slowlens_groups.id) as normsql"
                                : ", (select trim(normsql) from normsql where id ="
                                  " slowlens_groups.id) as normsql";
}

const char* const kBasicColumns =
    "select id, runs as 查询次数, total_time as 总用时, avg_time as 平均用时, rows_sent as 总行数,"
    " avg_rows_sent as 平均行数, rows_examined as 总检查行数, avg_rows_examined as 平均检查行数";
const char* const kWideColumns =
    ", min_time as 最小用时, median_time as 中位用时, p95_time as [95%用时], p99_time as "
    "[99%用时], max_time as 最大用时, lock_time as 锁表用时, time_share as 时间占比,"
    " first_run as 首次执行, last_run as 最后执行, sqltype as SQL类型";
// Only when a row's percentiles are estimates (design note 2).
const char* const kExactnessColumn = ", p95_exact as 分位数精确";

// The account id goes into the text as a literal, since these statements are returned as text with
// no bindings.
std::string accountLine(std::optional<int> accountId) {
    return accountId ? kCrLf + std::string("  and l.accountid = ") + std::to_string(*accountId)
                     : std::string();
}

constexpr const char* kRunsSelect =
    "select l.id, l.exectime as 执行时间, a.account as 执行账号, l.querytime as 用时, "
    "l.rowssent as 返回行数, l.rowsexamined as 检查行数, trim(l.squery) as execsql";
constexpr const char* kRunsFrom = "  from log l left join account a on l.accountid = a.id ";

// A date-time value as a number the engine compares exactly.
std::string momentLiteral(double value) {
    // 17 significant digits give back the same double, so the literal compares exactly equal to
    // the bound.
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.17g", value);
    return buf;
}

// Without a range, where 1 = 1 lets every added line begin with and. A range with moments uses
// their exact numbers. A range of whole days uses dates, the upper one being the midnight after
// the end date, so 1 to 3 March runs through midnight of 4 March, both ends included.
std::string whereLines(const std::optional<DayRange>& range, std::optional<int> accountId,
                       const std::string& database, const ServerFilter& server) {
    if (!range)
        return "  where 1 = 1" + accountLine(accountId) + databaseLine(database) +
               serverLine(server);
    if (range->hasMoments()) {
        const auto [lo, hi] = rangeBounds(*range);
        return "  where l.exectime >= " + momentLiteral(lo) + kCrLf +
               "   and l.exectime <= " + momentLiteral(hi) + accountLine(accountId) +
               databaseLine(database) + serverLine(server);
    }
    CivilDate after = civilDate(rangeBounds(*range).second);
    return "  where l.exectime >= " + dateLiteral(range->begin) + kCrLf +
           "   and l.exectime <= " + dateLiteral(after) + accountLine(accountId) +
           databaseLine(database) + serverLine(server);
}

}  // namespace

// Gives the day numbers of the range: from and through when set, otherwise the begin day and the
// day after end. For example, 1 to 3 March spans day(1 March) to day(1 March) + 3.
std::pair<double, double> rangeBounds(const DayRange& range) {
    const auto day = [](const CivilDate& d) {
        return static_cast<double>(slowlens::daysFromCivil(d.year, d.month, d.day));
    };
    return {range.from.value_or(day(range.begin)), range.through.value_or(day(range.end) + 1)};
}

std::string prepareGroupReport(Connection& conn, const GroupReportRequest& request) {
    // A narrow class report over whole days, with no database or server filter, returns the
    // statement of classSummarySQL instead of filling the table.
    if (request.by == GroupBy::Class && !request.wide && request.database.empty() &&
        !request.server && (!request.range || !request.range->hasMoments())) {
        const std::string sql = classSummarySQL(request.range, request.accountId);
        if (!request.reviews && !request.unreviewedOnly && !request.newSince) return sql;
        return withReviewColumns(conn, sql, request.by, {request.unreviewedOnly, request.newSince});
    }
    const auto infos = groupInfos(conn, request.by);
    // Over whole days of every database and server the summary answers.
    const bool summarised = request.database.empty() && !request.server &&
                            (!request.range || !request.range->hasMoments());
    // Profiled groups keep no raw times, and groups read run by run have no profile; writeGroup
    // handles both.
    auto groups =
        summarised ? readProfiledGroups(conn, request, infos) : readGroups(conn, request, infos);
    std::unordered_map<std::int64_t, const GroupInfo*> byKey;
    // Maps a group id to its info; emplace keeps the first fingerprint's info for a class.
    for (const auto& [normId, info] : infos)
        if (info.key) byKey.emplace(*info.key, &info);
    double rangeTime = 0;
    // The range's time is the sum over all groups, group -1 included, so the shares add up to
    // about 100.
    for (const auto& [key, g] : groups) rangeTime += g.sumTime.value();
    // The savepoint covers the create, the delete and every insert, so a failure restores the
    // table as it was.
    Savepoint sp(conn);
    conn.exec(kCreateTable);
    {
        // The block ends the insert statement before the savepoint is released.
        Statement add(conn,
                      "insert into temp.slowlens_groups values (?, ?, ?, ?, ?, ?, ?, ?, ?,"
                      " ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
        for (auto& [key, g] : groups) {
            const auto it = byKey.find(key);
            const GroupInfo* info = it == byKey.end() ? nullptr : it->second;
            // A negative key is the group without a fingerprint or class, and it gets a null id.
            writeGroup(add, key < 0 ? std::nullopt : std::optional<std::int64_t>(key), g, info,
                       rangeTime, request.wide);
        }
    }
    sp.release();
    // The exactness column appears only when some group's 95th percentile is an estimate.
    bool estimated = false;
    for (const auto& [key, g] : groups)
        estimated = estimated || (g.profiled && !g.profiled->exact());
    const std::string sql = std::string(kBasicColumns) + (request.wide ? kWideColumns : "") +
                            (request.wide && estimated ? kExactnessColumn : "") +
                            groupText(request.by) + kCrLf + "  from temp.slowlens_groups";
    // Review columns are added only when asked for, or when the rows are filtered on them.
    if (!request.reviews && !request.unreviewedOnly && !request.newSince) return sql;
    return withReviewColumns(conn, sql, request.by, {request.unreviewedOnly, request.newSince});
}

// The English name for each title the report statements use, built once on first use.
const std::vector<std::pair<std::string, std::string>>& reportFieldNames() {
    static const std::vector<std::pair<std::string, std::string>> names = {
        {"id", "id"},
        {"runs", "查询次数"},
        {"total_time", "总用时"},
        {"avg_time", "平均用时"},
        {"rows_sent", "总行数"},
        {"avg_rows_sent", "平均行数"},
        {"rows_examined", "总检查行数"},
        {"avg_rows_examined", "平均检查行数"},
        {"min_time", "最小用时"},
        {"median_time", "中位用时"},
        {"p95_time", "95%用时"},
        {"p99_time", "99%用时"},
        {"max_time", "最大用时"},
        {"lock_time", "锁表用时"},
        {"time_share", "时间占比"},
        {"first_run", "首次执行"},
        {"last_run", "最后执行"},
        {"type", "SQL类型"},
        {"p95_exact", "分位数精确"},
        {"text", "normsql"},
        {"review_state", "审核状态"},
        {"review_note", "审核备注"},
        {"reviewer", "审核人"},
        {"ticket", "工单"},
        {"reviewed_at", "审核时间"},
        {"first_seen", "首次出现"},
        {"last_seen", "最后出现"},
        {"new", "新出现"},
    };
    return names;
}

// Covers all stored runs per fingerprint; runs whose fingerprint has no row in normsql come out
// together under a null id.
std::string mostTimeAllSQL(std::optional<int> accountId, const std::string& database,
                           const ServerFilter& server) {
    return std::string(
               "select n.id, count(l.id) as 查询次数, sum(l.querytime) as 总用时, "
               "avg(l.querytime) as 平均用时, wide_sum(l.rowssent) as 总行数, avg(l.rowssent) as "
               "平均行数, wide_sum(l.rowsexamined) as 总检查行数, avg(l.rowsexamined) as "
               "平均检查行数, trim(n.normsql) as normsql") +
           kCrLf + "  from log l left join normsql n on n.id = l.normid " + kCrLf +
           whereLines(std::nullopt, accountId, database, server) + kCrLf +
           "  group by n.id, trim(n.normsql)";
}

// The class id is inlined as a literal, as in whereLines, since the text is returned without
// bindings.
std::string classRunsSQL(const std::optional<DayRange>& range, std::optional<int> accountId,
                         int classId, const std::string& database, const ServerFilter& server) {
    return std::string(kRunsSelect) + kCrLf + kRunsFrom + kCrLf +
           whereLines(range, accountId, database, server) + kCrLf +
           " and l.normid in (select id from normsql where classid = " + std::to_string(classId) +
           ")";
}

// Covers the runs of one fingerprint in a range, over every database.
std::string rangeRunsSQL(const DayRange& range, std::optional<int> accountId, int normId,
                         const ServerFilter& server) {
    return std::string(kRunsSelect) + kCrLf + kRunsFrom + kCrLf +
           whereLines(range, accountId, std::string(), server) + kCrLf +
           " and l.normid = " + std::to_string(normId);
}

std::string runsAllSQL(std::optional<int> accountId, int normId, const std::string& database,
                       const ServerFilter& server) {
    return std::string(kRunsSelect) + kCrLf + kRunsFrom + kCrLf +
           whereLines(std::nullopt, accountId, database, server) + kCrLf +
           " and l.normid = " + std::to_string(normId);
}

// Gives nothing when log is empty, since min then reads null; a non-number exectime reads as 0.
std::optional<std::pair<double, double>> storedRunSpan(Connection& conn) {
    Statement s(conn, "select min(exectime), max(exectime) from log");
    if (!s.step() || isNull(s.column(0))) return std::nullopt;
    return std::make_pair(number(s.column(0)), number(s.column(1)));
}

}  // namespace store
