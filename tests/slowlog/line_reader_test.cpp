// The block-wise line reader: line ends of every kind, also where they
// fall on the edge of a read block, and the positions it reports.
#include <gtest/gtest.h>

#include <fstream>
#include <string_view>
#include <vector>

#include "slowlog/line_reader.h"
#include "tests/slowlog/parse_support.h"

namespace {

// start is lineStart() and end is position() after the line, so end includes the line end's bytes;
// cutUnits is lineCutUnits().
struct Line {
    std::string text;
    std::int64_t start, end;
    std::int64_t cutUnits = 0;
};

std::vector<Line> readFile(const std::string& content, std::int64_t from = 0) {
    testsupport::TempFile file(content);
    slowlens::LineReader reader(file.path(), from);
    std::vector<Line> lines;
    std::string_view line;
    while (reader.next(line))
        lines.push_back(
            {std::string(line), reader.lineStart(), reader.position(), reader.lineCutUnits()});
    return lines;
}

TEST(LineReader, LineEndsOfEveryKind) {
    // "d\r\r\n" gives "d" ended at 9 by a lone CR, then an empty line ended by CR LF at 11. The
    // final "e" has no line end and still counts, ending at the file size 12.
    const auto lines = readFile("a\nb\r\nc\rd\r\r\ne");
    const std::vector<std::string> texts = {"a", "b", "c", "d", "", "e"};
    const std::int64_t ends[] = {2, 5, 7, 9, 11, 12};
    ASSERT_EQ(lines.size(), texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
        EXPECT_EQ(lines[i].text, texts[i]) << i;
        EXPECT_EQ(lines[i].end, ends[i]) << i;
        // Each line starts exactly where the one before it ended.
        EXPECT_EQ(lines[i].start, i == 0 ? 0 : ends[i - 1]) << i;
    }
}

TEST(LineReader, LineEndsOnTheEdgeOfABlock) {
    // Lengths of 1 MiB minus 2 to plus 1 place the line end just before, on and after a 1 MiB
    // offset, where a CR LF pair can be split.
    const std::size_t block = 1 << 20;
    for (const std::string end : {"\r\n", "\n", "\r"}) {
        for (std::size_t len : {block - 2, block - 1, block, block + 1}) {
            const auto lines = readFile(std::string(len, 'a') + end + "b" + end);
            ASSERT_EQ(lines.size(), 2u) << len;
            EXPECT_EQ(lines[0].text.size(), len);
            EXPECT_EQ(lines[1].text, "b");
            // The second line ends after both line ends and "b". For a length of 1048574 with CR
            // LF: 1048574 + 1 + 4 = 1048579.
            EXPECT_EQ(lines[1].end, static_cast<std::int64_t>(len + 1 + 2 * end.size()));
        }
    }
}

// A line longer than the longest handed out: its head, a count of the rest,
// and the next line where it begins, whatever ends the long line and
// wherever that end falls among the blocks read.
TEST(LineReader, ALineLongerThanTheLongestIsHandedOutAsItsHeadWithTheRestCounted) {
    constexpr std::size_t kMax = slowlens::LineReader::kMaxLineBytes;
    const std::string euro = "\xE2\x82\xAC";  // three bytes, one UTF-16 unit
    // Each case is the text before the long line, the long line's byte count and what ends it. The
    // 8 MiB cases put the end bytes on an 8 MiB offset.
    const struct Case {
        const char* what;
        std::string before;  // text before the long line
        std::size_t longBytes;
        std::string end;
    } cases[] = {
        {"just over, LF", "", kMax + 1, "\n"},
        {"twice as long, CR LF", "a\n", 2 * kMax, "\r\n"},
        {"lone CR", "", 3 * kMax + 5, "\r"},
        {"CR LF on the edge of 8 MiB", "", (std::size_t{8} << 20) - 1, "\r\n"},
        {"lone CR on the edge of 8 MiB", "", (std::size_t{8} << 20) - 1, "\r"},
        {"the end of the text", "", kMax + 100, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string text = c.before + std::string(c.longBytes, 'z') + c.end;
        // "next" follows only when the long line has an end; otherwise the long line is the last.
        if (!c.end.empty()) text += "next\n";
        const auto lines = readFile(text);
        // With text before it, the long line is the second line read.
        const std::size_t first = c.before.empty() ? 0 : 1;
        ASSERT_EQ(lines.size(), first + (c.end.empty() ? 1 : 2));
        const Line& cut = lines[first];
        EXPECT_EQ(cut.text.size(), kMax);
        // All the long bytes are 'z', so each byte beyond the head counts as one unit: kMax + 1
        // bytes give 1.
        EXPECT_EQ(cut.cutUnits, static_cast<std::int64_t>(c.longBytes - kMax));
        EXPECT_EQ(cut.start, static_cast<std::int64_t>(c.before.size()));
        // end still covers the whole long line and its end, so the positions of later lines stay
        // exact despite the cut.
        EXPECT_EQ(cut.end, static_cast<std::int64_t>(c.before.size() + c.longBytes + c.end.size()));
        if (!c.end.empty()) {
            EXPECT_EQ(lines.back().text, "next");
            EXPECT_EQ(lines.back().start, cut.end);
            EXPECT_EQ(lines.back().cutUnits, 0);
        }
    }
    // A head never ends inside a character; the units count characters.
    const std::string wide = "ab";
    // "ab" followed by three-byte euro signs until the text passes the maximum by 3000 bytes.
    std::string text = wide;
    while (text.size() < kMax + 3000) text += euro;
    const auto lines = readFile(text + "\nx");
    ASSERT_EQ(lines.size(), 2u);
    // The head is cut back to a whole character. With a maximum of 10 bytes, (10 - 2) % 3 = 2, so
    // the head would be 8 bytes: "ab" and two euro signs.
    EXPECT_EQ(lines[0].text.size(), kMax - (kMax - 2) % 3);
    // The bytes left over are all euro signs, so dividing by 3 counts one unit for each character.
    EXPECT_EQ(lines[0].cutUnits,
              static_cast<std::int64_t>((text.size() - lines[0].text.size()) / 3));
    EXPECT_EQ(lines[1].text, "x");
}

// Reading from offset 4 begins at "two"; "three" ends at the file size, 13.
TEST(LineReader, StartsAtAnOffset) {
    const auto lines = readFile("one\ntwo\nthree", 4);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].text, "two");
    EXPECT_EQ(lines[0].start, 4);
    EXPECT_EQ(lines[1].end, 13);
}

TEST(LineReader, PositionsBeyondFourGiB) {
    // 5 GiB + 7 lies beyond any 32-bit offset. The file is written sparse, and the test is skipped
    // where the write fails.
    constexpr std::int64_t kAt = (std::int64_t{5} << 30) + 7;
    testsupport::TempFile file("");
    {
        std::ofstream out(file.path(), std::ios::binary);
        out.seekp(kAt);
        out << "abc\ndef";
        if (!out) GTEST_SKIP() << "no sparse file here";
    }
    slowlens::LineReader reader(file.path(), kAt);
    // size() is the whole file: the offset plus the 7 bytes "abc\ndef".
    EXPECT_EQ(reader.size(), kAt + 7);
    std::string_view line;
    ASSERT_TRUE(reader.next(line));
    EXPECT_EQ(line, "abc");
    EXPECT_EQ(reader.lineStart(), kAt);
    EXPECT_EQ(reader.position(), kAt + 4);
    ASSERT_TRUE(reader.next(line));
    EXPECT_EQ(line, "def");
    EXPECT_EQ(reader.position(), kAt + 7);
    EXPECT_FALSE(reader.next(line));
}

}  // namespace
