// The pass over a range's runs (see range_scan.h).
#include "analysis/range_scan.h"

#include "analysis/day_profiles.h"

#include <algorithm>
#include <cmath>

#include "base/datetime.h"
#include "sql/handle.h"

namespace store {

namespace {

// The class table and its text column (written by the import).
constexpr const char* kClassTexts = "select id, trim(classsql) from sqlclass";

std::string textOf(const Value& v) {
    if (const auto* s = std::get_if<std::string>(&v)) return *s;
    return formatValue(v, false);
}

// The scan statement (note 4): its columns are normid, accountid, querytime,
// exectime and dbname; its parameters the bounds of each range when every
// range has them, then the account id and the database.
std::string scanSQL(std::size_t rangeCount, bool ranged, const RunFilter& filter) {
    // "where 1" lets every later condition be appended as " and …". With two ranges the time test
    // becomes "(exectime >= ? and exectime <= ?) or (…)", taking parameters 1 to 4, followed by
    // the account id and then the database.
    std::string sql = "select normid, accountid, querytime, exectime, dbname from log where 1";
    if (ranged) {
        sql += " and (";
        for (std::size_t i = 0; i < rangeCount; ++i)
            sql += std::string(i ? " or " : "") + "(exectime >= ? and exectime <= ?)";
        sql += ")";
    }
    if (filter.accountId) sql += " and accountid = ?";
    if (!filter.database.empty()) sql += " and dbname = ?";
    return sql + serverCondition(filter.server);
}

// A number -> slot table: a vector for the small whole numbers that ids
// are, a hash map beyond (design note 4 of the header).
class SlotTable {
  public:
    // The slot of key, or -1.
    std::int32_t find(std::int64_t key) const {
        // Dense entries hold slot + 1, so 0 means absent. A key that is in the dense domain but
        // beyond the vector's current size was never set.
        if (key >= 0 && key < static_cast<std::int64_t>(dense_.size()))
            return dense_[static_cast<std::size_t>(key)] - 1;
        if (key >= 0 && key < kDense) return -1;
        const auto it = sparse_.find(key);
        return it == sparse_.end() ? -1 : it->second;
    }
    void set(std::int64_t key, std::int32_t slot) {
        // Keys in [0, 2^22) go to the vector, which grows on demand. Negative keys, such as
        // kNoGroupNorm, and larger keys go to the hash map.
        if (key >= 0 && key < kDense) {
            if (key >= static_cast<std::int64_t>(dense_.size()))
                dense_.resize(static_cast<std::size_t>(key) + 1, 0);
            dense_[static_cast<std::size_t>(key)] = slot + 1;
        } else {
            sparse_[key] = slot;
        }
    }

  private:
    static constexpr std::int64_t kDense = 1 << 22;
    std::vector<std::int32_t> dense_;
    std::unordered_map<std::int64_t, std::int32_t> sparse_;
};

// One run as the scan reads it.
struct ScanRow {
    std::int64_t normId;  // kNoGroupNorm when null
    std::int64_t accountId;
    double time;
    std::optional<double> at;
    std::optional<std::string> database;
};

constexpr std::int64_t kNoGroupNorm = INT64_MIN;

// Adds up the runs of one scan: per group, per account, per database.
class Tally {
  public:
    explicit Tally(const Grouping& g) : grouping_(g) {}

    // Each run adds to its group, to the range totals, to its account and, when its dbname is not
    // null, to its database. A run without an exectime still counts but leaves the first and last
    // run unchanged.
    void add(const ScanRow& row) {
        GroupRuns& runs = groupRuns(row.normId);
        ++runs.runs;
        runs.total += row.time;
        runs.times.push_back(row.time);
        ++facts_.runs;
        facts_.total += row.time;
        if (row.at) {
            if (!facts_.firstRun || *row.at < *facts_.firstRun) facts_.firstRun = row.at;
            if (!facts_.lastRun || *row.at > *facts_.lastRun) facts_.lastRun = row.at;
        }
        accountTime(row.accountId) += row.time;
        if (row.database) facts_.databaseTime[*row.database] += row.time;
    }

    // Moves the collected groups and account times into the facts. The tally is spent after this
    // call.
    RangeFacts finish() {
        for (std::size_t i = 0; i < keys_.size(); ++i)
            facts_.groups.emplace(keys_[i], std::move(groups_[i]));
        for (std::size_t i = 0; i < accountIds_.size(); ++i)
            facts_.accountTime.emplace(accountIds_[i], accountTimes_[i]);
        return std::move(facts_);
    }

