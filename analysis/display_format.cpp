// The display form of result figures (see display_format.h).
#include "analysis/display_format.h"

#include <cctype>
#include <cmath>
#include <cstdio>

namespace store {

namespace {

bool contains(std::string_view name, std::string_view part) {
    return name.find(part) != std::string_view::npos;
}

// The cast to unsigned char keeps the bytes of UTF-8 text, which are negative as char, from
// reaching tolower, which is undefined for them.
std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string fixed(double v, int decimals) {
    // Anything smaller than half of the last shown decimal, and -0.0, becomes 0, so no -0.000000
    // appears: with 6 decimals, -0.0000004 reads 0.000000.
    if (v == 0 || std::fabs(v) < 0.5 * std::pow(10.0, -decimals)) v = 0;  // note 2
    char buf[400];
    const int n = std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    // On failure, or on text longer than the buffer, the plain form is used.
    if (n < 0 || static_cast<std::size_t>(n) >= sizeof buf) return formatValue(Value{v}, false);
    return std::string(buf, static_cast<std::size_t>(n));
}

}  // namespace

ColumnKind columnKind(std::string_view name, bool dateTime) {
    if (dateTime) return ColumnKind::DateTime;
    const std::string n = lower(name);
    // Order matters: 用时比 or ratio is tested before 用时, so a ratio never shows as seconds. A name
    // needs more than _time itself to match that suffix, and avg_time reads as seconds.
    if (contains(n, "占比") || contains(n, "share")) return ColumnKind::Percent;
    if (contains(n, "用时比") || contains(n, "ratio")) return ColumnKind::Plain;
    if (contains(n, "用时") || contains(n, "querytime") || contains(n, "locktime") ||
        (n.size() > 5 && n.ends_with("_time")))
        return ColumnKind::Seconds;
    if ((contains(n, "平均") && contains(n, "行数")) || n.starts_with("avg_rows"))
        return ColumnKind::AverageCount;
    return ColumnKind::Plain;
}

double roundedSeconds(double seconds) {
    // Non-finite values and those of 1e15 or more are returned unchanged.
    if (!std::isfinite(seconds) || std::fabs(seconds) >= 1e15) return seconds;
    return std::round(seconds * 1e6) / 1e6;
}

std::string displayText(const Value& v, ColumnKind kind) {
    const bool number =
        std::holds_alternative<double>(v) || std::holds_alternative<std::int64_t>(v);
    if (!number || kind == ColumnKind::Plain) return formatValue(v, kind == ColumnKind::DateTime);
    if (kind == ColumnKind::DateTime) return formatValue(v, true);
    const double d = std::holds_alternative<double>(v)
                         ? std::get<double>(v)
                         : static_cast<double>(std::get<std::int64_t>(v));
    if (!std::isfinite(d)) return formatValue(v, false);
    if (kind == ColumnKind::Percent) return fixed(d, 2) + "%";
    // An integer average prints as it is; only a real one gets two decimals.
    if (kind == ColumnKind::AverageCount)
        return std::holds_alternative<std::int64_t>(v) ? formatValue(v, false) : fixed(d, 2);
    return fixed(d, 6);
}

std::string exportText(const Value& v, ColumnKind kind) {
    if (kind != ColumnKind::Seconds) return formatValue(v, kind == ColumnKind::DateTime);
    std::string text = displayText(v, kind);
    // Zeros are trimmed only from a decimal form without an exponent: 1.500000 gives 1.5, and
    // 2.000000 gives 2.
    if (text.find('.') == std::string::npos || text.find('e') != std::string::npos) return text;
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
    return text;
}

}  // namespace store
