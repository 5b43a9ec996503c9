// Display width, cutting and per-format escaping of the front end's text.
#include <gtest/gtest.h>

#include <string>

#include "cli/text.h"

namespace {

struct WidthCase {
    std::string text;
    int width;
};

// A combining mark adds no column after its base letter, and each invalid byte counts as one
// narrow column.
TEST(DisplayWidth, CountsWideCharactersTwiceAndMarksNever) {
    const WidthCase cases[] = {
        {"", 0},
        {"abc", 3},
        {"中文", 4},
        {"a中b", 4},
        {"查询次数", 8},
        {"ｆｕｌｌ", 8},   // fullwidth Latin
        {"한국", 4},       // Hangul
        {"\xC3\xA9", 1},   // é, precomposed
        {"e\xCC\x81", 1},  // e and a combining acute
        {"a\xFF"
         "b",
         3},                  // an invalid byte counts as one column
        {"\xE2\x80\xA6", 1},  // …
    };
    for (const auto& c : cases) EXPECT_EQ(cli::displayWidth(c.text), c.width) << c.text;
}

struct CutCase {
    std::string text;
    int width;
    std::string cut;
};

// The ellipsis takes one column out of the width: abcdef at 5 keeps abcd. For a中文中 at 5, a中 is 3
// columns, and 文 would reach 5 and leave no room for the ellipsis, so a中… (4) is returned.
TEST(CutToWidth, CutsAtCharacterBoundariesAndMarksTheCut) {
    const CutCase cases[] = {
        {"abcde", 5, "abcde"},
        {"abcdef", 5, "abcd…"},
        {"中文中文", 5, "中文…"},
        {"a中文中", 5, "a中…"},  // a wide character that would overrun is left out whole
        {"中文", 4, "中文"},
        {"", 3, ""},
        {"abc", 1, "…"},
    };
    for (const auto& c : cases) {
        const std::string cut = cli::cutToWidth(c.text, c.width);
        EXPECT_EQ(cut, c.cut) << c.text;
        // Whatever the case, the cut must never be wider than the width asked for.
        EXPECT_LE(cli::displayWidth(cut), c.width) << c.text;
    }
}

struct EscapeCase {
    std::string text;
    std::string escaped;
};

// A CR LF pair becomes one blank, but a lone CR becomes a blank of its own, so CR CR LF gives two
// blanks.
TEST(SingleLine, TurnsLineBreaksAndControlsIntoBlanks) {
    const EscapeCase cases[] = {
        {"a\r\nb", "a b"},
        {"a\nb\rc\td", "a b c d"},
        {"a\r\r\nb", "a  b"},
        {"中文", "中文"},
    };
    for (const auto& c : cases) EXPECT_EQ(cli::singleLine(c.text), c.escaped) << c.text;
}

TEST(TsvField, EscapesBackslashTabAndLineBreaks) {
    const EscapeCase cases[] = {
        {"plain", "plain"},         {"a\tb", "a\\tb"},  {"a\\b", "a\\\\b"},
        {"l1\r\nl2", "l1\\r\\nl2"}, {"中,文", "中,文"},
    };
    for (const auto& c : cases) EXPECT_EQ(cli::tsvField(c.text), c.escaped) << c.text;
}

// Quoting is triggered by a comma, a quote, a line break or a leading space, but not by a tab.
// Inner quotes are doubled.
TEST(CsvField, QuotesOnlyWhatNeedsIt) {
    const EscapeCase cases[] = {
        {"plain", "plain"},
        {"", ""},
        {"a,b", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"l1\r\nl2", "\"l1\r\nl2\""},
        {" pad", "\" pad\""},
        {"a\tb", "a\tb"},
        {"中文", "中文"},
    };
    for (const auto& c : cases) EXPECT_EQ(cli::csvField(c.text), c.escaped) << c.text;
}

TEST(JsonString, EscapesQuotesControlsAndInvalidBytes) {
    const EscapeCase cases[] = {
        {"", "\"\""},
        {"a\"b\\c", "\"a\\\"b\\\\c\""},
        {"\r\n\t", "\"\\r\\n\\t\""},
        {"\x01\x1f", "\"\\u0001\\u001f\""},
        {"中文", "\"中文\""},
        {"a\xFF"
         "b",
         "\"a\\ufffdb\""},
        {"/", "\"/\""},
    };
    for (const auto& c : cases) EXPECT_EQ(cli::jsonString(c.text), c.escaped) << c.text;
}

}  // namespace
