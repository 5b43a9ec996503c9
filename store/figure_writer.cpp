// Writing every figure of the runs an import inserts (see figure_writer.h).
#include "store/figure_writer.h"

#include <algorithm>
#include <bitset>
#include <cmath>
#include <cstdio>
#include <vector>

#include "engine/connection.h"
#include "schema/07_run_figures.h"

namespace store {
namespace {

// The insert of a logfigures row with the columns of `present` (the known
// figures), and the rate type and the other figures when asked.
std::string insertSQL(const std::bitset<slowlens::kKnownFigureCount>& present, bool rate,
                      bool other) {
    // Columns follow knownFigures order, then the rate type, then other, which is the order add
    // binds them in. With present bits 0 and 2 and rate set, this gives "(id, c0, c2,
    // log_slow_rate_type) values (?, ?, ?, ?)", where c0 and c2 are those figures' columns.
    std::string columns = "id", marks = "?";
    const auto known = slowlens::knownFigures();
    for (std::size_t i = 0; i < known.size(); ++i)
        if (present.test(i)) {
            columns += std::string(", ") + known[i].column;
            marks += ", ?";
        }
    if (rate) {
        columns += ", log_slow_rate_type";
        marks += ", ?";
    }
    if (other) {
        columns += ", other";
        marks += ", ?";
    }
    return "insert into logfigures (" + columns + ") values (" + marks + ")";
}

// %.17g keeps enough digits for a double to read back unchanged. It writes the values of
// otherJson.
std::string numberText(double v) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.17g", v);
    return buf;
}

}  // namespace

// slotOf_ maps a figure number to its index in summedFigures(), or -1. It is sized to the largest
// summed figure plus one.
FigureWriter::FigureWriter(Connection& conn) : conn_(conn) {
    for (std::size_t i = 0; i < summedFigures().size(); ++i) {
        const auto f = static_cast<std::size_t>(summedFigures()[i]);
        if (slotOf_.size() <= f) slotOf_.resize(f + 1, -1);
        slotOf_[f] = static_cast<int>(i);
    }
}

FigureWriter::~FigureWriter() = default;

// A figure beyond slotOf_ or with no slot goes to addOther. Needs current_, which add sets for a
// run with an exectime and writeSums clears. runs counts every value added, and nonzero only those
// that are not 0.
void FigureWriter::addSum(int figure, double value) {
    const int slot =
        figure < static_cast<int>(slotOf_.size()) ? slotOf_[static_cast<std::size_t>(figure)] : -1;
    if (slot < 0) return addOther(figure, value);
    Sum& s = current_->slots[static_cast<std::size_t>(slot)];
    ++s.runs;
    s.total += value;
    if (value != 0) ++s.nonzero;
}

// Linear search over a small vector of pairs. New figures are appended, so writeSums writes them
// in first-seen order.
void FigureWriter::addOther(int figure, double value) {
    auto& others = current_->others;
    auto it = std::find_if(others.begin(), others.end(),
                           [&](const auto& o) { return o.first == figure; });
    if (it == others.end()) it = others.insert(others.end(), {figure, Sum{}});
    ++it->second.runs;
    it->second.total += value;
    if (value != 0) ++it->second.nonzero;
}

// Looks in the cache, then the table. A new id is the larger of kFirstOtherFigure and the current
// largest id plus one, so new ids never fall below kFirstOtherFigure. Found ids are cached until
// discard.
int FigureWriter::otherFigureId(const std::string& name) {
    if (const auto it = otherIds_.find(name); it != otherIds_.end()) return it->second;
    int id = 0;
    {
        Statement find(conn_, "select id from figurename where name = ?");
        find.bindText(1, name);
        if (find.step()) id = static_cast<int>(find.columnInt64(0));
    }
    if (id == 0) {
        Statement add(conn_, "insert into figurename (id, name) select max(" +
                                 std::to_string(kFirstOtherFigure) +
                                 ", ifnull(max(id), 0) + 1), ? from figurename returning id");
        add.bindText(1, name);
        add.step();
        id = static_cast<int>(add.columnInt64(0));
    }
    otherIds_.emplace(name, id);
    return id;
}

