// Time zones: the texts that name them, offsets across daylight saving time
// (also past the end of the tz database's tables), local times that a change
// skips or repeats, and the computer's zone.
#include "base/time_zone.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>

#include "base/datetime.h"

namespace {

using slowlens::TimeZone;
using slowlens::ZoneClock;

// Seconds since 1970 of a civil moment (no zone applied).
std::int64_t at(int y, int mo, int d, int h, int mi = 0, int s = 0) {
    return (slowlens::daysFromCivil(y, mo, d) - 25569) * 86400 + h * 3600 + mi * 60 + s;
}

// Sets TZ for the life of the object, then puts back what was there.
class TzSetting {
  public:
    explicit TzSetting(const char* value) {
        if (const char* old = std::getenv("TZ")) old_ = old;
        if (value)
            setenv("TZ", value, 1);
        else
            unsetenv("TZ");
    }
    ~TzSetting() {
        if (old_)
            setenv("TZ", old_->c_str(), 1);
        else
            unsetenv("TZ");
    }

  private:
    std::optional<std::string> old_;
};

TEST(TimeZone, TextsNameZonesAsTheyAreWrittenBack) {
    const struct {
        const char* text;
        const char* name;
        int offset;  // at 2024-07-01 12:00 UTC
    } cases[] = {
        {"Z", "UTC", 0},
        {"utc", "UTC", 0},
        {"+00:00", "UTC", 0},
        {"+08:00", "+08:00", 8 * 3600},
        {"+0800", "+08:00", 8 * 3600},
        {"-05:30", "-05:30", -(5 * 3600 + 1800)},
        {"-0930", "-09:30", -(9 * 3600 + 1800)},
        {"Asia/Shanghai", "Asia/Shanghai", 8 * 3600},
        {"Europe/Berlin", "Europe/Berlin", 2 * 3600},
    };
    for (const auto& c : cases) {
        const TimeZone z = TimeZone::parse(c.text);
        EXPECT_EQ(z.name(), c.name) << c.text;
        EXPECT_EQ(z.offsetAt(at(2024, 7, 1, 12)), c.offset) << c.text;
    }
}

TEST(TimeZone, TextsThatAreNoZoneAreNamedInTheMessage) {
    for (const char* text :
         {"", "+8", "+8:00", "+25:00", "+08:60", "08:00", "GMT+8x", "Mars/Base", "../../etc/passwd",
          "/etc/localtime", "Asia/.hidden", "Asia//Shanghai", "Asia Shanghai", "Asia/Shanghai;"}) {
        try {
            TimeZone::parse(text);
            ADD_FAILURE() << "accepted: " << text;
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find("'" + std::string(text) + "' is no time zone"),
                      std::string::npos)
                << e.what();
        }
    }
}

TEST(TimeZone, OffsetsAcrossDaylightSavingTime) {
    const TimeZone ny = TimeZone::parse("America/New_York");
    const TimeZone berlin = TimeZone::parse("Europe/Berlin");
    const struct {
        const TimeZone& zone;
        std::int64_t utc;
        int offsetHours;
    } cases[] = {
        {ny, at(2024, 3, 10, 6, 59, 59), -5},  // the change to summer time at 07:00 UTC
        {ny, at(2024, 3, 10, 7), -4},
        {ny, at(2024, 11, 3, 5, 59, 59), -4},  // and back at 06:00 UTC
        {ny, at(2024, 11, 3, 6), -5},
        {berlin, at(2015, 3, 29, 0, 59, 59), 1},
        {berlin, at(2015, 3, 29, 1), 2},
        {berlin, at(2015, 10, 25, 0, 59, 59), 2},
        {berlin, at(2015, 10, 25, 1), 1},
        // Past the tables (2037): the rule of the year 28 years before.
        {berlin, at(2040, 3, 25, 0, 59, 59), 1},
        {berlin, at(2040, 3, 25, 1), 2},
        {berlin, at(2060, 12, 1, 0), 1},
        {ny, at(2050, 7, 4, 12), -4},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.zone.offsetAt(c.utc), c.offsetHours * 3600) << c.zone.name() << " at " << c.utc;
    EXPECT_EQ(TimeZone::parse("Asia/Shanghai").offsetAt(at(2090, 1, 1, 0)), 8 * 3600);
}

TEST(ZoneClock, LocalTimesSkippedOrRepeatedByAChange) {
    const struct {
        const char* zone;
        std::int64_t local;
        std::int64_t utc;
    } cases[] = {
        {"America/New_York", at(2024, 7, 1, 12), at(2024, 7, 1, 16)},
        {"America/New_York", at(2024, 3, 10, 1, 59, 59), at(2024, 3, 10, 6, 59, 59)},
        {"America/New_York", at(2024, 3, 10, 2, 30), at(2024, 3, 10, 7, 30)},  // skipped: before
        {"America/New_York", at(2024, 3, 10, 3), at(2024, 3, 10, 7)},
        {"America/New_York", at(2024, 11, 3, 1, 30), at(2024, 11, 3, 5, 30)},  // repeated: first
        {"America/New_York", at(2024, 11, 3, 2), at(2024, 11, 3, 7)},
        {"+08:00", at(2015, 3, 30, 2), at(2015, 3, 29, 18)},
        {"UTC", at(2015, 3, 30, 2), at(2015, 3, 30, 2)},
    };
    for (const auto& c : cases) {
        ZoneClock clock(TimeZone::parse(c.zone));
        EXPECT_EQ(clock.utcOf(c.local), c.utc) << c.zone << " " << c.local;
        EXPECT_EQ(clock.utcOf(c.local), c.utc) << "again, from the cache: " << c.zone;
    }
    // One clock over a year of hours, through both changes, agrees with the zone.
    ZoneClock clock(TimeZone::parse("Europe/Berlin"));
    for (std::int64_t t = at(2015, 1, 1, 0); t < at(2016, 1, 1, 0); t += 1800)
        ASSERT_EQ(clock.offsetAt(t), clock.zone().offsetAt(t)) << t;
}

TEST(ComputerZone, TzFirstThenTheSystemsFiles) {
    {
        TzSetting tz("Asia/Shanghai");
        EXPECT_EQ(slowlens::computerZone().name(), "Asia/Shanghai");
    }
    {
        TzSetting tz(":Europe/Berlin");
        EXPECT_EQ(slowlens::computerZone().name(), "Europe/Berlin");
    }
    {
        TzSetting tz("");
        EXPECT_EQ(slowlens::computerZone().name(), "UTC");
    }
    {
        TzSetting tz("UTC");
        EXPECT_EQ(slowlens::computerZone().name(), "UTC");
    }
    {
        TzSetting tz(nullptr);  // the files: whatever they say, a zone
        EXPECT_NO_THROW(TimeZone::parse(slowlens::computerZone().name()));
    }
}

}  // namespace
