// Cutting long INSERT statements (see long_statement.h).
#include "slowlog/long_statement.h"

#include "base/utf8.h"
#include "slowlog/fingerprint.h"

namespace slowlens {
namespace {

// Byte length of a UTF-8 sequence that begins with lead.
std::size_t sequenceLength(unsigned char lead) {
    if (lead < 0x80) return 1;
    if (lead >= 0xF0) return 4;
    if (lead >= 0xE0) return 3;
    if (lead >= 0xC0) return 2;
    return 1;  // a stray continuation byte counts alone
}

}  // namespace

std::string withCutMark(std::string_view text, std::int64_t moreUnits) {
    std::string out(text);
    out += " \xE2\x80\xA6 (" + std::to_string(moreUnits) + " more characters)";
    return out;
}

std::optional<std::string> cutLongInsert(std::string_view sQuery, std::int64_t unitsNotKept) {
    // A code point of n UTF-8 bytes is at most n UTF-16 units: a text of at
    // most kLongStatementUnits bytes is short.
    if (sQuery.size() <= kLongStatementUnits) return std::nullopt;
    if (sqlType(sQuery) != "INSERT") return std::nullopt;
    std::size_t units = 0, at = 0;
    while (at < sQuery.size()) {
        const std::size_t len = sequenceLength(static_cast<unsigned char>(sQuery[at]));
        const std::size_t u = len == 4 ? 2 : 1;
        if (units + u > kLongStatementUnits) break;
        units += u;
        at += std::min(len, sQuery.size() - at);
    }
    if (at >= sQuery.size()) return std::nullopt;
    const auto rest = static_cast<std::int64_t>(utf16Length(sQuery.substr(at)));
    return withCutMark(sQuery.substr(0, at), rest + unitsNotKept);
}

}  // namespace slowlens
