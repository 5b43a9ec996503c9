// UTF-8 <-> UTF-16 conversion for workbook strings, which BIFF stores as
// UTF-16 code units (or as their low bytes when every unit is below 0x100),
// and the case-blind compare of sheet and field names.
#pragma once

#include <string>
#include <string_view>

namespace xls {

// Malformed UTF-8 sequences become U+FFFD, one per bad byte.
std::u16string toUtf16(std::string_view text);

// Unpaired surrogates become U+FFFD.
std::string toUtf8(std::u16string_view text);

// Appends the UTF-8 form of code point cp (U+FFFD when cp is not a scalar value).
void appendUtf8(std::string& out, char32_t cp);

// Cuts text to at most maxUnits UTF-16 units, never inside a surrogate
// pair; returns whether it cut anything.
bool cutToUnits(std::string& text, std::size_t maxUnits);

// Equal after Unicode case folding (so "Sheet1" matches "SHEET1", "Ä" "ä").
bool equalIgnoringCase(std::string_view a, std::string_view b);

// The Unicode case folding of text, in UTF-16: two texts are equal ignoring
// case exactly when their foldings are equal.
std::u16string foldCase(std::string_view text);

}  // namespace xls
