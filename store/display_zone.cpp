// The display zone and the zones of files (see display_zone.h).
#include "store/display_zone.h"

#include <stdexcept>

namespace store {
namespace {

constexpr const char* kDisplayZone = "displayzone";

// Returns nothing both when no "displayzone" row exists and when its value is null.
std::optional<std::string> recordedZone(Connection& conn) {
    Statement s(conn, "select value from storeoption where name = ?");
    s.bindText(1, kDisplayZone);
    if (!s.step() || s.columnIsNull(0)) return std::nullopt;
    return std::string(s.columnText(0));
}

// exists stops at the first row, so the test costs the same on a store of any size.
bool holdsRuns(Connection& conn) {
    Statement s(conn, "select exists (select 1 from log)");
    return s.step() && s.columnInt64(0) != 0;
}

// Records the zone; an import keeps one recorded meanwhile by another
// program (keepRecorded), zone --set replaces it.
void writeZone(Connection& conn, const std::string& name, bool keepRecorded) {
    Statement s(conn, keepRecorded
                          ? "insert into storeoption (name, value) values (?, ?) on conflict (name) "
                            "do nothing"
                          : "insert into storeoption (name, value) values (?, ?) on conflict (name) "
                            "do update set value = excluded.value");
    s.bindText(1, kDisplayZone);
    s.bindText(2, name);
    s.step();
}

}  // namespace

// A recorded zone wins even when the store holds runs. Runs without a record are design note 2. An
// empty store reports this computer's zone, which is not written yet.
StoreZone storeZone(Connection& conn) {
    if (auto name = recordedZone(conn)) return {StoreZone::Kind::Recorded, *name};
    if (holdsRuns(conn)) return {StoreZone::Kind::None, {}};
    return {StoreZone::Kind::Computer, slowlens::computerZone().name()};
}

void setStoreZone(Connection& conn, const std::string& zone) {
    // The zone is parsed first, so a text that is no zone throws std::invalid_argument before any
    // transaction begins.
    const slowlens::TimeZone z = slowlens::TimeZone::parse(zone);
    // Joins a transaction the caller has open, or else begins and commits its own. Either way the
    // test for runs and the write see the same state.
    const bool own = !conn.inTransaction();
    if (own) conn.begin();
    try {
        if (holdsRuns(conn))
            throw std::runtime_error(
                "the store holds runs: their times are stored in the wall time of its display "
                "zone, and another zone would change what their days mean; the display zone can "
                "be set only while the store is empty (clear it first)");
        writeZone(conn, z.name(), false);
        if (own) conn.commit();
    } catch (...) {
        // Rolls back only a transaction it began itself; a caller's transaction is left for the
        // caller to end.
        if (own && conn.inTransaction()) conn.rollback();
        throw;
    }
}

std::optional<slowlens::TimeZone> displayZoneForImport(Connection& conn) {
    // With no zone recorded, a store holding runs is design note 2 and gets nothing. An empty
    // store records this computer's zone, keeping one that another program recorded meanwhile.
    if (!recordedZone(conn)) {
        if (holdsRuns(conn)) return std::nullopt;
        writeZone(conn, slowlens::computerZone().name(), true);
    }
    // Reads the record again rather than using the computer's zone, because the insert may have
    // kept another program's zone.
    if (auto name = recordedZone(conn)) {
        try {
            return slowlens::TimeZone::parse(*name);
        } catch (const std::invalid_argument& e) {
            // A recorded name that this computer's zone data does not know is thrown again as
            // std::runtime_error naming the store.
            throw std::runtime_error(std::string("the store's display zone: ") + e.what());
        }
    }
    return std::nullopt;
}

FileZones zonesForFile(Connection& conn, std::int64_t fileId,
                       const std::optional<slowlens::TimeZone>& asked, const std::string& file) {
    const std::optional<slowlens::TimeZone> display = displayZoneForImport(conn);
    // Without a display zone no converter is made: times are stored as written, and fileZone stays
    // empty.
    if (!display) {
        if (asked)
            throw std::runtime_error(
                file + ": the store holds runs imported before it kept a display zone, whose " +
                "times are as their logs wrote them; a zone for the file's times (" +
                asked->name() +
                ") needs a store that keeps one: clear this store or use a new one");
        return {};
    }
    slowlens::TimeZone zone = *display;
    if (asked) {
        zone = *asked;
    } else if (const auto recorded = fileId ? recordedFileZone(conn, fileId) : std::nullopt) {
        try {
            zone = slowlens::TimeZone::parse(*recorded);
        } catch (const std::invalid_argument& e) {
            throw std::runtime_error(file + ": the zone recorded for this file by its earlier " +
                                     "import: " + e.what() + "; name one with --tz");
        }
    }
    FileZones z;
    // The name is taken before zone is moved into the converter on the next line.
    z.fileZone = zone.name();
    z.times.emplace(std::move(zone), *display);
    return z;
}

std::optional<std::string> recordedFileZone(Connection& conn, std::int64_t fileId) {
    Statement s(conn, "select timezone from logfile where id = ?");
    s.bindInt64(1, fileId);
    if (!s.step() || s.columnIsNull(0)) return std::nullopt;
    return std::string(s.columnText(0));
}

void recordFileZone(Connection& conn, std::int64_t fileId, const std::string& zone) {
    Statement s(conn, "update logfile set timezone = ? where id = ?");
    // An empty zone stores null, which recordedFileZone then reports as nothing.
    if (zone.empty())
        s.bindNull(1);
    else
        s.bindText(1, zone);
    s.bindInt64(2, fileId);
    s.step();
}

}  // namespace store
