// Time texts of slow-log entries: the forms servers write after "# Time:"
// and the form this parser writes for entries timed by "SET timestamp=".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace slowlens {

// Wall-clock moment of a time text as written (fraction kept to the
// microsecond, zone not applied), in microseconds since 1970-01-01.
// Reads "yymmdd h:mm:ss[.f]" (one or more blanks, one- or two-digit hour)
// and "yyyy-mm-ddThh:mm:ss[.f][Z|+hh:mm|-hh:mm|+hhmm]"; nothing for any
// other text or an impossible date.
std::optional<std::int64_t> parseLogTime(std::string_view text);

// A time text's wall-clock moment and the zone it names: an ISO time ending
// in "Z" or an offset carries its own zone; any other is in the local time
// of whoever wrote it.
struct LogMoment {
    std::int64_t micros = 0;           // as written, as parseLogTime reads it
    std::optional<int> offsetSeconds;  // east of UTC ("Z": 0); nothing when local
};
std::optional<LogMoment> parseLogMoment(std::string_view text);

// The offset a zone suffix names ("Z", "+08:00", "-0530"); nothing for any
// other text (an empty one included).
std::optional<int> zoneSuffixOffset(std::string_view suffix);

// The moment `seconds` since 1970 shifted by offsetMicros, in microseconds;
// nothing when it lies outside the years 1 to 9999 that the store holds
// (checked without any overflow, whatever the figures).
std::optional<std::int64_t> shiftedMicros(std::int64_t seconds, std::int64_t offsetMicros);

// "yyyy-mm-ddThh:mm:ss", with ".ffffff" when there is a fraction.
std::string formatLogTime(std::int64_t micros);

// Date-time value (days since 1899-12-30) of a moment in microseconds.
double dateTimeFromMicros(std::int64_t micros);

// Date-time value of an entry's time text; nothing for an empty text; 0 when
// the first blank stands at position 8 or later; throws std::invalid_argument
// quoting the text when it is no valid moment.
std::optional<double> entryDateTime(std::string_view sTime);

}  // namespace slowlens
