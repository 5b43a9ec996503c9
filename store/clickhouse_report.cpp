// The reports computed in ClickHouse (see clickhouse_report.h).
#include "store/clickhouse_report.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <future>
#include <map>
#include <stdexcept>
#include <string_view>
#include <unordered_map>

#include "analysis/clickhouse_sql.h"
#include "store/clickhouse_http.h"
#include "store/clickhouse_rowbinary.h"

namespace store {

namespace {

using Row = std::vector<std::string>;

// The rows of a TabSeparated answer, each field unescaped.
std::vector<Row> rowsOf(const std::string& text) {
    // Example: "a\tb\nc" gives rows [a, b] and [c]; a final newline does not add an empty row,
    // because the loop stops once at reaches the end of the text.
    std::vector<Row> rows;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string_view line(text.data() + at, end - at);
        Row row;
        std::size_t field = 0;
        while (true) {
            // A line with no tab gives a single field, and an empty line gives one empty field.
            const std::size_t tab = line.find('\t', field);
            row.push_back(unescapeTsv(line.substr(
                field, tab == std::string_view::npos ? std::string_view::npos : tab - field)));
            if (tab == std::string_view::npos) break;
            field = tab + 1;
        }
        rows.push_back(std::move(row));
        at = end + 1;
    }
    return rows;
}

double real(const std::string& s) {
    double v = 0;
    const char* begin = s.data();
    const char* end = s.data() + s.size();
    // from_chars does not accept a leading '+', so it is skipped here; any text left after the
    // number is an error.
    if (!s.empty() && s[0] == '+') ++begin;
    const auto [ptr, ec] = std::from_chars(begin, end, v);
    if (ec != std::errc() || ptr != end)
        throw std::runtime_error("ClickHouse answered '" + s + "' where a number was expected");
    return v;
}

// Unlike real, a '+' sign is rejected, and so is anything left after the digits.
std::int64_t whole(const std::string& s) {
    std::int64_t v = 0;
    const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || ptr != s.data() + s.size())
        throw std::runtime_error("ClickHouse answered '" + s +
                                 "' where a whole number was expected");
    return v;
}

// A row with at least n fields, else an error naming the statement's answer.
const Row& fields(const Row& row, std::size_t n) {
    // Checked before any field is indexed, so a short row throws instead of reading past the end.
    if (row.size() < n)
        throw std::runtime_error("ClickHouse answered a row of " + std::to_string(row.size()) +
                                 " fields where " + std::to_string(n) + " were expected");
    return row;
}

// The text of a group as the local report shows it: without the blanks at
// either end (SQLite's trim()).
std::string trimmed(std::string_view s) {
    // Only spaces are trimmed, so tabs or newlines at either end stay; text made of nothing but
    // spaces becomes empty.
    const auto b = s.find_first_not_of(' ');
    if (b == std::string_view::npos) return {};
    return std::string(s.substr(b, s.find_last_not_of(' ') - b + 1));
}

ch::RunFilter filterOf(const ClickHouseRequest& r, const std::optional<DayRange>& range) {
    ch::RunFilter f;
    // With no range the bounds stay at their defaults, so only the account, database and server
    // filters apply.
    if (range) f.bounds = rangeBounds(*range);
    f.account = r.account;
    f.database = r.database;
    f.server = r.server;
    return f;
}

struct GroupName {
    std::int64_t id = 0;
    std::string text, type;
};

// One name a key: the row of the smallest id, as the fingerprints of several
// stores are numbered by the first store that pushed them.
std::unordered_map<std::string, GroupName> groupNames(ClickHouseClient& client,
                                                      const std::string& db, bool byClass) {
    // Each RowBinary row holds a key, an id, a text and a type, in that order.
    std::unordered_map<std::string, GroupName> names;
    const std::string answer = client.query(ch::groupNamesSQL(db, byClass));
    rowbinary::Reader in(answer);
    while (!in.atEnd()) {
        const std::string_view key = in.getString();
        const auto id = static_cast<std::int64_t>(in.get<std::uint64_t>());
        const std::string_view text = in.getString();
        const std::string_view type = in.getString();
        auto [it, added] = names.try_emplace(std::string(key));
        // Example: key k arrives with id 7 and then id 3, so the entry ends up as id 3 with that
        // row's text and type.
        if (added || id < it->second.id) it->second = {id, trimmed(text), std::string(type)};
    }
    return names;
}

