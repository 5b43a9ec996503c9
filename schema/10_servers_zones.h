// Schema step 10: the server of each run and the time zones of imports.
// A team imports the logs of many servers into one store: each run keeps the
// server whose log it came from, and each file the zone its local times were
// read in, so that the days of a range mean the same days for every file.
#pragma once

#include <sqlite3.h>

namespace store {

// The step (migrations.h).
void addServersAndZones(sqlite3* db);

}  // namespace store
