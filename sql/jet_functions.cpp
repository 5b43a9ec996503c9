// SQLite functions under the names of Jet's built-in functions, so that the
// statements people write for Access run here.
//
// Design notes:
//  1. Date-times are the store's doubles (days since 1899-12-30); a text
//     argument in the form "yyyy-mm-dd[ hh:mm[:ss]]" is read as one.
//  2. String positions and lengths count characters (UTF-8 code points).
//  3. A null argument gives null, as in Jet, except for nz().
//  4. LIKE is replaced by one that folds case for every script, as the ZHCI
//     collation does; its wildcards stay % and _ (Jet's ANSI mode).
//  5. No argument, however large, overflows an integer: the calendar
//     functions take date-times of the years 1 to 9999 and give an error
//     naming the function outside them; counts and positions never add up
//     beyond the text they walk.
#include <locale.h>
#include <stdlib.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <ctime>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "base/datetime.h"
#include "sql/collation.h"
#include "sql/jet_dialect.h"

namespace store {
namespace {

using Ctx = sqlite3_context;
using Arg = sqlite3_value*;

// Design note 3: most functions start with this test, so any null argument gives null before
// anything is read.
bool anyNull(int argc, Arg* argv) {
    for (int i = 0; i < argc; ++i)
        if (sqlite3_value_type(argv[i]) == SQLITE_NULL) return true;
    return false;
}

// Text is fetched before the byte count so the count matches the text form; null gives an empty
// view.
std::string_view text(Arg v) {
    const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(v));
    return p ? std::string_view(p, static_cast<std::size_t>(sqlite3_value_bytes(v)))
             : std::string_view();
}

void resultText(Ctx* ctx, std::string_view s) {
    // SQLITE_TRANSIENT makes SQLite copy s, so temporaries may be passed.
    sqlite3_result_text64(ctx, s.data(), s.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

// Only the storage type counts: the text '12' is not numeric here and goes through text parsing
// instead.
bool isNumeric(Arg v) {
    const int t = sqlite3_value_type(v);
    return t == SQLITE_INTEGER || t == SQLITE_FLOAT;
}

// The number at the start of a text, as Jet's Val reads it (0 when none,
// 0 for a number too close to 0 for a double); nothing when it is beyond the
// largest double, which Jet refuses as an overflow.
std::optional<double> leadingNumber(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    // from_chars does not accept a leading '+', so it is removed here; a '-' is read by from_chars
    // itself.
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    double d = 0;
    // from_chars reads the longest number at the start: "12abc" gives 12, and text with no number
    // leaves d at 0, so "abc" gives 0.
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), d);
    // On result_out_of_range from_chars leaves d unchanged and cannot say whether the value was
    // too large or too small, hence the second reading.
    if (ec != std::errc::result_out_of_range) return d;
    // Too large or too small: the C library's reading (in the C locale) of the
    // same digits tells which.
    static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t{});
    // Only the characters from_chars matched are copied, so strtod_l reads the same number and no
    // further: "1e999" gives infinity and nothing, "1e-999" gives 0.
    const std::string digits(s.data(), end);
    d = strtod_l(digits.c_str(), nullptr, c);
    if (std::isinf(d)) return std::nullopt;
    return d;
}

// Null gives nothing; text must be wholly a number (strictNumber), so "12abc" gives nothing.
std::optional<double> numberArg(Arg v) {
    if (isNumeric(v)) return sqlite3_value_double(v);
    if (sqlite3_value_type(v) == SQLITE_NULL) return std::nullopt;
    return strictNumber(text(v));
}

// Numbers are date-time doubles as they stand; text is parsed by slowlens::parseDateTime.
std::optional<double> dateArg(Arg v) {
    if (isNumeric(v)) return sqlite3_value_double(v);
    if (sqlite3_value_type(v) == SQLITE_NULL) return std::nullopt;
    return slowlens::parseDateTime(text(v));
}

// Date-times of the calendar the functions know: 0001-01-01 up to the end of
// 9999-12-31 (design note 5).
constexpr double kFirstDay = -693593;
constexpr double kEndDay = 2958466;

// Half-open range; NaN fails both comparisons and is outside.
bool inCalendar(double d) {
    return d >= kFirstDay && d < kEndDay;
}

// Sets the error "<fn>: <what>" on ctx.
void fail(Ctx* ctx, const char* fn, std::string_view what) {
    // Used by the calendar functions so each error names its function.
    const std::string msg = std::string(fn) + ": " + std::string(what);
    sqlite3_result_error(ctx, msg.c_str(), static_cast<int>(msg.size()));
}

