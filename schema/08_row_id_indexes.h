// Schema step 8: the indexes log_id, account_id and normsql_id go.  Each
// indexed its table's INTEGER PRIMARY KEY, which is the row id: SQLite keeps
// the table itself in that order and finds a row by it without an index, so
// they only cost every insert a second B-tree write and the file their pages.
// Every result stays the same.
#pragma once

#include <sqlite3.h>

namespace store {

// The step (migrations.h).
void dropRowIdIndexes(sqlite3* db);

}  // namespace store
