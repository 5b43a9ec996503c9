// Date-time values as the store keeps them: a double counting days since
// 30 December 1899, whose fraction is the time of day.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace slowlens {

struct DateTimeParts {
    int year = 1899, month = 12, day = 30;
    int hour = 0, minute = 0, second = 0;
    int microsecond = 0;
};

// Days from 1899-12-30 to the given civil date (proleptic Gregorian).
std::int64_t daysFromCivil(int year, int month, int day);

// True when year/month/day and the clock form a real calendar moment.
bool validParts(const DateTimeParts& p);

// The date-time value of the parts (not validated).
double toDateTime(const DateTimeParts& p);

// Splits a value into parts, rounded to the microsecond.
DateTimeParts fromDateTime(double value);

// Seconds since 1970-01-01 as a date-time value (no zone applied).
double dateTimeFromUnix(double seconds);

// The local time now as a date-time value (the clock of the machine, in its
// time zone), to the second.
double localNow();

// "yyyy-mm-dd hh:mm:ss", with ".ffffff" (trailing zeros cut) only when the
// value has a fraction of a second.
std::string formatDateTime(double value);

// "yyyy-mm-dd" of the value's day.
std::string formatDate(double value);

// Reads "yyyy-mm-dd", "yyyy-mm-dd hh:mm[:ss[.f]]" or the same with "T";
// nothing when the text is not such a moment.
std::optional<double> parseDateTime(std::string_view text);

}  // namespace slowlens
