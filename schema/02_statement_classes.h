// Schema step 2: statement classes.  Adds the table sqlclass (one row per
// class: text, key, type), the column normsql.classid and the index
// log_stats, and gives every stored fingerprint its class (class_ids.h).
//
// Design notes:
//  1. A class belongs to a fingerprint: every run of a fingerprint is in the
//     fingerprint's class.  The class text is made from the statement text of
//     the fingerprint's first run (slowlog/statement_class.h), which keeps the string
//     boundaries that a fingerprint text can lose (a doubled quote inside a
//     string); a fingerprint without runs is classed by its own text.
//  2. The index log_stats covers every figure of a run, time first (the
//     import appends to it), so reports with distributions and the trend of
//     one group read it instead of the table with its statement texts.
#pragma once

#include <sqlite3.h>

namespace store {

// The step (migrations.h).
void addStatementClasses(sqlite3* db);

}  // namespace store
