// Entry times in the display zone: a table of time texts, file zones and
// display zones with the wall time stored, and the zones the parser gives
// the times it makes from SET timestamps.
#include "slowlog/zone_time.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "base/datetime.h"
#include "slowlog/log_time.h"
#include "tests/slowlog/parse_support.h"

namespace {

using slowlens::TimeConverter;
using slowlens::TimeZone;

// The stored value as "yyyy-mm-dd hh:mm:ss[.f]", "" for no time.
std::string stored(std::optional<double> v) {
    return v ? slowlens::formatDateTime(*v) : "";
}

TEST(ZoneTime, StoredWallTimeOfEachTimeFileZoneAndDisplayZone) {
    constexpr std::optional<int> kLocal;  // a time line's own text, or a SET time on its clock
    const struct {
        const char* text;
        std::optional<int> timeOffset;  // the entry's (SET timestamp times)
        const char* fileZone;
        const char* displayZone;
        const char* stored;
    } cases[] = {
        // Old-style lines are the file's local time.
        {"150330 10:01:02", kLocal, "UTC", "UTC", "2015-03-30 10:01:02"},
        {"150330 10:01:02", kLocal, "+08:00", "UTC", "2015-03-30 02:01:02"},
        {"150330  2:00:00", kLocal, "+08:00", "UTC", "2015-03-29 18:00:00"},
        {"150330 10:01:02.5", kLocal, "-05:30", "+08:00", "2015-03-30 23:31:02.5"},
        // One zone for both: as written, whatever the zone.
        {"150329  2:30:00", kLocal, "Europe/Berlin", "Europe/Berlin", "2015-03-29 02:30:00"},
        {"150330 10:01:02", kLocal, "Asia/Shanghai", "Europe/Berlin", "2015-03-30 04:01:02"},
        // Daylight saving time of the file's zone: the last hour before the
        // change, the hour it skips (read with the offset before), the first
        // after; the repeated hour is its first occurrence.
        {"150329  1:59:59", kLocal, "Europe/Berlin", "UTC", "2015-03-29 00:59:59"},
        {"150329  2:30:00", kLocal, "Europe/Berlin", "UTC", "2015-03-29 01:30:00"},
        {"150329  3:00:00", kLocal, "Europe/Berlin", "UTC", "2015-03-29 01:00:00"},
        {"151025  2:30:00", kLocal, "Europe/Berlin", "UTC", "2015-10-25 00:30:00"},
        {"151025  3:00:00", kLocal, "Europe/Berlin", "UTC", "2015-10-25 02:00:00"},
        // ... and of the display zone.
        {"2015-03-29T00:59:59Z", kLocal, "UTC", "Europe/Berlin", "2015-03-29 01:59:59"},
        {"2015-03-29T01:00:00Z", kLocal, "UTC", "Europe/Berlin", "2015-03-29 03:00:00"},
        {"2015-10-25T00:59:59Z", kLocal, "UTC", "Europe/Berlin", "2015-10-25 02:59:59"},
        {"2015-10-25T01:00:00Z", kLocal, "UTC", "Europe/Berlin", "2015-10-25 02:00:00"},
        // Z and offsets carry their own zone: the file's does not apply.
        {"2019-03-24T14:01:47.811234Z", kLocal, "+08:00", "UTC", "2019-03-24 14:01:47.811234"},
        {"2019-03-24T14:01:47Z", kLocal, "UTC", "Asia/Shanghai", "2019-03-24 22:01:47"},
        {"2018-08-07T16:27:47.169604+08:00", kLocal, "UTC", "UTC", "2018-08-07 08:27:47.169604"},
        {"2018-08-07T16:27:47+0800", kLocal, "-05:00", "Asia/Shanghai", "2018-08-07 16:27:47"},
        {"2018-08-07T01:00:00-05:00", kLocal, "UTC", "+08:00", "2018-08-07 14:00:00"},
        {"2018-08-07T16:27:47", kLocal, "+08:00", "UTC", "2018-08-07 08:27:47"},
        // SET timestamp times: UTC without a time line, else in its zone.
        {"2015-03-30T10:00:00", 0, "+08:00", "Asia/Shanghai", "2015-03-30 18:00:00"},
        {"2015-03-30T10:00:00", 0, "UTC", "UTC", "2015-03-30 10:00:00"},
        {"2015-03-30T18:00:00", 8 * 3600, "UTC", "UTC", "2015-03-30 10:00:00"},
        {"2015-03-30T18:00:00", kLocal, "+08:00", "UTC", "2015-03-30 10:00:00"},
        // Beyond the calendar after the shift: no time.
        {"9999-12-31T23:59:59", 0, "UTC", "+08:00", ""},
        {"0001-01-01T00:30:00", kLocal, "+01:00", "UTC", ""},
    };
    for (const auto& c : cases) {
        TimeConverter times(TimeZone::parse(c.fileZone), TimeZone::parse(c.displayZone));
        EXPECT_EQ(stored(times.dateTime(c.text, c.timeOffset)), c.stored)
            << c.text << " in " << c.fileZone << " to " << c.displayZone;
    }
}

TEST(ZoneTime, TextsAsTheParserReadsThem) {
    TimeConverter times(TimeZone::parse("+08:00"), TimeZone());
    EXPECT_FALSE(times.dateTime("", std::nullopt).has_value());
    EXPECT_EQ(times.dateTime("20150330 10:00:00", std::nullopt), 0.0);
    EXPECT_THROW(times.dateTime("150230 10:00:00", std::nullopt), std::invalid_argument);
}

TEST(ZoneTime, MomentFiguresFollowTheirEntrysZone) {
    TimeConverter times(TimeZone::parse("+08:00"), TimeZone::parse("Asia/Shanghai"));
    const double start = *slowlens::entryDateTime("2019-03-24T14:04:51.082107Z");
    EXPECT_EQ(stored(times.moment(start, "2019-03-24T14:04:53.713951Z", std::nullopt)),
              "2019-03-24 22:04:51.082107");
    EXPECT_EQ(stored(times.moment(start, "190324 14:04:53", std::nullopt)),
              "2019-03-24 14:04:51.082107")
        << "local like its entry, and the file's zone is the display zone's offset";
}

TEST(ZoneTime, SetTimestampTimesNameTheZoneOfTheirClock) {
    using testsupport::parseText;
    const std::string early =
        "# User@Host: a[a] @ h []\n# Query_time: 1  Lock_time: 0 Rows_sent: 0  Rows_examined: 0\n"
        "SET timestamp=1427709600;\nselect 0;\n";  // 2015-03-30 10:00:00 UTC
    const struct {
        const char* timeLine;
        std::optional<int> timeOffset;
        const char* fileZone;
        const char* stored;  // the early entry's, in UTC: its true moment each time
    } cases[] = {
        {"", 0, "+08:00", "2015-03-30 10:00:00"},
        {"# Time: 150330 18:01:02\n", std::nullopt, "+08:00", "2015-03-30 10:00:00"},
        {"# Time: 2015-03-30T10:01:02.000001Z\n", 0, "-03:00", "2015-03-30 10:00:00.000001"},
        {"# Time: 2015-03-30T18:01:02+08:00\n", 8 * 3600, "UTC", "2015-03-30 10:00:00"},
    };
    for (const auto& c : cases) {
        const std::string timed =
            *c.timeLine ? c.timeLine + std::string("SET timestamp=1427709662;\nselect 1;\n") : "";
        const auto r = parseText(early + timed);
        ASSERT_FALSE(r.entries.empty()) << c.timeLine;
        const SlowLogEntry& e = r.entries[0];
        EXPECT_EQ(e.timeOffset, c.timeOffset) << c.timeLine;
        TimeConverter times(TimeZone::parse(c.fileZone), TimeZone());
        EXPECT_EQ(stored(times.dateTime(e.sTime, e.timeOffset)), c.stored) << c.timeLine;
        if (r.entries.size() > 1) {
            EXPECT_FALSE(r.entries[1].timeOffset.has_value()) << "a time line's own time";
            EXPECT_EQ(stored(times.dateTime(r.entries[1].sTime, r.entries[1].timeOffset)),
                      "2015-03-30 10:01:02" +
                          std::string(c.timeOffset == 0 && *c.timeLine ? ".000001" : ""))
                << c.timeLine;
        }
    }
}

}  // namespace
