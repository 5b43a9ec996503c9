// Long work on the store that its user can stop: while a BusyWork lives, a
// callback runs every few thousand steps of SQLite's work (the window paints
// and reads its cancel button there), and a stop request, Tdat::interrupt()
// or the callback's answer, ends the statement under way and each one after
// it until the work gives up with store::Cancelled.
//
// Design notes:
//  1. A stop goes through the connection's progress handler only, never
//     through sqlite3_interrupt: SQLite clears that call's mark only when
//     no statement of the connection runs, so while a shown result keeps a
//     pending read (engine.h, note 4) it would stop every later statement
//     too.  The handler runs every kBusySteps steps of the virtual machine:
//     a stop takes effect within a fraction of a millisecond of SQLite's
//     work; a wait for another program's write lock (up to the busy timeout)
//     and code that runs no statement are not cut short.
//  2. A stopped statement rolls back what it changed.  The analyses fill
//     their temporary tables inside a savepoint, so a stop leaves them as
//     they were; a result being opened is dropped and the shown one stays
//     (engine.h, note 8).
//  3. BusyWork nests: the outermost one installs the handler, clears an
//     earlier stop request when it starts and removes the handler when it
//     ends; an inner one only runs its work.
//  4. An error that leaves the work after a stop was asked is Cancelled,
//     whatever its words: the interrupted statement's, or those of the code
//     that met it.  Work that ends without an error has succeeded, even when
//     a stop came too late to cut it short.
#pragma once

#include <functional>

#include "sql/error.h"

class Tdat;

namespace store {

// Work stopped at its user's request; what it wrote is rolled back.
class Cancelled : public EngineError {
  public:
    Cancelled();
};

// Steps of SQLite's virtual machine between two calls of the callback.
inline constexpr int kBusySteps = 1000;

class BusyWork {
  public:
    // onSteps runs every kBusySteps steps of a statement on dat's connection
    // while the guard lives (the outermost guard's, design note 3); when it
    // returns true the work stops as by dat.interrupt().  It must not use
    // the store: a statement it ran would throw (Connection::requireIdle).
    explicit BusyWork(Tdat& dat, std::function<bool()> onSteps = {});
    ~BusyWork();
    BusyWork(const BusyWork&) = delete;
    BusyWork& operator=(const BusyWork&) = delete;

    // Runs work; throws Cancelled when an error leaves it after a stop was
    // asked (design note 4), other errors as they are.
    void run(const std::function<void()>& work);

  private:
    Tdat& dat_;
    bool outermost_;
    std::function<bool()> onSteps_;
};

}  // namespace store
