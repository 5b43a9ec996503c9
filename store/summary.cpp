// The run summary's readers and the import's writer (see summary.h).
#include "summary.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

#include "datetime.h"
#include "engine.h"

namespace store {
namespace {

// ---- wide_sum(X): sum() without overflow ------------------------------------

struct WideSum {
    WideInt integer = 0;
    double real = 0;
    bool any = false;
    bool approx = false;  // a value that is not an integer was added
};

// SQLite's aggregate context is aligned for 8 bytes, a 128-bit integer wants
// 16: the state is copied in and out (all zero bytes is the empty state).
WideSum loadSum(const void* p) {
    WideSum s;
    std::memcpy(&s, p, sizeof s);
    return s;
}

void wideSumStep(sqlite3_context* ctx, int, sqlite3_value** argv) {
    void* state = sqlite3_aggregate_context(ctx, sizeof(WideSum));
    if (state == nullptr) return sqlite3_result_error_nomem(ctx);
    const int type = sqlite3_value_numeric_type(argv[0]);
    if (type == SQLITE_NULL) return;
    WideSum s = loadSum(state);
    s.any = true;
    if (type == SQLITE_INTEGER) {
        s.integer += sqlite3_value_int64(argv[0]);
    } else {
        s.approx = true;
        s.real += sqlite3_value_double(argv[0]);
    }
    std::memcpy(state, &s, sizeof s);
}

void wideSumFinal(sqlite3_context* ctx) {
    const void* state = sqlite3_aggregate_context(ctx, 0);
    if (state == nullptr) return sqlite3_result_null(ctx);
    const WideSum sum = loadSum(state);
    const WideSum* s = &sum;
    if (!s->any) return sqlite3_result_null(ctx);
    constexpr auto lo = std::numeric_limits<std::int64_t>::min();
    constexpr auto hi = std::numeric_limits<std::int64_t>::max();
    if (!s->approx && s->integer >= lo && s->integer <= hi)
        return sqlite3_result_int64(ctx, static_cast<std::int64_t>(s->integer));
    sqlite3_result_double(ctx, static_cast<double>(s->integer) + s->real);
}

constexpr const char* kCrLf = "\r\n";

std::int64_t dayNumber(const CivilDate& d) {
    return slowlens::daysFromCivil(d.year, d.month, d.day);
}

std::string dayOf(const std::string& x) {
    return "(cast(" + x + " as integer) - (" + x + " < cast(" + x + " as integer)))";
}

std::string accountFilter(const MostTimeRequest& r, const char* column) {
    return r.accountId ? std::string(" and ") + column + " = " + std::to_string(*r.accountId) : "";
}

// " and dbname = '…'" when the request names a database (native SQL: each
// single quote doubled).
std::string databaseFilter(const MostTimeRequest& r) {
    if (r.database.empty()) return "";
    std::string out = " and dbname = '";
    for (char c : r.database) {
        out += c;
        if (c == '\'') out += '\'';
    }
    return out + "'";
}

// The outer select over parts with the figures of each fingerprint group:
// counts, and per figure its non-null count and sum.  The groups are made by
// id alone (an id has one normsql row) and the text is joined afterwards, so
// no text is sorted.
std::string figuresOver(const std::string& parts) {
    auto figure = [](const char* count, const char* sum, const char* total, const char* average) {
        return std::string(", iif(sum(p.") + count + ") > 0, wide_sum(p." + sum + "), null) as " +
               total + ", cast(wide_sum(p." + sum + ") as real) / sum(p." + count + ") as " +
               average;
    };
    return std::string(
               "select g.id, g.查询次数, g.总用时, g.平均用时, g.总行数, g.平均行数, g.总检查行数,"
               " g.平均检查行数, trim(n.normsql) as normsql") +
           kCrLf + "  from (select m.id as id, sum(p.runs) as 查询次数" +
           figure("qtcount", "qtsum", "总用时", "平均用时") +
           figure("rscount", "rssum", "总行数", "平均行数") +
           figure("recount", "resum", "总检查行数", "平均检查行数") + kCrLf + "  from (" + parts +
           ") p left join normsql m on m.id = p.normid group by m.id) g" + kCrLf +
           "  left join normsql n on n.id = g.id";
}

// A run of log as a part: its figures in the summary's form.
constexpr const char* kRunAsPart =
    "select normid, 1 as runs, querytime is not null as qtcount, ifnull(querytime, 0) as qtsum,"
    " rowssent is not null as rscount, ifnull(rowssent, 0) as rssum, rowsexamined is not null as"
    " recount, ifnull(rowsexamined, 0) as resum";

}  // namespace

void registerSummaryFunctions(sqlite3* db) {
    sqlite3_create_function_v2(db, "wide_sum", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                               nullptr, wideSumStep, wideSumFinal, nullptr);
}

bool summaryAnswers(const MostTimeRequest& request) {
    return request.database.empty();  // the summary keeps no database
}

std::string mostTimeSummarySQL(const MostTimeRequest& r) {
    const std::int64_t first = dayNumber(r.begin), last = dayNumber(r.end);
    // Over every account the day summary has the same sums in fewer rows.
    const std::string days =
        std::string("select normid, runs, qtcount, qtsum, rscount, rssum, recount, resum from ") +
        (r.accountId ? "logsummary" : "logdaysummary") + " where day >= " + std::to_string(first) +
        " and day <= " + std::to_string(last) + accountFilter(r, "accountid");
    // The closing midnight belongs to the day after the end day.  "+accountid":
    // the exectime index finds these few runs, where the account's index
    // would visit every run of the account.
    const std::string midnight =
        std::string(kRunAsPart) + " from log where exectime = " + std::to_string(last + 1) +
        " and exectime >= " + std::to_string(first) + accountFilter(r, "+accountid");
    const std::string perFingerprint =
        "select normid, sum(runs) as runs, sum(qtcount) as qtcount, wide_sum(qtsum) as qtsum,"
        " sum(rscount) as rscount, wide_sum(rssum) as rssum, sum(recount) as recount,"
        " wide_sum(resum) as resum from (" +
        days + kCrLf + "  union all " + midnight + ") group by normid";
    return figuresOver(perFingerprint);
}

std::string mostTimeScanSQL(const MostTimeRequest& r) {
    const std::string runs = std::string(kRunAsPart) +
                             " from log where exectime >= " + std::to_string(dayNumber(r.begin)) +
                             " and exectime <= " + std::to_string(dayNumber(r.end) + 1) +
                             accountFilter(r, "accountid") + databaseFilter(r);
    return figuresOver(runs);
}

// ---- SummaryWriter -----------------------------------------------------------

std::size_t SummaryWriter::KeyHash::operator()(const Key& k) const {
    const std::size_t a = std::hash<double>()(std::get<0>(k));
    const std::size_t b = std::hash<std::int64_t>()(std::get<1>(k));
    const std::size_t c = std::hash<std::int64_t>()(std::get<2>(k));
    return (a * 0x9E3779B97F4A7C15ull) ^ (b * 0xC2B2AE3D27D4EB4Full) ^ c;
}

SummaryWriter::SummaryWriter(Connection& conn) : conn_(conn) {}

SummaryWriter::~SummaryWriter() = default;

void SummaryWriter::hold() {
    if (holding_) return;
    std::vector<std::string> names;
    triggers_.clear();
    {
        Statement list(conn_,
                       "SELECT name, sql FROM sqlite_schema WHERE type = 'trigger' AND name LIKE "
                       "'log\\_summary\\_%' ESCAPE '\\'");
        while (list.step()) {
            names.push_back(std::get<std::string>(list.column(0)));
            triggers_.push_back(std::get<std::string>(list.column(1)));
        }
    }
    for (const std::string& name : names) conn_.exec("DROP TRIGGER \"" + name + "\"");
    holding_ = true;
}

void SummaryWriter::add(std::optional<double> exectime, std::int64_t normid, std::int64_t accountid,
                        double querytime, std::int64_t rowssent, std::int64_t rowsexamined) {
    if (!exectime || std::isnan(*exectime)) return;  // null: never in a range
    Sums& s = sums_[Key{std::floor(*exectime), normid, accountid}];
    ++s.runs;
    if (!std::isnan(querytime)) {  // SQLite stores NaN as null
        ++s.qtcount;
        s.qtsum += querytime;
    }
    ++s.rscount;
    s.rssum += rowssent;
    ++s.recount;
    s.resum += rowsexamined;
}

namespace {

constexpr const char* kAddExcluded =
    "runs = runs + excluded.runs, qtcount = qtcount + excluded.qtcount, qtsum = qtsum +"
    " excluded.qtsum, rscount = rscount + excluded.rscount, rssum = rssum + excluded.rssum,"
    " recount = recount + excluded.recount, resum = resum + excluded.resum";

Value wide(WideInt v) {
    constexpr auto lo = std::numeric_limits<std::int64_t>::min();
    constexpr auto hi = std::numeric_limits<std::int64_t>::max();
    if (v >= lo && v <= hi) return static_cast<std::int64_t>(v);
    return static_cast<double>(v);
}

}  // namespace

void SummaryWriter::flush() {
    if (!sums_.empty()) {
        // In key order: the upserts walk the summary's index forwards.
        Order order;
        order.reserve(sums_.size());
        for (const auto& entry : sums_) order.push_back(&entry);
        std::sort(order.begin(), order.end(),
                  [](const auto* a, const auto* b) { return a->first < b->first; });
        writeSums(order);
        writeDaySums(order);
        sums_.clear();
    }
    if (holding_) {
        for (const std::string& sql : triggers_) conn_.exec(sql);
        triggers_.clear();
        holding_ = false;
    }
}

void SummaryWriter::writeSums(const Order& order) {
    // One upsert per key: the import's keys are never null (schema step 1,
    // design note 4).
    Statement upsert(conn_,
                     "INSERT INTO logsummary (day, normid, accountid, runs, qtcount, qtsum,"
                     " rscount, rssum, recount, resum) VALUES (" +
                         dayOf("?1") +
                         ", ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10) ON CONFLICT (day,"
                         " normid, accountid) DO UPDATE SET " +
                         kAddExcluded);
    for (const auto* entry : order) bindSums(upsert, entry->first, entry->second, true);
}

// The sums of consecutive keys (sorted) with the same day and normid, added
// to logdaysummary.
void SummaryWriter::writeDaySums(const Order& order) {
    Statement upsert(conn_,
                     "INSERT INTO logdaysummary (day, normid, runs, qtcount, qtsum, rscount,"
                     " rssum, recount, resum) VALUES (" +
                         dayOf("?1") +
                         ", ?2, ?4, ?5, ?6, ?7, ?8, ?9, ?10) ON CONFLICT (day, normid) DO UPDATE"
                         " SET " +
                         kAddExcluded);
    for (std::size_t i = 0; i < order.size();) {
        const Key& key = order[i]->first;
        Sums day = order[i]->second;
        for (++i; i < order.size() && std::get<0>(order[i]->first) == std::get<0>(key) &&
                  std::get<1>(order[i]->first) == std::get<1>(key);
             ++i) {
            const Sums& s = order[i]->second;
            day.runs += s.runs;
            day.qtcount += s.qtcount;
            day.qtsum += s.qtsum;
            day.rscount += s.rscount;
            day.rssum += s.rssum;
            day.recount += s.recount;
            day.resum += s.resum;
        }
        bindSums(upsert, key, day, false);
    }
}

void SummaryWriter::bindSums(Statement& upsert, const Key& k, const Sums& s, bool account) {
    upsert.reset();
    upsert.bind(1, std::get<0>(k));
    upsert.bind(2, std::get<1>(k));
    if (account) upsert.bind(3, std::get<2>(k));
    upsert.bind(4, s.runs);
    upsert.bind(5, s.qtcount);
    upsert.bind(6, s.qtsum);
    upsert.bind(7, s.rscount);
    upsert.bind(8, wide(s.rssum));
    upsert.bind(9, s.recount);
    upsert.bind(10, wide(s.resum));
    upsert.step();
    upsert.reset();
}

void SummaryWriter::discardSums() {
    sums_.clear();
}

void SummaryWriter::rolledBack() {
    sums_.clear();
    triggers_.clear();
    holding_ = false;
}

}  // namespace store