  private:
    // A two-level lookup: a fingerprint seen before maps straight to its slot. Otherwise it is
    // mapped to its group key and that key's slot is reused or created. For example, fingerprints
    // 5 and 9 of class 3 both end up in slot 0 when 5 is seen first.
    GroupRuns& groupRuns(std::int64_t normId) {
        std::int32_t slot = normSlots_.find(normId);
        if (slot < 0) {
            // A null normid and a fingerprint the grouping does not know both land in the kNoGroup
            // group.
            const std::int64_t key = normId == kNoGroupNorm ? kNoGroup : grouping_.group(normId);
            slot = groupSlots_.find(key);
            if (slot < 0) {
                slot = static_cast<std::int32_t>(keys_.size());
                keys_.push_back(key);
                groups_.emplace_back();
                groupSlots_.set(key, slot);
            }
            normSlots_.set(normId, slot);
        }
        return groups_[static_cast<std::size_t>(slot)];
    }

    double& accountTime(std::int64_t id) {
        std::int32_t slot = accountSlots_.find(id);
        if (slot < 0) {
            slot = static_cast<std::int32_t>(accountIds_.size());
            accountIds_.push_back(id);
            accountTimes_.push_back(0);
            accountSlots_.set(id, slot);
        }
        return accountTimes_[static_cast<std::size_t>(slot)];
    }

