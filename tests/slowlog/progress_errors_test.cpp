// Progress reports, the long-INSERT filter and the failure paths.
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <vector>

#include "tests/slowlog/parse_support.h"

namespace {

using testsupport::parseText;
using testsupport::TempFile;

// One complete entry of four lines: the time, the account, the figures and the statement. Tests
// use it alone or repeated two or three times to build logs of several entries.
const char* const kEntry =
    "# Time: 150330 10:01:02\n"
    "# User@Host: root[root] @ localhost []\n"
    "# Query_time: 1  Lock_time: 0 Rows_sent: 0  Rows_examined: 0\n"
    "select 1;\n";

// An empty text still gets a start report (type 0) and an end report (type 2), both with size and
// position 0, and yields no entry.
TEST(Progress, EmptyFileGivesStartAndEndOnly) {
    const auto r = parseText("");
    ASSERT_EQ(r.reports.size(), 2u);
    EXPECT_EQ(r.reports[0].nType, 0);
    EXPECT_EQ(r.reports[1].nType, 2);
    for (const auto& p : r.reports) {
        EXPECT_EQ(p.nMax, 0);
        EXPECT_EQ(p.nPos, 0);
    }
    EXPECT_TRUE(r.entries.empty());
}

// Trace: "# Time: 150330 10:01:02\r\n" is 25 bytes, so the first step is at 25. The "\r\n" and "
// \n" lines that follow give no step, so a line of only blanks counts as empty. "select 1\n" ends
// at 40. "from t" has no line break and ends at the text size, 46. Positions count the full line
// ending, CR included.
TEST(Progress, OneStepPerNonEmptyLineAtThePositionAfterIt) {
    const std::string text = "# Time: 150330 10:01:02\r\n\r\n   \nselect 1\nfrom t";
    const auto r = parseText(text);
    const std::int64_t size = static_cast<std::int64_t>(text.size());
    // Five reports: start, three steps and end, with every report carrying the full size as its
    // maximum.
    ASSERT_EQ(r.reports.size(), 5u);
    const int types[] = {0, 1, 1, 1, 2};
    const std::int64_t positions[] = {0, 25, 40, size, size};
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(r.reports[i].nType, types[i]) << i;
        EXPECT_EQ(r.reports[i].nPos, positions[i]) << i;
        EXPECT_EQ(r.reports[i].nMax, size) << i;
    }
}

// An entry is delivered only once the next entry's time line has been read, or at end of file.
// With two copies of kEntry that gives four steps, a fifth for the second time line, then the
// first entry. Three more steps follow, then the second entry at end of file, and last the end
// report.
TEST(Progress, StepComesBeforeTheEntryItCompletesAndEndAfterTheLast) {
    TempFile file(std::string(kEntry) + kEntry);
    std::vector<std::string> events;
    TSlowLogImport parser;
    parser.OnAddLog = [&](TSlowLogImport&, const SlowLogEntry&) { events.push_back("entry"); };
    parser.OnProgress = [&](TSlowLogImport&, int t, std::int64_t, std::int64_t) {
        events.push_back(std::to_string(t));
    };
    parser.parseSlowLogFile(file.path());
    const std::vector<std::string> expected = {"0",     "1", "1", "1", "1",     "1",
                                               "entry", "1", "1", "1", "entry", "2"};
    EXPECT_EQ(events, expected);
}

// Size and positions of a log over 4 GiB (a sparse file: the hole after the
// first entry is never read).
TEST(Progress, SizeBeyondFourGiB) {
    // The size is 5 GiB plus 123 bytes, past any 32-bit range, so sizes and positions must travel
    // as 64-bit values.
    constexpr std::int64_t kSize = (std::int64_t{5} << 30) + 123;
    TempFile file(kEntry);
    std::error_code ec;
    std::filesystem::resize_file(file.path(), kSize, ec);
    // Some filesystems cannot grow a file this way. The test is skipped there rather than failed.
    if (ec) GTEST_SKIP() << "no sparse file here: " << ec.message();
    struct Stop {};
    std::vector<testsupport::ProgressReport> reports;
    TSlowLogImport parser;
    parser.OnProgress = [&](TSlowLogImport&, int t, std::int64_t m, std::int64_t p) {
        reports.push_back({t, m, p});
        // Throwing at the first step stops the parse before it reaches the long zero-filled tail.
        // It also shows that a listener's exception leaves parseSlowLogFile unchanged.
        if (t == 1) throw Stop{};
    };
    EXPECT_THROW(parser.parseSlowLogFile(file.path()), Stop);
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].nMax, kSize);
    EXPECT_EQ(reports[1].nMax, kSize);
    // "# Time: 150330 10:01:02\n" is 24 bytes, so the first step lands at position 24.
    EXPECT_EQ(reports[1].nPos, 24) << "after the time line";
}

// With neither OnAddLog nor OnProgress set, parsing a whole entry must still succeed.
TEST(Progress, ListenersAreOptional) {
    TempFile file(kEntry);
    TSlowLogImport parser;
    EXPECT_NO_THROW(parser.parseSlowLogFile(file.path()));
}

// cut says whether the text is shortened. keptBytes is how many leading bytes of sql survive.
// moreUnits is the count of UTF-16 units dropped, as the note reports it.
struct LongInsertCase {
    std::string sql;
    bool cut;
    std::size_t keptBytes;  // of the statement, before the note of what was cut
    std::size_t moreUnits;
};

