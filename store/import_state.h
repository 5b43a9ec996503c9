// The data module's working state of imports: prepared statements and the
// batching of commits (private to the store; see uData_import.cpp).
#pragma once

#include <chrono>

#include "engine.h"
#include "uData.h"

struct Tdat::ImportState {
    using Clock = std::chrono::steady_clock;

    explicit ImportState(store::Connection& c);

    store::Statement findNorm;
    store::Statement addNorm;
    store::Statement findAccount;
    store::Statement addAccount;
    store::Statement addLog;
    static ImportState& of(Tdat& d);  // made on first use, after the connect
    void begin(Tdat& d);              // an import starts
    void end(Tdat& d, bool failed);   // an import ends; commits what was posted
    void afterRowPosted();            // counts a row
    bool commitDue() const;           // the batch is full or old
    void commitAndGoOn(Tdat& d);      // commits the batch and begins the next
    void commitBatch(Tdat& d);        // on failure: abandonBatch, then the error
    void abandonBatch(Tdat& d);       // rolls back and empties both caches
    bool ownsTransaction(Tdat& d) const;

    int depth = 0;        // imports under way, nested ones included
    bool ownsTx = false;  // the outermost import opened the transaction
    int pending = 0;      // rows since the last commit
    Clock::time_point lastCommit{};
};
