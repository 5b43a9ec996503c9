// The indexes of log that an import adding more runs than the store holds
// builds after the rows instead of row by row.
//
// Design notes:
//  1. Deferred are log_normid and log_accountid: each new run lands at a
//     scattered place of them, where log_exectime and log_stats grow at their
//     end.  Built by CREATE INDEX from the table, they cost about half of
//     what the row-by-row inserts cost (bench/import-bench).
//  2. They are dropped inside the import's open write transaction and made
//     again in a transaction of their own once its last batch is committed,
//     also when the import failed.  Every state committed in between is a
//     whole store: a reader gets the same answers, only the runs of one
//     fingerprint or account come more slowly.
//  3. While they are away, the importer holds an exclusive lock (flock) on
//     STORE-indexing.  A process killed leaves the lock free; the next open
//     of the store that finds one of them missing and can take the lock
//     makes them again (restoreLogIndexes).  An open while the import lives
//     cannot take it and leaves them to the import.  The file goes once the
//     indexes are back.
#pragma once

#include <filesystem>
#include <string>

#include "base/unique_fd.h"

namespace store {

class Connection;

class DeferredLogIndexes {
  public:
    // Inside the caller's open write transaction: takes the lock and drops
    // the indexes.  When another process holds the lock, or the lock file
    // cannot be made, nothing is deferred (active() is false).
    DeferredLogIndexes(Connection& conn, const std::filesystem::path& storeFile);
    // Releases the lock; the indexes are restore()'s.
    ~DeferredLogIndexes();
    DeferredLogIndexes(const DeferredLogIndexes&) = delete;
    DeferredLogIndexes& operator=(const DeferredLogIndexes&) = delete;

    bool active() const { return static_cast<bool>(lock_); }
    // Outside any transaction: makes the indexes again in one, and lets the
    // lock go.  Throws with SQLite's words when they cannot be made; the next
    // open makes them then.
    void restore();

  private:
    Connection& conn_;
    std::string lockPath_;
    slowlens::UniqueFd lock_;
};

// At the open of a store: makes the deferred indexes of log that are
// missing, unless an import holds them back (design note 3).
void restoreLogIndexes(Connection& conn, const std::filesystem::path& storeFile);

}  // namespace store
