// Time zones: fixed offsets and the system's tz database (see time_zone.h).
#include "base/time_zone.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>

namespace slowlens {

// The tables of one TZif file. offset holds one entry per element of at, and at must strictly
// ascend because offsetAt() binary-searches it; readTzif throws before either rule can be broken.
struct TimeZone::Rules {
    std::vector<std::int64_t> at;  // transition moments, ascending
    std::vector<int> offset;       // offset from at[i] on
    int before = 0;                // offset before at[0]
    bool tailFixed = true;         // past the last transition: tailOffset
    int tailOffset = 0;            // ... else the year 28 years before (design note 2)
};

namespace {

constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
// 28 years of 365 days plus 7 leap days: 28·365 + 7 = 10227 days.
constexpr std::int64_t kCycle = 10227LL * 86400;  // 28 years: the calendar repeats
constexpr std::int64_t kDay = 86400;

// An unset or empty TZDIR falls back to the system folder; namedRules opens files below whichever
// applies and names it in its error.
std::string zoneDirectory() {
    const char* dir = std::getenv("TZDIR");
    return dir && *dir ? dir : "/usr/share/zoneinfo";
}

// Returned, not thrown, so that callers write throw noZone(...) and the compiler sees the throw.
std::invalid_argument noZone(std::string_view text, std::string_view why) {
    return std::invalid_argument("'" + std::string(text) + "' is no time zone (" +
                                 std::string(why) + ")");
}

// True for a name the tz database's folder may hold (design note 3).
bool safeZoneName(std::string_view name) {
    if (name.empty() || name.size() > 255) return false;
    std::size_t partStart = 0;
    // The loop runs one past the end so the last part is checked by the same branch as the parts
    // before a '/'.
    for (std::size_t i = 0; i <= name.size(); ++i) {
        if (i == name.size() || name[i] == '/') {
            // An empty part (leading, trailing or doubled '/') or one starting with '.' rejects
            // the name, so "../x", ".hidden" and "Asia//X" all fail.
            if (i == partStart || name[partStart] == '.') return false;
            partStart = i + 1;
            continue;
        }
        const char c = name[i];
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                        (c >= '0' && c <= '9') || c == '_' || c == '+' || c == '-';
        if (!ok) return false;
    }
    return true;
}

// "+hh:mm", "-hh:mm", "+hhmm", "-hhmm": the offset in seconds.
std::optional<int> fixedOffset(std::string_view s) {
    // 5 characters for +hhmm, 6 for +hh:mm; in the 6-character form only position 3 may be (and
    // must be) ':'.
    if (s.size() != 5 && s.size() != 6) return std::nullopt;
    if (s[0] != '+' && s[0] != '-') return std::nullopt;
    std::string digits;
    for (std::size_t i = 1; i < s.size(); ++i) {
        if (s.size() == 6 && i == 3) {
            if (s[i] != ':') return std::nullopt;
            continue;
        }
        if (s[i] < '0' || s[i] > '9') return std::nullopt;
        digits += s[i];
    }
    // digits holds exactly four characters here. For "-05:30": hh = 5, mm = 30, seconds = 19800,
    // result -19800.
    const int hh = (digits[0] - '0') * 10 + (digits[1] - '0');
    const int mm = (digits[2] - '0') * 10 + (digits[3] - '0');
    if (hh > 18 || mm > 59 || (hh == 18 && mm > 0)) return std::nullopt;
    const int seconds = hh * 3600 + mm * 60;
    return s[0] == '-' ? -seconds : seconds;
}

// Zero gives "UTC", so fixed(0) compares equal to parse("UTC"). For -19800: a / 3600 = 5, a / 60 %
// 60 = 30, giving "-05:30"; leftover seconds are not written.
std::string offsetName(int seconds) {
    if (seconds == 0) return "UTC";
    const int a = seconds < 0 ? -seconds : seconds;
    char buf[16];
    std::snprintf(buf, sizeof buf, "%c%02d:%02d", seconds < 0 ? '-' : '+', a / 3600, a / 60 % 60);
    return buf;
}

// ---- TZif files ----------------------------------------------------------

class Bytes {
  public:
    // Keeps a reference: data must outlive the reader.
    explicit Bytes(const std::string& data) : d_(data) {}
    // Checks pos_ first so the unsigned subtraction cannot wrap.
    bool has(std::size_t n) const { return pos_ <= d_.size() && d_.size() - pos_ >= n; }
    // Reads big-endian; 4-byte numbers are sign-extended from 32 bits, so transitions before 1970
    // come out negative.
    std::int64_t number(int size) {
        if (!has(static_cast<std::size_t>(size))) throw std::runtime_error("truncated");
        std::uint64_t v = 0;
        for (int i = 0; i < size; ++i) v = v << 8 | static_cast<unsigned char>(d_[pos_++]);
        if (size == 4) return static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
        return static_cast<std::int64_t>(v);
    }
    int byte() { return static_cast<int>(number(1) & 0xff); }
    void skip(std::size_t n) {
        if (!has(n)) throw std::runtime_error("truncated");
        pos_ += n;
    }
    std::size_t pos() const { return pos_; }

