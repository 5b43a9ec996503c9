// slowlens-cli compare and summary on a small log: Chinese titles in text
// output, English names in JSON, per-day columns, --top, and the faults of
// the command line.
#include <gtest/gtest.h>

#include "tests/cli/cli_support.h"

namespace {

using namespace clitest;

// Builds one slow-log entry. The user is written both before and inside the brackets and the host
// is always h, so each run's account reads as user@h (app@h and rep@h below). Lock time and row
// counts are fixed, so entries differ only in time, account, query time and text.
std::string entry(const char* time, const char* user, const char* queryTime, const char* sql) {
    return std::string("# Time: ") + time + "\n# User@Host: " + user + "[" + user +
           "] @ h []\n# Query_time: " + queryTime +
           "  Lock_time: 0.000000 Rows_sent: 1  Rows_examined: 1\n" + sql + "\n";
}

// A (1-2 March 2015): t_gone 1 s, t_slow 1 s; B (3-4 March): t_new 4 s,
// t_slow 3 s.
std::string smallLog() {
    // A server start banner comes ahead of the entries. Totals used below: app has 5 s over three
    // runs (1 + 1 + 3) and rep 4 s in one; 3–4 March hold 2 runs and 7 s.
    return "/usr/sbin/mysqld, Version: 5.5.53-log. started with:\n" +
           entry("150301 10:00:00", "app", "1.0", "select * from t_gone where id = 1") +
           entry("150302 10:00:00", "app", "1.0", "select * from t_slow where id = 1") +
           entry("150303 10:00:00", "rep", "4.0", "select * from t_new where id = 1") +
           entry("150304 10:00:00", "app", "3.0", "select * from t_slow where id = 2");
}

// Each test gets a fresh temporary folder holding one store with the small log already imported. A
// test that needs more data imports further logs into the same store.
class CliCompare : public ::testing::Test {
  protected:
    // An ASSERT in SetUp ends the test before its body, so no test body runs against a store whose
    // import failed.
    void SetUp() override {
        testfiles::writeFile(dir.path() / "s.log", smallLog());
        ASSERT_EQ(cli({"import", (dir.path() / "s.log").string()}).status, 0);
    }
    RunResult cli(std::vector<std::string> args) {
        // Every command is pointed at the same store file in the temporary folder and runs with
        // that folder as its working directory.
        args.insert(args.begin(), {"--db", (dir.path() / "log.mdb").string()});
        return runCli(args, dir.path());
    }
    // Range A runs from 1 March to baseTo, and B is always 3–4 March. With the default, both span
    // two days; with baseTo 2015-03-01, A has one day.
    std::vector<std::string> compareArgs(const char* baseTo = "2015-03-02") {
        return {"compare", "--base-from", "2015-03-01", "--base-to", baseTo,
                "--from",  "2015-03-03",  "--to",       "2015-03-04"};
    }
    // Returns the index of a header title. A missing title records a failure and yields 0, so the
    // caller reads the id column instead of indexing out of range, and the test carries on.
    static std::size_t column(const Row& header, const std::string& name) {
        for (std::size_t i = 0; i < header.size(); ++i)
            if (header[i] == name) return i;
        ADD_FAILURE() << "no column " << name;
        return 0;
    }
    TempDir dir;
};

TEST_F(CliCompare, TsvHasChineseTitlesAndTheDefaultOrder) {
    const RunResult r = cli(compareArgs());
    ASSERT_EQ(r.status, 0) << r.err;
    const auto rows = parseTsv(r.out);
    // A header plus one row for each of the three fingerprints.
    ASSERT_EQ(rows.size(), 4u);
    const Row& h = rows[0];
    EXPECT_EQ(h.front(), "id");
    EXPECT_EQ(h.back(), "normsql");
    EXPECT_EQ(h.size(), 13u) << "no per-day columns for ranges of one length";
    // The expected order follows total time change: t_new +4 (0 to 4 s), then t_slow +2 (1 to 3
    // s), then t_gone −1 (1 to 0 s).
    const std::size_t state = column(h, "状态"), change = column(h, "总用时变化");
    EXPECT_EQ(rows[1][state], "新增");
    EXPECT_EQ(rows[1][change], "4");
    EXPECT_EQ(rows[2][state], "变慢");
    // t_slow averages 1 s in A and 3 s in B, so the ratio is 3, and the 95th percentile of its
    // single B run is 3.
    EXPECT_EQ(rows[2][column(h, "平均用时比")], "3");
    EXPECT_EQ(rows[2][column(h, "对比95%用时")], "3");
    EXPECT_EQ(rows[3][state], "消失");
    // t_gone has no runs in B, so its ratio is left empty rather than 0.
    EXPECT_EQ(rows[3][column(h, "平均用时比")], "");
}

TEST_F(CliCompare, JsonHasEnglishNames) {
    auto args = compareArgs();
    // JSON keeps the Chinese state values but uses English keys instead of the titles. With --top
    // 1, only the first row, t_new, is written.
    args.insert(args.end(), {"--format", "json", "--top", "1"});
    const RunResult r = cli(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\"state\": \"新增\""), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"total_time_change\": 4,"), std::string::npos) << "a JSON number";
    EXPECT_NE(r.out.find("\"text\": "), std::string::npos) << "the statement's key, as in report";
    // t_new never ran in A, so its A average is JSON null where text output leaves the cell empty.
    EXPECT_NE(r.out.find("\"avg_time_a\": null"), std::string::npos);
    EXPECT_EQ(r.out.find("总用时"), std::string::npos);
    EXPECT_EQ(r.out.find("t_slow"), std::string::npos) << "--top 1 keeps one row";
}

