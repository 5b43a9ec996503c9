// Schema step 4: the view log_iso, the table log with exectime as ISO 8601
// text, for tools that know SQLite's dates.
#pragma once

#include <sqlite3.h>

namespace store {

// Creates the view (it holds no data of its own, so nothing to fill).
void createLogIsoView(sqlite3* db);

}  // namespace store