    const Grouping& grouping_;
    RangeFacts facts_;
    SlotTable normSlots_, groupSlots_, accountSlots_;
    std::vector<std::int64_t> keys_;
    std::vector<GroupRuns> groups_;
    std::vector<std::int64_t> accountIds_;
    std::vector<double> accountTimes_;
};

}  // namespace

// Counts days inclusively: a range from the 1st to the 3rd gives 3, and begin equal to end gives
// 1.
int rangeDays(const DayRange& range) {
    const auto days = [](const CivilDate& d) {
        return slowlens::daysFromCivil(d.year, d.month, d.day);
    };
    return static_cast<int>(days(range.end) - days(range.begin)) + 1;
}

DayRange dayRange(double first, double last) {
    return {civilDate(first), civilDate(last)};
}

std::int64_t Grouping::group(std::int64_t normId) const {
    const auto it = groupOf.find(normId);
    return it == groupOf.end() ? kNoGroup : it->second;
}

// By fingerprint, each normsql row is its own group with its own text. By class, only fingerprints
// with a classid are mapped, so the others fall to kNoGroup through group(), and texts come from
// the class table.
Grouping loadGrouping(Connection& conn, bool byClass) {
    Grouping g;
    g.byClass = byClass;
    if (!byClass) {
        Statement s(conn, "select id, trim(normsql) from normsql");
        while (s.step()) {
            const std::int64_t id = s.columnInt64(0);
            g.groupOf.emplace(id, id);
            g.textOf.emplace(id, textOf(s.column(1)));
        }
        return g;
    }
    Statement s(conn, "select id, classid from normsql where classid is not null");
    while (s.step()) g.groupOf.emplace(s.columnInt64(0), s.columnInt64(1));
    Statement t(conn, kClassTexts);
    while (t.step()) g.textOf.emplace(t.columnInt64(0), textOf(t.column(1)));
    return g;
}

std::vector<RangeFacts> scanRanges(Connection& conn,
                                   const std::vector<std::optional<DayRange>>& ranges,
                                   const RunFilter& filter, const Grouping& grouping) {
    // Every store keeps a database per run once open (schema/migrations.h).
    constexpr bool hasDatabases = true;
    // Bounds go into the statement only when every range has them. If any range is absent, every
    // run matching the filters is read and each range is tested in the loop below.
    const bool ranged =
        std::all_of(ranges.begin(), ranges.end(), [](const auto& r) { return r.has_value(); });
    std::vector<std::pair<double, double>> bounds;
    for (const auto& r : ranges)
        bounds.push_back(r ? rangeBounds(*r) : std::pair<double, double>{0, 0});
    // The statement of the sql layer, whose column reads are inline: this
    // reads every run of the ranges.
    Stmt s(conn.handle(), scanSQL(ranges.size(), ranged, filter));
    // Binding order must match scanSQL: the range bounds, then the account, then the database.
    int parameter = 1;
    if (ranged)
        for (const auto& [lower, upper] : bounds) {
            s.bindDouble(parameter++, lower);
            s.bindDouble(parameter++, upper);
        }
    if (filter.accountId) s.bindInt64(parameter++, *filter.accountId);
    if (!filter.database.empty()) s.bindText(parameter++, filter.database);
    std::vector<Tally> tallies(ranges.size(), Tally(grouping));
    while (s.step()) {
        ScanRow row{s.columnIsNull(0) ? kNoGroupNorm : s.columnInt64(0), s.columnInt64(1),
                    s.columnDouble(2), std::nullopt, std::nullopt};
        if (!s.columnIsNull(3)) row.at = s.columnDouble(3);
        if (!s.columnIsNull(4)) row.database = std::string(s.columnText(4));
        // A run is added to every range that holds it, so overlapping ranges each count it. A run
        // without a time counts only for absent ranges.
        for (std::size_t i = 0; i < ranges.size(); ++i)
            if (!ranges[i] || (row.at && *row.at >= bounds[i].first && *row.at <= bounds[i].second))
                tallies[i].add(row);
    }
    std::vector<RangeFacts> facts;
    for (Tally& t : tallies) {
        facts.push_back(t.finish());
        facts.back().hasDatabases = hasDatabases;
    }
    return facts;
}

RangeFacts scanRange(Connection& conn, const std::optional<DayRange>& range,
                     const RunFilter& filter, const Grouping& grouping) {
    return std::move(scanRanges(conn, {range}, filter, grouping).front());
}

bool summaryAnswersRange(const std::optional<DayRange>& range, const RunFilter& filter) {
    return filter.database.empty() && !filter.server && (!range || !range->hasMoments());
}

RangeFacts summaryFacts(Connection& conn, const std::optional<DayRange>& range,
                        const RunFilter& filter, const Grouping& grouping) {
    const auto day = [](const CivilDate& d) {
        return static_cast<std::int64_t>(slowlens::daysFromCivil(d.year, d.month, d.day));
    };
    SummaryDays days;
    if (range) days = std::make_pair(day(range->begin), day(range->end));
    RangeFacts facts;
    facts.hasDatabases = true;
    std::unordered_map<std::int64_t, GroupRuns*> groupOf;
    // Caches the group entry per fingerprint so that grouping.group runs once for each
    // fingerprint.
    const auto groupRuns = [&](const std::optional<std::int64_t>& normId) -> GroupRuns& {
        const std::int64_t norm = normId ? *normId : kNoGroupNorm;
        GroupRuns*& cached = groupOf[norm];
        if (!cached) cached = &facts.groups[norm == kNoGroupNorm ? kNoGroup : grouping.group(norm)];
        return *cached;
    };
    forEachProfiledPart(conn, days, filter.accountId, [&](ProfiledPart& p) {
        GroupRuns& g = groupRuns(p.normId);
        g.runs += p.runs;
        g.total += p.qtsum;
        if (!g.profiled) g.profiled.emplace();
        g.profiled->merge(p.profile.times);
        // The scan reads a missing query time as 0.
        for (std::int64_t i = p.profile.times.count(); i < p.runs; ++i) g.profiled->add(0);
        facts.runs += p.runs;
        facts.total += p.qtsum;
        // Parts whose profile has no finite first time leave the first and last run unchanged.
        if (std::isfinite(p.profile.first)) {
            if (!facts.firstRun || p.profile.first < *facts.firstRun)
                facts.firstRun = p.profile.first;
            if (!facts.lastRun || p.profile.last > *facts.lastRun) facts.lastRun = p.profile.last;
        }
        // Account time is taken from the parts only for one-run parts or when an account is
        // chosen; a missing account is counted as 0. Database time is taken only from one-run
        // parts that have a dbname.
        if (p.oneRun || filter.accountId) facts.accountTime[p.accountId.value_or(0)] += p.qtsum;
        if (p.oneRun && p.database) facts.databaseTime[*p.database] += p.qtsum;
    });
    // Time per account and database of the whole days (schema step 11).
    std::string where = days ? " and day >= ?1 and day <= ?2" : "";
    if (filter.accountId) where += " and accountid = ?3";
    const auto bindDays = [&](Stmt& s) {
        if (days) {
            s.bindInt64(1, days->first);
            s.bindInt64(2, days->second);
        }
        if (filter.accountId) s.bindInt64(3, *filter.accountId);
    };
    // Without an account filter, time per account is added from logsummary over the same days,
    // with a null account counted as 0.
    if (!filter.accountId) {
        Stmt accounts(conn.handle(), "select accountid, total(qtsum) from logsummary where 1" +
                                         where + " group by accountid");
        bindDays(accounts);
        while (accounts.step())
            facts.accountTime[accounts.columnIsNull(0) ? 0 : accounts.columnInt64(0)] +=
                accounts.columnDouble(1);
    }
    // Time per database is added from logdbsummary over the same days and account, skipping rows
    // with a null dbname.
    Stmt databases(conn.handle(),
                   "select dbname, total(qtsum) from logdbsummary where dbname is not null" +
                       where + " group by dbname");
    bindDays(databases);
    while (databases.step())
        facts.databaseTime[std::string(databases.columnText(0))] += databases.columnDouble(1);
    return facts;
}

// Reorders values partly through nth_element, so callers must not rely on their order afterwards.
// Empty input gives nothing.
std::optional<double> nearestRank(std::vector<double>& values, int p) {
    if (values.empty()) return std::nullopt;
    const std::size_t n = values.size();
    // For example, n = 20 and p = 95 gives (1900 + 99) / 100 = 19, the 19th smallest value. The
    // clamp turns p = 0 into the minimum, and p = 100 gives the maximum.
    std::size_t rank = (static_cast<std::size_t>(p) * n + 99) / 100;  // ceil(p% of n)
    rank = std::clamp<std::size_t>(rank, 1, n);
    const auto nth = values.begin() + static_cast<std::ptrdiff_t>(rank - 1);
    std::nth_element(values.begin(), nth, values.end());
    return *nth;
}

}  // namespace store