TEST_F(CliCompare, RangesOfDifferentLengthGainPerDayColumns) {
    // t_slow's run on 2 March now falls outside A, so t_slow also counts as new in this
    // comparison.
    auto args = compareArgs("2015-03-01");  // A one day, B two
    const RunResult r = cli(args);
    ASSERT_EQ(r.status, 0) << r.err;
    const auto rows = parseTsv(r.out);
    const Row& h = rows[0];
    // t_new in B has 4 s over 2 days, giving 2 s a day, and 1 run over 2 days, giving 0.5.
    EXPECT_EQ(rows[1][column(h, "对比日均用时")], "2");
    EXPECT_EQ(rows[1][column(h, "对比日均次数")], "0.5");
    // With two-day ranges on both sides, no column title contains 日均 (per day).
    EXPECT_EQ(cli(compareArgs()).out.find("日均"), std::string::npos);
}

TEST_F(CliCompare, SummaryAsListAndAsJson) {
    // The summary of B holds 2 runs, 4 + 3 = 7 s and two statements, and its first run is at 10:00
    // on 3 March.
    RunResult r = cli({"summary", "--from", "2015-03-03", "--to", "2015-03-04"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto rows = parseTsv(r.out);
    // Rows 5 and 6 are not checked. The account rows start at 7, where rep@h with 4 s comes ahead
    // of app@h with 3 s.
    ASSERT_GE(rows.size(), 8u);
    EXPECT_EQ(rows[0], (Row{"项目", "名称", "值"}));
    EXPECT_EQ(rows[1], (Row{"查询次数", "", "2"}));
    EXPECT_EQ(rows[2], (Row{"总用时", "", "7"}));
    EXPECT_EQ(rows[3], (Row{"语句数", "", "2"}));
    EXPECT_EQ(rows[4], (Row{"首次执行", "", "2015-03-03 10:00:00"}));
    EXPECT_EQ(rows[7], (Row{"账号用时", "rep@h", "4"}));

    // Without --from/--to, the summary covers the whole store: 4 runs, a null from, and app@h
    // first with 5 s.
    r = cli({"summary", "--format", "json"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\"runs\": 4,"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"from\": null"), std::string::npos);
    EXPECT_NE(r.out.find("\"top_accounts\": [{\"account\": \"app@h\", \"total_time\": 5}"),
              std::string::npos);
    // Only three statements exist, so the top ten hold all 9 s and the share is 1.
    EXPECT_NE(r.out.find("\"top10_share\": 1,"), std::string::npos);
}

TEST_F(CliCompare, SortTakesTitlesAndEnglishNames) {
    // The text title and the English JSON name must select the same column.
    for (const std::string field : {"对比总用时", "total_time_b"}) {
        auto args = compareArgs();
        args.insert(args.end(), {"--sort", field, "--sort", field});  // ascending
        const RunResult r = cli(args);
        ASSERT_EQ(r.status, 0) << r.err;
        const auto rows = parseTsv(r.out);
        ASSERT_EQ(rows.size(), 4u);
        // Sorted ascending by B's total time, t_gone comes first because it has no runs in B.
        EXPECT_EQ(rows[1][column(rows[0], "状态")], "消失") << field;
    }
}

TEST_F(CliCompare, ByClassAndAccount) {
    auto args = compareArgs();
    // --account drops the runs of other accounts before grouping, so t_new, which ran as rep@h,
    // leaves no row.
    args.insert(args.end(), {"--by", "class", "--account", "app@h"});
    const RunResult r = cli(args);
    ASSERT_EQ(r.status, 0) << r.err;
    const auto rows = parseTsv(r.out);
    ASSERT_EQ(rows.size(), 3u);  // t_slow and t_gone; t_new ran as rep@h
    EXPECT_EQ(rows[1][column(rows[0], "状态")], "变慢");
    EXPECT_EQ(rows[2][column(rows[0], "状态")], "消失");
}

// Ranges of whole days and of moments: a first moment is included, a last
// one with all of the minute or second it names.
TEST_F(CliCompare, RangesTakeDaysAndMoments) {
    // Each case gives the run count and total seconds expected from a summary over that range.
    const struct {
        const char *from, *to;
        const char *runs, *total;
    } cases[] = {
        {"2015-03-03", "2015-03-04", "2", "7"},  // whole days, as before
        {"2015-03-03 09:00", "2015-03-03 10:59", "1", "4"},
        {"2015-03-03T10:00:00", "2015-03-04 09:59:59", "1", "4"},
        {"2015-03-03 10:01", "2015-03-04 10:00", "1", "3"},
        {"2015-03-03 10:01", "2015-03-04", "1", "3"},
        {"2015-03-03", "2015-03-03 09:59", "0", "0"},
        {"2015-03-03 10:00:01", "2015-03-04T10:00:00", "1", "3"},
    };
    // Example trace: 10:01 to 2015-03-04 10:00 skips t_new at 10:00 on 3 March but keeps t_slow at
    // 10:00:00 on 4 March, since the last minute counts whole, giving 1 run and 3 s. The case
    // ending at 09:59 expects 0 and 0 as numbers, not null.
    for (const auto& c : cases) {
        const RunResult r = cli({"summary", "--from", c.from, "--to", c.to, "--format", "json"});
        ASSERT_EQ(r.status, 0) << c.from << ": " << r.err;
        EXPECT_NE(r.out.find(std::string("\"runs\": ") + c.runs + ","), std::string::npos)
            << c.from << " to " << c.to << ": " << r.out;
        // The trailing comma pins the whole number, so an expected 3 cannot match a value such as
        // 30.
        EXPECT_NE(r.out.find(std::string("\"total_time\": ") + c.total + ","), std::string::npos)
            << c.from << " to " << c.to << ": " << r.out;
    }
    // Two hours of each day: only t_slow runs in both.
    const RunResult r =
        cli({"compare", "--base-from", "2015-03-02 09:00", "--base-to", "2015-03-02 10:59",
             "--from", "2015-03-04 09:00", "--to", "2015-03-04 10:59"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto rows = parseTsv(r.out);
    // A holds t_slow's 1 s run at 10:00 on 2 March, and B holds its 3 s run at 10:00 on 4 March.
    // The other statements fall on other days, so one row remains, with ratio 3.
    ASSERT_EQ(rows.size(), 2u) << r.out;
    EXPECT_EQ(rows[1][column(rows[0], "状态")], "变慢");
    EXPECT_EQ(rows[1][column(rows[0], "平均用时比")], "3");
    EXPECT_EQ(cli(compareArgs()).out.find("日均"), std::string::npos) << "days as before";
}

TEST_F(CliCompare, MalformedMomentsAreUsageErrors) {
    // The cases reject hour 25, an hour with no minutes, fractional seconds, a separator other
    // than a space or T, and a one-digit month. They also reject from after to; a last day given
    // whole ends with that day, so 00:01 on 4 March lies after --to 2015-03-03.
    const struct {
        const char *from, *to, *message;
    } cases[] = {
        {"2015-03-03 25:00", "2015-03-04", "--from '2015-03-03 25:00' is not a calendar day"},
        {"2015-03-03 10", "2015-03-04", "or a moment YYYY-MM-DD HH:MM[:SS]"},
        {"2015-03-03", "2015-03-04 10:00:00.5", "--to '2015-03-04 10:00:00.5' is not"},
        {"2015-03-03X10:00", "2015-03-04", "is not a calendar day"},
        {"2015-3-03", "2015-03-04", "is not a calendar day"},
        {"2015-03-03 12:00", "2015-03-03 11:59", "--from 2015-03-03 12:00 is after --to"},
        {"2015-03-04 00:01", "2015-03-03", "is after --to 2015-03-03"},
    };
    for (const auto& c : cases) {
        const RunResult r = cli({"summary", "--from", c.from, "--to", c.to});
        // Exit status 2 marks a usage error, and nothing may reach standard output.
        EXPECT_EQ(r.status, 2) << c.from << ": " << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
}

TEST_F(CliCompare, WrongCommandLinesExitTwo) {
    // The cases are a missing base range, a reversed base range, --top 0, an unknown --by value,
    // and a summary with --from but no --to.
    const std::vector<std::vector<std::string>> cases = {
        {"compare", "--from", "2015-03-03", "--to", "2015-03-04"},
        {"compare", "--base-from", "2015-03-05", "--base-to", "2015-03-01", "--from", "2015-03-03",
         "--to", "2015-03-04"},
        {"compare", "--base-from", "2015-03-01", "--base-to", "2015-03-02", "--from", "2015-03-03",
         "--to", "2015-03-04", "--top", "0"},
        {"compare", "--base-from", "2015-03-01", "--base-to", "2015-03-02", "--from", "2015-03-03",
         "--to", "2015-03-04", "--by", "table"},
        {"summary", "--from", "2015-03-03"},
    };
    for (const auto& args : cases) {
        const RunResult r = cli(args);
        // args.back() is printed so a failure shows which case it was.
        EXPECT_EQ(r.status, 2) << args.back() << ": " << r.err;
        EXPECT_NE(r.err.find("Try 'slowlens-cli"), std::string::npos);
    }
}

}  // namespace

namespace {

// A statement run 300 times on 4 March: more runs than the profiles keep
// values for, so its 95th percentile is an estimate; the JSON of the
// program's reports says so with true and false, a user's statement keeps
// its numbers.
TEST_F(CliCompare, JsonSaysWhichPercentilesAreEstimates) {
    // Adds 300 runs of t_busy at 11:00 on 4 March to the fixture's store, with query times rising
    // from 0.001 s to 0.300 s.
    std::string log = "/usr/sbin/mysqld, Version: 5.5.53-log. started with:\n";
    for (int i = 0; i < 300; ++i)
        log += entry("150304 11:00:00", "app", std::to_string(0.001 * (i + 1)).c_str(),
                     "select * from t_busy where id = 1");
    testfiles::writeFile(dir.path() / "busy.log", log);
    ASSERT_EQ(cli({"import", (dir.path() / "busy.log").string()}).status, 0);

    auto args = compareArgs();
    args.insert(args.end(), {"--format", "json"});
    const RunResult compare = cli(args);
    ASSERT_EQ(compare.status, 0) << compare.err;
    // t_busy, with 300 runs in B and none in A, is reported exact only on A's side. Another row
    // with few runs is exact on both sides.
    EXPECT_NE(compare.out.find(R"("p95_exact_a": true, "p95_exact_b": false)"), std::string::npos)
        << compare.out;
    EXPECT_NE(compare.out.find(R"("p95_exact_a": true, "p95_exact_b": true)"), std::string::npos)
        << compare.out;

    const RunResult wide =
        cli({"report", "--wide", "--from", "2015-03-01", "--to", "2015-03-04", "--format", "json"});
    ASSERT_EQ(wide.status, 0) << wide.err;
    // report --wide over all four days must list both an estimated percentile and an exact one.
    EXPECT_NE(wide.out.find(R"("p95_exact": false)"), std::string::npos) << wide.out;
    EXPECT_NE(wide.out.find(R"("p95_exact": true)"), std::string::npos) << wide.out;

    // A user's own column named p95_exact keeps its number 0 and is not turned into true or false.
    const RunResult own = cli({"sql", "select 0 as p95_exact", "--format", "json"});
    ASSERT_EQ(own.status, 0) << own.err;
    EXPECT_NE(own.out.find(R"("p95_exact": 0)"), std::string::npos) << own.out;
}

}  // namespace
