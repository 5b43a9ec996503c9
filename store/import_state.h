// The data module's working state of imports: prepared statements and the
// batching of commits (private to the store; see uData_import.cpp).
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

#include "engine/engine.h"
#include "schema/class_ids.h"
#include "store/deferred_indexes.h"
#include "store/disk_reserve.h"
#include "store/figure_writer.h"
#include "store/server_names.h"
#include "store/summary_writer.h"
#include "store/uData.h"
#include "store/write_wait.h"

// qryLog's statement while an import appends runs through it: it reads no
// run, and gives the table the rows are posted to.
inline constexpr const char* kAppendSQL = "select top 1 * from log";

struct Tdat::ImportState {
    using Clock = std::chrono::steady_clock;

    explicit ImportState(store::Connection& c);

    store::Statement findNorm;
    store::Statement addNorm;
    store::ClassIds classes;  // class of each new fingerprint
    store::Statement findAccount;
    store::Statement addAccount;
    store::Statement addLog;
    store::ServerIds servers;         // ids of the server table (server_names.h)
    std::string serverName;           // the server of the file under way ("": none)
    store::SummaryWriter summary;     // the sums of the rows this import inserts
    store::FigureWriter figures;      // their other figures, sums and plans
    static ImportState& of(Tdat& d);  // made on first use, after the connect
    // An import starts; onWait hears how long it has waited for another
    // writer (write_wait.h).
    void begin(Tdat& d, store::WriteWait::Listener onWait);
    // An import ends; commits what was posted.  Returns false when rows
    // posted were lost (rolled back), emptying both caches then.
    bool end(Tdat& d, bool failed);
    void beginTransaction(Tdat& d);          // waits for another writer
    void afterRowPosted(std::size_t bytes);  // counts a row of about that many bytes
    bool commitDue() const;                  // the batch is full or old
    void commitAndGoOn(Tdat& d);             // commits the batch and begins the next
    void commitBatch(Tdat& d);               // on failure: abandonBatch, then the error
    void abandonBatch(Tdat& d);              // rolls back and empties both caches
    bool ownsTransaction(Tdat& d) const;
    // True once after a transaction began that found commits of another
    // connection since this import's last one (uData.h, design note 5).
    bool takeChangedElsewhere();

    int depth = 0;                   // imports under way, nested ones included
    bool ownsTx = false;             // the outermost import opened the transaction
    int pending = 0;                 // rows since the last commit
    std::int64_t pendingBytes = 0;   // their text
    std::int64_t batchBytes = 0;     // text that makes a batch full; 0: no bound
    std::int64_t postedRows = 0;     // rows of the outermost import posted
    std::int64_t committedRows = 0;  // ... and committed
    Clock::time_point lastCommit{};
    std::int64_t seenDataVersion = -1;  // PRAGMA data_version when the last transaction began
    bool changedElsewhere = false;
    std::unique_ptr<store::DiskReserve> reserve;  // during the outermost import
    std::unique_ptr<store::WriteWait> wait;       // during the outermost import
    // The indexes of log a large import builds after its rows.
    std::unique_ptr<store::DeferredLogIndexes> deferred;
    // Inside the outermost import's transaction: defers the indexes when
    // about `runs` more runs will come than the store holds.
    void deferIndexesFor(Tdat& d, std::int64_t runs);
    // Outside the import's transaction: builds the deferred indexes again,
    // waiting for another writer through waiting when given.  quiet: an
    // error is left to the next open (the import's own goes on).
    void restoreIndexes(Tdat& d, store::WriteWait* waiting, bool quiet);
};
