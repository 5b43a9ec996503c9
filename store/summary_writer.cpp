// The import's side of keeping the run summary (see summary_writer.h).
#include "store/summary_writer.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

#include "engine/connection.h"
#include "schema/01_summary.h"

namespace store {

std::size_t SummaryWriter::KeyHash::operator()(const Key& k) const {
    const std::size_t a = std::hash<double>()(std::get<0>(k));
    const std::size_t b = std::hash<std::int64_t>()(std::get<1>(k));
    const std::size_t c = std::hash<std::int64_t>()(std::get<2>(k));
    return (a * 0x9E3779B97F4A7C15ull) ^ (b * 0xC2B2AE3D27D4EB4Full) ^ c;
}

SummaryWriter::SummaryWriter(Connection& conn) : conn_(conn) {}

SummaryWriter::~SummaryWriter() = default;

void SummaryWriter::hold(bool everyTrigger) {
    if (holding_) return;
    std::vector<std::string> names;
    triggers_.clear();
    {
        Statement list(
            conn_, std::string("SELECT name, sql FROM sqlite_schema WHERE type ="
                               " 'trigger' AND (name LIKE 'log\\_summary\\_%'"
                               " ESCAPE '\\'") +
                       (everyTrigger ? " OR name LIKE 'log\\_figures\\_%' ESCAPE '\\'" : "") + ")");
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
                         summaryDayOf("?1") +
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
                         summaryDayOf("?1") +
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