// The date-time of argument v of function fn; on nothing, the result is set
// already (null for a null or, when nullWhenNotDate, a non-date; else an
// error naming fn).
std::optional<double> calendarArg(Ctx* ctx, const char* fn, Arg v, bool nullWhenNotDate = false) {
    // On nothing the result is already set, so callers just return; a date outside the calendar is
    // an error even when nullWhenNotDate is true.
    const auto d = dateArg(v);
    if (!d && (nullWhenNotDate || sqlite3_value_type(v) == SQLITE_NULL)) {
        sqlite3_result_null(ctx);
        return std::nullopt;
    }
    if (!d) {
        fail(ctx, fn, "not a date");
        return std::nullopt;
    }
    if (!inCalendar(*d)) {
        fail(ctx, fn, "the date is outside the years 1 to 9999");
        return std::nullopt;
    }
    return d;
}

// ------------------------------------------------------------- UTF-8 text

bool isLead(char c) {
    // UTF-8 continuation bytes are 10xxxxxx; any other byte starts a character, so counting these
    // counts code points, a stray invalid byte counting as one.
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
}

// "héllo" has 6 bytes and gives 5.
std::int64_t charCount(std::string_view s) {
    std::int64_t n = 0;
    for (char c : s) n += isLead(c) ? 1 : 0;
    return n;
}

// Byte offset of character number n (from 0); the size when past the end.
std::size_t charOffset(std::string_view s, std::int64_t n) {
    // The post-decrement tests the old count, so the n-th lead byte after the first is returned:
    // for "aéb" and n = 2 the leads at 0 and 1 bring n to 0 and the lead at byte 3 ('b') is
    // returned; n <= 0 gives 0.
    if (n <= 0) return 0;
    for (std::size_t i = 0; i < s.size(); ++i)
        if (isLead(s[i]) && n-- == 0) return i;
    return s.size();
}

// Both offsets clamp to the size, so a slice past the end is short or empty: charSlice("abc", 1,
// 5) gives "bc".
std::string_view charSlice(std::string_view s, std::int64_t from, std::int64_t count) {
    const std::string_view rest = s.substr(charOffset(s, from));
    return rest.substr(0, charOffset(rest, count));
}

// ----------------------------------------------------------- string functions

// Argument v as Jet's Long (32 bits, rounded half to even); beyond that
// range nothing, with the error "<fn>: <what> is out of range" set.
std::optional<std::int64_t> longArg(Ctx* ctx, const char* fn, Arg v, const char* what) {
    // Floats are rounded by nearbyint (half to even under the default rounding mode: 2.5 gives 2,
    // 3.5 gives 4); integers and text are read by sqlite3_value_int64.
    const bool isFloat = sqlite3_value_type(v) == SQLITE_FLOAT;
    const double d = isFloat ? std::nearbyint(sqlite3_value_double(v)) : 0;
    const std::int64_t n = isFloat ? 0 : sqlite3_value_int64(v);
    // The negated test for floats also refuses NaN and infinities.
    if (isFloat ? !(std::fabs(d) < 2147483648.0) : (n < -2147483648LL || n > 2147483647LL)) {
        const std::string msg = std::string(fn) + ": " + what + " is out of range";
        sqlite3_result_error(ctx, msg.c_str(), static_cast<int>(msg.size()));
        return std::nullopt;
    }
    return isFloat ? static_cast<std::int64_t>(d) : n;
}

void fnLen(Ctx* ctx, int argc, Arg* argv) {
    if (anyNull(argc, argv)) return sqlite3_result_null(ctx);
    // Numbers are counted in their text form: len(123) gives 3.
    sqlite3_result_int64(ctx, charCount(text(argv[0])));
}

void fnLeft(Ctx* ctx, int argc, Arg* argv) {
    if (anyNull(argc, argv)) return sqlite3_result_null(ctx);
    const auto n = longArg(ctx, "left", argv[1], "the length");
    if (!n) return;
    // A negative length gives charOffset 0 and so empty text.
    resultText(ctx, charSlice(text(argv[0]), 0, *n));
}

void fnRight(Ctx* ctx, int argc, Arg* argv) {
    if (anyNull(argc, argv)) return sqlite3_result_null(ctx);
    const std::string_view s = text(argv[0]);
    const auto length = longArg(ctx, "right", argv[1], "the length");
    if (!length) return;
    // "hello" with 2: len 5, start 3, count 2, giving "lo"; a length beyond the text starts at 0
    // and gives the whole text, a negative one gives empty text.
    const std::int64_t n = std::max<std::int64_t>(0, *length);
    const std::int64_t len = charCount(s);
    resultText(ctx, charSlice(s, std::max<std::int64_t>(0, len - n), n));
}

