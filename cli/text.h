// Text helpers of the command-line front end: display width of UTF-8 text on
// a terminal, cutting to a width, and the escaping of one value for each
// output format.
//
// Design notes:
//  1. Width follows the East Asian Width property: wide and fullwidth
//     characters (Chinese among them) take two columns, combining marks and
//     format characters none, everything else one.
//  2. A byte that does not start a valid UTF-8 sequence counts as one column
//     and is kept as it is; only JSON output replaces it (with U+FFFD), so
//     that the document stays valid UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace cli {

// Columns the text takes on a terminal.
int displayWidth(std::string_view s);

// The text when it fits in `width` columns; otherwise its longest start that
// fits in width - 1 columns followed by "…".  Never splits a character.
std::string cutToWidth(std::string_view s, int width);

// The text on one line: CR LF, CR, LF, tab and every other control character
// become one blank each (CR LF together one blank).
std::string singleLine(std::string_view s);

// A tab-separated field: backslash, tab, LF and CR as \\ \t \n \r.
std::string tsvField(std::string_view s);

// A comma-separated field: quoted (quotes doubled) only when it holds a
// comma, a quote, CR or LF, or starts or ends with a blank.
std::string csvField(std::string_view s);

// A JSON string literal, quotes included.
std::string jsonString(std::string_view s);

}  // namespace cli
