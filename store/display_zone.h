// The store's display zone (storeoption "displayzone") and the zones of
// imported files (logfile.timezone): which zone an import reads a file's
// local times in, and which zone's wall time it stores.
//
// Design notes:
//  1. The display zone is recorded by the first import into a store without
//     runs (this computer's zone, or the one `zone --set` chose); later
//     imports, on any computer, store the wall times of the recorded zone, so
//     a day of the store is a day of that one zone whatever each file's zone.
//  2. A store that holds runs but records no zone was filled before zones
//     were kept: its times stay as they were written, nothing is guessed for
//     them, and its imports store times as the logs write them, as then.
//  3. A file's zone is the one its import was asked for, else the one its
//     record keeps from an earlier import (a continued import goes on in the
//     same zone), else the display zone.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/time_zone.h"
#include "engine/engine.h"
#include "slowlog/zone_time.h"

namespace store {

// What a store says about its display zone.
struct StoreZone {
    enum class Kind {
        Recorded,  // recorded by an import or `zone --set`
        Computer,  // none recorded and no runs: this computer's, recorded by the next import
        None,      // runs stored before zones were kept (design note 2)
    };
    Kind kind = Kind::Computer;
    std::string name;  // empty with None
};

// The store's display zone as it stands.
StoreZone storeZone(Connection& conn);

// Records zone as the display zone; throws std::runtime_error when the store
// holds runs (their days would change meaning) and std::invalid_argument
// for a text that is no zone.
void setStoreZone(Connection& conn, const std::string& zone);

// The zone an import converts to, inside the import's transaction: the
// recorded one, else (no runs) this computer's, which it records; nothing
// for a store of design note 2.
std::optional<slowlens::TimeZone> displayZoneForImport(Connection& conn);

// The zones of one file's import (design note 3).
struct FileZones {
    std::optional<slowlens::TimeConverter> times;  // nothing: times stored as written
    std::string fileZone;  // the zone of the file's local times; empty with no converter
};

// Decides them inside the import's transaction (it may record the display
// zone).  fileId is the file's record, 0 for a new file; asked the zone the
// import was asked for.  Throws std::runtime_error naming the file when a
// zone is asked of a store of design note 2, or the zone recorded for the
// file is unknown here.
FileZones zonesForFile(Connection& conn, std::int64_t fileId,
                       const std::optional<slowlens::TimeZone>& asked, const std::string& file);

// logfile.timezone of a file's record (nothing when null or no record).
std::optional<std::string> recordedFileZone(Connection& conn, std::int64_t fileId);
void recordFileZone(Connection& conn, std::int64_t fileId, const std::string& zone);

}  // namespace store
