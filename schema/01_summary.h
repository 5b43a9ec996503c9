// Schema step 1: the run summary, tables of sums per day, fingerprint id and
// account id and per day and fingerprint id, kept exact by triggers on log
// (analysis/summary.h reads it, store/summary_writer.h writes it during an import).
#pragma once

#include <sqlite3.h>

#include <string>

namespace store {

// Creates logsummary, logdaysummary and the triggers on log, and fills the
// summary from the runs already stored.  Runs inside the migration's
// transaction.
void addRunSummary(sqlite3* db);

// The summary's day of a date-time SQL expression x: floor(x) as an integer,
// in SQL.  The triggers, the import's writer and the readers all use it.
std::string summaryDayOf(const std::string& x);

}  // namespace store
