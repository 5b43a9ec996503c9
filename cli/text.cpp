// Display width, cutting and per-format escaping of UTF-8 text (see text.h).
#include "cli/text.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <cstdio>

#include "base/text.h"

namespace cli {

namespace {

// One step through UTF-8 text: the code point at `pos` (negative for an
// invalid byte) and the position after it.
struct Step {
    UChar32 c;
    std::size_t next;
};

// U8_NEXT moves i past one code point, or past at least one byte of an ill-formed sequence with c
// set negative, so every loop over stepAt advances.
Step stepAt(std::string_view s, std::size_t pos) {
    auto i = static_cast<int32_t>(pos);
    const auto length = static_cast<int32_t>(s.size());
    UChar32 c = 0;
    U8_NEXT(reinterpret_cast<const uint8_t*>(s.data()), i, length, c);
    return {c, static_cast<std::size_t>(i)};
}

// e followed by U+0301 counts 1 + 0, and 中, which is East Asian Wide, counts 2.
int charWidth(UChar32 c) {
    if (c < 0) return 1;
    const auto type = u_charType(c);
    if (type == U_NON_SPACING_MARK || type == U_ENCLOSING_MARK || type == U_FORMAT_CHAR) return 0;
    const auto ea = u_getIntPropertyValue(c, UCHAR_EAST_ASIAN_WIDTH);
    return (ea == U_EA_WIDE || ea == U_EA_FULLWIDTH) ? 2 : 1;
}

bool isControl(unsigned char ch) {
    return ch < 0x20 || ch == 0x7F;
}

}  // namespace

int displayWidth(std::string_view s) {
    int width = 0;
    for (std::size_t i = 0; i < s.size();) {
        const Step step = stepAt(s, i);
        width += charWidth(step.c);
        i = step.next;
    }
    return width;
}

std::string cutToWidth(std::string_view s, int width) {
    // Text that fits is returned whole; otherwise a width of 0 or less gives an empty string,
    // without the ellipsis.
    if (displayWidth(s) <= width) return std::string(s);
    if (width <= 0) return {};
    int used = 0;
    std::size_t end = 0;
    while (end < s.size()) {
        const Step step = stepAt(s, end);
        const int w = charWidth(step.c);
        // One column is kept for the ellipsis: 中文字 (6 columns) cut to 4 keeps 中 (2), since adding
        // 文 would make 4 > 3, giving 中… in 3 columns.
        if (used + w > width - 1) break;
        used += w;
        end = step.next;
    }
    return std::string(s.substr(0, end)) + "…";
}

std::string singleLine(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    // Works byte by byte: every byte of a multibyte UTF-8 character is 0x80 or above and passes
    // through unchanged, while DEL (0x7F) becomes a blank.
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto ch = static_cast<unsigned char>(s[i]);
        if (!isControl(ch)) {
            out += s[i];
            continue;
        }
        if (ch == '\r' && i + 1 < s.size() && s[i + 1] == '\n') ++i;
        out += ' ';
    }
    return out;
}

std::string tsvField(std::string_view s) {
    return slowlens::tsvEscaped(s);
}

std::string csvField(std::string_view s) {
    // For example, a"b becomes "a""b", while abc is returned as it is.
    const bool quote = s.find_first_of(",\"\r\n") != std::string_view::npos ||
                       (!s.empty() && (s.front() == ' ' || s.back() == ' '));
    if (!quote) return std::string(s);
    std::string out = "\"";
    for (char ch : s) {
        if (ch == '"') out += '"';
        out += ch;
    }
    return out + '"';
}

std::string jsonString(std::string_view s) {
    std::string out = "\"";
    for (std::size_t i = 0; i < s.size();) {
        const Step step = stepAt(s, i);
        // Invalid sequences are tested first, since a negative code point would otherwise fall
        // into the below-0x20 branch.
        if (step.c < 0) {
            out += "\\ufffd";
        } else if (step.c == '"' || step.c == '\\') {
            out += '\\';
            out += static_cast<char>(step.c);
        } else if (step.c == '\n') {
            out += "\\n";
        } else if (step.c == '\r') {
            out += "\\r";
        } else if (step.c == '\t') {
            out += "\\t";
        } else if (step.c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(step.c));
            out += buf;
        } else {
            out.append(s.substr(i, step.next - i));
        }
        i = step.next;
    }
    return out + '"';
}

}  // namespace cli