void fnMid(Ctx* ctx, int argc, Arg* argv) {
    if (anyNull(argc, argv)) return sqlite3_result_null(ctx);
    const std::string_view s = text(argv[0]);
    const auto start = longArg(ctx, "mid", argv[1], "the start");
    if (!start) return;
    if (*start < 1) return sqlite3_result_error(ctx, "mid: the start must be 1 or more", -1);
    // With no length the character count is used, which always reaches the end; both branches
    // convert to std::optional: mid("hello", 2, 3) gives "ell".
    const auto count = argc > 2 ? longArg(ctx, "mid", argv[2], "the length") : charCount(s);
    if (!count) return;
    if (*count < 0) return sqlite3_result_error(ctx, "mid: the length must not be negative", -1);
    resultText(ctx, charSlice(s, *start - 1, *count));
}

void fnUcase(Ctx* ctx, int argc, Arg* argv) {
    if (anyNull(argc, argv)) return sqlite3_result_null(ctx);
    resultText(ctx, upperCase(text(argv[0])));
}

void fnLcase(Ctx* ctx, int argc, Arg* argv) {
    if (anyNull(argc, argv)) return sqlite3_result_null(ctx);
    resultText(ctx, lowerCase(text(argv[0])));
}

// instr(start, text, sought): 1-based character position from start, 0 when absent.
void fnInstr3(Ctx* ctx, int argc, Arg* argv) {
    if (anyNull(argc, argv)) return sqlite3_result_null(ctx);
    const auto start = longArg(ctx, "instr", argv[0], "the start");
    if (!start) return;
    if (*start < 1) return sqlite3_result_error(ctx, "instr: the start must be 1 or more", -1);
    const std::string_view s = text(argv[1]);
    // The 1-based start becomes a byte offset and the byte position found becomes a character
    // count again: instr(2, "abcabc", "c") searches from byte 1, finds byte 2 and gives 3.
    const std::size_t from = charOffset(s, *start - 1);
    const std::size_t at = s.find(text(argv[2]), from);
    // A start past the end gives 0 for a non-empty sought text, while an empty one may still match
    // at the very end.
    if (at == std::string_view::npos || from >= s.size() + (text(argv[2]).empty() ? 1 : 0))
        return sqlite3_result_int64(ctx, 0);
    sqlite3_result_int64(ctx, charCount(s.substr(0, at)) + 1);
}

void fnSpace(Ctx* ctx, int argc, Arg* argv) {
    if (anyNull(argc, argv)) return sqlite3_result_null(ctx);
    const std::int64_t n = sqlite3_value_int64(argv[0]);
    // The length is bounded to 0 through 100000000 before the string is built; space(0) gives
    // empty text.
    if (n < 0 || n > 100000000) return sqlite3_result_error(ctx, "space: bad length", -1);
    resultText(ctx, std::string(static_cast<std::size_t>(n), ' '));
}

// string(n, c): the first character of c (or the character of code c) n times.
void fnString(Ctx* ctx, int argc, Arg* argv) {
    if (anyNull(argc, argv)) return sqlite3_result_null(ctx);
    const std::int64_t n = sqlite3_value_int64(argv[0]);
    if (n < 0 || n > 100000000) return sqlite3_result_error(ctx, "string: bad length", -1);
    std::string unit;
    // A number is taken as a code of 0 to 127 (string(3, 65) gives "AAA"); text gives its first
    // whole UTF-8 character (string(3, "xyz") gives "xxx"), and empty text gives empty output.
    if (isNumeric(argv[1])) {
        const auto code = sqlite3_value_int64(argv[1]);
        if (code < 0 || code > 127) return sqlite3_result_error(ctx, "string: bad code", -1);
        unit = std::string(1, static_cast<char>(code));
    } else {
        unit = std::string(charSlice(text(argv[1]), 0, 1));
    }
    std::string out;
    for (std::int64_t i = 0; i < n; ++i) out += unit;
    resultText(ctx, out);
}

void fnNz(Ctx* ctx, int argc, Arg* argv) {
    // Unlike the others nz does not test for null first: the value is returned as it is, type
    // included, and with no second argument a null becomes empty text.
    if (sqlite3_value_type(argv[0]) != SQLITE_NULL) return sqlite3_result_value(ctx, argv[0]);
    if (argc > 1) return sqlite3_result_value(ctx, argv[1]);
    resultText(ctx, "");
}

