// The ids of statement classes (the table sqlclass of schema step 2): found
// or added for a statement text, by the import and by step 2 alike.
//
// Design notes:
//  1. sqlclass.classmd5 is unique; ClassIds caches key -> id and must be
//     cleared whenever rows it named may be gone (rollback, clearing).
#pragma once

#include <sqlite3.h>

#include <string>
#include <string_view>
#include <unordered_map>

#include "slowlog/statement_class.h"
#include "sql/handle.h"

namespace store {

class ClassIds {
  public:
    explicit ClassIds(sqlite3* db);
    ClassIds(const ClassIds&) = delete;
    ClassIds& operator=(const ClassIds&) = delete;

    // The id of the class of a statement (or fingerprint) text; a new
    // sqlclass row when the class is not stored yet.  Throws EngineError with
    // SQLite's words.
    int idOf(std::string_view statementText);
    int idOf(const slowlens::StatementClass& c);  // a class made already
    void clear() { cache_.clear(); }

  private:
    sqlite3* db_;
    Stmt find_;
    Stmt add_;
    std::unordered_map<std::string, int> cache_;
};

}  // namespace store