// The group names read on a connection of their own while the caller's
// client computes the figures: the texts are most of what a report moves.
std::future<std::unordered_map<std::string, GroupName>> groupNamesMeanwhile(
    const ClickHouseClient& client, const std::string& db, bool byClass) {
    // The lambda captures the address, db and byClass by value and builds its own client, so it
    // shares nothing with the caller's client while that one runs the figures query.
    return std::async(std::launch::async, [address = client.address(), db, byClass] {
        ClickHouseClient other(address);
        return groupNames(other, db, byClass);
    });
}

// Creates the temp table if it is missing and then empties it, so each report starts from an empty
// table on this connection.
constexpr const char* kCreateTable =
    "create temp table if not exists slowlens_chgroups (id INTEGER, runs INTEGER,"
    " total_time DOUBLE, avg_time DOUBLE, rows_sent BIGINT, avg_rows_sent DOUBLE,"
    " rows_examined BIGINT, avg_rows_examined DOUBLE, min_time DOUBLE, median_time DOUBLE,"
    " p95_time DOUBLE, p99_time DOUBLE, max_time DOUBLE, lock_time DOUBLE, time_share DOUBLE,"
    " first_run DATETIME, last_run DATETIME, sqltype TEXT, normsql TEXT);"
    "delete from temp.slowlens_chgroups";

// The columns and titles of the local report (analysis/group_report.cpp).
constexpr const char* kBasicColumns =
    "select id, runs as 查询次数, total_time as 总用时, avg_time as 平均用时, rows_sent as 总行数,"
    " avg_rows_sent as 平均行数, rows_examined as 总检查行数, avg_rows_examined as 平均检查行数";
// Added only for a wide report; prepareReport leaves the median, 95% and 99% columns null when the
// report is not wide.
constexpr const char* kWideColumns =
    ", min_time as 最小用时, median_time as 中位用时, p95_time as [95%用时], p99_time as "
    "[99%用时], max_time as 最大用时, lock_time as 锁表用时, time_share as 时间占比,"
    " first_run as 首次执行, last_run as 最后执行, sqltype as SQL类型";

// Both pointers point into locals of prepareReport and are used only inside that call.
struct ReportRow {
    const GroupName* name = nullptr;
    const Row* row = nullptr;
};

}  // namespace

ClickHouseReports::ClickHouseReports(ClickHouseClient& client)
    : client_(client), db_(client.address().database) {}