// ---------------------------------------------------------- conversions

void fnCstr(Ctx* ctx, int argc, Arg* argv) {
    if (anyNull(argc, argv)) return sqlite3_result_null(ctx);
    // Floats print in to_chars' shortest round-trip form (0.1 gives "0.1"), which fits in 32
    // bytes; other types use SQLite's text form.
    if (sqlite3_value_type(argv[0]) == SQLITE_FLOAT) {
        char buf[32];
        const auto r = std::to_chars(buf, buf + sizeof buf, sqlite3_value_double(argv[0]));
        return resultText(ctx, std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)));
    }
    resultText(ctx, text(argv[0]));
}

// cint/clng: rounded half to even, as Jet rounds.
void fnClng(Ctx* ctx, int argc, Arg* argv) {
    // cint and clng share this body and give the same results: 2.5 gives 2, 3.5 gives 4, -2.5
    // gives -2.
    if (anyNull(argc, argv)) return sqlite3_result_null(ctx);
    const auto d = numberArg(argv[0]);
    if (!d) return sqlite3_result_error(ctx, "Type mismatch: not a number", -1);
    const double r = std::nearbyint(*d);
    // Keeps the cast inside the int64 range; NaN fails the test too and gives Overflow.
    if (!(std::fabs(r) < 9.2e18)) return sqlite3_result_error(ctx, "Overflow", -1);
    sqlite3_result_int64(ctx, static_cast<std::int64_t>(r));
}

void fnCdbl(Ctx* ctx, int argc, Arg* argv) {
    if (anyNull(argc, argv)) return sqlite3_result_null(ctx);
    const auto d = numberArg(argv[0]);
    if (!d) return sqlite3_result_error(ctx, "Type mismatch: not a number", -1);
    sqlite3_result_double(ctx, *d);
}

void fnVal(Ctx* ctx, int argc, Arg* argv) {
    if (anyNull(argc, argv)) return sqlite3_result_null(ctx);
    // Numbers are returned unchanged, type included; only text is read by leadingNumber.
    if (isNumeric(argv[0])) return sqlite3_result_value(ctx, argv[0]);
    const std::string_view t = text(argv[0]);
    if (const std::optional<double> d = leadingNumber(t)) return sqlite3_result_double(ctx, *d);
    // The quoted text is cut to its first 40 bytes to bound the message.
    fail(ctx, "val",
         "Overflow: '" + std::string(t.substr(0, 40)) +
             "' is beyond the largest number (about 1.8e308)");
}

template <double (*F)(double)>
void fnMath(Ctx* ctx, int argc, Arg* argv) {
    if (anyNull(argc, argv)) return sqlite3_result_null(ctx);
    const auto d = numberArg(argv[0]);
    if (!d) return sqlite3_result_error(ctx, "Type mismatch: not a number", -1);
    const double r = F(*d);
    if (sqlite3_value_type(argv[0]) == SQLITE_INTEGER && std::fabs(r) < 9.2e18)
        return sqlite3_result_int64(ctx, static_cast<std::int64_t>(r));
    sqlite3_result_double(ctx, r);
}

// NaN fails both comparisons and gives 0.
double sign(double d) {
    return d > 0 ? 1 : (d < 0 ? -1 : 0);
}
// Wrappers give the template one function of exactly double(double) each, since std::floor and
// std::trunc are overloaded.
double floorOf(double d) {
    return std::floor(d);
}
double truncOf(double d) {
    return std::trunc(d);
}

void fnSqr(Ctx* ctx, int argc, Arg* argv) {
    if (anyNull(argc, argv)) return sqlite3_result_null(ctx);
    const auto d = numberArg(argv[0]);
    // A negative number and a non-number share one error.
    if (!d || *d < 0) return sqlite3_result_error(ctx, "sqr: not a number of 0 or more", -1);
    sqlite3_result_double(ctx, std::sqrt(*d));
}

// ------------------------------------------------------------------ dates

double nowValue() {
    // Local wall-clock time to the whole second; localtime_r is the reentrant POSIX form.
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    slowlens::DateTimeParts p;
    p.year = tm.tm_year + 1900, p.month = tm.tm_mon + 1, p.day = tm.tm_mday;
    p.hour = tm.tm_hour, p.minute = tm.tm_min, p.second = tm.tm_sec;
    return slowlens::toDateTime(p);
}

