// UTF-8 <-> UTF-16 conversion for workbook strings.
#include "xls/utf16.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>

namespace xls {
namespace {

// Substituted wherever input cannot be converted, both by the decoder and by appendUtf8 for values
// that are not scalar values.
constexpr char32_t kReplacement = 0xFFFD;

// Decodes one code point at text[i], advancing i; kReplacement on a bad sequence.
char32_t decodeUtf8(std::string_view text, std::size_t& i) {
    const auto b0 = static_cast<unsigned char>(text[i++]);
    if (b0 < 0x80) return b0;
    int extra = 0;
    char32_t cp = 0;
    char32_t min = 0;
    // The lead byte's high bits give the number of continuation bytes, its low bits the first
    // payload bits, and min the smallest value that length may encode; for E2 82 AC, cp starts at
    // 0x2, becomes 0x82, then 0x20AC.
    if ((b0 & 0xE0) == 0xC0) {
        extra = 1, cp = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        extra = 2, cp = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        extra = 3, cp = b0 & 0x07, min = 0x10000;
    } else {
        return kReplacement;
    }
    // Continuation bytes are read through j so that on failure i stays just past the lead byte;
    // each following byte is then decoded on its own, and a stray continuation byte fails every
    // lead test, giving one U+FFFD per bad byte.
    std::size_t j = i;
    for (int k = 0; k < extra; ++k, ++j) {
        if (j >= text.size() || (static_cast<unsigned char>(text[j]) & 0xC0) != 0x80)
            return kReplacement;
        cp = (cp << 6) | (static_cast<unsigned char>(text[j]) & 0x3F);
    }
    // Rejects overlong forms (C0 80 yields 0, below min 0x80), values past U+10FFFF and encoded
    // surrogates.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return kReplacement;
    i = j;
    return cp;
}

}  // namespace

std::u16string toUtf16(std::string_view text) {
    std::u16string out;
    // No byte yields more than one unit, so the output never needs more units than the input has
    // bytes.
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const char32_t cp = decodeUtf8(text, i);
        if (cp < 0x10000) {
            out.push_back(static_cast<char16_t>(cp));
        } else {
            // A code point above U+FFFF becomes a surrogate pair: U+1F600 leaves 0xF600 after the
            // subtraction, giving 0xD83D and 0xDE00.
            out.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        }
    }
    return out;
}

void appendUtf8(std::string& out, char32_t cp) {
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = kReplacement;
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

std::string toUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t cp = text[i];
        // Only a high surrogate directly followed by a low one is combined: D83D DE00 gives
        // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A lone surrogate passes to appendUtf8, which
        // replaces it.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        appendUtf8(out, cp);
    }
    return out;
}

bool cutToUnits(std::string& text, std::size_t maxUnits) {
    if (text.size() <= maxUnits) return false;  // a byte gives at most one unit
    std::u16string units = toUtf16(text);
    if (units.size() <= maxUnits) return false;
    std::size_t n = maxUnits;
    // If the cut would end on a high surrogate, its pair is dropped whole: with maxUnits 3 and
    // units a, b, D83D, DE00, n falls to 2.
    if (n > 0 && units[n - 1] >= 0xD800 && units[n - 1] <= 0xDBFF) --n;
    units.resize(n);
    text = toUtf8(units);
    return true;
}

bool equalIgnoringCase(std::string_view a, std::string_view b) {
    if (a == b) return true;
    const std::u16string ua = toUtf16(a);
    const std::u16string ub = toUtf16(b);
    UErrorCode status = U_ZERO_ERROR;
    const int cmp = u_strCaseCompare(ua.data(), static_cast<int32_t>(ua.size()), ub.data(),
                                     static_cast<int32_t>(ub.size()), U_FOLD_CASE_DEFAULT, &status);
    // Identical bytes matched above without conversion; a failed ICU comparison counts as unequal.
    return U_SUCCESS(status) && cmp == 0;
}

std::u16string foldCase(std::string_view text) {
    const std::u16string units = toUtf16(text);
    // Starts with some slack; when ICU reports U_BUFFER_OVERFLOW_ERROR, n is the length it needs,
    // so the buffer is resized to that and the folding retried.
    std::u16string folded(units.size() + 8, u'\0');
    for (;;) {
        UErrorCode status = U_ZERO_ERROR;
        const int32_t n =
            u_strFoldCase(folded.data(), static_cast<int32_t>(folded.size()), units.data(),
                          static_cast<int32_t>(units.size()), U_FOLD_CASE_DEFAULT, &status);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            folded.resize(static_cast<std::size_t>(n));
            continue;
        }
        // On any other failure the unfolded units are returned, so the result then matches only
        // texts that are identical.
        if (U_FAILURE(status)) return units;
        folded.resize(static_cast<std::size_t>(n));
        return folded;
    }
}

}  // namespace xls
