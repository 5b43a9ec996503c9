// Entry times in the display zone (see zone_time.h).
#include "slowlog/zone_time.h"

#include <cmath>
#include <stdexcept>
#include <string>

#include "base/datetime.h"
#include "slowlog/log_time.h"

namespace slowlens {
namespace {

constexpr std::int64_t kMicrosPerSecond = 1000000;
// 86,400,000,000 micros per day.
constexpr std::int64_t kMicrosPerDay = 86400 * kMicrosPerSecond;
constexpr std::int64_t kUnixEpochDays = 25569;  // 1899-12-30 to 1970-01-01

// Floor division of micros into whole seconds and the rest.
std::int64_t floorSeconds(std::int64_t micros) {
    // Division truncates towards zero, so a negative remainder steps the seconds down. For
    // example, -1 gives 0 and then -1, which leaves toDisplay a fraction of 999999 rather than -1.
    std::int64_t s = micros / kMicrosPerSecond;
    if (micros % kMicrosPerSecond < 0) --s;
    return s;
}

// The zone of an entry's time: the text's own, else the entry's timeOffset.
std::optional<int> zoneOf(std::string_view sTime, std::optional<int> timeOffset) {
    // The entry's timeOffset is checked first, so it wins when the text also names a zone.
    if (timeOffset) return timeOffset;
    // A zone is read only from a text that does not end in a blank and contains a 'T'; a text that
    // fails to parse gives nothing here rather than an exception.
    if (!sTime.empty() && sTime.back() != ' ') {
        const auto t = sTime.find('T');
        if (t != std::string_view::npos) {
            const auto m = parseLogMoment(sTime);
            if (m) return m->offsetSeconds;
        }
    }
    return std::nullopt;
}

}  // namespace

TimeConverter::TimeConverter(TimeZone fileZone, TimeZone displayZone)
    : file_(std::move(fileZone)), display_(std::move(displayZone)) {
    sameZone_ = file_.zone() == display_.zone();
}

std::optional<std::int64_t> TimeConverter::toDisplay(std::int64_t micros, std::optional<int> zone) {
    // With no explicit zone and the same file and display zone, the wall time is returned
    // unchanged.
    if (!zone && sameZone_) return micros;  // design note 1
    const std::int64_t secs = floorSeconds(micros);
    const std::int64_t fraction = micros - secs * kMicrosPerSecond;
    // An explicit offset is subtracted: 08:00 written at +28800 becomes 00:00 UTC. Otherwise the
    // file's zone resolves its local seconds.
    const std::int64_t utc = zone ? secs - *zone : file_.utcOf(secs);
    // The display offset is taken at the UTC instant, and the fraction is added back; an empty
    // result passes on to the callers.
    return shiftedMicros(utc + display_.offsetAt(utc), fraction);
}

std::optional<double> TimeConverter::dateTime(std::string_view sTime,
                                              std::optional<int> timeOffset) {
    if (sTime.empty()) return std::nullopt;
    const auto blank = sTime.find(' ');
    // A text whose first blank is at 1-based position 8 or later yields 0 without being parsed.
    if (blank != std::string_view::npos && blank + 1 >= 8) return 0.0;
    const auto m = parseLogMoment(sTime);
    if (!m)
        throw std::invalid_argument("\"" + std::string(sTime) + "\" is not a valid date and time");
    // A given timeOffset replaces the offset read from the text.
    const auto micros = toDisplay(m->micros, timeOffset ? timeOffset : m->offsetSeconds);
    if (!micros) return std::nullopt;  // design note 3
    return dateTimeFromMicros(*micros);
}

std::optional<double> TimeConverter::moment(double value, std::string_view sTime,
                                            std::optional<int> timeOffset) {
    const std::optional<int> zone = zoneOf(sTime, timeOffset);
    // The same fast path returns the figure as written.
    if (!zone && sameZone_) return value;
    const DateTimeParts p = fromDateTime(value);
    // The value's calendar parts are rebuilt into wall micros, microseconds included, so the same
    // toDisplay shift as in dateTime applies.
    const std::int64_t days = daysFromCivil(p.year, p.month, p.day) - kUnixEpochDays;
    const std::int64_t micros = days * kMicrosPerDay +
                                (p.hour * 3600 + p.minute * 60 + p.second) * kMicrosPerSecond +
                                p.microsecond;
    const auto shifted = toDisplay(micros, zone);
    if (!shifted) return std::nullopt;
    return dateTimeFromMicros(*shifted);
}

}  // namespace slowlens
