// Jet's format(value, pattern) as an SQLite function: date-time patterns
// (yyyy, mm, dd, hh, nn, ss, ...), the named formats, and simple number
// patterns ("0.00", "#,##0", "0%").
//
// Design notes:
//  1. Date patterns are read as VBA reads them: "m"/"mm" right after an hour
//     or right before a second means minutes; text in double quotes and a
//     character after a backslash are copied; blanks and - / : . , are
//     copied.  Any other letter (month and weekday names among them) makes
//     the pattern unsupported: an error naming the pattern, never a guess.
//  2. The named date formats use the store's own date form (yyyy-mm-dd).
//  3. A value outside the years 1 to 9999 is an error for date patterns.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "base/datetime.h"
#include "sql/jet_dialect.h"

namespace store {
namespace {

using Ctx = sqlite3_context;
using Arg = sqlite3_value*;

// The accepted date-times form the half-open range [kFirstDay, kEndDay), so every instant of
// 9999-12-31 passes and 10000-01-01 itself does not.
constexpr double kFirstDay = -693593;  // 0001-01-01
constexpr double kEndDay = 2958466;    // 10000-01-01

// ASCII-only folding: bytes of multi-byte UTF-8 characters are copied unchanged, which is enough
// for matching named formats and pattern letters.
std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Text is fetched before the byte count so the count is that of the text form; a null value gives
// an empty view, and the view points into SQLite's memory for the argument, so it is used only
// within the call.
std::string_view argText(Arg v) {
    const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(v));
    return p ? std::string_view(p, static_cast<std::size_t>(sqlite3_value_bytes(v)))
             : std::string_view();
}

// ------------------------------------------------------------ date patterns

enum class Unit {
    Literal,
    Year4,
    Year2,
    Month,
    Month2,
    Day,
    Day2,
    Hour,
    Hour2,
    Minute,
    Minute2,
    Second,
    Second2,
    AmPm,
    AP
};

// One unit of a parsed date pattern; formatDate walks these in order and appends each one's
// output.
struct Piece {
    Unit unit;
    std::string text;  // Literal: the text; AmPm/AP: the pattern's case
};

// ASCII letters only; any other byte outside the punctuation list makes the pattern unsupported.
bool isLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The run of the same letter (any case) at p[i].
std::size_t runLength(std::string_view p, std::size_t i) {
    // OR-ing with 0x20 folds an ASCII capital to lower case ('M' becomes 'm'), so "MMm" is one run
    // of length 3.
    const char c = static_cast<char>(p[i] | 0x20);
    std::size_t n = 1;
    while (i + n < p.size() && static_cast<char>(p[i + n] | 0x20) == c) ++n;
    return n;
}

// The size test comes first so substr never starts a read beyond the end; w must already be lower
// case.
bool startsNoCase(std::string_view p, std::size_t i, std::string_view w) {
    return p.size() - i >= w.size() && lower(p.substr(i, w.size())) == w;
}

// Reads one letter token at p[i]; nothing when it is not supported.
std::optional<Piece> letterToken(std::string_view p, std::size_t& i) {
    // "am/pm" is tried before "a/p" and before the letter run, so "AM/PM" becomes one piece and
    // not the letters a, m, p; the stored text keeps the pattern's case for formatDate.
    if (startsNoCase(p, i, "am/pm")) {
        Piece piece{Unit::AmPm, std::string(p.substr(i, 5))};
        i += 5;
        return piece;
    }
    if (startsNoCase(p, i, "a/p")) {
        Piece piece{Unit::AP, std::string(p.substr(i, 3))};
        i += 3;
        return piece;
    }
    const char c = static_cast<char>(p[i] | 0x20);
    // The whole run is consumed even when it is rejected: "yyy" or "mmm" (a month name) reads 3
    // letters and gives nothing, so the pattern is an error rather than a guess.
    const std::size_t n = runLength(p, i);
    i += n;
    switch (c) {
        case 'y':
            if (n == 4) return Piece{Unit::Year4, {}};
            if (n == 2) return Piece{Unit::Year2, {}};
            return std::nullopt;
        case 'm':
            // n is at least 1 here, so n <= 2 picks the one- or two-digit form.
            if (n <= 2) return Piece{n == 1 ? Unit::Month : Unit::Month2, {}};
            return std::nullopt;
        case 'd':
            if (n <= 2) return Piece{n == 1 ? Unit::Day : Unit::Day2, {}};
            return std::nullopt;
        case 'h':
            if (n <= 2) return Piece{n == 1 ? Unit::Hour : Unit::Hour2, {}};
            return std::nullopt;
        case 'n':
            if (n <= 2) return Piece{n == 1 ? Unit::Minute : Unit::Minute2, {}};
            return std::nullopt;
        case 's':
            if (n <= 2) return Piece{n == 1 ? Unit::Second : Unit::Second2, {}};
            return std::nullopt;
        default:
            return std::nullopt;
    }
}

// Months that stand for minutes (design note 1).
void minutesAfterHours(std::vector<Piece>& pieces) {
    // previous holds the last non-literal unit, so in "hh:mm" the literal ':' is skipped and the
    // Month2 follows Hour2 and becomes Minute2.
    auto isMonth = [](Unit u) { return u == Unit::Month || u == Unit::Month2; };
    auto toMinute = [](Piece& p) { p.unit = p.unit == Unit::Month ? Unit::Minute : Unit::Minute2; };
    Unit previous = Unit::Literal;
    for (std::size_t k = 0; k < pieces.size(); ++k) {
        Piece& piece = pieces[k];
        if (piece.unit == Unit::Literal) continue;
        bool minute = isMonth(piece.unit) && (previous == Unit::Hour || previous == Unit::Hour2);
        // Only for a month not already taken as minutes, this looks at the next non-literal piece
        // alone: "mm:ss" gives minutes, while in "yyyy-mm-dd" the next piece is a day and the
        // month stays.
        for (std::size_t j = k + 1; isMonth(piece.unit) && !minute && j < pieces.size(); ++j) {
            if (pieces[j].unit == Unit::Literal) continue;
            minute = pieces[j].unit == Unit::Second || pieces[j].unit == Unit::Second2;
            break;
        }
        previous = piece.unit;
        if (minute) toMinute(piece);
    }
}

// The pieces of a date pattern; nothing when a part is not supported.
std::optional<std::vector<Piece>> datePattern(std::string_view p) {
    // A quote without its closing quote is unsupported; a backslash as the last character matches
    // no branch and so is unsupported too.
    std::vector<Piece> pieces;
    for (std::size_t i = 0; i < p.size();) {
        const char c = p[i];
        if (c == '"') {
            const auto end = p.find('"', i + 1);
            if (end == std::string_view::npos) return std::nullopt;
            pieces.push_back({Unit::Literal, std::string(p.substr(i + 1, end - i - 1))});
            i = end + 1;
        } else if (c == '\\' && i + 1 < p.size()) {
            pieces.push_back({Unit::Literal, std::string(1, p[i + 1])});
            i += 2;
        } else if (isLetter(c)) {
            auto piece = letterToken(p, i);
            if (!piece) return std::nullopt;
            pieces.push_back(std::move(*piece));
        } else if (std::string_view(" -/:.,_()[]").find(c) != std::string_view::npos) {
            pieces.push_back({Unit::Literal, std::string(1, c)});
            ++i;
        } else {
            return std::nullopt;
        }
    }
    // Runs after the whole pattern is read because whether "m" means minutes depends on the pieces
    // after it.
    minutesAfterHours(pieces);
    return pieces;
}

// Any AM/PM or A/P piece anywhere switches every hour piece of the pattern to the 12-hour clock.
bool hasTwelveHours(const std::vector<Piece>& pieces) {
    for (const Piece& p : pieces)
        if (p.unit == Unit::AmPm || p.unit == Unit::AP) return true;
    return false;
}

std::string number(int v, int width) {
    char buf[16];
    // "%0*d" pads with zeros to width: number(7, 2) gives "07", and width 1 never pads nor cuts a
    // longer value.
    std::snprintf(buf, sizeof buf, "%0*d", width, v);
    return buf;
}

std::string formatDate(double value, const std::vector<Piece>& pieces) {
    const slowlens::DateTimeParts t = slowlens::fromDateTime(value);
    const bool twelve = hasTwelveHours(pieces);
    // 12-hour clock: hour 0 gives 12, 12 gives 12, 13 gives 1; pm is true for hours 12 to 23.
    const int hour = twelve ? (t.hour % 12 == 0 ? 12 : t.hour % 12) : t.hour;
    const bool pm = t.hour >= 12;
    std::string out;
    for (const Piece& p : pieces) {
        switch (p.unit) {
            case Unit::Literal:
                out += p.text;
                break;
            case Unit::Year4:
                out += number(t.year, 4);
                break;
            case Unit::Year2:
                // Two-digit year: 2005 gives "05".
                out += number(t.year % 100, 2);
                break;
            case Unit::Month:
                out += number(t.month, 1);
                break;
            case Unit::Month2:
                out += number(t.month, 2);
                break;
            case Unit::Day:
                out += number(t.day, 1);
                break;
            case Unit::Day2:
                out += number(t.day, 2);
                break;
            case Unit::Hour:
                out += number(hour, 1);
                break;
            case Unit::Hour2:
                out += number(hour, 2);
                break;
            case Unit::Minute:
                out += number(t.minute, 1);
                break;
            case Unit::Minute2:
                out += number(t.minute, 2);
                break;
            case Unit::Second:
                out += number(t.second, 1);
                break;
            case Unit::Second2:
                out += number(t.second, 2);
                break;
            case Unit::AmPm: {
                // Only the first character decides the case: "Am/pm" prints "AM" or "PM".
                const bool upper = p.text[0] == 'A';
                out += pm ? (upper ? "PM" : "pm") : (upper ? "AM" : "am");
                break;
            }
            case Unit::AP: {
                const bool upper = p.text[0] == 'A';
                out += pm ? (upper ? "P" : "p") : (upper ? "A" : "a");
                break;
            }
        }
    }
    return out;
}

// The date pattern of a named date format (design note 2), or "".
std::string namedDatePattern(const std::string& name, double value) {
    // A whole value (no time of day) prints as a date alone, any fraction adds the time; fnFormat
    // also calls this with 0 just to test whether a name is a named date format.
    if (name == "general date")
        return value == std::floor(value) ? "yyyy-mm-dd" : "yyyy-mm-dd hh:nn:ss";
    if (name == "long date" || name == "medium date" || name == "short date") return "yyyy-mm-dd";
    if (name == "long time") return "hh:nn:ss";
    if (name == "medium time") return "hh:nn AM/PM";
    if (name == "short time") return "hh:nn";
    return {};
}

// ---------------------------------------------------------- number patterns

struct NumberPattern {
    // Filled by numberPattern: minInteger counts '0's before the point, maxDecimals counts every
    // placeholder after it, and minDecimals is the position of the last '0' after it.
    int minInteger = 0;  // zeros before the point
    int minDecimals = 0, maxDecimals = 0;
    bool thousands = false, percent = false;
};

// "#,##0.00" and the like: only # 0 , . and a trailing %.
std::optional<NumberPattern> numberPattern(std::string_view p) {
    // "#,##0.00" gives thousands, minInteger 1 and 2/2 decimals; "0.0#" gives 1 and 2 decimals; a
    // second '.' or a ',' after the point is unsupported, and "%" alone leaves nothing and is
    // unsupported.
    NumberPattern n;
    if (!p.empty() && p.back() == '%') {
        n.percent = true;
        p.remove_suffix(1);
    }
    if (p.empty()) return std::nullopt;
    bool point = false;
    for (char c : p) {
        if (c == '.' && !point) {
            point = true;
        } else if (c == ',' && !point) {
            // A comma anywhere before the point turns on grouping; its position is not used.
            n.thousands = true;
        } else if (c == '0' || c == '#') {
            if (!point) n.minInteger += c == '0' ? 1 : 0;
            if (point) ++n.maxDecimals;
            if (point && c == '0') n.minDecimals = n.maxDecimals;
        } else {
            return std::nullopt;
        }
    }
    return n;
}

// A comma goes before each digit that has a multiple of 3 digits left after it, counting itself:
// "1234567" gives "1,234,567"; it gets digits only, the sign is added later.
std::string groupThousands(const std::string& digits) {
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

std::optional<std::string> formatNumber(double v, const NumberPattern& n) {
    // Scaling happens before rounding: 0.125 with "0%" becomes 12.5, rounds to 13 and prints
    // "13%".
    if (n.percent) v *= 100;
    const double scale = std::pow(10.0, n.maxDecimals);
    // Rounding the scaled absolute value rounds halves away from zero: -2.5 with "0" gives 3 here
    // and "-3" at the end.
    const double rounded = std::round(std::fabs(v) * scale);  // half away from zero
    // Infinity, NaN and values of 1e18 or more after scaling are refused, which keeps the printed
    // text well inside buf.
    if (!std::isfinite(rounded) || rounded >= 1e18) return std::nullopt;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", n.maxDecimals, rounded / scale);
    std::string text = buf;
    auto point = text.find('.');
    std::string whole = text.substr(0, point);
    std::string frac = point == std::string::npos ? "" : text.substr(point + 1);
    while (static_cast<int>(frac.size()) > n.minDecimals && frac.back() == '0') frac.pop_back();
    // With no required integer zero, "#.##" prints 0.5 as ".5".
    if (whole == "0" && n.minInteger == 0) whole.clear();
    while (static_cast<int>(whole.size()) < n.minInteger) whole.insert(0, "0");
    if (n.thousands) whole = groupThousands(whole);
    // The sign appears only when the printed digits are not all zero, so -0.001 with "0.00" prints
    // "0.00" and not "-0.00".
    const bool negative = v < 0 && text.find_first_not_of("0.") != std::string::npos;
    std::string out = (negative ? "-" : "") + whole + (frac.empty() ? "" : "." + frac);
    return n.percent ? out + "%" : out;
}

// The named number formats, as number patterns.
std::optional<NumberPattern> namedNumber(const std::string& name) {
    // The fields are minInteger, minDecimals, maxDecimals, thousands, percent: "standard" is
    // "#,##0.00", "percent" is "0.00%".
    if (name == "fixed") return NumberPattern{1, 2, 2, false, false};
    if (name == "standard") return NumberPattern{1, 2, 2, true, false};
    if (name == "percent") return NumberPattern{1, 2, 2, false, true};
    return std::nullopt;
}

// Numbers are taken as date-time doubles directly; anything else goes through its text to
// slowlens::parseDateTime.
std::optional<double> dateValue(Arg v) {
    const int type = sqlite3_value_type(v);
    if (type == SQLITE_INTEGER || type == SQLITE_FLOAT) return sqlite3_value_double(v);
    return slowlens::parseDateTime(argText(v));
}

// A text argument must be wholly a number (strictNumber), so "12abc" is not a number here.
std::optional<double> numberValue(Arg v) {
    const int type = sqlite3_value_type(v);
    if (type == SQLITE_INTEGER || type == SQLITE_FLOAT) return sqlite3_value_double(v);
    return strictNumber(argText(v));
}

// Every message is prefixed "format: " and its length is passed explicitly.
void error(Ctx* ctx, const std::string& msg) {
    const std::string text = "format: " + msg;
    sqlite3_result_error(ctx, text.c_str(), static_cast<int>(text.size()));
}

void resultText(Ctx* ctx, const std::string& s) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes before s is destroyed.
    sqlite3_result_text64(ctx, s.data(), s.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

void formatAsDate(Ctx* ctx, Arg value, std::string_view pattern, const std::vector<Piece>& pieces) {
    const auto d = dateValue(value);
    if (!d) return error(ctx, "'" + std::string(argText(value)) + "' is not a date");
    // The negated test also refuses NaN, which fails both comparisons.
    if (!(*d >= kFirstDay && *d < kEndDay))
        return error(ctx, "the date is outside the years 1 to 9999 (pattern '" +
                              std::string(pattern) + "')");
    resultText(ctx, formatDate(*d, pieces));
}

void formatAsNumber(Ctx* ctx, Arg value, const NumberPattern& n) {
    const auto d = numberValue(value);
    if (!d) return error(ctx, "'" + std::string(argText(value)) + "' is not a number");
    const auto text = formatNumber(*d, n);
    if (!text) return error(ctx, "the number is too large for the pattern");
    resultText(ctx, *text);
}

// The pattern is tried in order: none, empty or "general number" gives the value's text unchanged;
// then a named number format; then a number pattern; then a named date format; then the text as a
// date pattern; so "0.00" is always a number pattern.
void fnFormat(Ctx* ctx, int argc, Arg* argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
    const std::string_view pattern = argc > 1 ? argText(argv[1]) : std::string_view();
    const std::string name = lower(pattern);
    if (pattern.empty() || name == "general number")
        return resultText(ctx, std::string(argText(argv[0])));
    if (auto n = namedNumber(name)) return formatAsNumber(ctx, argv[0], *n);
    if (auto n = numberPattern(pattern)) return formatAsNumber(ctx, argv[0], *n);
    std::string datePatternText(pattern);
    // For a named date format the value is read first only to choose between general date's two
    // forms; formatAsDate reads it again, and error messages quote the user's name, not the
    // expanded pattern.
    if (!namedDatePattern(name, 0).empty()) {
        const auto d = dateValue(argv[0]);
        if (!d) return error(ctx, "'" + std::string(argText(argv[0])) + "' is not a date");
        datePatternText = namedDatePattern(name, *d);
    }
    const auto pieces = datePattern(datePatternText);
    if (!pieces)
        return error(ctx, "the pattern '" + std::string(pattern) +
                              "' is not supported (date patterns use yyyy yy m mm d dd h hh n "
                              "nn s ss AM/PM; number patterns use 0 # , . %)");
    formatAsDate(ctx, argv[0], pattern, *pieces);
}

// Exceptions, such as allocation failures in the string building, must not unwind through SQLite's
// C frames, so they become an SQL error.
void guardedFormat(Ctx* ctx, int argc, Arg* argv) {
    try {
        fnFormat(ctx, argc, argv);
    } catch (const std::exception& e) {
        sqlite3_result_error(ctx, e.what(), -1);
    }
}

}  // namespace

// format is registered for one and two arguments; with one argument the pattern is empty and the
// value's text is returned.
void registerJetFormat(sqlite3* db) {
    for (int nArg : {1, 2})
        if (sqlite3_create_function_v2(db, "format", nArg, SQLITE_UTF8 | SQLITE_DETERMINISTIC,
                                       nullptr, guardedFormat, nullptr, nullptr,
                                       nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(db));
}

}  // namespace store
