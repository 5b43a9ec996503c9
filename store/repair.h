// Repair of a store whose internal tables, indexes, triggers or version a
// user's own statement changed: everything the program keeps beside the runs
// is made again from log, which is left as it is.
#pragma once

#include <string>
#include <vector>

namespace store {

class Connection;

struct RepairReport {
    std::vector<std::string> recreated;  // objects that were missing, by name
    int versionBefore = 0;               // PRAGMA user_version found
    int versionAfter = 0;                // ... and set
    bool fileRecordsLost = false;        // logfile was missing: files read before are unknown
};

// Repairs the store open on conn in one transaction (nothing changes when it
// fails): makes every table, index, trigger and view of the newest schema
// that is missing, adds missing columns, fills the run summary anew from
// log, classes every fingerprint again, lists the databases of the runs, and
// sets user_version to the newest.  The rows of log, account, normsql and
// logfile stay.  Throws EngineError or std::runtime_error with SQLite's
// words.
RepairReport repairStore(Connection& conn);

}  // namespace store
