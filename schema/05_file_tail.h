// Schema step 5: the text of an imported file just before where its last
// import stopped, to notice a file rewritten in place.
#pragma once

#include <sqlite3.h>

namespace store {

// Adds columns logfile.tailmd5 and logfile.tailsize (those missing).  Records
// of older stores get none (tailsize 0): their next import goes on as before,
// and records its tail then.
void addFileTail(sqlite3* db);

}  // namespace store
