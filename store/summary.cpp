// The run summary's readers and the import's writer (see summary.h).
#include "summary.h"

#include <cmath>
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

void wideSumStep(sqlite3_context* ctx, int, sqlite3_value** argv) {
    auto* s = static_cast<WideSum*>(sqlite3_aggregate_context(ctx, sizeof(WideSum)));
    if (s == nullptr) return sqlite3_result_error_nomem(ctx);
    const int type = sqlite3_value_numeric_type(argv[0]);
    if (type == SQLITE_NULL) return;
    s->any = true;
    if (type == SQLITE_INTEGER) {
        s->integer += sqlite3_value_int64(argv[0]);
    } else {
        s->approx = true;
        s->real += sqlite3_value_double(argv[0]);
    }
}

void wideSumFinal(sqlite3_context* ctx) {
    auto* s = static_cast<WideSum*>(sqlite3_aggregate_context(ctx, 0));
    if (s == nullptr || !s->any) return sqlite3_result_null(ctx);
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

bool summaryAnswers(const MostTimeRequest&) {
    return true;  // every field of the request is a key of the summary
}

std::string mostTimeSummarySQL(const MostTimeRequest& r) {
    const std::int64_t first = dayNumber(r.begin), last = dayNumber(r.end);
    const std::string days =
        "select normid, runs, qtcount, qtsum, rscount, rssum, recount, resum"
        " from logsummary where day >= " +
        std::to_string(first) + " and day <= " + std::to_string(last) +
        accountFilter(r, "accountid");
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
                             accountFilter(r, "accountid");
    return figuresOver(runs);
}

// ---- SummaryWriter -----------------------------------------------------------

SummaryWriter::SummaryWriter(Connection& conn) : conn_(conn) {}

SummaryWriter::~SummaryWriter() = default;

void SummaryWriter::hold() {
    if (holding()) return;
    conn_.exec("INSERT INTO logsummary_hold (holder) VALUES (1)");
    holdId_ = sqlite3_last_insert_rowid(conn_.handle());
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

Value wide(WideInt v) {
    constexpr auto lo = std::numeric_limits<std::int64_t>::min();
    constexpr auto hi = std::numeric_limits<std::int64_t>::max();
    if (v >= lo && v <= hi) return static_cast<std::int64_t>(v);
    return static_cast<double>(v);
}

}  // namespace

void SummaryWriter::flush() {
    if (!sums_.empty()) {
        const std::string key =
            " WHERE day = " + dayOf("?1") + " AND normid IS ?2 AND accountid IS ?3";
        Statement insert(conn_,
                         "INSERT INTO logsummary (day, normid, accountid, runs, qtcount, qtsum,"
                         " rscount, rssum, recount, resum) SELECT " +
                             dayOf("?1") +
                             ", ?2, ?3, 0, 0, 0, 0, 0, 0, 0 WHERE NOT EXISTS (SELECT 1 FROM "
                             "logsummary" +
                             key + ")");
        Statement update(conn_,
                         "UPDATE logsummary SET runs = runs + ?4, qtcount = qtcount + ?5, qtsum = "
                         "qtsum + ?6, rscount = rscount + ?7, rssum = rssum + ?8, recount = "
                         "recount + ?9, resum = resum + ?10" +
                             key);
        for (const auto& [k, s] : sums_) {
            for (Statement* st : {&insert, &update}) {
                st->reset();
                st->bind(1, std::get<0>(k));
                st->bind(2, std::get<1>(k));
                st->bind(3, std::get<2>(k));
            }
            insert.step();
            update.bind(4, s.runs);
            update.bind(5, s.qtcount);
            update.bind(6, s.qtsum);
            update.bind(7, s.rscount);
            update.bind(8, wide(s.rssum));
            update.bind(9, s.recount);
            update.bind(10, wide(s.resum));
            update.step();
        }
        sums_.clear();
    }
    if (holding()) {
        Statement release(conn_, "DELETE FROM logsummary_hold WHERE rowid = ?");
        release.bind(1, holdId_);
        release.step();
        holdId_ = 0;
    }
}

void SummaryWriter::discardSums() {
    sums_.clear();
}

void SummaryWriter::rolledBack() {
    sums_.clear();
    holdId_ = 0;
}

}  // namespace store
