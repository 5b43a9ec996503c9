// UTF-8 helpers for log text: validation with an ASCII fast path, repair of
// malformed bytes to U+FFFD, and the length of a text in UTF-16 code units.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace slowlens {

// True when the bytes are well-formed UTF-8.
bool isValidUtf8(std::string_view text);

// Writes text to out with every maximal malformed subpart (as Unicode's
// "substitution of maximal subparts" practice defines it) replaced by U+FFFD.
void repairUtf8(std::string_view text, std::string& out);

// The largest length of at most n bytes that does not end inside a
// character of text (n itself when n is the text's length or more).
std::size_t characterBoundary(std::string_view text, std::size_t n);
// Number of UTF-16 code units of well-formed UTF-8 text.  Pieces of a text
// may be counted one by one wherever the text is cut.
std::size_t utf16Length(std::string_view text);
// Appends code point cp (at most 0x10FFFF) as UTF-8.
void appendUtf8(std::string& out, unsigned cp);

}  // namespace slowlens
