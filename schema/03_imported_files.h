// Schema step 3: the table of imported log files, and the database of each run.
#pragma once

#include <sqlite3.h>

namespace store {

// Adds table logfile (one row per log file the store has read: its path, its
// size, the MD5 of its first 64 KiB and how far it was read), table logdb
// (the databases met by imports) and column log.dbname.  Older stores get an empty logfile and a
// null dbname for every run stored before: nothing tells which database those ran in.
void addImportedFiles(sqlite3* db);

}  // namespace store
