// Schema step 11: the profile of each day's runs next to the run summary
// (base/run_profile.h), and the query time of each day per account and
// database.  With them the reports with percentiles, the comparison and the
// range summary read a few rows per day instead of every run.
#pragma once

#include <sqlite3.h>

#include <string>

namespace store {

// Fills logprofile and logdayprofile anew from log (the step, and a repair).
void fillRunProfiles(sqlite3* db);

// The step (migrations.h).
void addRunProfiles(sqlite3* db);

}  // namespace store
