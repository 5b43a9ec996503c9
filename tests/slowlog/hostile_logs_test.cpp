// Logs made to hurt the parser: figures no sum can hold, times beyond the
// calendar, files that are no files, very long lines.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cmath>
#include <filesystem>
#include <limits>

#include "tests/slowlog/parse_support.h"
#include "tests/support/test_files.h"

namespace {

namespace fs = std::filesystem;
using testsupport::parseFile;
using testsupport::parseText;

fs::path hostile(const char* name) {
    return fs::path(SLOWLENS_SHARED_DIR) / "fixtures" / "hostile" / name;
}

// Skips the test when the shared hostile fixture is absent.
#define SKIP_WITHOUT(path) REQUIRE_SHARED_FIXTURE(path)

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

// zeroed is parseInfo's return value: how many figures on the line were replaced by 0.
struct FigureCase {
    const char* line;
    double query, lock;
    std::int64_t sent, examined;
    int zeroed;
};

// Row one: inf, nan, a 20-digit count and a negative count are all zeroed. Row two zeroes
// -infinity and 1e400 and keeps the int64 maximum. Lock 1e19 is zeroed while query 9e18 is kept.
// -0 gives 0 without being counted. Unreadable text also gives 0 but is not counted.
const FigureCase kFigureCases[] = {
    {"# Query_time: inf  Lock_time: nan Rows_sent: 99999999999999999999  Rows_examined: -5", 0, 0,
     0, 0, 4},
    {"# Query_time: -infinity  Lock_time: 1e400 Rows_sent: 9223372036854775807  Rows_examined: 1",
     0, 0, kMax, 1, 2},
    {"# Query_time: -0.5  Lock_time: 1e19 Rows_sent: 3  Rows_examined: 4", 0, 0, 3, 4, 2},
    {"# Query_time: 9e18  Lock_time: -0 Rows_sent: 0  Rows_examined: 0", 9e18, 0, 0, 0, 0},
    {"# Query_time: 2.5  Lock_time: 0.1 Rows_sent: 1  Rows_examined: 10", 2.5, 0.1, 1, 10, 0},
    {"# Query_time: x  Lock_time:  Rows_sent: -", 0, 0, 0, 0, 0},
};

TEST(HostileFigures, OutsideTheRangeBecomeZeroAndAreCounted) {
    for (const auto& c : kFigureCases) {
        double q = -1, l = -1;
        std::int64_t s = -1, e = -1;
        EXPECT_EQ(TSlowLogImport::parseInfo(c.line, q, l, s, e), c.zeroed) << c.line;
        EXPECT_DOUBLE_EQ(q, c.query) << c.line;
        EXPECT_DOUBLE_EQ(l, c.lock) << c.line;
        EXPECT_EQ(s, c.sent) << c.line;
        EXPECT_EQ(e, c.examined) << c.line;
    }
}

// Every entry of the fixture must come out with finite, non-negative figures and a non-zero
// figures_zeroed mark.
TEST(HostileFigures, InfNanLogGivesFiniteFiguresAndMarksEachEntry) {
    const fs::path log = hostile("inf-nan-figures.log");
    SKIP_WITHOUT(log);
    const auto r = parseFile(log.string());
    ASSERT_EQ(r.entries.size(), 2u);
    for (const auto& e : r.entries) {
        EXPECT_TRUE(std::isfinite(e.query_time) && e.query_time >= 0) << e.sQuery;
        EXPECT_TRUE(std::isfinite(e.lock_time) && e.lock_time >= 0) << e.sQuery;
        EXPECT_GE(e.rows_sent, 0) << e.sQuery;
        EXPECT_GE(e.rows_examined, 0) << e.sQuery;
        EXPECT_GT(e.figures_zeroed, 0) << e.sQuery;
    }
    // The next entry starts clean.
    const auto clean = parseText(
        "# Time: 240101 10:00:00\n# Query_time: inf Lock_time: 0 Rows_sent: 1 Rows_examined: 1\n"
        "select 1;\n# Time: 240101 10:00:01\nselect 2;\n");
    // The first entry's inf gives a count of 1. The second entry has no figures line and counts 0,
    // so the count does not carry over to the next entry.
    ASSERT_EQ(clean.entries.size(), 2u);
    EXPECT_EQ(clean.entries[0].figures_zeroed, 1);
    EXPECT_EQ(clean.entries[1].figures_zeroed, 0);
}

TEST(HostileTimes, TimestampBeyondTheCalendarIsNoTime) {
    for (const char* name : {"set-timestamp-overflow.log", "set-timestamp-overflow-2.log"}) {
        const fs::path log = hostile(name);
        SKIP_WITHOUT(log);
        const auto r = parseFile(log.string());
        ASSERT_FALSE(r.entries.empty()) << name;
        // The first entry of each fixture file must come out with no time.
        EXPECT_EQ(r.entries[0].sTime, "") << name << ": timed by the overflowing timestamp";
    }
    // A timestamp too large and one too far negative each give an empty sTime. 253402300799 still
    // formats, as the last second of year 9999.
    const auto r = parseText(
        "# Query_time: 1  Lock_time: 0 Rows_sent: 1  Rows_examined: 1\n"
        "SET timestamp=99999999999999999;\nselect 1;\n"
        "# Query_time: 1  Lock_time: 0 Rows_sent: 1  Rows_examined: 1\n"
        "SET timestamp=-9223372036854775807;\nselect 2;\n"
        "# Query_time: 1  Lock_time: 0 Rows_sent: 1  Rows_examined: 1\n"
        "SET timestamp=253402300799;\nselect 3;\n");
    ASSERT_EQ(r.entries.size(), 3u);
    EXPECT_EQ(r.entries[0].sTime, "");
    EXPECT_EQ(r.entries[1].sTime, "");
    EXPECT_EQ(r.entries[2].sTime, "9999-12-31T23:59:59");
}

TEST(HostileTimes, ClockOffsetOfAnOverflowingTimestampIsNone) {
    // The first time line's entry holds a timestamp no clock can hold: the
    // entries before it keep their own timestamp unshifted.
    const auto r = parseText(
        "# Query_time: 1  Lock_time: 0 Rows_sent: 1  Rows_examined: 1\n"
        "SET timestamp=1700000000;\nselect 1;\n"
        "# Time: 240101 10:00:00\n# Query_time: 1  Lock_time: 0 Rows_sent: 1  Rows_examined: 1\n"
        "SET timestamp=99999999999999999;\nselect 2;\n");
    ASSERT_EQ(r.entries.size(), 2u);
    // 1700000000 is formatted as UTC, unshifted, because the time line's own entry gives no usable
    // offset.
    EXPECT_EQ(r.entries[0].sTime, "2023-11-14T22:13:20");
}

TEST(NotAFile, FolderFifoAndDeviceAreRefusedBeforeTheStartReport) {
    testfiles::TempDir dir("slowlens-notafile");
    const fs::path fifo = dir / "pipe.log";
    // A FIFO made in the temporary folder stands beside the folder itself and /dev/null as three
    // paths that are not regular files.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const fs::path& p : {dir.path(), fifo, fs::path("/dev/null")}) {
        TSlowLogImport parser;
        int reports = 0;
        // Counts progress reports; zero shows the refusal comes before the first report.
        parser.OnProgress = [&reports](TSlowLogImport&, int, std::int64_t, std::int64_t) {
            ++reports;
        };
        try {
            parser.parseSlowLogFile(p.string());
            ADD_FAILURE() << "no error for " << p;
        } catch (const std::runtime_error& e) {
            // The error message must name the path and say "not a file".
            EXPECT_NE(std::string(e.what()).find(p.string()), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find("not a file"), std::string::npos) << e.what();
        }
        EXPECT_EQ(reports, 0) << p;
    }
}

}  // namespace