void fnNow(Ctx* ctx, int, Arg*) {
    sqlite3_result_double(ctx, nowValue());
}
void fnDate(Ctx* ctx, int, Arg*) {
    // floor gives midnight of today.
    sqlite3_result_double(ctx, std::floor(nowValue()));
}
void fnTime(Ctx* ctx, int, Arg*) {
    const double now = nowValue();
    // The fraction of the day alone: 18:00 gives 0.75.
    sqlite3_result_double(ctx, now - std::floor(now));
}

// The order must match kPartNames and the array v in fnPart, which are indexed by the same value.
enum class Part { Year, Month, Day, Hour, Minute, Second };

const char* const kPartNames[] = {"year", "month", "day", "hour", "minute", "second"};

template <Part P>
void fnPart(Ctx* ctx, int, Arg* argv) {
    // calendarArg also handles null (giving null), so no anyNull test is needed; non-date text is
    // an error here.
    const auto d = calendarArg(ctx, kPartNames[static_cast<int>(P)], argv[0]);
    if (!d) return;
    const slowlens::DateTimeParts p = slowlens::fromDateTime(*d);
    const int v[] = {p.year, p.month, p.day, p.hour, p.minute, p.second};
    sqlite3_result_int(ctx, v[static_cast<int>(P)]);
}

// Rounds toward negative infinity; b must not be 0: floorDiv(-1, 7) gives -1, floorDiv(7, 7) gives
// 1.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    return a / b - ((a % b != 0 && (a < 0) != (b < 0)) ? 1 : 0);
}

// weekday(d): 1 for Sunday to 7 for Saturday (1899-12-30 was a Saturday).
void fnWeekday(Ctx* ctx, int, Arg* argv) {
    const auto d = calendarArg(ctx, "weekday", argv[0], true);
    if (!d) return;
    // floor takes the day, so the time does not matter; before 1899-12-30 -0.25 floors to -1, the
    // previous day.
    const auto day = static_cast<std::int64_t>(std::floor(*d));
    // (day + 6) mod 7 in 0 to 6, plus 1: day 0 gives 7 (Saturday), day 1 gives 1 (Sunday), day -1
    // gives 6.
    sqlite3_result_int64(ctx, day + 6 - floorDiv(day + 6, 7) * 7 + 1);
}

void fnDatevalue(Ctx* ctx, int, Arg* argv) {
    const auto d = calendarArg(ctx, "datevalue", argv[0], true);
    if (!d) return;
    // floor drops the time; for negative date-times it goes to the earlier whole day.
    sqlite3_result_double(ctx, std::floor(*d));
}

void fnTimevalue(Ctx* ctx, int, Arg* argv) {
    const auto d = calendarArg(ctx, "timevalue", argv[0], true);
    if (!d) return;
    // The fraction of the day, in [0, 1).
    sqlite3_result_double(ctx, *d - std::floor(*d));
}

// The day number of year/month/day, months and days past their range
// carried; nothing when it falls outside the calendar (or an argument is so
// large that it must).
std::optional<double> serialDate(std::int64_t y, std::int64_t m, std::int64_t d) {
    // Bounding the parts keeps y * 12 and the sums below far from int64 overflow.
    constexpr std::int64_t kLimit = 1'000'000'000;  // beyond any date's parts
    if (y < -kLimit || y > kLimit || m < -kLimit || m > kLimit || d < -kLimit || d > kLimit)
        return std::nullopt;
    // Months count from year 0, and floorDiv borrows for negative values: (2024, 13) gives
    // 2025-01, (2024, 0) gives 2023-12.
    const std::int64_t months = y * 12 + (m - 1);
    const std::int64_t year = floorDiv(months, 12);
    // The year is checked before the casts to int.
    if (year < 1 || year > 9999) return std::nullopt;
    const int month = static_cast<int>(months - year * 12 + 1);
    // The day is an offset from the 1st: (2024, 2, 30) is Feb 1 plus 29 days, giving 2024-03-01; d
    // may still carry the date out of range, hence the check.
    const auto day =
        static_cast<double>(slowlens::daysFromCivil(static_cast<int>(year), month, 1) + d - 1);
    if (!inCalendar(day)) return std::nullopt;
    return day;
}

void fnDateserial(Ctx* ctx, int argc, Arg* argv) {
    if (anyNull(argc, argv)) return sqlite3_result_null(ctx);
    // All three arguments are read with sqlite3_value_int64.
    const auto day = serialDate(sqlite3_value_int64(argv[0]), sqlite3_value_int64(argv[1]),
                                sqlite3_value_int64(argv[2]));
    if (!day) return fail(ctx, "dateserial", "the date is outside the years 1 to 9999");
    sqlite3_result_double(ctx, *day);
}

