// Schema step 9: figureseen, the summed figures that some run of the store
// has had.  A reader of figuresummary sums only their columns: a log of four
// figures leaves the other hundred and more at 0, and summing them all cost
// a report with the diagnostic columns most of its time.
#pragma once

#include <sqlite3.h>

#include <string>

namespace store {

// The insert that marks run r's summed figures seen (r: new, old or a table
// alias), for a trigger.
std::string markSeenFigures(const std::string& r);

// The step (migrations.h).
void addSeenFigures(sqlite3* db);

}  // namespace store
