// Reading the account line and the figures line of a log entry.
#include <charconv>
#include <cmath>

#include "base/text.h"
#include "slowlog/header_fields.h"

namespace slowlens {
namespace {

using slowlens::trimmed;

// Value of an account or host part: the text inside its brackets when they
// are not empty, else the text before them; the whole part without any.
std::string_view bracketValue(std::string_view part) {
    part = trimmed(part);
    const auto b = part.find('[');
    if (b == std::string_view::npos) return part;
    const std::string_view tail = trimmed(part.substr(b + 1));
    if (tail == "]") return trimmed(part.substr(0, b));
    return trimmed(tail.substr(0, tail.size() - 1));
}

// Position just after label where it stands as a field of its own (at the
// start or after a blank or "#"), or npos.
std::size_t afterLabel(std::string_view s, std::string_view label) {
    for (std::size_t at = s.find(label); at != std::string_view::npos; at = s.find(label, at + 1)) {
        if (at == 0 || s[at - 1] == ' ' || s[at - 1] == '\t' || s[at - 1] == '#')
            return at + label.size();
    }
    return std::string_view::npos;
}

// Largest figure kept: 2^63 - 1, what a signed 64-bit sum can hold.
constexpr double kFigureLimit = 9223372036854775807.0;

bool inRange(double v) {
    return std::isfinite(v) && v >= 0 && v <= kFigureLimit;
}
bool inRange(std::int64_t v) {
    return v >= 0;
}

// The number after label; 0 when there is none or it does not convert.  A
// number outside 0 ... 2^63 - 1 (negative, too large, infinite, not a
// number) is 0 too, and counts in outOfRange.
template <typename T>
T numberAfter(std::string_view s, std::string_view label, int& outOfRange) {
    std::size_t i = afterLabel(s, label);
    if (i == std::string_view::npos) return T{};
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    T value{};
    const char* first = s.data() + i;
    if (i < s.size() && s[i] == '+') ++first;
    const auto [ptr, ec] = std::from_chars(first, s.data() + s.size(), value);
    (void)ptr;
    if (ec == std::errc() && inRange(value)) return value;
    if (ec == std::errc() || ec == std::errc::result_out_of_range) ++outOfRange;
    return T{};
}

}  // namespace

int parseInfo(std::string_view sStr, double& query_time, double& lock_time, std::int64_t& rows_sent,
              std::int64_t& rows_examined) {
    int outOfRange = 0;
    query_time = numberAfter<double>(sStr, "Query_time:", outOfRange);
    lock_time = numberAfter<double>(sStr, "Lock_time:", outOfRange);
    rows_sent = numberAfter<std::int64_t>(sStr, "Rows_sent:", outOfRange);
    rows_examined = numberAfter<std::int64_t>(sStr, "Rows_examined:", outOfRange);
    return outOfRange;
}

void parseHost(std::string_view sStr, std::string& sAcc, std::string& sHost) {
    std::string_view rest = trimmed(sStr.size() > 12 ? sStr.substr(12) : std::string_view());
    const auto at = rest.find('@');
    std::string_view account;
    if (at != std::string_view::npos) {
        account = rest.substr(0, at);
        rest = rest.substr(at + 1);
    }
    const auto id = rest.find("Id:");
    const std::string_view host = id == std::string_view::npos ? rest : rest.substr(0, id);
    sAcc.assign(bracketValue(account));
    sHost.assign(bracketValue(host));
}

}  // namespace slowlens
