// One run of the slow-log parser over one text: the entry state machine.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "slowlog/line_reader.h"
#include "slowlog/log_entry.h"
#include "slowlog/log_lines.h"

namespace slowlens {

// Where a parse may start again: a text position between two entries, and
// what the text before it set for the entries after it.
struct ParseContext {
    std::int64_t offset = 0;
    std::string lastTime;  // text of the last time line read before offset
    std::string database;  // database of the last "use" line read before offset
};

// Receives what a run finds.
class ParseSink {
  public:
    virtual ~ParseSink() = default;
    // One finished entry; `after` is where a later parse goes on after it.
    // The sink may take e's statement text: the run does not read it again.
    virtual void entry(SlowLogEntry& e, const ParseContext& after) = 0;
    // nType 0 start, 1 step, 2 end (see TSlowLogParseProgressEvent).
    virtual void progress(int nType, std::int64_t nMax, std::int64_t nPos) = 0;
};

// How a run ends.
struct ParseEnd {
    ParseContext resume;        // after the last entry delivered (or held back)
    bool heldBackTail = false;  // the last entry looked unfinished and was not delivered
};

// The clock of a file's time lines against its SET timestamps.
struct ClockOffset {
    std::int64_t micros = 0;  // the time line's wall time less the timestamp
    // The zone the shifted timestamps are in: the time line's own (east of
    // UTC, in seconds) when it names one, nothing when it is a local time;
    // UTC when there is no pair.
    std::optional<int> zone = 0;
};

// Reads one text and delivers its entries to a sink.
//
// Design notes:
// 1. An entry begins at "# Time:", or at "# User@Host:" / "# Query_time:"
//    when statement text came before it or the entry already has that line
//    (or a later one: time, account, figures is the order servers write).
// 2. From an entry's first header line until its first statement line or
//    SET line, "#" lines and bare "Label: value" lines are headers; after
//    that every line up to the next entry's header is statement text.
// 3. An entry's time is the last time line read before its end; before the
//    first time line of the file, its SET timestamp shifted by the offset
//    between the first time line and its entry's SET timestamp, taken as it
//    stands (found by a look-ahead read, once per run; no offset when there
//    is no such pair).  A moment outside the years 1 to 9999 is no time.
//    Such a time is in the zone of that time line (the file's local time, or
//    the zone the line names), or UTC without a pair: the entry's timeOffset
//    says which.
// 4. Buffers are reused from entry to entry: no allocation per line.
// 5. An entry's database is its "Schema:" header field when not empty, else
//    the last "use" line read before its end (servers write "use" only when
//    the database changes, so it carries over from entry to entry).
// 6. With holdTail, an entry at the end of the text whose last byte is no
//    line end and whose statement does not end with ";" is taken as still
//    being written: it is not delivered, and the resume point stays before it.
// 7. An entry's statement keeps at most kMaxStatementBytes (long_statement.h);
//    once a line did not fit, or the line reader cut one, nothing more is
//    kept of the statement, and the UTF-16 units of the text read past
//    (lines and the CR LF between them) are counted in the entry's cutUnits.
class ParseRun {
  public:
    ParseRun(ParseSink& sink, LineReader& reader, std::string fileName,
             const ParseContext& start = {}, bool holdTail = false);
    ParseEnd run();

  private:
    enum class Phase { Idle, Header, Body };

    void onLine(std::string_view line);
    void onTimeLine(std::string_view line);
    void onStarter(int rank);
    void onHeaderFields(std::string_view line);
    void onBodyLine(LineKind kind, std::string_view line);
    void appendStatementLine(std::string_view line);
    void beginEntry();
    void deliver(const ParseContext& after);
    void resolveTime();
    void progress(int nType);
    bool tailLooksUnfinished() const;

    ParseSink& sink_;
    LineReader& reader_;
    std::string fileName_;
    bool holdTail_;

    Phase phase_ = Phase::Idle;
    int rank_ = -1;  // last header kind of the entry: 0 time, 1 account, 2 figures
    SlowLogEntry entry_;
    std::string useLine_;
    std::string schema_;                      // the entry's "Schema:" field
    std::optional<std::int64_t> timestamp_;   // the entry's SET timestamp, seconds
    std::string lastTime_;                    // text of the last time line read
    std::string database_;                    // database of the last "use" line
    ParseContext entryStart_;                 // context where the current entry began
    ParseContext after_;                      // scratch: the context after a delivered entry
    std::optional<ClockOffset> clockOffset_;  // once looked up
    std::string repaired_;
};

// Clock offset of the first time line at or after startOffset: its
// difference to its entry's SET timestamp, as it stands; none (0, UTC) when
// there is no such pair.
ClockOffset findClockOffset(const std::string& fileName, std::int64_t startOffset);

// The database named by a "use" line ("use db;", "use `my db`;").
std::string useDatabase(std::string_view line);

}  // namespace slowlens
