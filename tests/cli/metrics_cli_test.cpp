// slowlens-cli report --metrics, --problem, --min-ratio, --breakdown and
// plan on a small MariaDB log written here: the English names of the
// diagnostic columns in JSON, empty figures a log did not have, the problem
// views keeping their groups, who runs a group, the plan kept from the log,
// and the faults of the command lines.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/cli/cli_support.h"

namespace {

using namespace clitest;

// A full scan with a filesort and its plan, run twice by two accounts; a
// lookup by key; a MySQL 5.5 run with no figure beyond the four.
constexpr const char* kLog =
    "# Time: 240501 10:00:00\n"
    "# User@Host: app[app] @ web1 [10.0.0.1]\n"
    "# Thread_id: 7  Schema: shop  QC_hit: No\n"
    "# Query_time: 2.000000  Lock_time: 0.000100  Rows_sent: 10  Rows_examined: 250000\n"
    "# Rows_affected: 0  Bytes_sent: 400\n"
    "# Full_scan: Yes  Full_join: No  Tmp_table: No  Tmp_table_on_disk: No\n"
    "# Filesort: Yes  Filesort_on_disk: No  Merge_passes: 0  Priority_queue: No\n"
    "#\n"
    "# explain: id\tselect_type\ttable\ttype\tpossible_keys\tkey\tkey_len\tref\trows\tr_rows"
    "\tfiltered\tr_filtered\tExtra\n"
    "# explain: 1\tSIMPLE\torders\tALL\tNULL\tNULL\tNULL\tNULL\t250000\t250000.00\t100.00"
    "\t0.00\tUsing where; Using filesort\n"
    "#\n"
    "use shop;\n"
    "SET timestamp=1714557600;\n"
    "select * from orders where note like '%gift%' order by total;\n"
    "# Time: 240501 11:00:00\n"
    "# User@Host: report[report] @ bi1 [10.0.0.2]\n"
    "# Thread_id: 8  Schema: shop  QC_hit: No\n"
    "# Query_time: 1.000000  Lock_time: 0.000100  Rows_sent: 10  Rows_examined: 250000\n"
    "# Rows_affected: 0  Bytes_sent: 400\n"
    "# Full_scan: Yes  Full_join: No  Tmp_table: No  Tmp_table_on_disk: No\n"
    "# Filesort: Yes  Filesort_on_disk: No  Merge_passes: 0  Priority_queue: No\n"
    "SET timestamp=1714561200;\n"
    "select * from orders where note like '%box%' order by total;\n"
    "# Time: 240501 12:00:00\n"
    "# User@Host: app[app] @ web1 [10.0.0.1]\n"
    "# Thread_id: 9  Schema: shop  QC_hit: No\n"
    "# Query_time: 0.001000  Lock_time: 0.000100  Rows_sent: 1  Rows_examined: 1\n"
    "# Rows_affected: 0  Bytes_sent: 80\n"
    "# Full_scan: No  Full_join: No  Tmp_table: No  Tmp_table_on_disk: No\n"
    "# Filesort: No  Filesort_on_disk: No  Merge_passes: 0  Priority_queue: No\n"
    "SET timestamp=1714564800;\n"
    "select * from orders where id = 5;\n"
    "# Time: 240501 13:00:00\n"
    "# User@Host: old[old] @ legacy []  Id: 3\n"
    "# Query_time: 0.500000  Lock_time: 0.400000 Rows_sent: 1  Rows_examined: 10\n"
    "SET timestamp=1714568400;\n"
    "update counters set n = n + 1 where id = 1;\n";

// True when part occurs anywhere in text; an empty part always counts as found, since find of an
// empty string returns 0.
bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Each test gets its own TempDir holding slow.log and the store log.mdb made from it, so tests
// share no state; every command goes through cli(), which points --db at that store.
class MetricsCli : public ::testing::Test {
  protected:
    // A failed import is a fatal failure in SetUp, and gtest then skips the test body, so no test
    // runs against a half-built store.
    void SetUp() override {
        testfiles::writeFile(dir_.path() / "slow.log", kLog);
        const RunResult r = cli({"import", (dir_.path() / "slow.log").string()});
        ASSERT_EQ(r.status, 0) << r.err;
    }
    // Takes args by value so the --db pair can be put in front; the command runs with the TempDir
    // as its working directory.
    RunResult cli(std::vector<std::string> args) {
        args.insert(args.begin(), {"--db", (dir_.path() / "log.mdb").string()});
        return runCli(args, dir_.path());
    }
    // Writes json to out.json and runs jq -c on it, which prints each result on one compact line;
    // trailing newlines are cut so a single result compares equal to a one-line string. Each call
    // overwrites out.json, and a jq failure is only a non-fatal expectation, so the test goes on
    // with whatever jq printed.
    std::string jsonQuery(const std::string& json, const std::string& filter) {
        testfiles::writeFile(dir_.path() / "out.json", json);
        const RunResult r = runProgram(
            "/usr/bin/jq", {"-c", filter, (dir_.path() / "out.json").string()}, dir_.path());
        EXPECT_EQ(r.status, 0) << r.err;
        std::string out = r.out;
        while (!out.empty() && out.back() == '\n') out.pop_back();
        return out;
    }
    TempDir dir_;
};

// The figures come straight from kLog: 250000 rows examined over 10 sent gives 25000, both runs
// had Full_scan and Filesort set so each share is 100, and each run sent 400 bytes.
TEST_F(MetricsCli, DiagnosticColumnsHaveEnglishNamesAndStayEmptyWhereTheLogSaysNothing) {
    const RunResult r = cli({"report", "--metrics", "--format", "json"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The scan: both runs full scans with a filesort, 25000 rows examined per row sent.
    const std::string scan = "map(select(.text | test(\"note like\")))[0]";
    EXPECT_EQ(jsonQuery(r.out, scan + " | [.runs, .full_scan_share, .filesort_share, "
                                      ".examined_per_sent, .bytes_sent_per_run]"),
              "[2,100,100,25000,400]");
    // The MySQL 5.5 run: its lock time is there, the figures it lacks are null.
    const std::string update = "map(select(.text | test(\"update counters\")))[0]";
    // The lock share 80 is Lock_time 0.4 over Query_time 0.5 as a percentage; that run's entry has
    // no Full_scan, error or Bytes_sent lines, so those figures come out null rather than 0.
    EXPECT_EQ(jsonQuery(r.out, update + " | [.lock_share, .full_scan_share, .errors, "
                                        ".sum_bytes_sent]"),
              "[80,null,null,null]");
    // Without --metrics the report keeps its columns.
    const RunResult plain = cli({"report", "--format", "json"});
    ASSERT_EQ(plain.status, 0) << plain.err;
    // Only the first row is looked at, and the key must be absent from it, not merely null.
    EXPECT_EQ(jsonQuery(plain.out, ".[0] | has(\"full_scan_share\")"), "false");
}

// Texts are the normalized statements, literals shown as 'S' and N; the two scan runs differ only
// in their literal, so they make one group. Its ratio of 25000 passes the default --min-ratio but
// not 30000, and no run in kLog reports an error, so that view is empty.
TEST_F(MetricsCli, ProblemViewsKeepTheirGroups) {
    const struct {
        std::vector<std::string> args;
        std::string texts;  // the statements kept, sorted
    } cases[] = {
        {{"--problem", "full-scan"},
         "[\"select * from orders where note like 'S' order by total;\"]"},
        {{"--problem", "lock-wait"}, "[\"update counters set n = n + N where id = N;\"]"},
        {{"--problem", "examined-ratio"},
         "[\"select * from orders where note like 'S' order by total;\"]"},
        {{"--problem", "examined-ratio", "--min-ratio", "30000"}, "[]"},
        {{"--problem", "errors"}, "[]"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{"report", "--format", "json"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        // The last argument tells the cases apart, for instance 30000 for the second
        // examined-ratio case.
        SCOPED_TRACE(c.args.back());
        const RunResult r = cli(args);
        ASSERT_EQ(r.status, 0) << r.err;
        // Sorting the texts makes the check independent of the order in which the report lists its
        // groups.
        EXPECT_EQ(jsonQuery(r.out, "[.[].text] | sort"), c.texts);
    }
}

TEST_F(MetricsCli, BreakdownAndPlanOfAGroup) {
    const RunResult report = cli({"report", "--format", "json"});
    // The scan group's id, read as jq text, so it is a plain number that can be pasted into later
    // command lines and expected output.
    const std::string id = jsonQuery(report.out, "map(select(.text | test(\"note like\")))[0].id");
    // With --top 1 only the top group is broken down, which this test takes to be the scan group
    // whose id was just read.
    const RunResult who = cli({"report", "--breakdown", "--top", "1", "--format", "json"});
    ASSERT_EQ(who.status, 0) << who.err;
    // The group ran once from each account and each host, and twice in its database; rows come
    // grouped by dimension, account before database before host.
    EXPECT_EQ(jsonQuery(who.out, "[.[] | [(.id | tostring), .dimension, .name, .runs]]"),
              "[[\"" + id + "\",\"account\",\"app@10.0.0.1\",1],[\"" + id +
                  "\",\"account\",\"report@10.0.0.2\",1],[\"" + id +
                  "\",\"database\",\"shop\",2],[\"" + id + "\",\"host\",\"10.0.0.1\",1],[\"" + id +
                  "\",\"host\",\"10.0.0.2\",1]]");

    const RunResult plan = cli({"plan", id, "--format", "json"});
    ASSERT_EQ(plan.status, 0) << plan.err;
    // Only the first scan run carries explain lines in kLog, and both the slowest and the latest
    // row show its table and access type, with the problem read from its Extra column.
    EXPECT_EQ(jsonQuery(plan.out, "[.[] | [.plan, .table, .type, .problem]]"),
              "[[\"slowest\",\"orders\",\"ALL\",\"full scan, filesort\"],"
              "[\"latest\",\"orders\",\"ALL\",\"full scan, filesort\"]]");
    // The key lookup normalizes to id = N; its entry has no explain lines, so plan succeeds but
    // says on stderr that it holds none.
    const RunResult none =
        cli({"plan", jsonQuery(report.out, "map(select(.text | test(\"id = N\")))[0].id")});
    EXPECT_EQ(none.status, 0);
    EXPECT_TRUE(contains(none.err, "holds no plan")) << none.err;
}

// Each bad command line must fail with a nonzero status, whatever its value, and name its fault on
// stderr.
TEST_F(MetricsCli, WrongOptionsSayWhatIsWrong) {
    const struct {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {{"report", "--problem", "slow"}, "is not one of full-scan"},
        {{"report", "--problem", "full-scan", "--min-ratio", "5"},
         "goes with --problem examined-ratio"},
        {{"report", "--problem", "examined-ratio", "--min-ratio", "x"}, "is not a number"},
        {{"plan", "abc"}, "is not a whole number"},
        {{"plan", "1", "--by", "account"}, "is not one of fingerprint, class"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.says);
        const RunResult r = cli(c.args);
        EXPECT_NE(r.status, 0);
        EXPECT_TRUE(contains(r.err, c.says)) << r.err;
    }
}

}  // namespace
