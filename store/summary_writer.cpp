// The import's side of keeping the run summary (see summary_writer.h).
#include "store/summary_writer.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>

#include "engine/connection.h"
#include "schema/01_summary.h"
#include "sql/handle.h"

namespace store {

std::size_t SummaryWriter::KeyHash::operator()(const Key& k) const {
    const std::size_t a = std::hash<double>()(std::get<0>(k));
    const std::size_t b = std::hash<std::int64_t>()(std::get<1>(k));
    const std::size_t c = std::hash<std::int64_t>()(std::get<2>(k));
    return (a * 0x9E3779B97F4A7C15ull) ^ (b * 0xC2B2AE3D27D4EB4Full) ^ c;
}

SummaryWriter::SummaryWriter(Connection& conn) : conn_(conn) {}

SummaryWriter::~SummaryWriter() = default;

// Returns at once when already holding, so a second call cannot clear triggers_ and lose the saved
// SQL of triggers it already dropped. It collects each matching trigger's name and CREATE text
// first. The list statement's block ends before any DROP runs, so no read of sqlite_schema is
// still pending while the schema changes.
void SummaryWriter::hold(bool everyTrigger) {
    if (holding_) return;
    std::vector<std::string> names;
    triggers_.clear();
    {
        // ESCAPE '\' makes each "\_" a literal underscore; a bare "_" in LIKE would match any
        // character. The closing parenthesis is appended last, so type = 'trigger' applies to both
        // patterns when everyTrigger adds the log_figures_ one.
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
    // The name is quoted as an identifier. triggers_ keeps the stored CREATE text, which flush()
    // runs again unchanged.
    for (const std::string& name : names) conn_.exec("DROP TRIGGER \"" + name + "\"");
    holding_ = true;
}

void SummaryWriter::add(std::optional<double> exectime, std::int64_t normid, std::int64_t accountid,
                        double querytime, double locktime, std::int64_t rowssent,
                        std::int64_t rowsexamined, const std::string& dbname) {
    // A run without an exectime, or with a NaN one, adds to no sum at all, the per-database sums
    // included.
    if (!exectime || std::isnan(*exectime)) return;  // null: never in a range
    // The key's day is the whole part of exectime: 19500.75 and 19500.0 both fall on day 19500.
    const double day = std::floor(*exectime);
    Sums& s = sums_[Key{day, normid, accountid}];
    s.profile.add(*exectime, querytime, locktime);
    // The per-database sums count every run but add only querytimes that are not NaN; an empty
    // dbname stands for null.
    DbSums& db = dbSums_[DbKey{day, accountid, dbname}];
    ++db.runs;
    if (!std::isnan(querytime)) db.qtsum += querytime;
    // rscount and recount rise with every run because rowssent and rowsexamined are integers and
    // never null here; qtcount rises only for a querytime that is not NaN.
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

// On a conflict, each column gets the new row's figure added to the stored one, so repeated
// flushes accumulate.
constexpr const char* kAddExcluded =
    "runs = runs + excluded.runs, qtcount = qtcount + excluded.qtcount, qtsum = qtsum +"
    " excluded.qtsum, rscount = rscount + excluded.rscount, rssum = rssum + excluded.rssum,"
    " recount = recount + excluded.recount, resum = resum + excluded.resum";

// Gives an int64 while the sum fits, else a double: 2^63 becomes 9.223372036854776e18.
Value wide(WideInt v) {
    constexpr auto lo = std::numeric_limits<std::int64_t>::min();
    constexpr auto hi = std::numeric_limits<std::int64_t>::max();
    if (v >= lo && v <= hi) return static_cast<std::int64_t>(v);
    return static_cast<double>(v);
}

}  // namespace

// Profiles are written first because they look for each key's logsummary row, which writeSums
// would create. The per-database sums are written even when sums_ is empty. The triggers come back
// only after every write.
void SummaryWriter::flush() {
    if (!sums_.empty()) {
        // In key order: the upserts walk the summary's index forwards.
        Order order;
        order.reserve(sums_.size());
        for (const auto& entry : sums_) order.push_back(&entry);
        // Tuples compare by day, then normid, then accountid. This puts keys with the same day and
        // normid next to each other, which writeDaySums and writeProfiles depend on.
        std::sort(order.begin(), order.end(),
                  [](const auto* a, const auto* b) { return a->first < b->first; });
        writeProfiles(order);  // before the sums: it asks which keys are new
        writeSums(order);
        writeDaySums(order);
        sums_.clear();
    }
    writeDbSums();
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
    // The inner loop advances i past a whole group of keys. For keys (5,7,1), (5,7,2), (5,8,1) it
    // makes two upserts: (5,7) with the first two sums added, then (5,8).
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
        // account is false because ?3 does not appear in this statement.
        bindSums(upsert, key, day, false);
    }
}

// Resetting before binding makes a statement left stepped reusable; resetting after the step keeps
// it from staying active. Only the 128-bit row sums go through wide().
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

namespace {

// Merges a key's new runs into its stored profile (design note 2).  had: the
// key's summary row and profile; put: the upsert of the profile.
void mergeProfile(Stmt& had, Stmt& put, const slowlens::RunProfile& added) {
    // A row from had means the key already has a summary row. A null profile there means the key
    // has none, and it is left that way. No row means the key is new, so the added profile is
    // written alone.
    std::optional<slowlens::RunProfile> stored;
    if (had.step()) {
        if (had.columnIsNull(0)) return;  // counted by the reader
        try {
            stored = slowlens::RunProfile::decode(had.columnBlob(0));
        } catch (const std::runtime_error&) {
            return;  // left for the reader, which skips it
        }
    }
    if (stored) {
        stored->merge(added);
        // The profile is put's last parameter: ?4 for logprofile, ?3 for logdayprofile.
        put.bindBlob(put.parameterCount(), stored->encode());
    } else {
        put.bindBlob(put.parameterCount(), added.encode());
    }
    put.step();
}

}  // namespace

// For each day and normid group, each key's profile is merged into logprofile and also added into
// dayProfile. dayProfile is then merged once into logdayprofile.
void SummaryWriter::writeProfiles(const Order& order) {
    sqlite3* db = conn_.handle();
    Stmt had(db,
             "SELECT p.profile FROM logsummary s LEFT JOIN logprofile p ON p.day = s.day AND"
             " p.normid = s.normid AND p.accountid = s.accountid WHERE s.day = ?1 AND"
             " s.normid = ?2 AND s.accountid = ?3");
    Stmt put(db,
             "INSERT INTO logprofile (day, normid, accountid, profile) VALUES (?1, ?2, ?3, ?4)"
             " ON CONFLICT (day, normid, accountid) DO UPDATE SET profile = excluded.profile");
    Stmt hadDay(db,
                "SELECT p.profile FROM logdaysummary s LEFT JOIN logdayprofile p ON p.day = s.day"
                " AND p.normid = s.normid WHERE s.day = ?1 AND s.normid = ?2");
    Stmt putDay(db,
                "INSERT INTO logdayprofile (day, normid, profile) VALUES (?1, ?2, ?3)"
                " ON CONFLICT (day, normid) DO UPDATE SET profile = excluded.profile");
    for (std::size_t i = 0; i < order.size();) {
        const Key& key = order[i]->first;
        const double day = std::get<0>(key);  // a whole number, bound as the sums bind it
        slowlens::RunProfile dayProfile;
        for (; i < order.size() && std::get<0>(order[i]->first) == std::get<0>(key) &&
               std::get<1>(order[i]->first) == std::get<1>(key);
             ++i) {
            const auto& [k, s] = *order[i];
            // had and put take the same three key values; mergeProfile binds put's profile
            // parameter.
            for (Stmt* st : {&had, &put}) {
                st->reset();
                st->bindDouble(1, day);
                st->bindInt64(2, std::get<1>(k));
                st->bindInt64(3, std::get<2>(k));
            }
            mergeProfile(had, put, s.profile);
            dayProfile.merge(s.profile);
        }
        for (Stmt* st : {&hadDay, &putDay}) {
            st->reset();
            st->bindDouble(1, day);
            st->bindInt64(2, std::get<1>(key));
        }
        mergeProfile(hadDay, putDay, dayProfile);
    }
}

void SummaryWriter::writeDbSums() {
    if (dbSums_.empty()) return;
    sqlite3* db = conn_.handle();
    // IS lets a null dbname match a stored null, which = would not.
    Stmt update(db,
                "UPDATE logdbsummary SET runs = runs + ?4, qtsum = qtsum + ?5 WHERE day = ?1 AND"
                " accountid = ?2 AND dbname IS ?3");
    Stmt insert(db,
                "INSERT INTO logdbsummary (day, accountid, dbname, runs, qtsum) VALUES (?1, ?2, ?3,"
                " ?4, ?5)");
    for (const auto& [key, sums] : dbSums_) {
        for (Stmt* st : {&update, &insert}) {
            st->reset();
            st->bindDouble(1, std::get<0>(key));
            st->bindInt64(2, std::get<1>(key));
            // An empty dbname is bound as null, so "" and null count as the same database.
            if (std::get<2>(key).empty())
                st->bindNull(3);
            else
                st->bindText(3, std::get<2>(key));
            st->bindInt64(4, sums.runs);
            st->bindDouble(5, sums.qtsum);
        }
        // sqlite3_changes gives the rows changed by the latest statement on db. The insert runs
        // only when the update found no row for the key.
        update.step();
        if (sqlite3_changes(db) == 0) insert.step();
    }
    dbSums_.clear();
}

// triggers_ and holding_ stay as they are, so flush() still creates the dropped triggers again.
void SummaryWriter::discardSums() {
    sums_.clear();
    dbSums_.clear();
}

// The rollback itself restores the dropped triggers, so their saved SQL is discarded rather than
// run again.
void SummaryWriter::rolledBack() {
    sums_.clear();
    dbSums_.clear();
    triggers_.clear();
    holding_ = false;
}

}  // namespace store
