// Reading and writing entry time texts; getDateTime of the parser.
#include "slowlog/log_time.h"

#include <cstdio>
#include <stdexcept>

#include "base/datetime.h"

namespace slowlens {
namespace {

constexpr std::int64_t kMicrosPerDay = 86400LL * 1000000;
constexpr std::int64_t kUnixEpochDays = 25569;  // 1899-12-30 to 1970-01-01

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Reads exactly n digits at s[i].
bool digits(std::string_view s, std::size_t& i, int n, int& out) {
    // Exactly n digits: "9:" fails for n = 2, which is why classicForm checks for a one-digit hour
    // first.
    out = 0;
    for (int k = 0; k < n; ++k, ++i) {
        if (i >= s.size() || !isDigit(s[i])) return false;
        out = out * 10 + (s[i] - '0');
    }
    return true;
}

bool expect(std::string_view s, std::size_t& i, char c) {
    if (i >= s.size() || s[i] != c) return false;
    ++i;
    return true;
}

// "mm:ss[.f]" after the hour; fraction digits past the sixth are cut.
bool minutesSecondsFraction(std::string_view s, std::size_t& i, DateTimeParts& p) {
    if (!expect(s, i, ':') || !digits(s, i, 2, p.minute) || !expect(s, i, ':') ||
        !digits(s, i, 2, p.second))
        return false;
    if (i < s.size() && s[i] == '.') {
        ++i;
        if (i >= s.size() || !isDigit(s[i])) return false;
        // Each digit weighs a tenth of the one before. ".5" adds 500000, and ".1234567" adds
        // 123456, since the seventh digit's scale is 0. The digits add to microsecond, so the
        // parts must start at zero.
        for (int scale = 100000; i < s.size() && isDigit(s[i]); ++i, scale /= 10)
            p.microsecond += (s[i] - '0') * scale;
    }
    return true;
}

bool classicForm(std::string_view s, DateTimeParts& p) {
    std::size_t i = 0;
    int yy;
    // For "250314 9:05:07": 2025-03-14 with the one-digit hour 9. Two-digit years always land in
    // 2000 ... 2099.
    if (!digits(s, i, 2, yy) || !digits(s, i, 2, p.month) || !digits(s, i, 2, p.day)) return false;
    p.year = 2000 + yy;
    if (i >= s.size() || s[i] != ' ') return false;
    while (i < s.size() && s[i] == ' ') ++i;
    const bool oneDigitHour = i + 1 < s.size() && s[i + 1] == ':';
    if (!digits(s, i, oneDigitHour ? 1 : 2, p.hour)) return false;
    // Nothing may follow the seconds or their fraction: this form carries no zone.
    return minutesSecondsFraction(s, i, p) && i == s.size();
}

// The zone suffix from s[i] to the end: true when there is none or a valid
// one, whose offset east of UTC is then in offset.
bool zoneSuffix(std::string_view s, std::size_t i, std::optional<int>& offset) {
    if (i == s.size()) return true;
    // "Z" must be the last byte.
    if (s[i] == 'Z') {
        offset = 0;
        return i + 1 == s.size();
    }
    if (s[i] != '+' && s[i] != '-') return false;
    const bool west = s[i] == '-';
    ++i;
    int hh, mm;
    if (!digits(s, i, 2, hh)) return false;
    // The colon is optional: "+05:30" and "+0530" both give 19800, and "-08:00" gives -28800.
    if (i < s.size() && s[i] == ':') ++i;
    if (!digits(s, i, 2, mm) || i != s.size()) return false;
    offset = (west ? -1 : 1) * (hh * 3600 + mm * 60);
    return true;
}

bool isoForm(std::string_view s, DateTimeParts& p, std::optional<int>& offset) {
    std::size_t i = 0;
    return digits(s, i, 4, p.year) && expect(s, i, '-') && digits(s, i, 2, p.month) &&
           expect(s, i, '-') && digits(s, i, 2, p.day) && expect(s, i, 'T') &&
           digits(s, i, 2, p.hour) && minutesSecondsFraction(s, i, p) && zoneSuffix(s, i, offset);
}

}  // namespace

std::optional<LogMoment> parseLogMoment(std::string_view text) {
    DateTimeParts p;
    LogMoment m;
    if (!classicForm(text, p)) {
        // classicForm may have set fields, and added to microsecond, before it failed. The ISO
        // attempt must start from zeroed parts.
        p = DateTimeParts{};
        if (!isoForm(text, p, m.offsetSeconds)) return std::nullopt;
    }
    if (!validParts(p)) return std::nullopt;
    const std::int64_t days = daysFromCivil(p.year, p.month, p.day) - kUnixEpochDays;
    const std::int64_t secs = p.hour * 3600 + p.minute * 60 + p.second;
    // micros is the time as written, counted from 1970-01-01. A zone offset stays in offsetSeconds
    // and is not applied here.
    m.micros = days * kMicrosPerDay + secs * 1000000 + p.microsecond;
    return m;
}

std::optional<std::int64_t> parseLogTime(std::string_view text) {
    const auto m = parseLogMoment(text);
    if (!m) return std::nullopt;
    return m->micros;
}

std::optional<int> zoneSuffixOffset(std::string_view suffix) {
    std::optional<int> offset;
    // Unlike zoneSuffix, an empty suffix gives nothing here, not success without an offset.
    if (suffix.empty() || !zoneSuffix(suffix, 0, offset)) return std::nullopt;
    return offset;
}

std::optional<std::int64_t> shiftedMicros(std::int64_t seconds, std::int64_t offsetMicros) {
    // The bounds are 0001-01-01 inclusive and 10000-01-01 exclusive, computed once.
    static const std::int64_t first = (daysFromCivil(1, 1, 1) - kUnixEpochDays) * kMicrosPerDay;
    static const std::int64_t last = (daysFromCivil(10000, 1, 1) - kUnixEpochDays) * kMicrosPerDay;
    std::int64_t micros = 0;
    // The GCC and Clang overflow builtins report overflow instead of wrapping. Overflow, or a
    // result outside the bounds above, gives nothing.
    if (__builtin_mul_overflow(seconds, std::int64_t{1000000}, &micros) ||
        __builtin_add_overflow(micros, offsetMicros, &micros) || micros < first || micros >= last)
        return std::nullopt;
    return micros;
}

namespace {

// Calendar parts of a moment in microseconds since 1970.
DateTimeParts partsFromMicros(std::int64_t micros) {
    // Division truncates toward zero; the step below floors it. So -1 gives day -1 and rest
    // 86399999999, that is 1969-12-31 23:59:59.999999.
    std::int64_t days = micros / kMicrosPerDay, rest = micros % kMicrosPerDay;
    if (rest < 0) {
        rest += kMicrosPerDay;
        --days;
    }
    // Adding kUnixEpochDays back gives a day count from 1899-12-30. Only the date parts of the
    // result are kept; the lines below set the time parts from rest.
    DateTimeParts p = fromDateTime(static_cast<double>(days + kUnixEpochDays));
    const auto secs = rest / 1000000;
    p.hour = static_cast<int>(secs / 3600);
    p.minute = static_cast<int>(secs / 60 % 60);
    p.second = static_cast<int>(secs % 60);
    p.microsecond = static_cast<int>(rest % 1000000);
    return p;
}

}  // namespace

std::string formatLogTime(std::int64_t micros) {
    const DateTimeParts p = partsFromMicros(micros);
    char buf[48];
    const int n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", p.year, p.month,
                                p.day, p.hour, p.minute, p.second);
    // The fraction is written only when nonzero: 1500000 gives "1970-01-01T00:00:01.500000", and
    // 1000000 gives "1970-01-01T00:00:01".
    if (p.microsecond != 0) std::snprintf(buf + n, sizeof buf - n, ".%06d", p.microsecond);
    return buf;
}

double dateTimeFromMicros(std::int64_t micros) {
    return toDateTime(partsFromMicros(micros));
}

std::optional<double> entryDateTime(std::string_view sTime) {
    if (sTime.empty()) return std::nullopt;
    const auto blank = sTime.find(' ');
    // A first blank at index 7 or later gives 0 without parsing. The classic "yymmdd h:mm:ss" has
    // its first blank at index 6 and is parsed.
    if (blank != std::string_view::npos && blank + 1 >= 8) return 0.0;
    const auto micros = slowlens::parseLogTime(sTime);
    // A non-empty text in neither form throws, quoting the text.
    if (!micros)
        throw std::invalid_argument("\"" + std::string(sTime) + "\" is not a valid date and time");
    return slowlens::dateTimeFromMicros(*micros);
}

}  // namespace slowlens