TEST(AddLog, LongInsertIsKeptWithItsTextCut) {
    // The astral string is four bytes and two UTF-16 units; han is three bytes and one unit. The
    // limit counts units, not bytes.
    const std::string astral = "\xF0\x9F\x98\x80";  // two UTF-16 units
    const std::string han = "\xE5\x90\x8D";         // one unit
    // Worked cases at a 10000-unit limit. "insert" plus 9995 is 10001 units, so 10000 are kept and
    // 1 is noted. Exactly 10000 units is not cut, and neither is a select of any length. Four han
    // characters make 10000 units in 10012 bytes, so there is no cut. With 9985 x's, four astral
    // characters reach 9999 units and the fifth would reach 10001, so it is dropped and 2 units
    // are noted. A leading blank stops the match, and upper case matches.
    const LongInsertCase cases[] = {
        {"insert" + std::string(9995, 'x'), true, 10000, 1},
        {"InSeRt" + std::string(9994, 'x'), false, 0, 0},
        {"select" + std::string(19994, 'x'), false, 0, 0},
        {"insert" + std::string(9990, 'x') + han + han + han + han, false, 0, 0},
        {"insert" + std::string(9984, 'x') + astral + astral + astral + astral + astral, false, 0,
         0},
        // The cut never splits a character: the astral one that would cross
        // the limit goes with the rest.
        {"insert" + std::string(9985, 'x') + astral + astral + astral + astral + astral, true,
         9991 + 4 * 4, 2},
        {" insert" + std::string(10000, 'x'), false, 0, 0},
        {"INSERT" + std::string(30000, 'x') + han, true, 10000, 20007},
    };
    for (const auto& c : cases) {
        std::vector<SlowLogEntry> got;
        TSlowLogImport parser;
        parser.OnAddLog = [&](TSlowLogImport&, const SlowLogEntry& e) { got.push_back(e); };
        SlowLogEntry e;
        e.sTime = "150330 10:01:02";
        e.query_time = 555;
        e.sAcc = "root";
        e.sQuery = c.sql;
        parser.AddLog(e);
        // The filter shortens long INSERT text but still hands exactly one entry to the listener.
        ASSERT_EQ(got.size(), 1u) << "no run is dropped";
        EXPECT_EQ(got[0].query_time, 555);
        EXPECT_EQ(got[0].sAcc, "root");
        // Fields other than the query text, such as query_time and sAcc, pass through unchanged
        // whether or not the text is cut.
        EXPECT_EQ(got[0].bCut, c.cut) << c.sql.substr(0, 8) << " of " << c.sql.size();
        if (!c.cut) {
            EXPECT_EQ(got[0].sQuery, c.sql);
            continue;
        }
        // A cut text is the kept prefix, then a blank, a marker and the count of dropped units in
        // parentheses.
        EXPECT_EQ(got[0].sQuery, c.sql.substr(0, c.keptBytes) + " \xE2\x80\xA6 (" +
                                     std::to_string(c.moreUnits) + " more characters)");
    }
}

// Opening fails before any report. OnProgress must not be called at all, not even with the start
// report, and the runtime_error message must hold both the path and the system's reason.
TEST(Failure, MissingFileNamesTheFileAndTheReason) {
    const std::string path = "/nonexistent-folder/slow.log";
    bool progressed = false;
    TSlowLogImport parser;
    parser.OnProgress = [&](TSlowLogImport&, int, std::int64_t, std::int64_t) {
        progressed = true;
    };
    try {
        parser.parseSlowLogFile(path);
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        const std::string msg = e.what();
        EXPECT_NE(msg.find(path), std::string::npos) << msg;
        EXPECT_NE(msg.find("No such file or directory"), std::string::npos) << msg;
    }
    EXPECT_FALSE(progressed);
}

// A directory can be named as the log. The failure then comes from reading it, and the message
// must still name the path and the reason.
TEST(Failure, ReadErrorNamesTheFile) {
    const std::string dir = std::filesystem::temp_directory_path().string();
    try {
        testsupport::parseFile(dir);
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        const std::string msg = e.what();
        EXPECT_NE(msg.find(dir), std::string::npos) << msg;
        EXPECT_NE(msg.find("Is a directory"), std::string::npos) << msg;
    }
}

// The listener throws on the second of three entries. The exception leaves the parse at once, so
// the third entry is never delivered and no type 2 end report follows.
TEST(Failure, ListenerErrorLeavesAtOnceWithoutEndReport) {
    TempFile file(std::string(kEntry) + kEntry + kEntry);
    int delivered = 0;
    bool ended = false;
    TSlowLogImport parser;
    parser.OnAddLog = [&](TSlowLogImport&, const SlowLogEntry&) {
        if (++delivered == 2) throw std::runtime_error("store write failed");
    };
    parser.OnProgress = [&](TSlowLogImport&, int t, std::int64_t, std::int64_t) {
        ended = ended || t == 2;
    };
    EXPECT_THROW(parser.parseSlowLogFile(file.path()), std::runtime_error);
    EXPECT_EQ(delivered, 2);
    EXPECT_FALSE(ended);
}

}  // namespace
