// Schema step 2: statement classes.  Adds the table sqlclass (one row per
// class: text, key, type), the column normsql.classid and the index
// log_stats, and gives every stored fingerprint its class.  ClassIds finds
// or adds the class of a statement for the import and for this step alike.
//
// Design notes:
//  1. A class belongs to a fingerprint: every run of a fingerprint is in the
//     fingerprint's class.  The class text is made from the statement text of
//     the fingerprint's first run (statement_class.h), which keeps the string
//     boundaries that a fingerprint text can lose (a doubled quote inside a
//     string); a fingerprint without runs is classed by its own text.
//  2. The index log_stats covers every figure of a run, time first (the
//     import appends to it), so reports with distributions and the trend of
//     one group read it instead of the table with its statement texts.
//  3. sqlclass.classmd5 is unique; ClassIds caches key → id and must be
//     cleared whenever rows it named may be gone (rollback, clearing).
#pragma once

#include <sqlite3.h>

#include <string>
#include <string_view>
#include <unordered_map>

#include "statement_class.h"

namespace store {

// The step (migrations.h).
void addStatementClasses(sqlite3* db);

class ClassIds {
  public:
    explicit ClassIds(sqlite3* db);
    ~ClassIds();
    ClassIds(const ClassIds&) = delete;
    ClassIds& operator=(const ClassIds&) = delete;

    // The id of the class of a statement (or fingerprint) text; a new
    // sqlclass row when the class is not stored yet.  Throws
    // std::runtime_error with SQLite's words.
    int idOf(std::string_view statementText);
    int idOf(const slowlens::StatementClass& c);  // a class made already
    void clear() { cache_.clear(); }

  private:
    sqlite3* db_;
    sqlite3_stmt* find_ = nullptr;
    sqlite3_stmt* add_ = nullptr;
    std::unordered_map<std::string, int> cache_;
};

}  // namespace store
