// The import's progress line (see progress.h).
#include "cli/progress.h"

#include <algorithm>

#include "base/progress.h"

namespace cli {

ProgressLine::ProgressLine(std::ostream& out, std::string name)
    : out_(out), name_(std::move(name)) {}

// A line left open, such as one whose file never got its end report, still gets its line break
// here, so later output starts on a fresh line.
ProgressLine::~ProgressLine() {
    if (open_) out_ << '\n' << std::flush;
}

void ProgressLine::report(int nType, std::int64_t nMax, std::int64_t nPos) {
    switch (nType) {
        case slowlens::kProgressStart:
            show(0);
            break;
        case slowlens::kProgressStep: {
            // The whole percentage of bytes read, clamped to 0..100; e.g. nPos 512 of nMax 2048
            // gives 25. A size of zero or less counts as done.
            const std::int64_t percent =
                nMax > 0 ? std::clamp<std::int64_t>(nPos * 100 / nMax, 0, 100) : 100;
            if (percent != shown_) show(static_cast<int>(percent));
            break;
        }
        case slowlens::kProgressWaiting:
            out_ << '\r' << name_ << " waiting for another program writing to the store ("
                 << nPos / 1000 << " s)" << std::flush;
            // Forgetting the shown percentage makes the next step redraw the line, even when its
            // percentage did not change.
            shown_ = -1;
            open_ = waiting_ = true;
            break;
        case slowlens::kProgressEnd:
            // A file whose last step fell short of 100 still shows 100% before its line break.
            if (shown_ != 100) show(100);
            out_ << '\n' << std::flush;
            open_ = false;
            shown_ = -1;
            break;
        default:
            break;
    }
}

void ProgressLine::show(int percent) {
    if (waiting_) out_ << '\n';  // the waiting note stays on a line of its own
    waiting_ = false;
    out_ << '\r' << name_ << ' ' << percent << '%' << std::flush;
    shown_ = percent;
    open_ = true;
}

}  // namespace cli
