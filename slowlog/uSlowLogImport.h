// The slow-log parser: reads one MySQL/MariaDB/Percona slow-query log and
// hands every logged statement to a listener, with progress reports.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/progress.h"
#include "slowlog/log_entry.h"

class TSlowLogImport;

// The progress kinds under the names the parser's listeners know.
using slowlens::kProgressEnd;
using slowlens::kProgressStart;
using slowlens::kProgressStep;
using slowlens::kProgressWaiting;

using TSlowLogAddLogEvent = std::function<void(TSlowLogImport& Sender, const SlowLogEntry& entry)>;
// nType: a slowlens::ProgressKind (base/progress.h): start, a step after
// each non-empty line, end; and from the store, kProgressWaiting while an
// import waits for another program writing to the store (nPos: milliseconds
// waited so far, nMax 0).
using TSlowLogParseProgressEvent =
    std::function<void(TSlowLogImport& Sender, int nType, std::int64_t nMax, std::int64_t nPos)>;

class TSlowLogImport {
  public:
    virtual ~TSlowLogImport() = default;

    TSlowLogAddLogEvent OnAddLog;
    TSlowLogParseProgressEvent OnProgress;

    // Reads the file to its end.  Throws std::runtime_error naming the file
    // and the system's reason when it cannot be opened or read; an exception
    // from a listener leaves at once (no end report).
    void parseSlowLogFile(const std::string& sFileName);

    // Raises OnAddLog; a long INSERT (over 10000 UTF-16 code units) is passed
    // on with its text cut (long_statement.h), bCut set and cutUnits 0 (the
    // units not kept are in the count of the cut text).
    virtual void AddLog(const SlowLogEntry& entry);

    // Reads the four figures of a "# Query_time:" line; a figure that does
    // not convert becomes 0, and so does one outside 0 ... 2^63 - 1.
    // Returns how many figures were numbers outside that range.
    static int parseInfo(std::string_view sStr, double& query_time, double& lock_time,
                         std::int64_t& rows_sent, std::int64_t& rows_examined);
    // Reads account and host of a "# User@Host:" line.
    static void parseHost(std::string_view sStr, std::string& sAcc, std::string& sHost);
    // Date-time value of an entry's time text; nothing for an empty text;
    // 0 when the first blank stands at position 8 or later; throws
    // std::invalid_argument quoting the text when it is no valid moment.
    static std::optional<double> getDateTime(std::string_view sTime);

    // Statement fingerprint.
    static std::string normSQL(std::string_view sql);
    static std::string getMD5(std::string_view s);
    static std::string getSQLType(std::string_view sql);
};
