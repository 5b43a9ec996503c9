// The ids of statement classes (see class_ids.h).
#include "schema/class_ids.h"

namespace store {

ClassIds::ClassIds(sqlite3* db)
    : db_(db),
      find_(db, "select id from sqlclass where classmd5 = ?", true),
      add_(db, "insert into sqlclass (sqltype, classmd5, classsql) values (?, ?, ?)", true) {}

int ClassIds::idOf(std::string_view statementText) {
    return idOf(slowlens::statementClass(statementText));
}

int ClassIds::idOf(const slowlens::StatementClass& c) {
    // A cached key returns at once, with no statement run; the cache holds ids both found and
    // added.
    if (const auto it = cache_.find(c.key); it != cache_.end()) return it->second;
    int id = 0;
    find_.bindText(1, c.key);
    const bool found = find_.step();
    if (found) id = static_cast<int>(find_.columnInt64(0));
    // find_ is reset whether or not a row came back, so the next call can bind and step it again.
    find_.reset();
    if (!found) {
        add_.bindText(1, c.type);
        add_.bindText(2, c.key);
        add_.bindText(3, c.text);
        try {
            add_.step();
        } catch (...) {
            // On a failed insert add_ is still reset before rethrowing, so the next call can
            // rebind it.
            add_.reset();
            throw;
        }
        add_.reset();
        // The id is read from the connection's last inserted rowid right after the step, before
        // anything else inserts on db_.
        id = static_cast<int>(sqlite3_last_insert_rowid(db_));
    }
    cache_.emplace(c.key, id);
    return id;
}

}  // namespace store
