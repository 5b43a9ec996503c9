// What the import of one log file did: the per-file report that the window
// and the command line show.
#pragma once

#include <cstdint>
#include <string>

enum class ImportOutcome {
    New,         // a file the store had not seen: read from its start
    Continued,   // a file read before (or a rotated copy of one): read after the stored offset
    NothingNew,  // a file read before to its end: nothing read
    Again,       // read whole again on request; its earlier runs stay
    Rewritten,   // read before, but its text before where that import stopped changed:
                 // nothing read (reading it again whole is the user's choice)
    Refused,     // not a slow log: nothing stored
};

// The refusal of a file that is the store itself or one of SQLite's files
// beside it.
inline constexpr const char* kStoreFileRefusal =
    "this is the store's own file (the database SlowLens writes), not a slow query log";

// How one file is imported.  Empty texts ask for the defaults: the server
// an earlier import of the file recorded, else the one its name gives (the
// start-up banners name no host: store/server_names.h); the zone of the
// file's local times as recorded by an earlier import of it, else the
// store's display zone.
struct ImportOptions {
    std::string server;    // the server the runs came from
    std::string timeZone;  // zone of the file's local times ("+08:00", "UTC", ...)
};

struct FileImportReport {
    std::string file;
    std::string server;    // the server the file's runs were stored under
    std::string timeZone;  // the zone assumed for the file's local times
    ImportOutcome outcome = ImportOutcome::New;
    std::int64_t added = 0;          // runs stored by this import
    std::int64_t alreadyStored = 0;  // runs of this file stored by earlier imports
    std::int64_t cut = 0;            // long INSERT statements stored cut
    std::int64_t readInPart = 0;     // other statements longer than a parse keeps, stored cut
    std::int64_t cutAtLimit = 0;     // statements cut at the store's largest text
    std::int64_t figuresZeroed = 0;  // runs with a figure outside 0 ... 2^63 - 1, stored as 0
    bool heldBackTail = false;  // the last entry looked unfinished and waits for the next import
    std::string refusal;        // why the file was refused (with the file's name)
};

// True when the report's server is the one its file's name gives
// (store/server_names.h): the reports name the server only otherwise, so a
// plain import says what it said before servers were kept.
bool serverGivenByFileName(const FileImportReport& report);