int daysInMonth(int y, int m) {
    // The length is the gap between the 1st of the next month and the 1st of this one; December
    // takes January of the next year.
    const auto next =
        m == 12 ? slowlens::daysFromCivil(y + 1, 1, 1) : slowlens::daysFromCivil(y, m + 1, 1);
    return static_cast<int>(next - slowlens::daysFromCivil(y, m, 1));
}

// d (in the calendar) moved by n months, the day cut to the month's length;
// nothing when that leaves the calendar.
std::optional<double> addMonths(double d, double n) {
    slowlens::DateTimeParts p = slowlens::fromDateTime(d);
    // The time of day is kept and added back after the date moves.
    const double time = d - std::floor(d);
    const double months = p.year * 12.0 + (p.month - 1) + n;
    // [12, 120000) months from year 0 is exactly the years 1 to 9999; the negated test also
    // refuses NaN.
    if (!(months >= 12 && months < 10000 * 12.0)) return std::nullopt;
    const auto whole = static_cast<std::int64_t>(months);
    const int year = static_cast<int>(whole / 12);
    const int month = static_cast<int>(whole % 12 + 1);
    // The day is cut to the target month: 2024-01-31 plus one month gives 2024-02-29.
    const int day = std::min(p.day, daysInMonth(year, month));
    return static_cast<double>(slowlens::daysFromCivil(year, month, day)) + time;
}

// Interval names are ASCII, so ASCII folding is enough.
std::string lowerAscii(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// d moved by n of the interval unit (whole units for days and longer).
std::optional<double> dateAdd(const std::string& unit, double n, double d) {
    // Day and longer units use whole counts: adding 1.9 "d" adds 1 day; hours, minutes and seconds
    // keep the fraction, so 1.5 "h" adds 0.0625 days. The "y" and "w" units add days as "d" does.
    const double whole = std::trunc(n);
    if (unit == "yyyy") return addMonths(d, whole * 12);
    if (unit == "q") return addMonths(d, whole * 3);
    if (unit == "m") return addMonths(d, whole);
    if (unit == "d" || unit == "y" || unit == "w") return d + whole;
    if (unit == "ww") return d + 7.0 * whole;
    if (unit == "h") return d + n / 24.0;
    if (unit == "n") return d + n / 1440.0;
    if (unit == "s") return d + n / 86400.0;
    return std::nullopt;
}

void fnDateadd(Ctx* ctx, int argc, Arg* argv) {
    if (anyNull(argc, argv)) return sqlite3_result_null(ctx);
    const std::string unit = lowerAscii(text(argv[0]));
    const auto n = numberArg(argv[1]);
    // Checks run in order: number, date, then interval, so a bad date is reported before an
    // unknown interval.
    if (!n) return fail(ctx, "dateadd", "the number is not a number");
    const auto d = calendarArg(ctx, "dateadd", argv[2]);
    if (!d) return;
    static const char* const kUnits[] = {"yyyy", "q", "m", "d", "y", "w", "ww", "h", "n", "s"};
    if (std::find(std::begin(kUnits), std::end(kUnits), unit) == std::end(kUnits))
        return fail(ctx, "dateadd", "unknown interval");
    // With the interval already checked, nothing here comes only from addMonths leaving the
    // calendar; day units are checked against the calendar after the add.
    const auto r = dateAdd(unit, *n, *d);
    if (!r || !inCalendar(*r))
        return fail(ctx, "dateadd", "the result is outside the years 1 to 9999");
    sqlite3_result_double(ctx, *r);
}

// The count of interval boundaries between two date-times, as Jet counts.
std::optional<std::int64_t> dateDiff(const std::string& unit, double a, double b) {
    // Boundaries crossed are counted, not whole units elapsed: "yyyy" from 2023-12-31 to
    // 2024-01-01 gives 1; a later a gives a negative count.
    const auto pa = slowlens::fromDateTime(a), pb = slowlens::fromDateTime(b);
    const auto da = static_cast<std::int64_t>(std::floor(a));
    const auto db = static_cast<std::int64_t>(std::floor(b));
    // Rounding to the nearest second absorbs floating error in the time fractions.
    const auto secs = [](double v) { return static_cast<std::int64_t>(std::llround(v * 86400.0)); };
    if (unit == "yyyy") return std::int64_t{pb.year} - pa.year;
    if (unit == "q")
        return (std::int64_t{pb.year} * 4 + (pb.month - 1) / 3) -
               (std::int64_t{pa.year} * 4 + (pa.month - 1) / 3);
    if (unit == "m")
        return (std::int64_t{pb.year} * 12 + pb.month) - (std::int64_t{pa.year} * 12 + pa.month);
    if (unit == "d" || unit == "y") return db - da;
    // Whole weeks of elapsed days; C++ division truncates toward zero for negative spans.
    if (unit == "w") return (db - da) / 7;
    // floorDiv(day - 1, 7) steps up on Sundays (day 1 was a Sunday), so Saturday day 0 to Sunday
    // day 1 gives 0 - (-1) = 1.
    if (unit == "ww") return floorDiv(db - 1, 7) - floorDiv(da - 1, 7);
    // Counts hour marks passed: 10:59:59 to 11:00:00 gives 1.
    if (unit == "h") return floorDiv(secs(b), 3600) - floorDiv(secs(a), 3600);
    if (unit == "n") return floorDiv(secs(b), 60) - floorDiv(secs(a), 60);
    if (unit == "s") return secs(b) - secs(a);
    return std::nullopt;
}

void fnDatediff(Ctx* ctx, int argc, Arg* argv) {
    if (anyNull(argc, argv)) return sqlite3_result_null(ctx);
    // argv[0] is the interval, argv[1] the start and argv[2] the end; the result is end minus
    // start.
    const auto a = calendarArg(ctx, "datediff", argv[1]);
    if (!a) return;
    const auto b = calendarArg(ctx, "datediff", argv[2]);
    if (!b) return;
    const auto r = dateDiff(lowerAscii(text(argv[0])), *a, *b);
    if (!r) return sqlite3_result_error(ctx, "datediff: unknown interval", -1);
    sqlite3_result_int64(ctx, *r);
}

// ------------------------------------------------------------------- like

std::u32string codePoints(std::string_view s) {
    std::u32string out;
    // Decodes without validation: the lead byte alone sets the extra count, a sequence cut short
    // by the end uses the bytes present, and a stray continuation byte becomes its own value.
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        const int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
        // The mask keeps the lead's payload bits: 0x1F, 0x0F or 0x07 for 1, 2 or 3 extra bytes;
        // "é" (C3 A9) gives 0x03 << 6 | 0x29 = 0xE9.
        char32_t c = extra == 0 ? b : (b & (0x3F >> extra));
        ++i;
        for (int k = 0; k < extra && i < s.size(); ++k, ++i)
            c = (c << 6) | (static_cast<unsigned char>(s[i]) & 0x3F);
        out += c;
    }
    return out;
}

