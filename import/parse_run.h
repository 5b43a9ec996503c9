// One run of the slow-log parser over one file: the entry state machine.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "line_reader.h"
#include "log_lines.h"
#include "uSlowLogImport.h"

namespace slowlens {

// Reads one file and delivers its entries through the parser's AddLog.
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
// 4. Buffers are reused from entry to entry: no allocation per line.
class ParseRun {
  public:
    ParseRun(TSlowLogImport& owner, const std::string& fileName);
    void run();

  private:
    enum class Phase { Idle, Header, Body };

    void onLine(std::string_view line);
    void onTimeLine(std::string_view line);
    void onStarter(int rank);
    void onBodyLine(LineKind kind, std::string_view line);
    void beginEntry();
    void deliver();
    void resolveTime();
    void progress(int nType, std::int64_t nPos);

    TSlowLogImport& owner_;
    std::string fileName_;
    LineReader reader_;

    Phase phase_ = Phase::Idle;
    int rank_ = -1;  // last header kind of the entry: 0 time, 1 account, 2 figures
    SlowLogEntry entry_;
    std::string useLine_;
    std::optional<std::int64_t> timestamp_;    // the entry's SET timestamp, seconds
    std::string lastTime_;                     // text of the last time line read
    std::optional<std::int64_t> clockOffset_;  // microseconds, once looked up
    std::string repaired_;
};

// Clock offset in microseconds of the first time line at or after
// startOffset: its difference to its entry's SET timestamp, as it stands;
// 0 when there is no such pair.
std::int64_t findClockOffset(const std::string& fileName, std::int64_t startOffset);

}  // namespace slowlens
