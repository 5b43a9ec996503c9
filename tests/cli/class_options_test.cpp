// The command line's class and distribution options: report --by class,
// --wide, --top and English sort names, report without a range, runs --class
// and series.
#include <gtest/gtest.h>

#include "tests/cli/cli_support.h"
#include "tests/support/fixtures.h"

namespace {

using namespace clitest;

class ClassOptions : public ::testing::Test {
  protected:
    // Every test starts from a fresh store in its own temp folder, into which the shared log must
    // import with status 0.
    void SetUp() override {
        const fs::path log = slowLog("mysql-ubuntu-5.5.53.log");
        REQUIRE_SHARED_FIXTURE(log);
        ASSERT_EQ(run({"import", log.string()}).status, 0);
    }
    // Prepending --db makes every call of a test read the same store that SetUp filled.
    RunResult run(std::vector<std::string> args) {
        args.insert(args.begin(), {"--db", (dir_.path() / "log.mdb").string()});
        return runCli(args, dir_.path());
    }
    // The tsv format is appended and exit status 0 is expected before the output is parsed, header
    // row first.
    std::vector<Row> tsv(std::vector<std::string> args) {
        args.insert(args.end(), {"--format", "tsv"});
        const RunResult r = run(args);
        EXPECT_EQ(r.status, 0) << r.err;
        return parseTsv(r.out);
    }
    testfiles::TempDir dir_;
};

TEST_F(ClassOptions, ReportsByClassWithDistributionsAndTop) {
    // Grouping by class may merge fingerprints, so it can have no more rows than the report over
    // all runs.
    const auto all = tsv({"report"});  // every stored run, no range given
    const auto classes = tsv({"report", "--by", "class", "--wide"});
    ASSERT_GT(all.size(), 1u);
    ASSERT_GT(classes.size(), 1u);
    EXPECT_LE(classes.size(), all.size());
    EXPECT_EQ(classes[0][11], "99%用时");
    // The --wide report has its column 12 in descending order under --sort max_time, and --top 2
    // keeps just two data rows.
    const auto top = tsv({"report", "--wide", "--top", "2", "--sort", "max_time"});
    ASSERT_EQ(top.size(), 3u);  // header and two rows
    EXPECT_GE(std::stod(top[1][12]), std::stod(top[2][12]));
}

TEST_F(ClassOptions, RunsOfAClassAndItsSeries) {
    const auto classes = tsv({"report", "--by", "class", "--sort", "runs"});
    ASSERT_GT(classes.size(), 1u);
    // The first class row's id and run count are checked two ways: runs --class must list that
    // many rows, and the series counts must add up to it.
    const std::string id = classes[1][0], runs = classes[1][1];
    const auto runRows = tsv({"runs", "--class", id});
    EXPECT_EQ(std::to_string(runRows.size() - 1), runs);
    const auto series = tsv({"series", id, "--by", "class"});
    ASSERT_GT(series.size(), 1u);
    EXPECT_EQ(series[0], (Row{"时间段", "查询次数", "总用时"}));
    long long sum = 0;
    for (std::size_t i = 1; i < series.size(); ++i) sum += std::stoll(series[i][1]);
    EXPECT_EQ(std::to_string(sum), runs);
}

TEST_F(ClassOptions, WrongValuesAreNamed) {
    const struct {
        std::vector<std::string> args;
        const char* text;
    } cases[] = {
        {{"report", "--sort", "nosuch"}, "valid: id, 查询次数 (runs)"},
        {{"report", "--by", "shape"}, "--by 'shape' is not one of fingerprint, class"},
        {{"report", "--top", "0"}, "--top '0'"},
        {{"runs", "3", "--class", "4"}, "not both"},
        {{"report", "--from", "2016-01-01"}, "--to YYYY-MM-DD is required"},
    };
    for (const auto& c : cases) {
        const RunResult r = run(c.args);
        // Usage errors exit with status 2, and only a part of the message has to appear in
        // standard error.
        EXPECT_EQ(r.status, 2) << c.text;
        EXPECT_NE(r.err.find(c.text), std::string::npos) << r.err;
    }
}

}  // namespace
