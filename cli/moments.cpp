// Moments and ranges of moments on the command line (see moments.h).
#include "cli/moments.h"

#include <charconv>
#include <cmath>
#include <optional>
#include <string_view>

#include "analysis/statements.h"
#include "base/datetime.h"
#include "cli/arguments.h"

namespace cli {

namespace {

// Date-time values count days, so one second is 1/86400 of a day.
constexpr double kSecond = 1.0 / 86400;
constexpr double kLastInstant = 0.001 * kSecond;  // the last millisecond of a unit

// The number of `width` digits at s[at]; nothing when they are not digits.
std::optional<int> digits(std::string_view s, std::size_t at, std::size_t width) {
    // from_chars accepts a leading '-', so a sign is checked separately: "-5" at width 2 is
    // rejected, not read as -5.
    if (at + width > s.size()) return std::nullopt;
    int v = 0;
    const char* first = s.data() + at;
    const auto [ptr, ec] = std::from_chars(first, first + width, v);
    if (ec != std::errc() || ptr != first + width || first[0] == '-' || first[0] == '+')
        return std::nullopt;
    return v;
}

}  // namespace

Moment parseMoment(const std::string& option, const std::string& text) {
    const std::string_view s = text;
    const auto fail = [&]() -> Moment {
        throw UsageError(option + " '" + text +
                         "' is not a calendar day YYYY-MM-DD or a moment YYYY-MM-DD HH:MM[:SS]");
    };
    slowlens::DateTimeParts p;
    const auto y = digits(s, 0, 4), mo = digits(s, 5, 2), d = digits(s, 8, 2);
    // The first ten characters must be "YYYY-MM-DD", with dashes at positions 4 and 7.
    if (s.size() < 10 || !y || !mo || !d || s[4] != '-' || s[7] != '-') return fail();
    p.year = *y;
    p.month = *mo;
    p.day = *d;
    Moment m;
    if (s.size() > 10) {
        const auto h = digits(s, 11, 2), mi = digits(s, 14, 2);
        // Only lengths 10, 16 and 19 pass: "2024-05-01 12:00" (16) names a minute, and "2024-05-01
        // 12:00:30" (19) names a second.
        const bool seconds = s.size() == 19;
        if ((s[10] != ' ' && s[10] != 'T') || !h || !mi || s[13] != ':' ||
            (s.size() != 16 && !seconds))
            return fail();
        const auto sec = seconds ? digits(s, 17, 2) : std::optional<int>(0);
        if (!sec || (seconds && s[16] != ':')) return fail();
        p.hour = *h;
        p.minute = *mi;
        p.second = *sec;
        m.wholeDay = false;
        m.length = seconds ? kSecond : 60 * kSecond;
    }
    // Day and time are only checked as digits above; validParts decides here whether they are
    // accepted.
    if (!slowlens::validParts(p)) return fail();
    m.value = slowlens::toDateTime(p);
    return m;
}

store::DayRange momentRange(const Moment& from, const Moment& to, const std::string& fromText,
                            const std::string& toText) {
    // Starts as whole days; a side given with a time replaces its bound by that exact moment.
    store::DayRange r{store::civilDate(from.value), store::civilDate(to.value)};
    if (!from.wholeDay) r.from = from.value;
    // The last moment keeps its whole unit: "12:00" gives 12:00 plus 60 seconds minus 1 ms, which
    // is 12:00:59.999.
    if (!to.wholeDay) r.through = to.value + to.length - kLastInstant;
    const auto [lo, hi] = store::rangeBounds(r);
    // The second test compares days when --to is a whole day. For example, from "2024-05-02 08:00"
    // to "2024-05-01" fails because day 05-02 comes after 05-01.
    if (lo > hi || (to.wholeDay && std::floor(from.value) > to.value))
        throw UsageError(fromText + " is after " + toText);
    return r;
}

}  // namespace cli
