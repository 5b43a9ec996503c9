// Schema step 6: reviews.  Adds the table review: what a DBA judged of a
// statement class, or of a single fingerprint, keyed by the MD5 of its text
// so that a review outlives the rows it was made on (a clearing of the logs,
// another store made from other logs).
#pragma once

#include <sqlite3.h>

namespace store {

// The step (migrations.h).
void addReviews(sqlite3* db);

}  // namespace store
