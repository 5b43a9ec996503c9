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