std::string ClickHouseReports::prepareReport(Connection& conn, const ClickHouseRequest& request,
                                             bool wide, const std::function<void()>& beforeWrite) {
    const bool byClass = request.by == GroupBy::Class;
    // Started before the figures query so that both answers are computed at the same time; get()
    // below waits for the names.
    auto namesLater = groupNamesMeanwhile(client_, db_, byClass);
    const std::vector<Row> rows =
        rowsOf(client_.query(ch::reportSQL(db_, byClass, filterOf(request, request.range), wide)));
    const auto names = namesLater.get();
    std::vector<ReportRow> ordered;
    double rangeTime = 0;
    for (const Row& row : rows) {
        // Fields in use: 0 key, 1 runs, 2 timed runs, 3 total time, 4/5 rows sent and their count,
        // 6/7 rows examined and their count, 8-12 min, median, p95, p99, max, 13 lock time, 14
        // runs with a time, 15/16 first and last run.
        fields(row, 17);
        const auto it = names.find(row[0]);
        ordered.push_back({it == names.end() ? nullptr : &it->second, &row});
        // rangeTime is the sum of the total times of all groups, which is what each group's time
        // share is measured against.
        rangeTime += real(row[3]);
    }
    // In id order, the runs without a known group (a null id) first.
    std::stable_sort(ordered.begin(), ordered.end(), [](const ReportRow& x, const ReportRow& y) {
        // A row without a name sorts ahead of every named row, and two unnamed rows count as
        // equal, so the stable sort keeps their order from ClickHouse.
        if (!x.name || !y.name) return !x.name && y.name;
        return x.name->id < y.name->id;
    });
    // Called only after every query to ClickHouse has finished and before the store is written.
    if (beforeWrite) beforeWrite();
    conn.exec(kCreateTable);
    Statement add(conn,
                  "insert into temp.slowlens_chgroups values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?,"
                  " ?, ?, ?, ?, ?, ?, ?)");
    for (const ReportRow& r : ordered) {
        const Row& f = *r.row;
        // A figure no run had stays null, as the local report leaves it.
        const std::int64_t times = whole(f[2]), nSent = whole(f[5]), nExamined = whole(f[7]);
        const double total = real(f[3]);
        // A count of zero gives null rather than a division by zero; example: a sum of 10 rows
        // over 4 runs gives 2.5.
        const auto average = [](double sum, std::int64_t n) {
            return n == 0 ? Value() : Value(sum / static_cast<double>(n));
        };
        // Time figures are null when no run of the group had a time; the shown flag also nulls the
        // columns a narrow report leaves out.
        const auto time = [&](std::size_t i, bool shown) {
            return shown && times > 0 ? Value(real(f[i])) : Value();
        };
        add.bind(1, r.name ? Value(r.name->id) : Value());
        add.bind(2, whole(f[1]));
        add.bind(3, times > 0 ? Value(total) : Value());
        add.bind(4, average(total, times));
        add.bind(5, nSent > 0 ? Value(whole(f[4])) : Value());
        add.bind(6, average(static_cast<double>(whole(f[4])), nSent));
        add.bind(7, nExamined > 0 ? Value(whole(f[6])) : Value());
        add.bind(8, average(static_cast<double>(whole(f[6])), nExamined));
        add.bind(9, time(8, true));
        add.bind(10, time(9, wide));
        add.bind(11, time(10, wide));
        add.bind(12, time(11, wide));
        add.bind(13, time(12, true));
        add.bind(14, real(f[13]));
        // Example: a total of 2.5 out of a rangeTime of 10 gives round(2500)/100 = 25, a
        // percentage with two decimals.
        add.bind(15, rangeTime > 0 ? Value(std::round(total / rangeTime * 10000) / 100) : Value());
        // First and last run stay null when no run of the group had a time.
        const bool timed = whole(f[14]) > 0;
        add.bind(16, timed ? Value(real(f[15])) : Value());
        add.bind(17, timed ? Value(real(f[16])) : Value());
        add.bind(18, r.name ? Value(r.name->type) : Value());
        add.bind(19, r.name ? Value(r.name->text) : Value());
        add.step();
        add.reset();
    }
    // Returns the SELECT for the caller to run over the filled temp table; the wide column titles
    // are included only when wide is set.
    return std::string(kBasicColumns) + (wide ? kWideColumns : "") +
           ", normsql\r\n  from temp.slowlens_chgroups";
}

std::vector<ComparedGroup> ClickHouseReports::compare(
    const DayRange& base, const DayRange& current, const ClickHouseRequest& request,
    const std::optional<ClickHouseRequest>& baseRequest) {
    const bool byClass = request.by == GroupBy::Class;
    auto namesLater = groupNamesMeanwhile(client_, db_, byClass);
    std::map<std::string, ComparedGroup> groups;
    // The base side uses baseRequest's filters when one is given, otherwise the same filters as
    // the current side.
    for (const Row& row : rowsOf(client_.query(
             ch::compareSQL(db_, byClass, filterOf(baseRequest.value_or(request), base),
                            filterOf(request, current))))) {
        fields(row, 5);
        ComparedGroup& g = groups[row[0]];
        // Each answer row belongs to one side: "0" is the base range (a) and any other value is
        // the current range (b); the map brings the two sides of a key together.
        SideStats& s = row[1] == "0" ? g.a : g.b;
        s.runs = whole(row[2]);
        s.total = real(row[3]);
        s.avg = s.total / static_cast<double>(s.runs);
        s.p95 = real(row[4]);
    }
    const auto names = namesLater.get();
    std::vector<ComparedGroup> rows;
    rows.reserve(groups.size());
    for (auto& [key, g] : groups) {
        if (const auto it = names.find(key); it != names.end()) {
            g.id = it->second.id;
            g.text = it->second.text;
        }
        g.change = g.b.total - g.a.total;
        // The ratio is set only when both averages exist and the base average is positive.
        if (g.a.avg && g.b.avg && *g.a.avg > 0) g.ratio = *g.b.avg / *g.a.avg;
        g.state = compareState(g.a, g.b);
        rows.push_back(std::move(g));
    }
    // Keys come out of the map in text order; orderComparison then sets the order the caller sees.
    orderComparison(rows);
    return rows;
}