// True when text matches pattern (% any run, _ one character, esc quotes
// the next one); greedy with one backtrack point per %.
bool likeMatch(const std::u32string& p, const std::u32string& t, char32_t esc) {
    // starP is the pattern position after the last %, and starT the text position where that %
    // began; on a mismatch the % swallows one more character and matching resumes there.
    std::size_t pi = 0, ti = 0, starP = std::u32string::npos, starT = 0;
    while (ti < t.size()) {
        // A % equal to the escape character is never a wildcard.
        if (pi < p.size() && p[pi] == U'%' && p[pi] != esc) {
            starP = ++pi;
            starT = ti;
            continue;
        }
        if (pi < p.size()) {
            // An escape as the last pattern character is not quoting and matches itself.
            const bool quoted = p[pi] == esc && pi + 1 < p.size();
            const char32_t pc = quoted ? p[pi + 1] : p[pi];
            if ((!quoted && pc == U'_') || pc == t[ti]) {
                pi += quoted ? 2 : 1;
                ++ti;
                continue;
            }
        }
        // Example "a%c" against "abc": 'a' matches, % records 2 and 1, 'c' fails against 'b', so
        // the text restarts at 2 and 'c' matches.
        if (starP == std::u32string::npos) return false;
        pi = starP;
        ti = ++starT;
    }
    while (pi < p.size() && p[pi] == U'%' && p[pi] != esc) ++pi;
    return pi == p.size();
}

// x LIKE y [ESCAPE e] calls like(y, x[, e]): case-insensitive for every script.
void fnLike(Ctx* ctx, int argc, Arg* argv) {
    // SQLite passes the pattern first and the text second; both are case-folded with foldCase
    // before decoding, while the escape is decoded as given.
    if (anyNull(argc, argv)) return sqlite3_result_null(ctx);
    char32_t esc = 0;
    if (argc > 2) {
        const std::u32string e = codePoints(text(argv[2]));
        // The escape must be exactly one code point.
        if (e.size() != 1)
            return sqlite3_result_error(ctx, "ESCAPE expression must be a single character", -1);
        esc = e[0];
    }
    const std::u32string pattern = codePoints(foldCase(text(argv[0])));
    sqlite3_result_int(ctx, likeMatch(pattern, codePoints(foldCase(text(argv[1]))), esc) ? 1 : 0);
}