// pairs holds "name\tvalue\n" lines. For example, "rows\t12\nhit\tYes\n" gives
// {"rows":12,"hit":1}. Yes and No in three cases become 1 and 0, and other text goes through
// strtod, where non-numbers become 0. A line without a tab or a closing newline ends the scan.
// With sum set, each value is also added under its figure id.
std::string FigureWriter::otherJson(const std::string& pairs, bool sum) {
    std::string json = "{";
    std::size_t at = 0;
    while (at < pairs.size()) {
        const std::size_t tab = pairs.find('\t', at);
        const std::size_t end = pairs.find('\n', tab);
        if (tab == std::string::npos || end == std::string::npos) break;
        const std::string name = pairs.substr(at, tab - at);
        const std::string token = pairs.substr(tab + 1, end - tab - 1);
        at = end + 1;
        double v = 0;
        if (token == "Yes" || token == "yes" || token == "YES")
            v = 1;
        else if (token == "No" || token == "no" || token == "NO")
            v = 0;
        else
            v = std::strtod(token.c_str(), nullptr);
        if (json.size() > 1) json += ',';
        json += '"' + name + "\":" + numberText(v);
        if (sum) addSum(otherFigureId(name), v);
    }
    return json + "}";
}

// The slowest plan changes only on a strictly larger query time, so ties keep the first. A run
// without exectime never replaces a kept latest plan. writePlans' conflict clauses apply the same
// rules across flushes.
void FigureWriter::notePlan(std::int64_t normid, std::int64_t logId, std::optional<double> exectime,
                            double querytime, const std::string& text) {
    Plan p{logId, exectime, querytime, text};
    auto slow = slowest_.find(normid);
    if (slow == slowest_.end())
        slowest_.emplace(normid, p);
    else if (querytime > slow->second.querytime)
        slow->second = p;
    auto last = latest_.find(normid);
    if (last == latest_.end())
        latest_.emplace(normid, std::move(p));
    else if (exectime && (!last->second.exectime || *exectime >= *last->second.exectime))
        last->second = std::move(p);
}

