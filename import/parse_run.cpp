// The slow-log entry state machine.
#include "parse_run.h"

#include "log_time.h"
#include "text_util.h"
#include "utf8.h"

namespace slowlens {
namespace {

// Statement buffer kept from entry to entry; a larger one (left by a very
// long statement) is given back.
constexpr std::size_t kKeptCapacity = 1 << 20;

}  // namespace

// The owner is held by reference and must outlive the run; the reader is opened on the same file
// name that a later clock-offset look-ahead reads again.
ParseRun::ParseRun(TSlowLogImport& owner, const std::string& fileName)
    : owner_(owner), fileName_(fileName), reader_(fileName) {}

void ParseRun::progress(int nType, std::int64_t nPos) {
    // Every report passes the reader's size as the maximum and does nothing when OnProgress is
    // unset; run sends type 0 at the start, 1 for each non-blank line and 2 at the end.
    if (owner_.OnProgress) owner_.OnProgress(owner_, nType, reader_.size(), nPos);
}

void ParseRun::run() {
    progress(0, 0);
    std::string_view raw;
    while (reader_.next(raw)) {
        std::string_view line = trimmed(raw);
        // Blank or whitespace-only lines report no progress and leave the phase alone, so a blank
        // line inside a statement neither ends it nor appears in its text.
        if (line.empty()) continue;
        progress(1, reader_.position());
        if (!isValidUtf8(line)) {
            // The repaired text lives in a member buffer so that the view stays valid through
            // onLine and the buffer is reused from line to line.
            repairUtf8(line, repaired_);
            line = repaired_;
        }
        onLine(line);
    }
    // Flushes the last entry: a file ending inside a statement still delivers it.
    deliver();
    progress(2, reader_.position());
}

void ParseRun::onLine(std::string_view line) {
    const LineKind kind = classifyLine(line);
    switch (kind) {
        case LineKind::Banner:
            return;
        case LineKind::Time:
            onTimeLine(line);
            return;
        case LineKind::Account:
            // Rank 1: an account line starts a new entry only when the current one has reached its
            // body or already has an account or figures line.
            onStarter(1);
            TSlowLogImport::parseHost(line, entry_.sAcc, entry_.sHost);
            return;
        case LineKind::Figures:
            onStarter(2);
            // figures_zeroed takes parseInfo's result as it stands.
            entry_.figures_zeroed = TSlowLogImport::parseInfo(
                line, entry_.query_time, entry_.lock_time, entry_.rows_sent, entry_.rows_examined);
            return;
        default:
            onBodyLine(kind, line);
            return;
    }
}

void ParseRun::onTimeLine(std::string_view line) {
    // A time line always ends the current entry, delivering it when it has body text.
    beginEntry();
    std::string_view timeText, account;
    splitTimeLine(line, timeText, account);
    // A time line with no time text keeps the earlier lastTime_, so the new entry gets the
    // previous time.
    if (!timeText.empty()) lastTime_.assign(timeText);
    phase_ = Phase::Header;
    rank_ = 0;
    // An account on the time line sets rank 1, so a separate account line after it starts another
    // entry.
    if (!account.empty()) {
        TSlowLogImport::parseHost(account, entry_.sAcc, entry_.sHost);
        rank_ = 1;
    }
}

void ParseRun::onStarter(int rank) {
    // Example: time (rank 0), then account (1): 0 >= 1 is false, same entry; a second figures line
    // (2 >= 2) or any starter after body text begins a new one.
    if (phase_ != Phase::Header || rank_ >= rank) beginEntry();
    phase_ = Phase::Header;
    rank_ = rank;
}

void ParseRun::onBodyLine(LineKind kind, std::string_view line) {
    // Lines before the first header belong to no entry and are dropped.
    if (phase_ == Phase::Idle) return;
    switch (kind) {
        case LineKind::OtherHash:
            // "#" lines are skipped in the header but become statement text in the body.
            if (phase_ == Phase::Header) return;
            break;
        case LineKind::SetVars:
            // A SET line without a timestamp keeps the one already found.
            if (auto ts = setTimestamp(line)) timestamp_ = ts;
            phase_ = Phase::Body;
            return;
        case LineKind::Use:
            // A use line is kept apart from the statement text; it stands in for the statement
            // only when no other text follows.
            useLine_.assign(line);
            phase_ = Phase::Body;
            return;
        case LineKind::Dashes:
            phase_ = Phase::Body;
            return;
        default:
            if (phase_ == Phase::Header && isLabelValueLine(line)) return;
            break;
    }
    phase_ = Phase::Body;
    // Lines of a statement are joined with CRLF.
    if (!entry_.sQuery.empty()) entry_.sQuery.append("\r\n");
    entry_.sQuery.append(line);
}

// Ends the entry under construction (delivering it when it has a
// statement) and starts a new, empty one.
void ParseRun::beginEntry() {
    deliver();
    entry_.sTime.clear();
    entry_.sAcc.clear();
    entry_.sHost.clear();
    entry_.sQuery.clear();
    // Swapping with an empty string releases a buffer grown past 1 MiB; smaller ones are kept for
    // reuse.
    if (entry_.sQuery.capacity() > kKeptCapacity) std::string().swap(entry_.sQuery);
    entry_.query_time = entry_.lock_time = 0;
    entry_.rows_sent = entry_.rows_examined = 0;
    entry_.figures_zeroed = 0;
    useLine_.clear();
    timestamp_.reset();
    rank_ = -1;
}

void ParseRun::deliver() {
    // Entries that never reached the body (headers only) are never delivered; setting Idle keeps a
    // second call from delivering the same entry again.
    if (phase_ != Phase::Body) return;
    phase_ = Phase::Idle;
    if (entry_.sQuery.empty()) {
        if (useLine_.empty()) return;
        entry_.sQuery = useLine_;
    }
    resolveTime();
    owner_.AddLog(entry_);
}

void ParseRun::resolveTime() {
    if (!lastTime_.empty()) {
        entry_.sTime = lastTime_;
    } else if (timestamp_) {
        // The look-ahead reads from the current line's start once per run; its result is cached
        // for every later entry.
        if (!clockOffset_) clockOffset_ = findClockOffset(fileName_, reader_.lineStart());
        const auto micros = shiftedMicros(*timestamp_, *clockOffset_);
        if (micros)
            entry_.sTime = formatLogTime(*micros);
        else
            entry_.sTime.clear();  // beyond the calendar: no time
    } else {
        entry_.sTime.clear();
    }
}

}  // namespace slowlens
