// Time zones for reading and storing run times: fixed offsets ("+08:00",
// "UTC") and the zones of the system's tz database ("Asia/Shanghai"), read
// from its TZif files, and the zone of this computer.
//
// Design notes:
//  1. A TimeZone is immutable once made and may be shared between threads;
//     what changes (the cache of the last offset period) lives in
//     ZoneClock, one per thread of work.
//  2. A named zone is read from /usr/share/zoneinfo (or $TZDIR) once per
//     process and kept; its transitions are the file's 64-bit table.  Past
//     its last transition the file's closing rule is used when it is a fixed
//     offset; a rule with daylight saving time repeats the year 28 years
//     before (the calendar's cycle), which the tz database's tables cover.
//     Leap seconds are not counted.
//  3. A zone name is a file name under the database's folder only: letters,
//     digits and "_+-" in "/"-separated parts, none starting with "."; any
//     other text is no zone, never a path.
//  4. A local time that a change to daylight saving time skips is read with
//     the offset before the change; one that a change back repeats is read
//     as its first occurrence (the offset before the change, again).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace slowlens {

class TimeZone {
  public:
    // UTC.
    TimeZone();

    // The zone of a text: "Z" or "UTC" (any case), "+hh:mm", "-hh:mm",
    // "+hhmm", "-hhmm", or a name of the tz database.  Throws
    // std::invalid_argument naming the text when it is none of these.
    static TimeZone parse(std::string_view text);
    // A fixed offset east of UTC, in seconds.
    static TimeZone fixed(int offsetSeconds);

    // How the zone is written back: "UTC", "+08:00", "Asia/Shanghai".
    const std::string& name() const { return name_; }
    bool isFixed() const { return !rules_; }

    // Offset east of UTC in seconds at a moment (seconds since 1970, UTC),
    // and the period [from, to) in which it holds.
    int offsetAt(std::int64_t utcSeconds, std::int64_t* from = nullptr,
                 std::int64_t* to = nullptr) const;

    friend bool operator==(const TimeZone& a, const TimeZone& b) { return a.name_ == b.name_; }

    struct Rules;  // the tables of a database zone (time_zone.cpp)

  private:
    std::string name_;
    int fixed_ = 0;
    std::shared_ptr<const Rules> rules_;
};

// Converts between a zone's local wall times and UTC, with a cache of the
// last offset period (design note 1): one per thread.
class ZoneClock {
  public:
    explicit ZoneClock(TimeZone zone = {}) : zone_(std::move(zone)) {}
    const TimeZone& zone() const { return zone_; }

    // Offset at a UTC moment, in seconds.
    int offsetAt(std::int64_t utcSeconds);
    // The UTC moment of a local wall time, both in seconds since 1970
    // (design note 4 for the times a change skips or repeats).
    std::int64_t utcOf(std::int64_t localSeconds);

  private:
    TimeZone zone_;
    std::int64_t from_ = 1, to_ = 0;  // empty: nothing cached yet
    int offset_ = 0;
};

// The zone of this computer: $TZ when it names one (empty: UTC), else
// /etc/timezone, else the zone /etc/localtime links to, else UTC.
TimeZone computerZone();

}  // namespace slowlens
