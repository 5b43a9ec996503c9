// Ctrl-C during a command that reads the store (see interrupt.h).
#include "cli/interrupt.h"

#include <signal.h>

#include <atomic>

#include "store/busy_work.h"
#include "store/uData.h"

namespace cli {
namespace {

std::atomic<bool> interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void onInterrupt(int) {
    interrupted.store(true);
}

// Catches SIGINT for its life, resetting at the first one (design note 1).
class InterruptCatch {
  public:
    InterruptCatch() {
        interrupted.store(false);
        struct sigaction action {};
        action.sa_handler = onInterrupt;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESETHAND | SA_RESTART;
        sigaction(SIGINT, &action, &before_);
    }
    ~InterruptCatch() { sigaction(SIGINT, &before_, nullptr); }
    InterruptCatch(const InterruptCatch&) = delete;
    InterruptCatch& operator=(const InterruptCatch&) = delete;

  private:
    struct sigaction before_ {};
};

}  // namespace

bool stopsAtInterrupt(std::string_view command) {
    return command != "import" && command != "clear" && command != "repair" && command != "explain";
}

void runInterruptible(Tdat& dat, const std::function<void()>& work) {
    const InterruptCatch caught;
    store::BusyWork busy(dat, [] { return interrupted.load(); });
    busy.run(work);
    if (interrupted.load()) throw store::Cancelled();  // design note 3
}

bool interruptRequested() noexcept {
    return interrupted.load();
}

}  // namespace cli
