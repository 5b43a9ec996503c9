// The import's progress line on a terminal, alone and through the front end.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "cli/app.h"
#include "cli/progress.h"
#include "slowlog/uSlowLogImport.h"
#include "tests/cli/cli_support.h"
#include "tests/support/fixtures.h"

namespace {

using namespace clitest;

// The percentage is the third argument over the second, rounded down: 1/1000 is still 0, 429/1000
// is 42, 999/1000 is 99. Each new value overwrites the line after a carriage return, and the line
// gets its newline only once, after 100%.
TEST(ProgressLine, WritesAPercentageOnlyWhenItChanges) {
    std::ostringstream out;
    {
        cli::ProgressLine line(out, "a.log");
        line.report(0, 1000, 0);
        line.report(1, 1000, 1);    // still 0%
        line.report(1, 1000, 420);  // 42%
        line.report(1, 1000, 429);  // still 42%
        line.report(1, 1000, 999);  // 99%
        line.report(2, 1000, 1000);
    }
    EXPECT_EQ(out.str(), "\ra.log 0%\ra.log 42%\ra.log 99%\ra.log 100%\n");
}

// While waiting, the third argument is shown in whole seconds rounded down, 300 as 0 s and 2600 as
// 2 s, and each waiting report is written. Percentages resume on a new line: the last waiting line
// gets its newline before 50% is written.
TEST(ProgressLine, SaysWhileTheImportWaitsForAnotherWriter) {
    std::ostringstream out;
    {
        cli::ProgressLine line(out, "a.log");
        line.report(0, 1000, 0);
        line.report(kProgressWaiting, 0, 300);
        line.report(kProgressWaiting, 0, 2600);
        line.report(1, 1000, 500);
        line.report(2, 1000, 1000);
    }
    EXPECT_EQ(out.str(),
              "\ra.log 0%"
              "\ra.log waiting for another program writing to the store (0 s)"
              "\ra.log waiting for another program writing to the store (2 s)\n"
              "\ra.log 50%\ra.log 100%\n");
}

// Destroying the line without a final report still ends it with a newline if anything was written;
// with no report at all nothing is written. Size 0 counts as finished at the first progress
// report, giving 100%.
TEST(ProgressLine, EndsTheLineOfAFileThatFailed) {
    const struct {
        int steps;  // reports before the line goes
        std::int64_t size;
        const char* text;
    } cases[] = {
        {0, 10, ""},
        {1, 10, "\rb.log 0%\n"},
        {2, 10, "\rb.log 0%\rb.log 50%\n"},
        {2, 0, "\rb.log 0%\rb.log 100%\n"},  // an empty file is done at once
    };
    for (const auto& c : cases) {
        std::ostringstream out;
        {
            cli::ProgressLine line(out, "b.log");
            if (c.steps > 0) line.report(0, c.size, 0);
            if (c.steps > 1) line.report(1, c.size, 5);
        }
        EXPECT_EQ(out.str(), c.text);
    }
}

// The fourth field of the streams passed to cli::run says whether stderr is a terminal; the
// summary on stdout is the same either way, and progress goes to stderr only on a terminal.
TEST(ImportProgress, ShowsOnATerminalOnly) {
    const fs::path log = slowLog("slow_80.log");
    REQUIRE_SHARED_FIXTURE(log);
    for (const bool terminal : {true, false}) {
        TempDir dir;
        std::ostringstream out, err;
        const int status = cli::run({"--db", (dir / "log.mdb").string(), "import", log.string()},
                                    {out, err, false, terminal});
        ASSERT_EQ(status, cli::kExitOk) << err.str();
        EXPECT_EQ(out.str(), log.string() +
                                 ": 310 runs added\nimported 310 runs from 1 file into " +
                                 (dir / "log.mdb").string() + "\n");
        if (!terminal) {
            EXPECT_EQ(err.str(), "");
            continue;
        }
        const std::string text = err.str();
        const std::string first = "\r" + log.string() + " 0%";
        const std::string last = "\r" + log.string() + " 100%\n";
        EXPECT_EQ(text.rfind(first, 0), 0u) << text;
        ASSERT_GE(text.size(), last.size());
        EXPECT_EQ(text.substr(text.size() - last.size()), last);
        // Each written update starts with one carriage return; percentages 0 to 100 allow at most
        // 101, and more than 10 shows the updates are not cut down to start and end alone.
        const auto updates = std::count(text.begin(), text.end(), '\r');
        EXPECT_GT(updates, 10);  // the file has thousands of lines: throttled to percentages
        EXPECT_LE(updates, 101);
    }
}

// A missing input file fails the import with kExitFailed; the error on stderr starts with the
// program's name and names the file, and nothing reaches stdout.
TEST(ImportProgress, AFailureEndsWithTheMessageAndStatusOne) {
    TempDir dir;
    std::ostringstream out, err;
    const std::string missing = (dir / "none.log").string();
    const int status =
        cli::run({"--db", (dir / "log.mdb").string(), "import", missing}, {out, err, false, true});
    EXPECT_EQ(status, cli::kExitFailed);
    EXPECT_EQ(err.str().rfind("slowlens-cli: ", 0), 0u) << err.str();
    EXPECT_NE(err.str().find(missing), std::string::npos);
    EXPECT_EQ(out.str(), "");
}

}  // namespace