  private:
    const std::string& d_;
    std::size_t pos_ = 0;
};

struct Counts {
    std::size_t isut, isstd, leap, time, type, chars;
};

// 44 bytes: 4 of magic, 1 version, 15 reserved and six 4-byte counts.
Counts header(Bytes& b, char& version) {
    if (!b.has(44)) throw std::runtime_error("truncated");
    const auto magic = b.number(4);
    if (magic != 0x545a6966) throw std::runtime_error("no TZif file");
    version = static_cast<char>(b.byte());
    b.skip(15);
    Counts c{};
    for (std::size_t* n : {&c.isut, &c.isstd, &c.leap, &c.time, &c.type, &c.chars}) {
        const auto v = b.number(4);
        // Caps each count so a damaged file cannot ask for huge tables.
        if (v < 0 || v > 100000) throw std::runtime_error("bad counts");
        *n = static_cast<std::size_t>(v);
    }
    // readTzif reads offsets[0] as the offset before the first transition, so at least one type is
    // required.
    if (c.type == 0) throw std::runtime_error("no local time types");
    return c;
}

// The closing rule's offset when it is a fixed one ("CST-8", "<+1030>-10:30").
std::optional<int> fixedRule(std::string_view rule) {
    std::size_t i = 0;
    if (i < rule.size() && rule[i] == '<') {
        i = rule.find('>');
        if (i == std::string_view::npos) return std::nullopt;
        ++i;
    } else {
        while (i < rule.size() && std::isalpha(static_cast<unsigned char>(rule[i]))) ++i;
    }
    // No name at all means no POSIX rule.
    if (i == 0) return std::nullopt;
    int sign = 1;
    if (i < rule.size() && (rule[i] == '+' || rule[i] == '-')) sign = rule[i++] == '-' ? -1 : 1;
    int parts[3] = {0, 0, 0}, n = 0;
    while (n < 3 && i < rule.size() && std::isdigit(static_cast<unsigned char>(rule[i]))) {
        while (i < rule.size() && std::isdigit(static_cast<unsigned char>(rule[i])))
            parts[n] = parts[n] * 10 + (rule[i++] - '0');
        ++n;
        if (i < rule.size() && rule[i] == ':') ++i;
    }
    // Text left over is a daylight saving name and rule, whose offset changes.
    if (n == 0 || i != rule.size()) return std::nullopt;          // a daylight saving part follows
    // POSIX counts west as positive: "CST-8" has sign -1 and 8 hours, so it returns +28800;
    // "<+1030>-10:30" returns 37800.
    return -sign * (parts[0] * 3600 + parts[1] * 60 + parts[2]);  // POSIX counts westward
}

TimeZone::Rules readTzif(const std::string& data) {
    Bytes b(data);
    char version = 0;
    Counts c = header(b, version);
    int timeSize = 4;
    // Version 2 and later repeat the data with 64-bit times after a 32-bit block. The block's size
    // follows from its header: 5 bytes per transition (time and type index), 6 per type, the name
    // characters, 8 per leap second and one byte per indicator.
    if (version >= '2') {  // skip the 32-bit block for the 64-bit one
        b.skip(c.time * 5 + c.type * 6 + c.chars + c.leap * 8 + c.isstd + c.isut);
        c = header(b, version);
        timeSize = 8;
    }
    TimeZone::Rules r;
    std::vector<int> types(c.time);
    r.at.resize(c.time);
    for (auto& t : r.at) t = b.number(timeSize);
    for (auto& t : types) t = b.byte();
    std::vector<int> offsets(c.type);
    // Each type is a 4-byte offset, then an isdst byte and a name index, skipped.
    for (auto& o : offsets) {
        o = static_cast<int>(b.number(4));
        b.skip(2);
    }
    // Leap-second records are passed over, which is why leap seconds are not counted.
    b.skip(c.chars + c.leap * (timeSize + 4) + c.isstd + c.isut);
    for (std::size_t i = 0; i < c.time; ++i) {
        // Bad indexes and unordered or repeated moments are rejected here, before offsetAt relies
        // on both.
        if (static_cast<std::size_t>(types[i]) >= c.type) throw std::runtime_error("bad type");
        if (i > 0 && r.at[i] <= r.at[i - 1]) throw std::runtime_error("unordered transitions");
        r.offset.push_back(offsets[static_cast<std::size_t>(types[i])]);
    }
    // TZif uses the first type for times before the first transition.
    r.before = offsets[0];
    r.tailOffset = r.offset.empty() ? r.before : r.offset.back();
    // The footer is a newline, the rule and a newline; an empty rule leaves tailFixed true with
    // the last table offset.
    if (version >= '2' && b.has(2) && data[b.pos()] == '\n') {
        const std::size_t end = data.find('\n', b.pos() + 1);
        const std::string_view rule = std::string_view(data).substr(
            b.pos() + 1, end == std::string::npos ? std::string::npos : end - b.pos() - 1);
        if (!rule.empty()) {
            if (const auto fixed = fixedRule(rule)) {
                r.tailOffset = *fixed;
            } else {
                // With transitions, a daylight rule makes offsetAt repeat earlier years; with none
                // there is nothing to repeat, so tailOffset (here before) stays.
                r.tailFixed = r.at.empty();  // a rule with no table to repeat: its last offset
            }
        }
    }
    return r;
}

// The rules of a database zone, read once per process (design note 2).
std::shared_ptr<const TimeZone::Rules> namedRules(std::string_view name) {
    static std::mutex mutex;
    // std::less<> lets find() take the string_view without building a string.
    static std::map<std::string, std::shared_ptr<const TimeZone::Rules>, std::less<>> known;
    std::lock_guard lock(mutex);
    if (auto it = known.find(name); it != known.end()) return it->second;
    const std::string path = zoneDirectory() + "/" + std::string(name);
    std::ifstream in(path, std::ios::binary);
    if (!in) throw noZone(name, "not a zone of the tz database in " + zoneDirectory());
    std::ostringstream text;
    text << in.rdbuf();
    std::shared_ptr<const TimeZone::Rules> rules;
    try {
        rules = std::make_shared<const TimeZone::Rules>(readTzif(text.str()));
    } catch (const std::exception& e) {
        throw noZone(name, path + " is no zone file: " + e.what());
    }
    known.emplace(std::string(name), rules);
    return rules;
}

// Empty when the file is missing or empty; trailing blanks and the line's carriage return are cut.
std::string firstLine(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    if (!in || !std::getline(in, line)) return {};
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.pop_back();
    return line;
}

// Only std::invalid_argument becomes nullopt; other exceptions pass through.
std::optional<TimeZone> tryZone(std::string_view text) {
    try {
        return TimeZone::parse(text);
    } catch (const std::invalid_argument&) {
        return std::nullopt;
    }
}

}  // namespace

TimeZone::TimeZone() : name_("UTC") {}

TimeZone TimeZone::fixed(int offsetSeconds) {
    TimeZone z;
    z.fixed_ = offsetSeconds;
    z.name_ = offsetName(offsetSeconds);
    return z;
}

TimeZone TimeZone::parse(std::string_view text) {
    if (text.empty()) throw noZone(text, "an empty text");
    // Case is ignored only for Z and UTC; tz names keep their case since they are file names.
    std::string upper(text);
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (upper == "Z" || upper == "UTC") return TimeZone();
    if (text[0] == '+' || text[0] == '-') {
        if (const auto off = fixedOffset(text)) return fixed(*off);
        throw noZone(text, "an offset is written +hh:mm, -hh:mm, +hhmm or -hhmm, at most 18 hours");
    }
    // The name is checked before any file is opened (design note 3).
    if (!safeZoneName(text))
        throw noZone(text,
                     "write Z, UTC, an offset such as +08:00, or a tz database name such as "
                     "Asia/Shanghai");
    TimeZone z;
    z.name_ = std::string(text);
    z.rules_ = namedRules(text);
    return z;
}

int TimeZone::offsetAt(std::int64_t t, std::int64_t* from, std::int64_t* to) const {
    std::int64_t f = kMin, e = kMax;
    int off = fixed_;
    if (rules_) {
        const Rules& r = *rules_;
        // upper_bound finds the first transition after t, so a moment equal to a transition
        // already takes the new offset.
        const auto it = std::upper_bound(r.at.begin(), r.at.end(), t);
        const auto i = static_cast<std::size_t>(it - r.at.begin());
        if (i == 0) {
            off = r.before;
            if (!r.at.empty()) e = r.at[0];
        } else if (i < r.at.size()) {
            off = r.offset[i - 1];
            f = r.at[i - 1];
            e = r.at[i];
        } else if (r.tailFixed) {
            off = r.tailOffset;
            f = r.at.back();
        } else {
            // k whole cycles back lands the moment at or before the last transition; one day past
            // it gives k = 1. The period found there is moved forward by the same k cycles and
            // starts no earlier than the last transition.
            const std::int64_t k = (t - r.at.back() + kCycle - 1) / kCycle;
            off = offsetAt(t - k * kCycle, &f, &e);
            f = std::max(f + k * kCycle, r.at.back());
            e = e + k * kCycle;
        }
    }
    if (from) *from = f;
    if (to) *to = e;
    return off;
}

int ZoneClock::offsetAt(std::int64_t t) {
    // The first call always misses, since the initial period [1, 0) is empty.
    if (t < from_ || t >= to_) offset_ = zone_.offsetAt(t, &from_, &to_);
    return offset_;
}

std::int64_t ZoneClock::utcOf(std::int64_t local) {
    // Offsets lie within a day of UTC: the moment is within a day of local.
    if (from_ <= local - 2 * kDay && local + 2 * kDay < to_) return local - offset_;
    std::int64_t change = 0;
    // change is the end of the period holding local - 2 days: the first transition that could
    // matter.
    const int before = zone_.offsetAt(local - 2 * kDay, nullptr, &change);
    if (change > local + 2 * kDay) {
        // Caches the period around local, reading it as a UTC moment, which lies within a day of
        // the answer.
        offsetAt(local);  // keeps the period for the next times
        return local - before;
    }
    const int after = zone_.offsetAt(change);
    // If the old offset maps before the change, it is valid; for a repeated time this picks the
    // first occurrence.
    if (local - before < change) return local - before;
    if (local - after >= change) return local - after;
    // Neither fits. With before +3600, after +7200 and local = change + 5400: local - before =
    // change + 1800 is not before the change, local - after = change - 1800 is not after it, so
    // change + 1800 is returned.
    return local - before;  // skipped by the change (design note 4)
}

TimeZone computerZone() {
    if (const char* tz = std::getenv("TZ")) {
        std::string_view name(tz);
        if (name.empty()) return TimeZone();
        // A leading ':' is POSIX's mark for a file name.
        if (name.front() == ':') name.remove_prefix(1);
        const std::string dir = zoneDirectory() + "/";
        // An absolute path into the zone directory is cut down to the zone name.
        if (name.substr(0, dir.size()) == dir) name.remove_prefix(dir.size());
        // These POSIX strings mean UTC but are not zone names this code accepts.
        if (name == "UTC0" || name == "GMT0") return TimeZone();
        if (auto z = tryZone(name)) return *z;
    }
    if (auto z = tryZone(firstLine("/etc/timezone"))) return *z;
    char link[4096];
    // One byte is kept free; readlink writes no terminator, and only n bytes are used.
    const ssize_t n = ::readlink("/etc/localtime", link, sizeof link - 1);
    if (n > 0) {
        std::string_view target(link, static_cast<std::size_t>(n));
        const auto at = target.find("zoneinfo/");
        if (at != std::string_view::npos) {
            // 9 is the length of "zoneinfo/"; a "posix/" subfolder is dropped too.
            target.remove_prefix(at + 9);
            if (target.substr(0, 6) == "posix/") target.remove_prefix(6);
            if (auto z = tryZone(target)) return *z;
        }
    }
    return TimeZone();
}

}  // namespace slowlens
