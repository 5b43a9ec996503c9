// The slow-log entry state machine.
#include "slowlog/parse_run.h"

#include "base/progress.h"

#include "slowlog/header_fields.h"

#include "base/text.h"
#include "base/utf8.h"
#include "slowlog/log_time.h"
#include "slowlog/long_statement.h"

namespace slowlens {
namespace {

// Statement buffer kept from entry to entry; a larger one (left by a very
// long statement) is given back.
constexpr std::size_t kKeptCapacity = 1 << 20;

}  // namespace

// The resume context seeds lastTime_ and database_, so a parse started mid-file still dates its
// entries and names their database from the text before its offset. entryStart_ starts as that
// same context, so a run that ends in a held-back or header-only entry resumes where it began.
ParseRun::ParseRun(ParseSink& sink, LineReader& reader, std::string fileName,
                   const ParseContext& start, bool holdTail)
    : sink_(sink),
      reader_(reader),
      fileName_(std::move(fileName)),
      holdTail_(holdTail),
      lastTime_(start.lastTime),
      database_(start.database),
      entryStart_(start) {}

void ParseRun::progress(int nType) {
    sink_.progress(nType, reader_.size(), reader_.progressPosition());
}

// Every non-blank trimmed line reports a progress step. A line with invalid UTF-8 is repaired into
// repaired_, and that buffer is reused, so the view `line` stays valid only until the next repair.
ParseEnd ParseRun::run() {
    progress(slowlens::kProgressStart);
    std::string_view raw;
    while (reader_.next(raw)) {
        std::string_view line = trimmed(raw);
        if (line.empty()) continue;
        progress(slowlens::kProgressStep);
        if (!isValidUtf8(line)) {
            repairUtf8(line, repaired_);
            line = repaired_;
        }
        onLine(line);
    }
    ParseEnd end;
    // A held-back tail and a headers-only entry both resume at entryStart_ without delivering, so
    // a later parse reads them again whole. Otherwise the last entry is delivered, and the resume
    // point is the reader's position at the end of the text.
    if (phase_ == Phase::Body && holdTail_ && tailLooksUnfinished()) {
        end.heldBackTail = true;
        end.resume = entryStart_;
    } else if (phase_ == Phase::Header) {
        end.resume = entryStart_;  // headers without a statement yet
    } else {
        end.resume = {reader_.position(), lastTime_, database_};
        deliver(end.resume);
    }
    progress(slowlens::kProgressEnd);
    return end;
}

// Both tests must hold. A text ending in "SELECT 1" with no line end is held back, while "SELECT
// 1;" or any text ending in a line end is delivered.
bool ParseRun::tailLooksUnfinished() const {
    return !reader_.endsWithLineEnd() && !endsWith(entry_.sQuery, ";");
}

// A time line always starts a new entry. Account and figures lines start one only when onStarter
// decides so by rank. Every other kind goes through onBodyLine.
void ParseRun::onLine(std::string_view line) {
    const LineKind kind = classifyLine(line);
    switch (kind) {
        case LineKind::Banner:
            return;
        case LineKind::Time:
            onTimeLine(line);
            return;
        case LineKind::Account:
            onStarter(1);
            parseHost(line, entry_.sAcc, entry_.sHost);
            collectAccountId(line, entry_.extra);
            return;
        case LineKind::Figures:
            onStarter(2);
            entry_.figures_zeroed = parseInfo(line, entry_.query_time, entry_.lock_time,
                                              entry_.rows_sent, entry_.rows_examined);
            onHeaderFields(line);
            return;
        default:
            onBodyLine(kind, line);
            return;
    }
}

// beginEntry runs before lastTime_ takes the new text. The finished entry is therefore timed, and
// its resume point recorded, with the previous time line. A time line with an empty time text
// keeps the old time for the entries after it.
void ParseRun::onTimeLine(std::string_view line) {
    beginEntry();
    std::string_view timeText, account;
    splitTimeLine(line, timeText, account);
    if (!timeText.empty()) lastTime_.assign(timeText);
    phase_ = Phase::Header;
    rank_ = 0;
    // An account on the time line itself counts as rank 1. A following "# User@Host:" line then
    // starts a new entry, while a "# Query_time:" line stays in this one.
    if (!account.empty()) {
        parseHost(account, entry_.sAcc, entry_.sHost);
        rank_ = 1;
    }
}

// A new entry starts when statement text came before (or no entry is open), or when this header
// kind or a later one was already seen. With rank_ 0 after a time line, an account line (1)
// continues the entry. With rank_ 2 after figures, it starts a new one.
void ParseRun::onStarter(int rank) {
    if (phase_ != Phase::Header || rank_ >= rank) beginEntry();
    phase_ = Phase::Header;
    rank_ = rank;
}

// A later Schema field in the same entry replaces an earlier one. The same line is also scanned
// for figures.
void ParseRun::onHeaderFields(std::string_view line) {
    if (const auto schema = schemaField(line)) schema_.assign(*schema);
    collectFigures(line, entry_.extra);
}

// Lines before any entry header are dropped. SET, "use" and dash lines move the entry into its
// body without being added to the statement; the "use" line is kept as a fallback statement.
void ParseRun::onBodyLine(LineKind kind, std::string_view line) {
    if (phase_ == Phase::Idle) return;
    switch (kind) {
        case LineKind::OtherHash:
            if (phase_ == Phase::Header) return onHeaderFields(line);
            break;
        case LineKind::SetVars:
            if (auto ts = setTimestamp(line)) timestamp_ = ts;
            phase_ = Phase::Body;
            return;
        case LineKind::Use:
            useLine_.assign(line);
            database_ = useDatabase(line);
            phase_ = Phase::Body;
            return;
        case LineKind::Dashes:
            phase_ = Phase::Body;
            return;
        default:
            // A bare "Label: value" line counts as a header only while still in the header phase.
            // In the body it is statement text.
            if (phase_ == Phase::Header && isLabelValueLine(line)) return onHeaderFields(line);
            break;
    }
    phase_ = Phase::Body;
    appendStatementLine(line);
}

// Adds a line to the statement, as far as it fits (design note 7).
void ParseRun::appendStatementLine(std::string_view line) {
    std::string& q = entry_.sQuery;
    // Lines are joined by CR LF, so each line after the first costs two more bytes.
    const std::size_t sep = q.empty() ? 0 : 2;
    const std::int64_t readPast = reader_.lineCutUnits();
    // Fast path: nothing was cut so far, the reader cut nothing from this line, and the whole line
    // plus separator fits.
    if (entry_.cutUnits == 0 && readPast == 0 &&
        q.size() + sep + line.size() <= kMaxStatementBytes) {
        if (sep) q.append("\r\n");
        q.append(line);
        return;
    }
    std::size_t kept = 0;
    if (entry_.cutUnits == 0 && q.size() + sep < kMaxStatementBytes) {
        kept = characterBoundary(line, kMaxStatementBytes - q.size() - sep);
        if (kept > 0) {
            if (sep) q.append("\r\n");
            q.append(line.substr(0, kept));
        }
    }
    // The separator is counted as read past only when no byte of the line was kept. Example: with
    // the statement already at kMaxStatementBytes − 1, sep 2 leaves no room, kept stays 0, and a
    // 10-character ASCII line adds 2 + 10 units.
    const std::int64_t sepPast = kept > 0 ? 0 : static_cast<std::int64_t>(sep);
    entry_.cutUnits +=
        sepPast + static_cast<std::int64_t>(utf16Length(line.substr(kept))) + readPast;
}

// Ends the entry under construction (delivering it when it has a
// statement) and starts a new, empty one at the line just read.
void ParseRun::beginEntry() {
    // The resume point after the finished entry is the start of the line that begins the new one.
    // deliver must run before the fields below are cleared, because the sink reads entry_.
    after_.offset = reader_.lineStart();
    after_.lastTime = lastTime_;
    after_.database = database_;
    deliver(after_);
    entryStart_ = after_;
    entry_.sTime.clear();
    entry_.sAcc.clear();
    entry_.sHost.clear();
    entry_.sQuery.clear();
    if (entry_.sQuery.capacity() > kKeptCapacity) std::string().swap(entry_.sQuery);
    entry_.query_time = entry_.lock_time = 0;
    entry_.rows_sent = entry_.rows_examined = 0;
    entry_.figures_zeroed = 0;
    entry_.cutUnits = 0;
    entry_.extra.clear();
    useLine_.clear();
    schema_.clear();
    timestamp_.reset();
    rank_ = -1;
}

// Only an entry in its body phase is delivered. Setting Idle makes a second call a no-op. An entry
// whose only body line was "use" is delivered with that line as its statement.
void ParseRun::deliver(const ParseContext& after) {
    if (phase_ != Phase::Body) return;
    phase_ = Phase::Idle;
    if (entry_.sQuery.empty()) {
        if (useLine_.empty()) return;
        entry_.sQuery = useLine_;
    }
    resolveTime();
    entry_.sDb = schema_.empty() ? database_ : schema_;
    sink_.entry(entry_, after);
}

// The last time line wins. Without one, the SET timestamp is shifted by the clock offset, which is
// looked up once per run from the current line on. Example: timestamp 100 with an offset of 3 600
// 000 000 µs gives 3 700 000 000 µs.
void ParseRun::resolveTime() {
    entry_.timeOffset.reset();
    if (!lastTime_.empty()) {
        entry_.sTime = lastTime_;
    } else if (timestamp_) {
        if (!clockOffset_) clockOffset_ = findClockOffset(fileName_, reader_.lineStart());
        const auto micros = shiftedMicros(*timestamp_, clockOffset_->micros);
        entry_.timeOffset = clockOffset_->zone;
        if (micros)
            entry_.sTime = formatLogTime(*micros);
        else
            entry_.sTime.clear();  // beyond the calendar: no time
    } else {
        entry_.sTime.clear();
    }
}

// The first four bytes are skipped as "use" plus one separator. Trailing semicolons are stripped
// one at a time with blanks between them. Inside backquotes a doubled backquote stands for one, so
// "use `a``b`;" names a`b.
std::string useDatabase(std::string_view line) {
    std::string_view name = trimmed(line.substr(4));
    while (!name.empty() && name.back() == ';') name = trimmed(name.substr(0, name.size() - 1));
    if (name.size() >= 2 && name.front() == '`' && name.back() == '`') {
        std::string out;
        const std::string_view inner = name.substr(1, name.size() - 2);
        for (std::size_t i = 0; i < inner.size(); ++i) {
            out += inner[i];
            if (inner[i] == '`' && i + 1 < inner.size() && inner[i + 1] == '`') ++i;
        }
        return out;
    }
    return std::string(name);
}

}  // namespace slowlens
