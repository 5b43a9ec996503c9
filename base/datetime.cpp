// Conversions between calendar parts, text and date-time values.
#include "base/datetime.h"

#include <cmath>
#include <cstdio>
#include <ctime>

namespace slowlens {
namespace {

// Howard Hinnant's days_from_civil, counted from 1970-01-01.
std::int64_t unixDays(int y, int m, int d) {
    // Counting January and February as months of the year before puts each leap day at the end of
    // its shifted year, so the day-of-year formula needs no leap test.
    y -= m <= 2;
    // Floor division for negative years: subtracting 399 first rounds toward the lower era, so
    // year -1 lands in era -1, not era 0.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void civilFromUnixDays(std::int64_t z, int& y, int& m, int& d) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

// Subtracting this makes 1899-12-30 day 0 in daysFromCivil; adding it back turns a store day into
// the count from 1970 that civilFromUnixDays expects.
const std::int64_t kEpochOffset = unixDays(1899, 12, 30);  // negative

// Expects m in 1..12, since it indexes days[m - 1]; validParts checks the month first and relies
// on && stopping before this call.
int daysInMonth(int y, int m) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return m == 2 && leap ? 29 : days[m - 1];
}

// Reads exactly `digits` decimal digits at i and moves i past them; a non-digit or the end of s
// fails.
bool readInt(std::string_view s, std::size_t& i, int digits, int& out) {
    out = 0;
    for (int k = 0; k < digits; ++k, ++i) {
        if (i >= s.size() || s[i] < '0' || s[i] > '9') return false;
        out = out * 10 + (s[i] - '0');
    }
    return true;
}

}  // namespace

std::int64_t daysFromCivil(int year, int month, int day) {
    return unixDays(year, month, day) - kEpochOffset;
}

bool validParts(const DateTimeParts& p) {
    return p.year >= 1 && p.year <= 9999 && p.month >= 1 && p.month <= 12 && p.day >= 1 &&
           p.day <= daysInMonth(p.year, p.month) && p.hour >= 0 && p.hour <= 23 && p.minute >= 0 &&
           p.minute <= 59 && p.second >= 0 && p.second <= 59 && p.microsecond >= 0 &&
           p.microsecond <= 999999;
}

double toDateTime(const DateTimeParts& p) {
    const double secs = p.hour * 3600.0 + p.minute * 60.0 + p.second + p.microsecond / 1e6;
    return static_cast<double>(daysFromCivil(p.year, p.month, p.day)) + secs / 86400.0;
}

DateTimeParts fromDateTime(double value) {
    // floor, not truncation, keeps the fraction non-negative before the epoch: -0.25 gives day -1
    // and fraction 0.75, that is 1899-12-29 18:00:00.
    const double days = std::floor(value);
    auto micros = static_cast<std::int64_t>(std::llround((value - days) * 86400e6));
    auto day = static_cast<std::int64_t>(days);
    // Rounding to the microsecond can reach a whole day for a fraction a hair below 1; that case
    // becomes 00:00:00 of the next day.
    if (micros >= 86400LL * 1000000) {
        micros -= 86400LL * 1000000;
        ++day;
    }
    DateTimeParts p;
    civilFromUnixDays(day + kEpochOffset, p.year, p.month, p.day);
    p.microsecond = static_cast<int>(micros % 1000000);
    const auto secs = micros / 1000000;
    p.second = static_cast<int>(secs % 60);
    p.minute = static_cast<int>(secs / 60 % 60);
    p.hour = static_cast<int>(secs / 3600);
    return p;
}

double dateTimeFromUnix(double seconds) {
    // Zero seconds gives -kEpochOffset, the store's day number of 1970-01-01; each 86400 seconds
    // adds one.
    return seconds / 86400.0 - static_cast<double>(kEpochOffset);
}

double localNow() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return toDateTime({local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                       local.tm_min, local.tm_sec, 0});
}

std::string formatDateTime(double value) {
    const DateTimeParts p = fromDateTime(value);
    char buf[40];
    int n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", p.year, p.month, p.day,
                          p.hour, p.minute, p.second);
    if (p.microsecond != 0) {
        int us = p.microsecond, width = 6;
        // Strips trailing zeros and narrows the field to match, the zero padding keeping leading
        // zeros: 120000 µs prints as .12, 500 µs as .0005.
        while (us % 10 == 0) {
            us /= 10;
            --width;
        }
        std::snprintf(buf + n, sizeof buf - n, ".%0*d", width, us);
    }
    return buf;
}

std::string formatDate(double value) {
    const DateTimeParts p = fromDateTime(value);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", p.year, p.month, p.day);
    return buf;
}

std::optional<double> parseDateTime(std::string_view s) {
    DateTimeParts p;
    std::size_t i = 0;
    if (!readInt(s, i, 4, p.year) || i >= s.size() || s[i++] != '-' || !readInt(s, i, 2, p.month) ||
        i >= s.size() || s[i++] != '-' || !readInt(s, i, 2, p.day))
        return std::nullopt;
    if (i < s.size()) {
        if (s[i] != ' ' && s[i] != 'T') return std::nullopt;
        ++i;
        if (!readInt(s, i, 2, p.hour) || i >= s.size() || s[i++] != ':' ||
            !readInt(s, i, 2, p.minute))
            return std::nullopt;
        if (i < s.size() && s[i] == ':') {
            ++i;
            if (!readInt(s, i, 2, p.second)) return std::nullopt;
            if (i < s.size() && s[i] == '.') {
                ++i;
                // Each digit weighs a tenth of the one before, from 100000 µs; after the sixth
                // digit scale is 0, so further digits are read but add nothing.
                int scale = 100000;
                if (i >= s.size()) return std::nullopt;
                for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i, scale /= 10)
                    p.microsecond += (s[i] - '0') * scale;
            }
        }
        // Anything left over, such as a dot right after hh:mm or trailing text, makes the whole
        // text invalid.
        if (i != s.size()) return std::nullopt;
    }
    // Range checks come after parsing, so a 30th of February or an hour of 24 is well-formed text
    // yet refused here.
    if (!validParts(p)) return std::nullopt;
    return toDateTime(p);
}

}  // namespace slowlens
