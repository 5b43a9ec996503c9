// Runs of whole days from the summary and the day profiles (see
// day_profiles.h).
#include "analysis/day_profiles.h"

#include <cmath>
#include <limits>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "analysis/summary.h"
#include "sql/handle.h"

namespace store {

namespace {

using Key = std::pair<std::optional<std::int64_t>, std::optional<std::int64_t>>;

// A null column becomes nothing, so a null fingerprint or account forms a key of its own; any
// other value is read as a 64-bit integer.
std::optional<std::int64_t> keyValue(const Stmt& s, int i) {
    if (s.columnIsNull(i)) return std::nullopt;
    return s.columnInt64(i);
}

// A missing figure reaches the profile as NaN rather than 0, so it stays apart from a real zero
// time.
double orNaN(const Stmt& s, int i) {
    return s.columnIsNull(i) ? std::numeric_limits<double>::quiet_NaN() : s.columnDouble(i);
}

// Row sums are stored as integers while they fit and as reals otherwise; an integer column is read
// exactly, any other through a double cast toward zero.
WideInt wideColumn(const Stmt& s, int i) {
    if (s.columnType(i) == SQLITE_INTEGER) return s.columnInt64(i);
    return static_cast<WideInt>(s.columnDouble(i));
}

// The profiles of the given keys of one day, from its runs (design note 1).
std::map<Key, slowlens::RunProfile> profilesFromRuns(sqlite3* db, std::int64_t day,
                                                     std::optional<int> accountId,
                                                     const std::vector<Key>& keys) {
    // Each asked key is entered before reading, so every one has a profile even with no runs that
    // day; runs of keys not asked are dropped at the find below.
    std::map<Key, slowlens::RunProfile> out;
    for (const Key& k : keys) out.emplace(k, slowlens::RunProfile{});
    // exectime counts days, so [day, day + 1) is exactly that day and a run stamped at the next
    // midnight is left out.
    Stmt runs(db, std::string("select normid, accountid, exectime, querytime, locktime from log"
                              " indexed by log_stats where exectime >= ?1 and exectime < ?1 + 1") +
                      (accountId ? " and accountid = ?2" : ""));
    runs.bindInt64(1, day);
    if (accountId) runs.bindInt64(2, *accountId);
    while (runs.step()) {
        // Over all accounts the parts carry no account, since the summary query selects null
        // there, so the key leaves the account out to match them.
        const Key key{keyValue(runs, 0), accountId ? keyValue(runs, 1) : std::nullopt};
        const auto it = out.find(key);
        if (it != out.end()) it->second.add(runs.columnDouble(2), orNaN(runs, 3), orNaN(runs, 4));
    }
    return out;
}

}  // namespace

void forEachProfiledPart(Connection& conn, const SummaryDays& days, std::optional<int> accountId,
                         const std::function<void(ProfiledPart&)>& f,
                         const std::vector<std::int64_t>* normIds) {
    // The fingerprints as a list of whole numbers in the text.
    std::string among;
    // The ids are integers written by to_string, so the list goes into the text as it is: {3, 7}
    // gives " in (3, 7)". Both statements below use it.
    if (normIds) {
        among = " in (";
        for (std::size_t i = 0; i < normIds->size(); ++i)
            among += (i ? ", " : "") + std::to_string((*normIds)[i]);
        among += ")";
    }
    sqlite3* db = conn.handle();
    // Parameters keep fixed numbers whichever conditions are added: ?1 and ?2 the first and last
    // day, ?3 the account. The joins use is so a null fingerprint or account still finds its
    // profile, and where 1 lets every later condition begin with and.
    std::string sql =
        accountId
            ? "select s.day, s.normid, s.accountid, s.runs, s.qtcount, s.qtsum, s.rscount, s.rssum,"
              " s.recount, s.resum, p.profile from logsummary s left join logprofile p on"
              " p.day = s.day and p.normid is s.normid and p.accountid is s.accountid"
              " where s.accountid = ?3"
            : "select s.day, s.normid, null, s.runs, s.qtcount, s.qtsum, s.rscount, s.rssum,"
              " s.recount, s.resum, p.profile from logdaysummary s left join logdayprofile p on"
              " p.day = s.day and p.normid is s.normid where 1";
    if (days) sql += " and s.day >= ?1 and s.day <= ?2";
    if (normIds) sql += " and s.normid" + among;
    Stmt rows(db, sql);
    if (days) {
        rows.bindInt64(1, days->first);
        rows.bindInt64(2, days->second);
    }
    if (accountId) rows.bindInt64(3, *accountId);
    // Rows without a profile wait for their day's runs (design note 1).
    std::map<std::int64_t, std::vector<ProfiledPart>> waiting;
    while (rows.step()) {
        ProfiledPart part;
        part.day = rows.columnInt64(0);
        part.normId = keyValue(rows, 1);
        part.accountId = keyValue(rows, 2);
        part.runs = rows.columnInt64(3);
        part.qtcount = rows.columnInt64(4);
        part.qtsum = rows.columnDouble(5);
        part.rscount = rows.columnInt64(6);
        part.rssum = wideColumn(rows, 7);
        part.recount = rows.columnInt64(8);
        part.resum = wideColumn(rows, 9);
        bool known = false;
        // A profile that fails to decode is treated like a missing one and rebuilt from the runs
        // below.
        if (!rows.columnIsNull(10)) {
            try {
                part.profile = slowlens::RunProfile::decode(rows.columnBlob(10));
                known = true;
            } catch (const std::runtime_error&) {
                // Counted from the runs, as a missing one.
            }
        }
        // Parts with a profile reach f at once, in query order. The others are gathered by day, so
        // each day's runs are read in one pass, and they reach f afterwards, day by day in
        // ascending order.
        if (known)
            f(part);
        else
            waiting[rows.columnInt64(0)].push_back(std::move(part));
    }
    for (auto& [day, parts] : waiting) {
        std::vector<Key> keys;
        for (const ProfiledPart& p : parts) keys.emplace_back(p.normId, p.accountId);
        auto profiles = profilesFromRuns(db, day, accountId, keys);
        for (ProfiledPart& p : parts) {
            // Every key was entered by profilesFromRuns, so operator[] finds it and inserts
            // nothing.
            p.profile = profiles[{p.normId, p.accountId}];
            f(p);
        }
    }
    // Single runs: the closing midnight, or those without a day (note 2).
    std::string single =
        "select normid, accountid, exectime, querytime, locktime, rowssent, rowsexamined, dbname"
        " from log where ";
    // With a range, only runs stamped exactly at the midnight after the last day are read;
    // exectime >= ?1 leaves the read empty when first lies beyond last + 1.
    single += days ? "exectime = ?2 + 1 and exectime >= ?1" : kUndatedRun;
    // The unary plus keeps SQLite from using an index on these columns for this condition.
    if (accountId) single += " and +accountid = ?3";
    if (normIds) single += " and +normid" + among;
    Stmt runs(db, single);
    if (days) {
        runs.bindInt64(1, days->first);
        runs.bindInt64(2, days->second);
    }
    if (accountId) runs.bindInt64(3, *accountId);
    while (runs.step()) {
        ProfiledPart part;
        part.normId = keyValue(runs, 0);
        part.accountId = keyValue(runs, 1);
        part.runs = 1;
        part.oneRun = true;
        if (!runs.columnIsNull(7)) part.database = std::string(runs.columnText(7));
        const double qt = orNaN(runs, 3);
        // A run without a query time adds no time and no count, so an average over qtcount skips
        // it.
        part.qtcount = std::isnan(qt) ? 0 : 1;
        part.qtsum = std::isnan(qt) ? 0 : qt;
        part.rscount = runs.columnIsNull(5) ? 0 : 1;
        part.rssum = runs.columnIsNull(5) ? 0 : runs.columnInt64(5);
        part.recount = runs.columnIsNull(6) ? 0 : 1;
        part.resum = runs.columnIsNull(6) ? 0 : runs.columnInt64(6);
        // A run without a number for its time has no first or last run.
        const bool timed =
            runs.columnType(2) == SQLITE_INTEGER || runs.columnType(2) == SQLITE_FLOAT;
        // Only integer or real times count as moments. Text or blob times are flagged here, and a
        // null time is neither.
        part.textTime = runs.columnType(2) == SQLITE_TEXT || runs.columnType(2) == SQLITE_BLOB;
        // The bound keeps the cast within the range of a 64-bit integer, and NaN fails it too;
        // such a run keeps day 0.
        if (timed && std::fabs(runs.columnDouble(2)) < 9e18)  // else no moment: no day
            part.day = static_cast<std::int64_t>(std::floor(runs.columnDouble(2)));
        // An untimed run still enters the profile, with NaN as its time.
        part.profile.add(timed ? runs.columnDouble(2) : std::numeric_limits<double>::quiet_NaN(),
                         qt, orNaN(runs, 4));
        f(part);
    }
}

}  // namespace store
