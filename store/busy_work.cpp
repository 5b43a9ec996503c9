// Long work on the store that its user can stop (see busy_work.h).
#include "store/busy_work.h"

#include <sqlite3.h>

#include <exception>
#include <utility>

#include "store/uData.h"

namespace store {

// Uses SQLITE_INTERRUPT as the code, the same code SQLite gives a statement that its progress
// handler stopped.
Cancelled::Cancelled()
    : EngineError("cancelled: the work was stopped before it ended", SQLITE_INTERRUPT) {}

// outermost_ is read before busyDepth_ is raised, so only a guard built at depth zero installs the
// handler and clears an earlier stop.
BusyWork::BusyWork(Tdat& dat, std::function<bool()> onSteps)
    : dat_(dat), outermost_(dat.busyDepth_ == 0), onSteps_(std::move(onSteps)) {
    ++dat_.busyDepth_;
    if (!outermost_) return;
    dat_.interrupted_.store(false);
    // The handler returns the flag, so a stop asked by Tdat::interrupt() between calls also ends
    // the statement.
    dat_.conn.setProgressHandler(kBusySteps, [this] {
        if (onSteps_ && onSteps_()) dat_.interrupt();
        return dat_.interrupted();
    });
}

BusyWork::~BusyWork() {
    --dat_.busyDepth_;
    if (outermost_) dat_.conn.setProgressHandler(0, {});
}

void BusyWork::run(const std::function<void()>& work) {
    try {
        work();
    } catch (const Cancelled&) {
        throw;
    } catch (const std::exception&) {
        if (dat_.interrupted()) throw Cancelled();
        throw;
    }
}

}  // namespace store