// Runs a function body, turning an exception into an SQLite error.
template <void (*F)(Ctx*, int, Arg*)>
void guarded(Ctx* ctx, int argc, Arg* argv) {
    // Keeps exceptions, such as allocation failures or those from the text helpers, from unwinding
    // through SQLite's C frames.
    try {
        F(ctx, argc, argv);
    } catch (const std::exception& e) {
        sqlite3_result_error(ctx, e.what(), -1);
    }
}

// One registration: name, argument count, wrapped body, and whether SQLite may treat equal calls
// as giving equal results.
struct FunctionDef {
    const char* name;
    int nArg;
    void (*fn)(Ctx*, int, Arg*);
    bool deterministic;
};

}  // namespace

// Only spaces are trimmed, not tabs; the whole rest must be one number: " 3.5 " gives 3.5, while
// "12abc", blank text and out-of-range "1e999" give nothing.
std::optional<double> strictNumber(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    double d = 0;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), d);
    // from_chars does not accept a leading '+' or a hex prefix, so those texts give nothing.
    if (s.empty() || r.ec != std::errc{} || r.ptr != s.data() + s.size()) return std::nullopt;
    return d;
}

void registerJetFunctions(sqlite3* db) {
    // mid, nz and like appear once per argument count; cint and clng share fnClng; now, date and
    // time are not deterministic because they read the clock.
    static const FunctionDef defs[] = {
        {"now", 0, guarded<fnNow>, false},
        {"date", 0, guarded<fnDate>, false},
        {"time", 0, guarded<fnTime>, false},
        {"year", 1, guarded<fnPart<Part::Year>>, true},
        {"month", 1, guarded<fnPart<Part::Month>>, true},
        {"day", 1, guarded<fnPart<Part::Day>>, true},
        {"hour", 1, guarded<fnPart<Part::Hour>>, true},
        {"minute", 1, guarded<fnPart<Part::Minute>>, true},
        {"second", 1, guarded<fnPart<Part::Second>>, true},
        {"weekday", 1, guarded<fnWeekday>, true},
        {"datevalue", 1, guarded<fnDatevalue>, true},
        {"timevalue", 1, guarded<fnTimevalue>, true},
        {"dateserial", 3, guarded<fnDateserial>, true},
        {"dateadd", 3, guarded<fnDateadd>, true},
        {"datediff", 3, guarded<fnDatediff>, true},
        {"len", 1, guarded<fnLen>, true},
        {"jet_left", 2, guarded<fnLeft>, true},
        {"jet_right", 2, guarded<fnRight>, true},
        {"mid", 2, guarded<fnMid>, true},
        {"mid", 3, guarded<fnMid>, true},
        {"ucase", 1, guarded<fnUcase>, true},
        {"lcase", 1, guarded<fnLcase>, true},
        {"instr", 3, guarded<fnInstr3>, true},
        {"space", 1, guarded<fnSpace>, true},
        {"string", 2, guarded<fnString>, true},
        {"nz", 1, guarded<fnNz>, true},
        {"nz", 2, guarded<fnNz>, true},
        {"cstr", 1, guarded<fnCstr>, true},
        {"cint", 1, guarded<fnClng>, true},
        {"clng", 1, guarded<fnClng>, true},
        {"cdbl", 1, guarded<fnCdbl>, true},
        {"val", 1, guarded<fnVal>, true},
        {"int", 1, guarded<fnMath<floorOf>>, true},
        {"fix", 1, guarded<fnMath<truncOf>>, true},
        {"sgn", 1, guarded<fnMath<sign>>, true},
        {"sqr", 1, guarded<fnSqr>, true},
        {"like", 2, guarded<fnLike>, true},
        {"like", 3, guarded<fnLike>, true},
    };
    for (const FunctionDef& d : defs) {
        const int flags = SQLITE_UTF8 | (d.deterministic ? SQLITE_DETERMINISTIC : 0);
        // A failure throws at once, leaving the functions before it registered.
        if (sqlite3_create_function_v2(db, d.name, d.nArg, flags, nullptr, d.fn, nullptr, nullptr,
                                       nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(db));
    }
    // format is registered last, and its own failure throws in the same way.
    registerJetFormat(db);
}

}  // namespace store
