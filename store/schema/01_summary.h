// Schema step 1: the run summary, tables of sums per day, fingerprint id and
// account id and per day and fingerprint id, kept exact by triggers on log
// (see summary.h for its readers).
#pragma once

#include <sqlite3.h>

namespace store {

// Creates logsummary, logdaysummary and the triggers on log, and fills the
// summary from the runs already stored.  Runs inside the migration's
// transaction.
void addRunSummary(sqlite3* db);

}  // namespace store
