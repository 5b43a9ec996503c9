// Waiting for another writer: while an import holds the store's write lock,
// a second import waits for it (as long as it takes) instead of failing with
// "database is locked", and says that it waits.
#pragma once

#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>

namespace store {

// Installs a busy handler on a connection for its lifetime, and puts the
// connection's usual busy timeout back when it goes.
//
// Design notes:
// 1. The handler sleeps a little and tries again, without limit; every
//    kReportEvery of waiting it calls the listener with the milliseconds
//    waited so far (not during the first kQuietWait: short waits are not
//    worth a word).
// 2. The listener may throw (a user who stops the import).  The exception
//    cannot cross SQLite: it is kept, the handler gives up, and run()
//    throws it instead of SQLite's "database is locked".
class WriteWait {
  public:
    using Listener = std::function<void(std::int64_t waitedMs)>;

    WriteWait(sqlite3* db, Listener listener, int usualTimeoutMs);
    ~WriteWait();
    WriteWait(const WriteWait&) = delete;
    WriteWait& operator=(const WriteWait&) = delete;

    // Runs an action that may wait for the write lock (design note 2).
    template <typename F>
    void run(F&& action) {
        try {
            action();
        } catch (...) {
            rethrowKept();
            throw;
        }
    }

  private:
    static int onBusy(void* self, int count);
    int busy(int count);
    void rethrowKept();

    sqlite3* db_;
    Listener listener_;
    int usualTimeoutMs_;
    std::chrono::steady_clock::time_point since_{};
    std::chrono::steady_clock::time_point lastReport_{};
    std::exception_ptr kept_;
};

}  // namespace store
