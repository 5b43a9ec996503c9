// slowlens-cli review, reviews, report's review columns and check on small
// logs written here: the exchange of reviews between two stores made from
// different logs, the automatic 需复查 of a fix that came back slower, the
// exit statuses and the JSON of check, and the faults of the command lines.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/cli/cli_support.h"

namespace {

using namespace clitest;

// One logged run as slowLogText writes it; queryTime is copied into the Query_time field as given,
// so its text sets the figure.
struct LoggedRun {
    std::string time;  // "yymmdd hh:mm:ss"
    const char* queryTime;
    std::string sql;
};

// `count` runs of sql, a minute apart from `day` 10:00 on.
std::vector<LoggedRun> runs(const std::string& day, int count, const char* queryTime,
                            const std::string& sql) {
    // Each run gets the next minute after 10:00 and its own id literal, so all count runs
    // normalize to one statement. For example, count 2 gives 10:00:00 with id = 0 and 10:01:00
    // with id = 1.
    std::vector<LoggedRun> out;
    for (int i = 0; i < count; ++i) {
        const std::string minute = (i < 10 ? "0" : "") + std::to_string(i);
        out.push_back(
            {day + " 10:" + minute + ":00", queryTime, sql + " where id = " + std::to_string(i)});
    }
    return out;
}

// Writes every group in order, each run with the same account app@h, zero lock time and one row
// sent and examined; entries carry no use or SET timestamp line, so the time comes only from the
// Time line.
std::string slowLogText(const std::vector<std::vector<LoggedRun>>& groups) {
    std::string text = "/usr/sbin/mysqld, Version: 5.5.53-log. started with:\n";
    for (const auto& group : groups)
        for (const LoggedRun& r : group)
            text += "# Time: " + r.time +
                    "\n# User@Host: app[app] @ h []\n# Query_time: " + r.queryTime +
                    "  Lock_time: 0.000000 Rows_sent: 1  Rows_examined: 1\n" + r.sql + ";\n";
    return text;
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Looks a column up by its header name and throws with that name when it is absent, so a renamed
// column fails the test with a readable message instead of an index fault.
std::size_t column(const Row& header, const std::string& name) {
    const auto it = std::find(header.begin(), header.end(), name);
    if (it == header.end()) throw std::runtime_error("no column " + name);
    return static_cast<std::size_t>(it - header.begin());
}

// The row whose statement names `table`.
const Row& rowOf(const std::vector<Row>& rows, const std::string& table) {
    // Starts at 1 to skip the header and returns the first row with any cell holding the table
    // name followed by a space; the space keeps one name from matching another that starts with
    // it, and the generated statements always have a space and where after the table.
    for (std::size_t i = 1; i < rows.size(); ++i)
        for (const std::string& cell : rows[i])
            if (contains(cell, table + " ")) return rows[i];
    throw std::runtime_error("no row of " + table);
}

// Each test may hold several stores in one TempDir; a store named a lives in a.mdb, and every
// helper takes the store's name.
class ReviewCli : public ::testing::Test {
  protected:
    fs::path db(const std::string& name) const { return dir.path() / (name + ".mdb"); }

    RunResult cli(const std::string& store, std::vector<std::string> args) {
        args.insert(args.begin(), {"--db", db(store).string()});
        return runCli(args, dir.path());
    }

    // Writes a log and imports it into the store.
    void importLog(const std::string& store, const std::string& name,
                   const std::vector<std::vector<LoggedRun>>& groups) {
        const fs::path log = dir.path() / name;
        testfiles::writeFile(log, slowLogText(groups));
        const RunResult r = cli(store, {"import", log.string()});
        ASSERT_EQ(r.status, 0) << r.err;
    }

    // Adds --format tsv and parses the output; a failed command is a non-fatal expectation, so the
    // caller still gets whatever rows were printed.
    std::vector<Row> tsv(const std::string& store, std::vector<std::string> args) {
        args.insert(args.end(), {"--format", "tsv"});
        const RunResult r = cli(store, args);
        EXPECT_EQ(r.status, 0) << r.err;
        return parseTsv(r.out);
    }

    // The class id of the statements on `table`, from report --by class.
    std::string classId(const std::string& store, const std::string& table) {
        // Column 0 of report --by class is the class id; rowOf throws when no row names the table.
        return rowOf(tsv(store, {"report", "--by", "class"}), table).at(0);
    }

    // Reviews the class of `table`; more: further options.
    void review(const std::string& store, const std::string& table, const char* state,
                std::vector<std::string> more = {}) {
        // The output must name the table, which ties the id back to the class that was meant.
        std::vector<std::string> args{"review", classId(store, table), "--state", state};
        args.insert(args.end(), more.begin(), more.end());
        const RunResult r = cli(store, args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(contains(r.out, table + " ")) << r.out;
    }

    TempDir dir;
};

// Store A reviews four classes and exports them; store B, made from another
// log that shares three of them, reviewed two itself.  The import matches by
// class text, adds what B lacks and keeps the newer side of each conflict.
TEST_F(ReviewCli, ReviewsTravelBetweenStoresByClassText) {
    // Store A holds four classes with 1.0 s runs on one day; B has its own day with 2.0 s runs,
    // three of the same classes written differently, and t_only_b in place of t_only_a.
    importLog("a", "a.log",
              {runs("150301", 2, "1.0", "select * from t_shared"),
               runs("150301", 1, "1.0", "select * from t_keep"),
               runs("150301", 1, "1.0", "select * from t_repl"),
               runs("150301", 1, "1.0", "select * from t_only_a")});
    // Other literals, spacing and case: the same classes.
    importLog("b", "b.log",
              {runs("160501", 3, "2.0", "SELECT *  FROM t_shared"),
               runs("160501", 1, "2.0", "select * from t_keep"),
               runs("160501", 1, "2.0", "select * from t_repl"),
               runs("160501", 1, "2.0", "select * from t_only_b")});
    // The only review with a note, a ticket and a reviewer; B has no review of t_shared, so this
    // one arrives with all its fields.
    review("a", "t_shared", "needs-fix",
           {"--note", "add an index", "--ticket", "DBA-1", "--reviewer", "alice", "--at",
            "2020-01-01 10:00"});
    review("a", "t_keep", "ok", {"--at", "2020-01-01"});
    review("a", "t_repl", "已提交工单", {"--at", "2020-03-01"});
    review("a", "t_only_a", "fixed", {"--reviewer", "carol", "--at", "2020-01-01"});
    review("b", "t_keep", "需优化", {"--at", "2020-02-01"});  // newer than A's
    review("b", "t_repl", "ok", {"--at", "2020-02-01"});      // older than A's

    // Both export formats must carry the same four reviews; the JSON copy is read back further on.
    for (const char* file : {"a.tsv", "a.json"}) {
        const RunResult r = cli("a", {"reviews", "export", (dir.path() / file).string()});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(contains(r.out, "wrote 4 reviews to ")) << r.out;
    }
    // From A, t_shared and t_only_a are new to B (2 added), A's t_repl is newer than B's (1
    // replaced) and B's t_keep is newer than A's (1 kept); the two classes both stores reviewed
    // are the 2 conflicts.
    RunResult r = cli("b", {"reviews", "import", (dir.path() / "a.tsv").string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(contains(r.out,
                         ": 2 added, 1 replaced by a newer review, 1 kept (the store's was "
                         "newer), 0 unchanged; 2 conflicts, each keeping the newer review"))
        << r.out;

    const auto rows = tsv("b", {"report", "--by", "class", "--reviews"});
    const Row& h = rows.at(0);
    // A nullptr reviewer is not checked. t_only_b has no review and reads 未审核 with empty fields;
    // every class's first-seen day is B's day, since B's report counts only B's runs.
    const struct {
        const char *table, *state, *note, *reviewer, *ticket, *at;
    } cases[] = {
        {"t_shared", "需优化", "add an index", "alice", "DBA-1", "2020-01-01 10:00:00"},
        {"t_keep", "需优化", "", nullptr, "", "2020-02-01 00:00:00"},
        {"t_repl", "已提交工单", "", nullptr, "", "2020-03-01 00:00:00"},
        {"t_only_b", "未审核", "", "", "", ""},
    };
    for (const auto& c : cases) {
        const Row& row = rowOf(rows, c.table);
        EXPECT_EQ(row.at(column(h, "审核状态")), c.state) << c.table;
        EXPECT_EQ(row.at(column(h, "审核备注")), c.note) << c.table;
        if (c.reviewer) {
            EXPECT_EQ(row.at(column(h, "审核人")), c.reviewer) << c.table;
        }
        EXPECT_EQ(row.at(column(h, "工单")), c.ticket) << c.table;
        EXPECT_EQ(row.at(column(h, "审核时间")), c.at) << c.table;
        EXPECT_EQ(row.at(column(h, "首次出现")), "2016-05-01") << c.table;
    }

    // The JSON export reads back: what B now holds is unchanged, and B's
    // newer t_keep wins again.
    r = cli("b", {"reviews", "import", (dir.path() / "a.json").string()});
    ASSERT_EQ(r.status, 0) << r.err;
    // Read again, A's reviews now match B's for three classes and only t_keep still differs, with
    // B's the newer, so there is one conflict.
    EXPECT_TRUE(contains(r.out,
                         ": 0 added, 0 replaced by a newer review, 1 kept (the store's was "
                         "newer), 3 unchanged; 1 conflict,"))
        << r.out;

    // The list holds the review of a class B never saw, with English keys in JSON.
    if (fs::exists("/usr/bin/jq")) {
        // t_only_a, a class B never ran, is listed with a numeric avg_time, which therefore came
        // with the imported review; sort_by(.text) puts t_only_a before t_shared.
        r = cli("b", {"reviews", "list", "--format", "json"});
        ASSERT_EQ(r.status, 0) << r.err;
        testfiles::writeFile(dir.path() / "list.json", r.out);
        const RunResult q =
            runProgram("/usr/bin/jq",
                       {"-r",
                        "map(select(.text | test(\"t_only_a|t_shared\"))) | sort_by(.text) | .[] | "
                        "[.kind, .state, .reviewer, .reviewed_at, (.avg_time | type)] | @tsv",
                        (dir.path() / "list.json").string()},
                       dir.path());
        ASSERT_EQ(q.status, 0) << q.err << r.out;
        EXPECT_EQ(q.out,
                  "class\t已修复\tcarol\t2020-01-01 00:00:00\tnumber\n"
                  "class\t需优化\talice\t2020-01-01 10:00:00\tnumber\n");
    }
}

// A class fixed that came back 30% slower turns 需复查 with a note that says
// why; one 10% slower stays 已修复.
TEST_F(ReviewCli, AFixThatCameBackSlowerTurnsRecheck) {
    // Ten runs of each class at 1.0 s before the review, then ten more two days later at 1.3 s and
    // 1.1 s.
    importLog("s", "before.log",
              {runs("150301", 10, "1.0", "select * from t_thirty"),
               runs("150301", 10, "1.0", "select * from t_ten")});
    for (const char* table : {"t_thirty", "t_ten"}) {
        const std::string id = classId("s", table);
        // --at is given so the review time in the output is fixed; rfind with position 0 is a
        // starts-with test.
        const RunResult r = cli("s", {"review", id, "--state", "fixed", "--reviewer", "bob",
                                      "--ticket", "DBA-7", "--at", "2015-03-02"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(
            r.out.rfind("reviewed class " + id +
                            " as 已修复 (fixed) by bob at 2015-03-02 00:00:00, ticket DBA-7: ",
                        0),
            0u)
            << r.out;
    }
    // After the fix the averages are 1.3 against 1.0 at review time, 30% slower, and 1.1 against
    // 1.0, 10% slower; only the first turns 需复查.
    importLog("s", "after.log",
              {runs("150303", 10, "1.3", "select * from t_thirty"),
               runs("150303", 10, "1.1", "select * from t_ten")});

    const auto list = tsv("s", {"reviews", "list"});
    const Row& h = list.at(0);
    // The list's header; column 6 holds the average at review time.
    EXPECT_EQ(h, (Row{"审核对象", "审核状态", "审核备注", "审核人", "工单", "审核时间",
                      "审核时平均用时", "审核时95%用时", "normsql"}));
    const Row& thirty = rowOf(list, "t_thirty");
    EXPECT_EQ(thirty.at(1), "需复查");
    EXPECT_TRUE(
        contains(thirty.at(2), "自动转为需复查：修复后平均用时 1.300000 秒（审核时 1.000000 秒）"))
        << thirty.at(2);
    // The average at review time was 1.0 s, printed as 1.
    EXPECT_EQ(thirty.at(6), "1");
    EXPECT_EQ(rowOf(list, "t_ten").at(1), "已修复");
    // The class that stayed 已修复 gets no automatic note.
    EXPECT_EQ(rowOf(list, "t_ten").at(2), "");

    const auto report = tsv("s", {"report", "--by", "class", "--reviews"});
    EXPECT_EQ(rowOf(report, "t_thirty").at(column(report[0], "审核状态")), "需复查");
    EXPECT_EQ(rowOf(report, "t_ten").at(column(report[0], "审核状态")), "已修复");
    // Only what still asks for a look.
    const auto unreviewed = tsv("s", {"report", "--by", "class", "--unreviewed"});
    ASSERT_EQ(unreviewed.size(), 2u);
    EXPECT_NO_THROW(rowOf(unreviewed, "t_thirty"));
}

// The 27 s is 3 current runs at 9.0 s with none in the baseline, the 10 s is 10 runs at 2.0 s
// minus 10 at 1.0 s, and the 5 s is 10 new runs at 0.5 s.
class CheckCli : public ReviewCli {
  protected:
    // Baseline 1-2 March 2015, current 3 March: t_steady as fast, t_slow
    // twice as slow, t_new new, t_few new with too few runs.  By change of
    // total time: t_few 27 s, t_slow 10 s, t_new 5 s.
    void SetUp() override {
        importLog("c", "c.log",
                  {runs("150301", 10, "1.0", "select * from t_steady"),
                   runs("150302", 10, "1.0", "select * from t_slow"),
                   runs("150303", 10, "1.0", "select * from t_steady"),
                   runs("150303", 10, "2.0", "select * from t_slow"),
                   runs("150303", 10, "0.5", "select * from t_new"),
                   runs("150303", 3, "9.0", "select * from t_few")});
    }
    // Builds the check command with fixed baseline and current ranges; options given in more go
    // after them, so a test can add filters or a format.
    RunResult check(std::vector<std::string> more = {}) {
        std::vector<std::string> args{"check",      "--base-from", "2015-03-01",
                                      "--base-to",  "2015-03-02",  "--from",
                                      "2015-03-03", "--to",        "2015-03-03"};
        args.insert(args.end(), more.begin(), more.end());
        return cli("c", args);
    }
};

// By default t_slow (average ratio 2) and t_new are found, listed by change of total time; t_few's
// 3 runs fall short of the default minimum, but --min-runs 3 lets it in first with 27 s. A ratio
// of 2.5 drops t_slow, a minimum of 11 drops all since none has more than 10 current runs, and an
// account that ran nothing finds nothing, status 0.
TEST_F(CheckCli, ExitStatusSaysWhetherItFoundANewOrSlowerGroup) {
    const struct {
        std::vector<std::string> more;
        int status;
        std::vector<std::string> tables;  // in the output's order
    } cases[] = {
        {{}, 3, {"t_slow", "t_new"}},
        {{"--ratio", "2.5"}, 3, {"t_new"}},
        {{"--min-runs", "11"}, 0, {}},
        {{"--min-runs", "3"}, 3, {"t_few", "t_slow", "t_new"}},
        {{"--by", "class", "--account", "app@h"}, 3, {"t_slow", "t_new"}},
        {{"--account", "nobody@h"}, 0, {}},
    };
    for (const auto& c : cases) {
        const RunResult r = check(c.more);
        const std::string what = c.more.empty() ? "(defaults)" : c.more[0];
        EXPECT_EQ(r.status, c.status) << what << ": " << r.err;
        const auto rows = parseTsv(r.out);
        // One header row plus one row per expected class.
        ASSERT_EQ(rows.size(), c.tables.size() + 1) << what << ": " << r.out;
        EXPECT_EQ(rows[0], (Row{"id", "状态", "基准查询次数", "对比查询次数", "基准平均用时",
                                "对比平均用时", "平均用时比", "审核状态", "normsql"}));
        for (std::size_t i = 0; i < c.tables.size(); ++i)
            EXPECT_TRUE(contains(rows[i + 1].back(), c.tables[i])) << what << ": " << r.out;
    }
    // Reviewed as 正常 (its class): no longer found; another state stays.
    review("c", "t_new", "ok");
    // Reviewing t_new as ok removes it; t_slow reviewed with the ticket state is still reported,
    // with 变慢 in column 1 and that state in column 7.
    review("c", "t_slow", "ticket");
    RunResult r = check();
    EXPECT_EQ(r.status, 3) << r.err;
    auto rows = parseTsv(r.out);
    ASSERT_EQ(rows.size(), 2u) << r.out;
    EXPECT_EQ(rows[1].at(1), "变慢");
    EXPECT_EQ(rows[1].at(7), "已提交工单");
    // Once t_slow is ok too, nothing is found: status 0 and output with only the header.
    review("c", "t_slow", "ok");
    r = check();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(parseTsv(r.out).size(), 1u) << r.out;
    // Without ranges: yesterday against the week before, which hold no run.
    r = cli("c", {"check"});
    // No run in either default range still exits 0, with a note on stderr.
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(contains(r.err, "note: no run lies in")) << r.err;
}

// Only t_slow and t_new are found: t_slow has 10 runs on each side and a ratio of 2.0/1.0 = 2,
// while t_new has no baseline runs, so its baseline average and its ratio are null, which tostring
// shows as null. jq prints 1.0 as 1.
TEST_F(CheckCli, JsonHasEnglishKeys) {
    if (!fs::exists("/usr/bin/jq")) GTEST_SKIP() << "no jq";
    const RunResult r = check({"--format", "json"});
    ASSERT_EQ(r.status, 3) << r.err;
    testfiles::writeFile(dir.path() / "check.json", r.out);
    const RunResult q = runProgram(
        "/usr/bin/jq",
        {"-r",
         ".[] | [.state, .runs_a, .runs_b, .avg_time_a, .avg_time_b, .avg_time_ratio, "
         ".review_state, (.id | type), (.text | test(\"^select\"))] | map(tostring) | join(\",\")",
         (dir.path() / "check.json").string()},
        dir.path());
    ASSERT_EQ(q.status, 0) << q.err << r.out;
    EXPECT_EQ(q.out,
              "变慢,10,10,1,2,2,未审核,number,true\n"
              "新增,0,10,null,0.5,null,未审核,number,true\n");
    // No class has 20 current runs, so the JSON is an empty array.
    EXPECT_EQ(check({"--format", "json", "--min-runs", "20"}).out, "[]\n");
}

TEST_F(CheckCli, FailuresExitOneAndWrongCommandLinesTwo) {
    // 4096 bytes of x are not a store the program can open, so check exits 1 and prints nothing on
    // stdout.
    testfiles::writeFile(db("broken"), std::string(4096, 'x'));
    RunResult r = cli("broken", {"check", "--from", "2015-03-03", "--to", "2015-03-03"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.out, "");
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"--from", "2015-03-03"}, "--to YYYY-MM-DD is required"},
        {{"--base-from", "2015-03-01"}, "give both --base-from and --base-to"},
        {{"--from", "2015-02-30", "--to", "2015-03-03"}, "--from '2015-02-30' is not a calendar"},
        {{"--from", "2015-03-04", "--to", "2015-03-03"}, "is after --to 2015-03-03"},
        {{"--ratio", "abc"}, "--ratio 'abc' is not a number of 1 or more"},
        {{"--ratio", "0.5"}, "--ratio '0.5' is not a number"},
        {{"--min-runs", "0"}, "--min-runs '0' is not a whole number of 1 or more"},
        {{"--by", "table"}, "--by 'table' is not one of"},
        {{"--format", "xml"}, "--format 'xml' is not one of"},
        {{"extra"}, "unexpected argument 'extra'"},
    };
    // Every case runs on the valid store c; usage faults exit 2 and carry a hint to check --help.
    for (const auto& c : cases) {
        std::vector<std::string> args{"check"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        r = cli("c", args);
        EXPECT_EQ(r.status, 2) << c.message << ": " << r.err;
        EXPECT_TRUE(contains(r.err, c.message)) << r.err;
        EXPECT_TRUE(contains(r.err, "Try 'slowlens-cli check --help'")) << r.err;
    }
}

TEST_F(CheckCli, ReportMarksWhatIsNewSinceADay) {
    // With --new-since the report adds 新出现 as its last column, right after 审核状态, which follows
    // normsql; the header plus four classes make 5 rows. A class is marked when its first run lies
    // on or after the day: t_new and t_few first ran on it, t_steady and t_slow earlier.
    const auto rows = tsv("c", {"report", "--new-since", "2015-03-03"});
    const Row& h = rows.at(0);
    EXPECT_EQ(h.back(), "新出现");
    EXPECT_EQ(h.at(column(h, "normsql") + 1), "审核状态");
    ASSERT_EQ(rows.size(), 5u);
    const struct {
        const char *table, *firstSeen, *isNew;
    } cases[] = {
        {"t_steady", "2015-03-01", ""},
        {"t_slow", "2015-03-02", ""},
        {"t_new", "2015-03-03", "新出现"},
        {"t_few", "2015-03-03", "新出现"},
    };
    for (const auto& c : cases) {
        const Row& row = rowOf(rows, c.table);
        EXPECT_EQ(row.at(column(h, "首次出现")), c.firstSeen) << c.table;
        EXPECT_EQ(row.at(column(h, "最后出现")), "2015-03-03") << c.table;
        EXPECT_EQ(row.back(), c.isNew) << c.table;
    }
}

// Faults of review and reviews: usage faults exit 2 before the store is
// touched, an id or a file the command cannot use exits 1.
TEST_F(ReviewCli, WrongReviewsAreRefusedWithAMessage) {
    importLog("r", "r.log", {runs("150301", 1, "1.0", "select * from t_one")});
    // The state perhaps in bad.tsv is not a known state, so importing the file fails with exit 1
    // and the file name in the message.
    testfiles::writeFile(dir.path() / "bad.tsv", "kind\tstate\nclass\tperhaps\n");
    const std::string id = classId("r", "t_one");
    const struct {
        std::vector<std::string> args;
        int status;
        const char* message;
    } cases[] = {
        {{"review", "999999", "--state", "ok"}, 1, "No statement class has the id 999999."},
        {{"review", "999999", "--state", "ok", "--by", "fingerprint"}, 1, "No fingerprint has"},
        {{"review", "x1", "--state", "ok"}, 2, "review: ID 'x1' is not a whole number"},
        {{"review", id, "--state", "perhaps"}, 2, "is not one of unreviewed (未审核), ok (正常),"},
        {{"review", id}, 2, "--state STATE is required"},
        {{"review", id, "--state", "ok", "--by", "table"}, 2, "--by 'table' is not one of"},
        {{"review", id, "--state", "ok", "--at", "2015-13-01"}, 2, "--at '2015-13-01' is not"},
        {{"reviews"}, 2, "reviews: missing ACTION [FILE]"},
        {{"reviews", "show"}, 2, "'show' is not one of list, export, import, clear"},
        {{"reviews", "export"}, 2, "reviews export: missing FILE"},
        {{"reviews", "list", "x"}, 2, "reviews list: unexpected argument 'x'"},
        {{"reviews", "clear"}, 2, "confirm with --yes"},
        {{"reviews", "export", "x.tsv", "--format", "json"}, 2, "the file's name says its format"},
        {{"reviews", "import", (dir.path() / "none.tsv").string()}, 1, "Cannot open"},
        {{"reviews", "import", (dir.path() / "bad.tsv").string()}, 1, "bad.tsv\", "},
        {{"report", "--new-since", "2015-02-30"}, 2, "--new-since '2015-02-30' is not"},
    };
    // Usage faults (exit 2) and ids or files the command cannot use (exit 1) alike must leave
    // stdout empty.
    for (const auto& c : cases) {
        const RunResult r = cli("r", c.args);
        EXPECT_EQ(r.status, c.status) << c.message << ": " << r.err;
        EXPECT_TRUE(contains(r.err, c.message)) << r.err;
        EXPECT_EQ(r.out, "") << c.message;
    }
    // A fingerprint's own review goes before its class's.
    const std::string fingerprint = rowOf(tsv("r", {"report"}), "t_one").at(0);
    // The class is reviewed needs-fix and the fingerprint of its one statement ok; the default
    // report, whose first column gave the fingerprint, then shows 正常, the fingerprint's own state.
    review("r", "t_one", "needs-fix");
    RunResult r = cli("r", {"review", fingerprint, "--by", "fingerprint", "--state", "ok"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.rfind("reviewed fingerprint " + fingerprint + " as 正常 (ok) by ", 0), 0u)
        << r.out;
    const auto rows = tsv("r", {"report", "--reviews"});
    EXPECT_EQ(rowOf(rows, "t_one").at(column(rows.at(0), "审核状态")), "正常");

    // The class review and the fingerprint review are the 2 deleted.
    r = cli("r", {"reviews", "clear", "--yes"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "deleted 2 reviews from " + db("r").string() + "\n");
    // With no review left the list holds only its header, and stderr says so.
    r = cli("r", {"reviews", "list"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(parseTsv(r.out).size(), 1u) << r.out;
    EXPECT_TRUE(contains(r.err, "the store holds no review")) << r.err;
}

}  // namespace
