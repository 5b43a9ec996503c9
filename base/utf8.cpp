// UTF-8 validation and repair.
#include "base/utf8.h"

#include <cstdint>
#include <cstring>

namespace slowlens {
namespace {

// Length of the well-formed sequence at p (1..4), or 0 when it is malformed;
// then bad holds the length of its maximal subpart (at least 1).
std::size_t sequenceAt(const unsigned char* p, std::size_t n, std::size_t& bad) {
    const unsigned char c = p[0];
    bad = 1;
    if (c < 0x80) return 1;
    std::size_t len;
    // Narrowing the second byte rejects overlong forms (E0, F0), UTF-16 surrogates (ED) and values
    // above U+10FFFF (F4).
    unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    } else {
        // C0, C1, F5 to FF and stray continuation bytes are malformed on their own: bad = 1.
        return 0;
    }
    for (std::size_t i = 1; i < len; ++i) {
        const unsigned char b = i < n ? p[i] : 0;
        const bool ok = i == 1 ? (b >= lo && b <= hi) : (b >= 0x80 && b <= 0xBF);
        if (i >= n || !ok) {
            // The bytes before the failing one form the maximal subpart: for E2 82 41, i = 2
            // fails, so E2 82 becomes one U+FFFD and 41 is read next.
            bad = i;
            return 0;
        }
    }
    return len;
}

// Index of the first byte at or after i that is not ASCII (or n).
std::size_t skipAscii(const unsigned char* p, std::size_t i, std::size_t n) {
    // memcpy avoids unaligned loads; any byte with its high bit set ends the fast loop, and the
    // byte loop finds it.
    for (; i + 32 <= n; i += 32) {
        std::uint64_t w[4];
        std::memcpy(w, p + i, 32);
        if ((w[0] | w[1] | w[2] | w[3]) & 0x8080808080808080ULL) break;
    }
    for (; i + 8 <= n; i += 8) {
        std::uint64_t w;
        std::memcpy(&w, p + i, 8);
        if (w & 0x8080808080808080ULL) break;
    }
    while (i < n && p[i] < 0x80) ++i;
    return i;
}

}  // namespace

bool isValidUtf8(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::size_t i = skipAscii(p, 0, n), bad;
    while (i < n) {
        const std::size_t len = sequenceAt(p + i, n - i, bad);
        if (len == 0) return false;
        i = skipAscii(p, i + len, n);
    }
    return true;
}

void repairUtf8(std::string_view text, std::string& out) {
    out.clear();
    // Each replacement of a single byte grows the text by two bytes; the reserve covers four of
    // them.
    out.reserve(text.size() + 8);
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::size_t i = 0, bad;
    while (i < n) {
        const std::size_t next = skipAscii(p, i, n);
        out.append(text.data() + i, next - i);
        i = next;
        if (i >= n) break;
        const std::size_t len = sequenceAt(p + i, n - i, bad);
        if (len) {
            out.append(text.data() + i, len);
            i += len;
        } else {
            // U+FFFD in UTF-8.
            out.append("\xEF\xBF\xBD");
            i += bad;
        }
    }
}

std::size_t characterBoundary(std::string_view text, std::size_t n) {
    if (n >= text.size()) return text.size();
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    return n;
}

std::size_t utf16Length(std::string_view text) {
    std::size_t units = 0;
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if ((c & 0xC0) != 0x80) ++units;  // a lead or ASCII byte starts a code point
        // Counting byte by byte, with no state, is what lets pieces be counted wherever the text
        // is cut.
        if (c >= 0xF0) ++units;           // four-byte sequences need a surrogate pair
    }
    return units;
}

void appendUtf8(std::string& out, unsigned cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        // For U+20AC the three-byte branch gives E2 82 AC; this branch takes cp from 0x10000 on.
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

}  // namespace slowlens