RangeSummary ClickHouseReports::summarize(const ClickHouseRequest& request) {
    const bool byClass = request.by == GroupBy::Class;
    const ch::RunFilter filter = filterOf(request, request.range);
    RangeSummary s;
    const std::vector<Row> totals =
        rowsOf(client_.query(ch::summaryTotalsSQL(db_, byClass, filter)));
    // An aggregate without GROUP BY returns one row even when no run matches, so an empty answer
    // is treated as an error.
    if (totals.empty()) throw std::runtime_error("ClickHouse gave no totals");
    const Row& t = fields(totals.front(), 6);
    s.runs = whole(t[0]);
    s.total = real(t[1]);
    s.groups = whole(t[2]);
    // t[3] counts the runs that had a time; when it is 0, first and last run stay unset.
    if (whole(t[3]) > 0) {
        s.firstRun = real(t[4]);
        s.lastRun = real(t[5]);
    }
    // Each row holds a name and its total time; topNamed picks which of them are kept.
    const auto named = [&](const std::string& sql) {
        std::vector<NamedTime> all;
        for (const Row& row : rowsOf(client_.query(sql)))
            all.push_back({fields(row, 2)[0], real(row[1])});
        return topNamed(std::move(all));
    };
    s.topAccounts = named(ch::summaryAccountsSQL(db_, filter));
    s.hasDatabases = true;
    s.topDatabases = named(ch::summaryDatabasesSQL(db_, filter));
    if (s.total > 0) {
        const std::vector<Row> top =
            rowsOf(client_.query(ch::summaryTopGroupsSQL(db_, byClass, filter)));
        // Clamped at 1 so that rounding in the sums cannot push the share above the whole; the
        // share is skipped when the total is 0.
        if (!top.empty()) s.top10Share = std::min(1.0, real(fields(top.front(), 1)[0]) / s.total);
    }
    return s;
}

Trend ClickHouseReports::trend(const ClickHouseRequest& request, std::int64_t id) {
    const bool byClass = request.by == GroupBy::Class;
    Trend trend;
    const std::vector<Row> keys = rowsOf(client_.query(ch::groupByIdSQL(db_, byClass, id)));
    // An id that no group has gives an empty trend instead of an error.
    if (keys.empty()) return trend;
    const std::string key = fields(keys.front(), 1)[0];
    const ch::RunFilter filter = filterOf(request, request.range);
    const std::vector<Row> facts =
        rowsOf(client_.query(ch::trendFactsSQL(db_, byClass, key, filter)));
    if (facts.empty()) throw std::runtime_error("ClickHouse gave no facts of the series");
    // The facts row holds the run count, one count per histogram bar, the count out of span, and
    // then the first and last run.
    const Row& f = fields(facts.front(), 1 + kHistogramBars + 3);
    trend.runs = whole(f[0]);
    for (int bar = 0; bar < kHistogramBars; ++bar)
        trend.histogram[static_cast<std::size_t>(bar)] =
            whole(f[static_cast<std::size_t>(1 + bar)]);
    trend.outOfSpan = whole(f[1 + kHistogramBars]);
    const double first = real(f[2 + kHistogramBars]), last = real(f[3 + kHistogramBars]);
    // A NaN first run leaves the trend with its counts and histogram but no buckets; real()
    // accepts "nan", as from_chars does.
    if (std::isnan(first)) return trend;
    // planBuckets sets the bucket width and count and returns the slot of the first bucket, which
    // the answer's slot numbers are measured from.
    const std::int64_t firstSlot = planBuckets(trend, first, last, request.range);
    for (const Row& row :
         rowsOf(client_.query(ch::trendBucketsSQL(db_, byClass, key, filter, trend.width)))) {
        fields(row, 3);
        // Example: firstSlot 40 and a row for slot 43 fill bucket 3; a slot outside the planned
        // buckets throws instead of being dropped.
        const std::int64_t i = whole(row[0]) - firstSlot;
        if (i < 0 || i >= static_cast<std::int64_t>(trend.buckets.size()))
            throw std::runtime_error("ClickHouse put a run outside the series' buckets");
        TrendBucket& b = trend.buckets[static_cast<std::size_t>(i)];
        b.runs = whole(row[1]);
        b.totalTime = real(row[2]);
    }
    return trend;
}

}  // namespace store