// The whole part of exectime is the day key, so 19000.75 sums under day 19000. A run without
// exectime adds nothing to the sums. With held set, flushing is left to the caller, and the sums
// keep building.
void FigureWriter::add(std::int64_t logId, std::optional<double> exectime, std::int64_t normid,
                       double querytime, double locktime, const slowlens::RunFigures& figures,
                       bool held) {
    const bool summed = exectime.has_value();
    const std::int64_t day = summed ? static_cast<std::int64_t>(std::floor(*exectime)) : 0;
    if (summed) {
        current_ = &sums_[Key{day, normid}];
        if (current_->slots.empty()) current_->slots.resize(summedFigures().size());
        // Without the hold the insert trigger counted the run and its lock time.
        if (held) {
            ++current_->runs;
            addSum(kLockTimeFigure, locktime);
        }
    }
    if (!figures.plan.empty()) notePlan(normid, logId, exectime, querytime, figures.plan);
    // A run with no figures at all writes no logfigures row, but it still flushes when not held.
    if (figures.present.none() && figures.other.empty() && figures.rateType.empty()) {
        if (!held) flush();
        return;
    }
    // A statement per set of columns: a server writes the same figures on
    // every run, so a log needs a few, and each binds only what the run has.
    const bool rate = !figures.rateType.empty(), other = !figures.other.empty();
    // Known-figure bits fill the low bits, bit 62 flags the rate type and bit 63 flags other. Each
    // distinct shape keeps its own prepared insert.
    const std::uint64_t shape =
        figures.present.to_ullong() | (rate ? 1ULL << 62 : 0) | (other ? 1ULL << 63 : 0);
    auto& slot = inserts_[shape];
    if (!slot) slot = std::make_unique<Statement>(conn_, insertSQL(figures.present, rate, other));
    Statement& ins = *slot;
    ins.rewind();
    ins.bindInt64(1, logId);
    int col = 2;
    const auto known = slowlens::knownFigures();
    for (std::size_t i = 0; i < known.size(); ++i) {
        if (!figures.present.test(i)) continue;
        const double v = figures.value[i];
        // A value is bound as a double for Fraction and Moment figures, a non-integral value, or a
        // magnitude of at least 9e18, which lies near the int64 limit. Otherwise it is bound as an
        // int64, so 3.0 is stored as 3 and 2.5 as 2.5.
        if (known[i].kind == slowlens::FigureKind::Fraction ||
            known[i].kind == slowlens::FigureKind::Moment || v != std::floor(v) ||
            std::fabs(v) >= 9.0e18)
            ins.bindDouble(col++, v);
        else
            ins.bindInt64(col++, static_cast<std::int64_t>(v));
        // The figure number is the known-figure index plus one.
        if (summed && summedFigure(static_cast<int>(i))) addSum(static_cast<int>(i) + 1, v);
    }
    if (rate) ins.bindText(col++, figures.rateType);
    if (other) {
        // Bound without a copy: the text lives in otherText_ until the step.
        otherText_ = otherJson(figures.other, summed);
        ins.bindText(col++, otherText_);
    }
    ins.step();
    ins.rewind();
    // A sampled run adds its rate, its query time and the weighted time. With n = 10 and a query
    // time of 0.2, that is 10, 0.2 and 2.0.
    if (const std::int64_t n = figures.sampledOneIn(); summed && n > 1) {
        addSum(kSampledRunsFigure, static_cast<double>(n));
        addSum(kSampledQueryTimeFigure, querytime);
        addSum(kSampledWeightedTimeFigure, querytime * static_cast<double>(n));
    }
    if (!held) flush();
}

// Prepared once per set of used slots. Bit i stands for summedFigures()[i] and brings its 'r', 't'
// and 'n' columns. writeSums binds runs, total and nonzero in that order, and a conflict adds them
// to the stored row.
Statement& FigureWriter::sumUpsert(std::uint64_t used) {
    auto& slot = upserts_[used];
    if (slot) return *slot;
    const auto& figures = summedFigures();
    std::string columns = "day, normid, runs", marks = "?, ?, ?",
                update = "runs = runs + excluded.runs";
    for (std::size_t i = 0; i < figures.size(); ++i) {
        if (!(used >> i & 1)) continue;
        for (const char part : {'r', 't', 'n'}) {
            const std::string c = sumColumn(part, figures[i]);
            columns += ", " + c;
            marks += ", ?";
            update += ", " + c + " = " + c + " + excluded." + c;
        }
    }
    slot = std::make_unique<Statement>(
        conn_, "insert into figuresummary (" + columns + ") values (" + marks +
                   ") on conflict (day, normid) do update set " + update);
    return *slot;
}

