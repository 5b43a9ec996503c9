// One logged statement as the parser hands it over.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "slowlog/run_figures.h"

// One logged statement as the parser delivers it.  Texts are UTF-8.
struct SlowLogEntry {
    std::string sTime;  // time text; empty when the entry has no time at all
    // The zone of a time text made from the entry's SET timestamp (which
    // names none), as an offset east of UTC in seconds: 0 when no time line
    // set the file's clock (the timestamp is UTC), the offset of the time
    // line that set it when that line named one; nothing when the text is in
    // the file's local time like the time lines, or is a time line's own.
    std::optional<int> timeOffset;
    std::string sAcc;
    std::string sHost;
    double query_time = 0;
    double lock_time = 0;
    std::int64_t rows_sent = 0;
    std::int64_t rows_examined = 0;
    std::string sQuery;  // trimmed lines joined by CR LF; never empty
    std::string sDb;     // database: the "Schema:" field, else the last "use" line
    bool bCut = false;   // sQuery is a long INSERT cut by AddLog
    // UTF-16 code units of the statement that were read past and not kept:
    // the parse keeps at most kMaxStatementBytes (long_statement.h).
    std::int64_t cutUnits = 0;
    // Figures of the entry that were numbers outside 0 ... 2^63 - 1
    // (negative, too large, infinite, not a number) and became 0.
    int figures_zeroed = 0;
    // Every other figure of the header lines, and MariaDB's plan lines.
    slowlens::RunFigures extra;
};
