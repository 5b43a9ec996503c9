// Waiting for another writer (see write_wait.h).
#include "store/write_wait.h"

#include <algorithm>
#include <thread>

namespace store {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kQuietWait = std::chrono::milliseconds(300);
constexpr auto kReportEvery = std::chrono::milliseconds(250);

}  // namespace

WriteWait::WriteWait(sqlite3* db, Listener listener, int usualTimeoutMs)
    : db_(db), listener_(std::move(listener)), usualTimeoutMs_(usualTimeoutMs) {
    // This handler replaces any busy timeout set on db. The destructor sets the usual timeout
    // back, which removes the handler again.
    sqlite3_busy_handler(db_, &WriteWait::onBusy, this);
}

WriteWait::~WriteWait() {
    sqlite3_busy_timeout(db_, usualTimeoutMs_);
}

int WriteWait::onBusy(void* self, int count) {
    return static_cast<WriteWait*>(self)->busy(count);
}

int WriteWait::busy(int count) {
    const auto now = Clock::now();
    // A count of 0 starts a new wait. Both clocks restart here, so the first report comes about
    // 300 ms in, and then one every 250 ms or so.
    if (count == 0) since_ = lastReport_ = now;
    if (listener_ && now - since_ >= kQuietWait && now - lastReport_ >= kReportEvery) {
        lastReport_ = now;
        try {
            listener_(std::chrono::duration_cast<std::chrono::milliseconds>(now - since_).count());
        } catch (...) {
            // Returning 0 makes SQLite give up with a busy error; run() then throws the kept
            // exception instead.
            kept_ = std::current_exception();
            return 0;
        }
    }
    // The sleep grows by 1 ms each try: 1 ms at count 0, capped at 50 ms from count 49.
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min(1 + count, 50)));
    return 1;
}

void WriteWait::rethrowKept() {
    if (!kept_) return;
    std::exception_ptr e = kept_;
    // The slot is cleared before rethrowing, so a later failure does not throw this exception
    // again.
    kept_ = nullptr;
    std::rethrow_exception(e);
}

}  // namespace store