void FigureWriter::writeSums() {
    if (sums_.empty()) return;
    static_assert(sizeof(std::uint64_t) * 8 >= 64);
    if (!other_)
        other_ = std::make_unique<Statement>(
            conn_,
            "insert into otherfiguresummary (day, normid, figure, runs, total, nonzero)"
            " values (?, ?, ?, ?, ?, ?) on conflict (day, normid, figure) do update set"
            " runs = runs + excluded.runs, total = total + excluded.total, nonzero ="
            " nonzero + excluded.nonzero");
    Statement& other = *other_;
    // In key order: each page of the table is reached once.
    std::vector<std::pair<const Key, DaySums>*> order;
    order.reserve(sums_.size());
    for (auto& entry : sums_) order.push_back(&entry);
    std::sort(order.begin(), order.end(),
              [](const auto* a, const auto* b) { return a->first < b->first; });
    // Collects every summed figure written in this call, for figureseen.
    std::uint64_t seen = 0;
    for (auto* entry : order) {
        const Key& k = entry->first;
        const DaySums& d = entry->second;
        // Only the figures these runs had: a statement per set of them.
        std::uint64_t used = 0;
        for (std::size_t i = 0; i < d.slots.size(); ++i)
            if (d.slots[i].runs != 0) used |= 1ULL << i;
        seen |= used;
        Statement& upsert = sumUpsert(used);
        upsert.rewind();
        upsert.bindInt64(1, k.day);
        upsert.bindInt64(2, k.normid);
        upsert.bindInt64(3, d.runs);
        int col = 4;
        for (std::size_t i = 0; i < d.slots.size(); ++i) {
            if (!(used >> i & 1)) continue;
            const Sum& s = d.slots[i];
            upsert.bindInt64(col++, s.runs);
            upsert.bindDouble(col++, s.total);
            upsert.bindInt64(col++, s.nonzero);
        }
        upsert.step();
        upsert.rewind();
        for (const auto& [figure, s] : d.others) {
            other.rewind();
            other.bindInt64(1, k.day);
            other.bindInt64(2, k.normid);
            other.bindInt64(3, figure);
            other.bindInt64(4, s.runs);
            other.bindDouble(5, s.total);
            other.bindInt64(6, s.nonzero);
            other.step();
        }
    }
    // What the readers of the sums look for (schema/09_seen_figures.h).
    if (!mark_)
        mark_ = std::make_unique<Statement>(conn_,
                                            "insert or ignore into figureseen (figure) values (?)");
    Statement& mark = *mark_;
    for (std::size_t i = 0; i < summedFigures().size(); ++i) {
        if (!(seen >> i & 1)) continue;
        mark.rewind();
        mark.bindInt64(1, summedFigures()[i]);
        mark.step();
    }
    // After this, addSum must not run until add sets current_ again.
    sums_.clear();
    current_ = nullptr;
}

// Kind 1 is the slowest plan and kind 2 the latest. The statements are prepared on each call that
// has plans to write.
void FigureWriter::writePlans() {
    if (slowest_.empty() && latest_.empty()) return;
    const std::string head =
        "insert into normplan (normid, kind, logid, exectime, querytime, plan) values (?, ?, ?, ?,"
        " ?, ?) on conflict (normid, kind) do update set logid = excluded.logid, exectime ="
        " excluded.exectime, querytime = excluded.querytime, plan = excluded.plan where ";
    Statement slow(conn_, head + "excluded.querytime > normplan.querytime");
    Statement last(conn_, head +
                              "normplan.exectime is null or (excluded.exectime is not null and"
                              " excluded.exectime >= normplan.exectime)");
    const auto write = [](Statement& s, std::int64_t normid, int kind, const Plan& p) {
        s.reset();
        s.bindInt64(1, normid);
        s.bindInt64(2, kind);
        s.bindInt64(3, p.logId);
        if (p.exectime)
            s.bindDouble(4, *p.exectime);
        else
            s.bindNull(4);
        s.bindDouble(5, p.querytime);
        s.bindText(6, p.text);
        s.step();
    };
    for (const auto& [normid, p] : slowest_) write(slow, normid, 1, p);
    for (const auto& [normid, p] : latest_) write(last, normid, 2, p);
    slowest_.clear();
    latest_.clear();
}

// Sums are written first, then plans.
void FigureWriter::flush() {
    writeSums();
    writePlans();
}

// Drops pending sums and plans unwritten, along with every prepared statement and cached figure
// id. The next call prepares the statements and looks the ids up again.
void FigureWriter::discard() {
    sums_.clear();
    current_ = nullptr;
    slowest_.clear();
    latest_.clear();
    otherIds_.clear();
    inserts_.clear();
    upserts_.clear();
    other_.reset();
    mark_.reset();
}

}  // namespace store
