// The ranges of compare and summary: a first and a last day, or moments of
// a day ("YYYY-MM-DD HH:MM[:SS]", also with a T between date and time).
//
// Design notes:
//  1. A range runs from its first moment to its last, both included, and a
//     last moment holds the whole unit it names: --to 2024-05-01 the whole
//     day (to the midnight after it, as the day ranges always did),
//     --to "2024-05-01 12:00" up to 12:00:59.999, --to "… 12:00:30" up to
//     12:00:30.999.  A first moment starts at its first instant.
//  2. Two days alone make the same whole-day range as before, so their
//     figures do not change.
#pragma once

#include <string>

#include "analysis/group_report.h"

namespace cli {

struct Moment {
    double value = 0;      // the date-time value of its first instant
    double length = 1;     // the unit it names, in days: a day, a minute, a second
    bool wholeDay = true;  // written as a day alone
};

// The moment of text; a UsageError naming the option otherwise.
Moment parseMoment(const std::string& option, const std::string& text);

// The range from one moment to another (note 1); a UsageError when the
// first comes after the last.  fromText and toText name the options.
store::DayRange momentRange(const Moment& from, const Moment& to, const std::string& fromText,
                            const std::string& toText);

// The help of a range option that takes moments.
inline constexpr const char* kMomentForm = "YYYY-MM-DD[ HH:MM[:SS]]";

}  // namespace cli
