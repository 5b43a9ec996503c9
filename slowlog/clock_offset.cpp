// Look-ahead for the clock of a file's time lines: the offset between the
// first time line and the SET timestamp of its entry.  The offset is taken as
// it stands; it holds the server's zone and, where the time line was written
// when the statement ended, that statement's run time.  The shifted
// timestamps are then in the time line's zone: its own when it names one.
#include "base/text.h"
#include "slowlog/log_time.h"
#include "slowlog/parse_run.h"

namespace slowlens {
namespace {

// Walks the entry that follows a time line; returns its SET timestamp, or
// nothing when the entry ends first.
class TimedEntryScan {
  public:
    explicit TimedEntryScan(int rank) : rank_(rank) {}

    // True when the scan is over; timestamp holds what was found.
    bool step(LineKind kind, std::string_view line, std::optional<std::int64_t>& timestamp) {
        switch (kind) {
            case LineKind::Time:
                return true;
            case LineKind::Account:
            case LineKind::Figures: {
                const int rank = kind == LineKind::Account ? 1 : 2;
                if (body_ || rank_ >= rank) return true;
                rank_ = rank;
                return false;
            }
            case LineKind::SetVars:
                timestamp = setTimestamp(line);
                if (timestamp) return true;
                body_ = true;
                return false;
            case LineKind::Banner:
            case LineKind::OtherHash:
                return false;
            default:
                if (!body_ && isLabelValueLine(line)) return false;
                body_ = true;
                return false;
        }
    }

  private:
    int rank_;
    bool body_ = false;
};

}  // namespace

ClockOffset findClockOffset(const std::string& fileName, std::int64_t startOffset) {
    LineReader reader(fileName, startOffset);
    std::optional<LogMoment> time;
    std::optional<TimedEntryScan> scan;
    std::string_view raw;
    while (reader.next(raw)) {
        const std::string_view line = trimmed(raw);
        if (line.empty()) continue;
        const LineKind kind = classifyLine(line);
        if (!scan) {
            if (kind != LineKind::Time) continue;
            std::string_view timeText, account;
            splitTimeLine(line, timeText, account);
            if (timeText.empty()) continue;
            time = parseLogMoment(timeText);
            if (!time) return {};
            scan.emplace(account.empty() ? 0 : 1);
            continue;
        }
        std::optional<std::int64_t> timestamp;
        if (!scan->step(kind, line, timestamp)) continue;
        const auto stamp = timestamp ? shiftedMicros(*timestamp, 0) : std::nullopt;
        if (!stamp) return {};
        return {time->micros - *stamp, time->offsetSeconds};
    }
    return {};
}

}  // namespace slowlens
