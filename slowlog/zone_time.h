// Run times in the store's display zone: an entry's time text read in the
// zone it was written in (its own, or the file's) and turned into the wall
// time of the zone whose days the store's runs are.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "base/time_zone.h"

namespace slowlens {

// Turns entry times of one file into display-zone date-time values; used by
// one thread (it keeps the zones' last offset periods).
//
// Design notes:
//  1. A time in the file's local time is taken as it stands when the file's
//     zone is the display zone (whatever either is): so the times of a store
//     whose files were all read in its own zone are the times as written.
//  2. A time that names its zone ("Z", "+08:00") or is a SET timestamp's
//     (SlowLogEntry::timeOffset) is first made UTC by that zone.
//  3. A time that would leave the years 1 to 9999 is no time.
class TimeConverter {
  public:
    TimeConverter(TimeZone fileZone, TimeZone displayZone);

    // The date-time value of an entry's time, as entryDateTime reads the
    // text (nothing for an empty one, 0 for an odd blank, throws for no
    // moment), in the display zone; timeOffset is the entry's.
    std::optional<double> dateTime(std::string_view sTime, std::optional<int> timeOffset);

    // A moment figure (Start, End: a date-time value as written) of an entry
    // whose time is sTime/timeOffset, in the same zone as that time.
    std::optional<double> moment(double value, std::string_view sTime,
                                 std::optional<int> timeOffset);

  private:
    // Wall micros in the display zone of wall micros in a zone (nothing:
    // the file's local time).
    std::optional<std::int64_t> toDisplay(std::int64_t micros, std::optional<int> zone);

    ZoneClock file_;
    ZoneClock display_;
    bool sameZone_;
};

}  // namespace slowlens
