// slowlens-cli as a user runs it: the real binary over a temporary database
// into which two fixture logs were imported (324 runs: 14 of 2016-12-09 and
// 310 of 2018-02-05).
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <numeric>

#include "cli/text.h"
#include "tests/cli/cli_support.h"

namespace {

using namespace clitest;

// The run counts here (14 and 310) are what the import and report tests compare against; their
// sum, 324, appears as a literal in several tests.
const char* const kOld = "mysql-ubuntu-5.5.53.log";  // 14 runs, 2016-12-09
const char* const kNew = "slow_80.log";              // 310 runs, 2018-02-05
// Expected header of `report` in tsv, split on tabs and compared cell by cell; columnSum and
// column look up these same Chinese titles by name.
const char* const kMostTimeHeader =
    "id\t查询次数\t总用时\t平均用时\t总行数\t平均行数\t总检查行数\t平均检查行数\tnormsql";
const char* const kRunsHeader = "id\t执行时间\t执行账号\t用时\t返回行数\t检查行数\texecsql";

// Checked before the shared import, so a missing fixture leaves dir_ and imported_ unset instead
// of running the binary on absent files.
bool fixturesPresent() {
    return fs::exists(slowLog(kOld)) && fs::exists(slowLog(kNew));
}

// Index of a header cell by exact text; a missing title throws, and the test reports it as an
// exception instead of reading a wrong column.
std::size_t column(const Row& header, const std::string& name) {
    const auto it = std::find(header.begin(), header.end(), name);
    if (it == header.end()) throw std::runtime_error("no column " + name);
    return static_cast<std::size_t>(it - header.begin());
}

// Row 0 is the header and is skipped; every data cell must parse with stod, so an empty or textual
// cell throws. With only a header the sum is 0; with no rows at all rows.at(0) throws.
double columnSum(const std::vector<Row>& rows, const std::string& name) {
    const std::size_t c = column(rows.at(0), name);
    double sum = 0;
    for (std::size_t r = 1; r < rows.size(); ++r) sum += std::stod(rows[r].at(c));
    return sum;
}

// Whether the column's values, read as numbers, go in the given order.
bool ordered(const std::vector<Row>& rows, std::size_t col,
             const std::function<bool(double, double)>& before);

// One database is shared by every test in this suite: SetUpTestSuite imports both fixture logs
// once, and each test only reads it through cli, tsv, report and scalar. The one change made to it
// is the `clear` case in FailuresAndWrongCommandLinesExitWithAMessage, which lacks --yes and must
// leave all 324 runs in place.
class CliOnFixtures : public ::testing::Test {
  protected:
    // Runs once, before the first test of the suite; the import's status, stdout and stderr are
    // kept in imported_ for SetUp and for the import test to inspect.
    static void SetUpTestSuite() {
        if (!fixturesPresent()) return;
        dir_ = std::make_unique<TempDir>();
        imported_ = runCli(
            {"--db", db().string(), "import", slowLog(kOld).string(), slowLog(kNew).string()},
            dir_->path());
    }
    static void TearDownTestSuite() { dir_.reset(); }

    // The fixture checks come before the status check, so a failed import is reported against
    // every test along with the import's own stderr.
    void SetUp() override {
        REQUIRE_SHARED_FIXTURE(slowLog(kOld));
        REQUIRE_SHARED_FIXTURE(slowLog(kNew));
        ASSERT_EQ(imported_.status, 0) << imported_.err;
    }

    // Lives inside the temporary directory, so it is removed with dir_ in TearDownTestSuite.
    static fs::path db() { return *dir_ / "log.mdb"; }

    // Puts --db first, ahead of the command, so every call reads the shared database; the
    // temporary directory is the working directory.
    static RunResult cli(std::vector<std::string> args) {
        args.insert(args.begin(), {"--db", db().string()});
        return runCli(args, dir_->path());
    }

    // The rows of a command's tsv output, header first; `err` is what it
    // should write to standard error.
    static std::vector<Row> tsv(std::vector<std::string> args, const std::string& err = "") {
        // Appended after the command's own arguments, so callers' options such as --sort stay in
        // their order.
        args.insert(args.end(), {"--format", "tsv"});
        const RunResult r = cli(args);
        // EXPECT rather than ASSERT: a failing command still has its output parsed and returned,
        // so the calling test goes on and shows further mismatches.
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, err);
        return parseTsv(r.out);
    }

    // For example report("2016-12-09", "2016-12-09", {"--top", "5"}) runs `report --from
    // 2016-12-09 --to 2016-12-09 --top 5 --format tsv`.
    static std::vector<Row> report(const std::string& from, const std::string& to,
                                   std::vector<std::string> more = {},
                                   const std::string& err = "") {
        std::vector<std::string> args{"report", "--from", from, "--to", to};
        args.insert(args.end(), more.begin(), more.end());
        return tsv(args, err);
    }

    // Reads a one-cell result: a header row plus one row of one cell. Any other shape gives "?",
    // which no expected value equals, so the comparison fails without indexing past the rows.
    static std::string scalar(const std::string& statement) {
        const auto rows = tsv({"sql", statement});
        return rows.size() == 2 && rows[1].size() == 1 ? rows[1][0] : "?";
    }

    static std::unique_ptr<TempDir> dir_;
    static RunResult imported_;
};

std::unique_ptr<TempDir> CliOnFixtures::dir_;
RunResult CliOnFixtures::imported_;

// The two per-file lines and the total come in argument order; 14 + 310 = 324 runs, and the
// fixtures hold 4 distinct accounts between them.
TEST_F(CliOnFixtures, ImportStoresEveryRunAndSummarisesWithoutProgressOffATerminal) {
    EXPECT_EQ(imported_.out, slowLog(kOld).string() + ": 14 runs added\n" + slowLog(kNew).string() +
                                 ": 310 runs added\n" + "imported 324 runs from 2 files into " +
                                 db().string() + "\n");
    EXPECT_EQ(imported_.err, "");  // standard error is a file here: no progress line
    EXPECT_EQ(scalar("select count(*) as n from log"), "324");
    EXPECT_EQ(scalar("select count(*) as n from account"), "4");
}

TEST_F(CliOnFixtures, ReportCountsTheRunsOfTheRange) {
    const struct {
        const char* from;
        const char* to;
        double runs;
        const char* note;  // on standard error
    } cases[] = {
        {"2016-01-01", "2018-12-31", 324, ""},
        {"2016-12-09", "2016-12-09", 14, ""},  // equal dates: the whole day
        {"2018-02-01", "2018-02-28", 310, ""},
        {"2017-01-01", "2017-12-31", 0,
         "slowlens-cli: note: no run lies in 2017-01-01 to 2017-12-31; the stored runs span "
         "2016-12-09 to 2018-02-05 (--from 2016-12-09 --to 2018-02-05)\n"},
    };
    // For each range, the 查询次数 cells of all fingerprints add up to the runs in the range. For 2017
    // nothing is stored, so the report is the header alone, the sum is 0, and the note suggests
    // the stored span.
    for (const auto& c : cases) {
        const auto rows = report(c.from, c.to, {}, c.note);
        ASSERT_FALSE(rows.empty());
        EXPECT_EQ(rows[0], split(kMostTimeHeader, '\t'));
        EXPECT_DOUBLE_EQ(columnSum(rows, "查询次数"), c.runs) << c.from << " " << c.to;
    }
    const auto all = report("2016-01-01", "2018-12-31");
    // Over the full range every stored fingerprint gets a row, so the data rows, size minus the
    // header, equal the normsql row count.
    EXPECT_EQ(std::to_string(all.size() - 1), scalar("select count(*) as n from normsql"));
    // The total time summed over all fingerprints is 2.911723, allowing 1e-4 for rounding in the
    // printed cells.
    EXPECT_NEAR(columnSum(all, "总用时"), 2.028407 + 0.883316, 1e-4);
}

TEST_F(CliOnFixtures, ReportOfAnAccountCountsOnlyItsRuns) {
    const auto accounts = tsv({"sql", "select account from account"});
    // A header plus the 4 stored accounts.
    ASSERT_EQ(accounts.size(), 5u);
    for (std::size_t k = 1; k < accounts.size(); ++k) {
        const std::string& account = accounts[k][0];
        const std::string stored = scalar(
            "select count(*) as n from log l join account a on a.id = l.accountid where "
            "a.account = '" +
            account + "'");
        const auto rows = report("2016-01-01", "2018-12-31", {"--account", account});
        // columnSum yields a double; it is cast to long before to_string so that 14.0 prints as
        // "14", the form scalar returns, and not as "14.000000".
        EXPECT_EQ(std::to_string(static_cast<long>(columnSum(rows, "查询次数"))), stored)
            << account;
    }
    // An unknown account that resembles no stored one gets a note listing every stored account, in
    // the order group_concat gives, and an output of the header alone.
    const auto none =
        report("2016-01-01", "2018-12-31", {"--account", "nobody@nowhere"},
               "slowlens-cli: note: no stored account is 'nobody@nowhere'; the "
               "stored accounts: " +
                   scalar("select group_concat(account, ', ') as a from account") + "\n");
    EXPECT_EQ(none.size(), 1u);  // the header alone
}

TEST_F(CliOnFixtures, AnUnknownAccountGetsTheStoredAccountsThatResembleIt) {
    const struct {
        const char* account;
        const char* similar;
    } cases[] = {
        {"msandbox@host", "msandbox@localhost, msandbox@127.0.0.1"},  // the same user
        {"MSANDBOX@127.0.0.2", "msandbox@127.0.0.1, msandbox@localhost"},
        {"root@locahost", "root@localhost"},  // a typing error
    };
    // Both report and summary must give the same note for a near miss: a different host, a
    // different case, or a typing slip all name the stored accounts they resemble.
    for (const auto& c : cases)
        for (const char* command : {"report", "summary"}) {
            const RunResult r = cli({command, "--account", c.account, "--format", "tsv"});
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.err, std::string("slowlens-cli: note: no stored account is '") + c.account +
                                 "'; similar: " + c.similar + "\n")
                << command;
        }
}

TEST_F(CliOnFixtures, ReportShowsTheMostTotalTimeFirst) {
    // Without --from and --to the default range must still hold at least 5 fingerprints, since
    // size > 5 means a header plus 5 or more rows; with --top 5 that is exactly 6 rows.
    for (const std::vector<std::string>& more :
         {std::vector<std::string>{}, {"--top", "5"}, {"--wide"}, {"--by", "class"}}) {
        std::vector<std::string> args{"report"};
        args.insert(args.end(), more.begin(), more.end());
        const auto rows = tsv(args);
        ASSERT_GT(rows.size(), 5u);
        const std::size_t total = column(rows[0], "总用时");
        // The lambda flags a later value greater than an earlier one, so the check passes for
        // non-increasing totals; equal totals next to each other are allowed.
        EXPECT_TRUE(ordered(rows, total, [](double a, double b) { return a > b; }))
            << (more.empty() ? "" : more[0]);
    }
    // Naming the same sort column twice turns it to ascending, so the check here is for
    // non-decreasing run counts.
    const auto byRuns = tsv({"report", "--sort", "runs", "--sort", "runs"});
    EXPECT_TRUE(
        ordered(byRuns, column(byRuns[0], "查询次数"), [](double a, double b) { return a < b; }));
}

TEST_F(CliOnFixtures, RunsListsEveryRunOfTheFingerprint) {
    // One --sort on 查询次数 sorts by the most runs first, so row 1 holds the fingerprint with the
    // highest count, which must be above 1.
    const auto top = report("2016-01-01", "2018-12-31", {"--sort", "查询次数"});
    ASSERT_GE(top.size(), 2u);
    const std::string id = top[1][0];
    const double count = std::stod(top[1][1]);
    EXPECT_GT(count, 1);
    const auto runs = tsv({"runs", id, "--from", "2016-01-01", "--to", "2018-12-31"});
    ASSERT_FALSE(runs.empty());
    EXPECT_EQ(runs[0], split(kRunsHeader, '\t'));
    // The runs command must list one row per run of that fingerprint, so the data rows equal the
    // report's count for it.
    EXPECT_EQ(static_cast<double>(runs.size() - 1), count);
    for (std::size_t r = 1; r < runs.size(); ++r) {
        EXPECT_EQ(runs[r][1].substr(0, 2), "20") << "a date-time text: " << runs[r][1];
        EXPECT_FALSE(runs[r][2].empty());
    }
    // Id 0 matches no stored fingerprint here, so `runs` must succeed with an empty stderr and
    // return the header alone.
    EXPECT_EQ(tsv({"runs", "0", "--from", "2016-01-01", "--to", "2018-12-31"}).size(), 1u);
}

// Whether the column's values, read as numbers, go in the given order.
bool ordered(const std::vector<Row>& rows, std::size_t col,
             const std::function<bool(double, double)>& before) {
    // Starts at row 2 so each data row is compared with the one before it, and the header is never
    // parsed. `before(later, earlier)` returning true means the later value belongs first, which
    // breaks the order. Ties pass, and tables with a single data row or none are always ordered.
    for (std::size_t r = 2; r < rows.size(); ++r)
        if (before(std::stod(rows[r][col]), std::stod(rows[r - 1][col]))) return false;
    return true;
}

TEST_F(CliOnFixtures, SortTogglesAsATitleClickDoes) {
    const struct {
        std::vector<std::string> sorts;
        std::size_t col;  // 0 id, 1 querytime
        bool descending;
    } cases[] = {
        {{"querytime"}, 1, true},
        {{"querytime", "querytime"}, 1, false},
        {{"querytime", "querytime", "querytime"}, 1, true},
        {{"querytime", "querytime", "id"}, 0, true},  // another column starts descending
        {{"id", "id"}, 0, false},
    };
    // Sorts are given through the generic sql command, on raw columns of the log table, so the
    // toggling is tested apart from report's own columns.
    for (const auto& c : cases) {
        std::vector<std::string> args{"sql", "select id, querytime from log"};
        for (const auto& s : c.sorts) args.insert(args.end(), {"--sort", s});
        const auto rows = tsv(args);
        // A header plus all 324 runs; the sort must not drop or add rows.
        ASSERT_EQ(rows.size(), 325u);
        const auto desc = [](double a, double b) { return a > b; };
        const auto asc = [](double a, double b) { return a < b; };
        EXPECT_TRUE(ordered(rows, c.col, c.descending ? desc : asc)) << c.sorts.size();
        // The opposite order must fail, so at least one strict step exists. This keeps a column of
        // equal values from passing both checks.
        EXPECT_FALSE(ordered(rows, c.col, c.descending ? asc : desc)) << c.sorts.size();
    }
}

// Our json read back by Python's json module, printed as tsv.
std::string jsonAsTsv(const std::string& json, const TempDir& dir) {
    // The same file name as jq uses, overwritten by each call within the shared temporary
    // directory.
    const fs::path in = dir / "result.json";
    std::ofstream(in, std::ios::binary) << json;
    // Prints the first object's keys as the header, then each object's values in key order. Floats
    // go through %.15g, None becomes <null>, and backslash, tab, LF and CR are written as
    // backslash escapes so each record stays on one line. An empty JSON array makes rows[0] fail,
    // and the status check catches that.
    const char* script =
        "import json, sys\n"
        "sys.stdout.reconfigure(encoding='utf-8', newline='\\n')\n"
        "rows = json.load(open(sys.argv[1], encoding='utf-8'))\n"
        "text = lambda v: '%.15g' % v if isinstance(v, float) else str(v)\n"
        "esc = lambda v: '<null>' if v is None else text(v).replace('\\\\', '\\\\\\\\')"
        ".replace('\\t', '\\\\t').replace('\\n', '\\\\n').replace('\\r', '\\\\r')\n"
        "print('\\t'.join(rows[0].keys()))\n"
        "for r in rows: print('\\t'.join(esc(v) for v in r.values()))\n";
    const RunResult r = runProgram("/usr/bin/python3", {"-c", script, in.string()}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
}

TEST_F(CliOnFixtures, TsvCsvAndJsonHoldTheSameCells) {
    // Multi-line statements carry CR LF; quotes and commas are common in them.
    const std::string statement =
        "select id, exectime, querytime, null as missing, squery from log where squery like "
        "'%,%' or squery like '%''%' or squery like '%' || char(13) || '%'";
    const auto fromTsv = tsv({"sql", statement});
    ASSERT_GT(fromTsv.size(), 10u);
    bool sawLineBreak = false;
    for (const auto& row : fromTsv) {
        // The last column is squery; at least one parsed cell must still contain CR LF after the
        // round trip through tsv escaping.
        sawLineBreak |= row.back().find("\r\n") != std::string::npos;
        EXPECT_EQ(row.size(), 5u);
    }
    EXPECT_TRUE(sawLineBreak);

    const RunResult csv = cli({"sql", statement, "--format", "csv"});
    ASSERT_EQ(csv.status, 0) << csv.err;
    // The CSV output, with its own quoting, must give exactly the same rows as the TSV, header
    // included.
    EXPECT_EQ(parseCsv(csv.out), fromTsv);

    const RunResult json = cli({"sql", statement, "--format", "json"});
    ASSERT_EQ(json.status, 0) << json.err;
    auto fromJson = parseTsv(jsonAsTsv(json.out, *dir_));
    ASSERT_EQ(fromJson.size(), fromTsv.size());
    // Column 3 is the `null as missing` column. JSON must keep it as null, while tsv shows it as
    // an empty cell, so it is blanked before the whole tables are compared. Row 0, the header, is
    // left as it is.
    for (std::size_t r = 1; r < fromJson.size(); ++r) {
        EXPECT_EQ(fromJson[r][3], "<null>") << "a null is null in json";
        fromJson[r][3] = "";
    }
    EXPECT_EQ(fromJson, fromTsv);
}

// jq's output for `program` over the JSON a command writes.
RunResult jq(const std::string& json, const std::string& program, const TempDir& dir) {
    // Overwrites result.json, the file jsonAsTsv also writes, and passes it to jq with -r so
    // strings print without quotes.
    const fs::path in = dir / "result.json";
    std::ofstream(in, std::ios::binary) << json;
    return runProgram("/usr/bin/jq", {"-r", program, in.string()}, dir.path());
}

TEST_F(CliOnFixtures, JsonOfEveryCommandSortsByNumbersInJq) {
    if (!fs::exists("/usr/bin/jq")) GTEST_SKIP() << "no jq";
    // One --sort on runs puts the most-run fingerprint first; its id feeds the runs and series
    // cases below.
    const std::string id = report("2016-01-01", "2018-12-31", {"--sort", "runs"}).at(1).at(0);
    const struct {
        std::vector<std::string> args;
        const char* field;  // a number in every element
        std::size_t rows;   // at least
    } cases[] = {
        {{"report"}, "rows_examined", 2},
        {{"report", "--wide", "--from", "2016-01-01", "--to", "2018-12-31"}, "p95_time", 2},
        {{"report", "--by", "class"}, "avg_time", 2},
        {{"runs", id}, "query_time", 2},
        {{"series", id}, "total_time", 1},  // every fingerprint ran within one hour
        {{"sql", "select id, querytime from log"}, "querytime", 2},
        {{"compare", "--base-from", "2016-12-09", "--base-to", "2016-12-09", "--from", "2018-02-05",
          "--to", "2018-02-05"},
         "total_time_change",
         2},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--format", "json"});
        const RunResult r = cli(args);
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string field = std::string(".") + c.field;
        // Sorted by the number, highest first; a string there makes jq fail.
        const RunResult sorted = jq(r.out, "sort_by(-" + field + ") | .[] | " + field, *dir_);
        ASSERT_EQ(sorted.status, 0) << c.args[0] << ": " << sorted.err;
        std::vector<double> values;
        std::istringstream lines(sorted.out);
        // One number per output line; is_sorted over the reversed range checks that the forward
        // order is non-increasing.
        for (std::string line; std::getline(lines, line);) values.push_back(std::stod(line));
        EXPECT_GE(values.size(), c.rows) << c.args[0];
        EXPECT_TRUE(std::is_sorted(values.rbegin(), values.rend())) << c.args[0];
        // Every key is English snake_case.
        const RunResult keys = jq(r.out, "[.[] | keys[]] | unique | .[]", *dir_);
        for (const auto& key : split(keys.out, '\n'))
            EXPECT_EQ(key.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_"),
                      std::string::npos)
                << c.args[0] << ": " << key;
    }
    const RunResult summary = cli({"summary", "--format", "json"});
    ASSERT_EQ(summary.status, 0) << summary.err;
    // Three output lines: the account with the most total time, runs plus groups, and the from
    // date of the range.
    const RunResult figures = jq(summary.out,
                                 "(.top_accounts | sort_by(-.total_time) | .[0].account), "
                                 ".runs + .groups, .from",
                                 *dir_);
    EXPECT_EQ(figures.status, 0) << figures.err;
    EXPECT_EQ(split(figures.out, '\n').at(1),
              std::to_string(324 + std::stoi(scalar("select count(*) as n from normsql"))));
    // Without --from the summary's from field is JSON null.
    EXPECT_EQ(split(figures.out, '\n').at(2), "null");
}

TEST_F(CliOnFixtures, TableFitsTheTerminalWidth) {
    const struct {
        std::vector<std::string> args;
        const char* leftOut;  // "" when every column fits
    } cases[] = {
        {{"report", "--top", "8"}, "总检查行数, 平均检查行数"},
        {{"report", "--top", "8", "--wide"},
         "总检查行数, 平均检查行数, 最小用时, 中位用时, 95%用时, 99%用时, 最大用时, 锁表用时, "
         "时间占比, 首次执行, 最后执行, SQL类型"},
        {{"sql", "select id, exectime, querytime, rowssent, squery from log"}, ""},  // narrowed
    };
    for (const auto& c : cases) {
        // /usr/bin/env sets COLUMNS=80 for the binary alone; the table must then use the full 80
        // display columns, no more and no fewer.
        std::vector<std::string> args{"COLUMNS=80", cliBinary().string(), "--db", db().string()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.insert(args.end(), {"--format", "table"});
        const RunResult r = runProgram("/usr/bin/env", args, dir_->path());
        ASSERT_EQ(r.status, 0) << r.err;
        std::size_t widest = 0;
        for (const auto& line : split(r.out, '\n'))
            widest = std::max(widest, static_cast<std::size_t>(cli::displayWidth(line)));
        EXPECT_EQ(widest, 80u) << c.args[0] << "\n" << r.out;
        // A nonempty leftOut expects the note listing the dropped columns in order; for the sql
        // case every column stays and only wide text is narrowed, so stderr must stay empty.
        if (*c.leftOut)
            EXPECT_EQ(r.err, std::string("slowlens-cli: note: left out the columns ") + c.leftOut +
                                 " to fit 80 columns; --format tsv (or a wider terminal) shows "
                                 "every column\n");
        else
            EXPECT_EQ(r.err, "");
    }
}

TEST_F(CliOnFixtures, TableAlignsByDisplayWidthAndCutsWideText) {
    const std::string longText(50, 'x');
    const RunResult r = cli(
        {"sql",
         "select '中文字' as 名字, 12 as n, '" + longText + "' as t union all select 'abc', 3, 'y'",
         "--format", "table"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The t column is cut to 40 display columns: 39 x's and the ellipsis, which matches the 40
    // dashes under its title.
    const std::string cut = std::string(39, 'x') + "…";
    // 中文字 takes 6 display columns, so 名字 (4 columns) is padded by 2 before the 2-space gap.
    // Numbers align right, giving " n" and " 3", and the last column carries no trailing padding.
    EXPECT_EQ(r.out,
              "名字     n  t\n"
              "------  --  " +
                  std::string(40, '-') +
                  "\n"
                  "中文字  12  " +
                  cut +
                  "\n"
                  "abc      3  y\n"
                  "(2 rows)\n");
}

TEST_F(CliOnFixtures, FailuresAndWrongCommandLinesExitWithAMessage) {
    const struct {
        std::vector<std::string> args;
        int status;
        const char* message;  // part of the first line on standard error
    } cases[] = {
        {{"import", (*dir_ / "missing.log").string()}, 1, "missing.log"},
        {{"sql", "selec * from log"}, 1, "syntax error"},
        {{"sql", "select nosuchcolumn from log"}, 1, "nosuchcolumn"},
        {{"sql", "select id from log", "--sort", "nosuchfield"}, 1, "nosuchfield"},
        {{"report", "--from", "2016-02-30", "--to", "2016-03-01"}, 2, "'2016-02-30' is not"},
        {{"report", "--from", "2018-01-02", "--to", "2018-01-01"}, 2, "is after --to"},
        {{"report", "--from", "2018-01-01"}, 2, "--to YYYY-MM-DD is required"},
        {{"runs", "abc", "--from", "2018-01-01", "--to", "2018-01-01"}, 2, "not a whole number"},
        {{"sql", "select 1", "--format", "xml"}, 2, "--format 'xml'"},
        {{"frobnicate"}, 2, "unknown command 'frobnicate'"},
        {{}, 2, "no command given"},
        {{"clear"}, 2, "confirm with --yes"},
    };
    // Status 1 marks a failure while running and 2 a wrong command line. Only status 2 also points
    // to --help, and neither kind may write to stdout.
    for (const auto& c : cases) {
        const RunResult r = cli(c.args);
        const std::string what = c.args.empty() ? "(none)" : c.args[0];
        EXPECT_EQ(r.status, c.status) << what << ": " << r.err;
        EXPECT_EQ(r.err.rfind("slowlens-cli: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.substr(0, r.err.find('\n')).find(c.message), std::string::npos) << r.err;
        if (c.status == 2) {
            EXPECT_NE(r.err.find("--help' for more information"), std::string::npos);
        }
        EXPECT_EQ(r.out, "") << what;
    }
    // The `clear` case above ran without --yes, so the shared database must still hold every run.
    EXPECT_EQ(scalar("select count(*) as n from log"), "324");  // clear without --yes kept all
}

TEST_F(CliOnFixtures, ExportWritesAWorkbookAnXlsReaderOpens) {
    const fs::path asked = *dir_ / "report.txt";
    // Asked for report.txt, export writes report.xls instead, prints that path, and creates no
    // .txt file.
    const RunResult r =
        cli({"export", asked.string(), "--from", "2016-01-01", "--to", "2018-12-31"});
    ASSERT_EQ(r.status, 0) << r.err;
    const fs::path written = *dir_ / "report.xls";
    EXPECT_EQ(r.out, written.string() + "\n");
    ASSERT_TRUE(fs::exists(written));
    EXPECT_FALSE(fs::exists(asked));

    // A second export to the same workbook adds a sheet. Its --sql statement counts all 324 runs,
    // though the range is a single day.
    const RunResult again = cli({"export", written.string(), "--from", "2016-12-09", "--to",
                                 "2016-12-09", "--sql", "select count(*) as n from log"});
    ASSERT_EQ(again.status, 0) << again.err;

    // For each sheet it prints the name, the row count, and cells B2 and B3.
    const char* script =
        "import sys, xlrd\n"
        "sys.stdout.reconfigure(encoding='utf-8', newline='\\n')\n"
        "b = xlrd.open_workbook(sys.argv[1])\n"
        "for s in b.sheets(): print(s.name, s.nrows, s.cell_value(1, 1), s.cell_value(2, 1), "
        "sep='\\t')\n";
    const RunResult read =
        runProgram("/usr/bin/python3", {"-c", script, written.string()}, dir_->path());
    ASSERT_EQ(read.status, 0) << read.err;
    const auto sheets = parseTsv(read.out);
    ASSERT_EQ(sheets.size(), 2u);
    const std::string fingerprints = scalar("select count(*) as n from normsql");
    EXPECT_EQ(sheets[0][0], "Slow_Report_20160101_20181231");
    // One row above the header, the header itself, then one row per fingerprint, for example 2 +
    // the normsql count.
    EXPECT_EQ(sheets[0][1], std::to_string(std::stoi(fingerprints) + 2));
    EXPECT_EQ(sheets[0][2], "id");  // B2: the first field name
    // B3 reads "324" and not 324.0 because, without --numbers, every cell is text.
    EXPECT_EQ(sheets[1], (Row{"Slow_Report_20161209_20161209", "3", "n", "324"}));
}

// Without --numbers every value is a text cell (xlrd type 1); with it the
// numbers and the date-time are number cells (type 2), the text stays text.
TEST_F(CliOnFixtures, ExportNumbersWritesNumberCells) {
    const std::string sql =
        "select exectime, querytime, rowssent, trim(squery) as q from log order by id limit 1";
    // Row index 2 is the first data row, and columns 1 to 4 are B to E: exectime, querytime,
    // rowssent and q. Only the first three values are printed with repr.
    const char* script =
        "import sys, xlrd\n"
        "s = xlrd.open_workbook(sys.argv[1]).sheet_by_index(0)\n"
        "print(*[s.cell_type(2, c) for c in range(1, 5)], sep='\\t')\n"
        "print(*[repr(s.cell_value(2, c)) for c in range(1, 4)], sep='\\t')\n";
    const struct {
        const char* name;
        std::vector<std::string> extra;
        Row types;
    } cases[] = {
        {"text.xls", {}, {"1", "1", "1", "1"}},
        {"numbers.xls", {"--numbers"}, {"2", "2", "2", "1"}},
    };
    for (const auto& c : cases) {
        const fs::path file = *dir_ / c.name;
        std::vector<std::string> args = {"export", file.string(), "--from", "2016-01-01",
                                         "--to",   "2018-12-31",  "--sql",  sql};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const RunResult r = cli(args);
        ASSERT_EQ(r.status, 0) << r.err;
        const RunResult read =
            runProgram("/usr/bin/python3", {"-c", script, file.string()}, dir_->path());
        ASSERT_EQ(read.status, 0) << read.err;
        const auto rows = parseTsv(read.out);
        ASSERT_EQ(rows.size(), 2u) << read.out;
        EXPECT_EQ(rows[0], c.types) << c.name;
        if (!c.extra.empty()) {
            // exectime must be a date serial number above 36000, not a text cell.
            EXPECT_GT(std::stod(rows[1][0]), 36000.0) << "a date-time serial: " << read.out;
            // The third printed value is rowssent, which a number cell gives back as a float, so
            // "N" becomes "N.0".
            EXPECT_EQ(rows[1][2],
                      scalar("select rowssent as n from log order by id limit 1") + ".0");
        }
    }
}

TEST(CliExport, SaysHowManyCellTextsItCut) {
    TempDir dir;
    const fs::path file = dir.path() / "long.xls";
    // hex(zeroblob(20000)) yields 40000 zero digits and zeroblob(17000) yields 34000. Both exceed
    // 32767, while 'short' does not, so exactly 2 cells are cut.
    const std::string sql =
        "select replace(hex(zeroblob(20000)), '0', 'x') as a, 'short' as b,"
        " replace(hex(zeroblob(17000)), '0', 'y') as c";
    // A fresh database with no runs, and a range holding none; the --sql statement still fills the
    // sheet.
    const RunResult r = runCli({"--db", (dir.path() / "log.mdb").string(), "export", file.string(),
                                "--from", "2016-01-01", "--to", "2016-01-02", "--sql", sql},
                               dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, file.string() + "\n");
    EXPECT_EQ(r.err,
              "slowlens-cli: note: cut the text of 2 cells to 32767 characters, the most a "
              "worksheet cell holds\n");
}

TEST(CliHelp, PrintsUsageAndExitsZero) {
    TempDir dir;
    const struct {
        std::vector<std::string> args;
        const char* text;
    } cases[] = {
        {{"--help"}, "Usage: slowlens-cli [--db FILE] COMMAND"},
        {{"help", "runs"}, "Usage: slowlens-cli [--db FILE] runs [ID] [--from YYYY-MM-DD]"},
        {{"report", "--help"}, "[--format FORMAT]"},
        {{"clear", "--help"}, "--yes"},
    };
    for (const auto& c : cases) {
        // No --db here: help must print and exit 0 in an empty directory.
        const RunResult r = runCli(c.args, dir.path());
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find(c.text), std::string::npos) << r.out;
        EXPECT_EQ(r.err, "");
    }
}

TEST(CliDatabase, WithoutDbUsesLogMdbNextToTheExecutable) {
    TempDir dir;
    // A copy of the binary in its own directory, so the default database is created next to that
    // copy.
    const fs::path copy = dir / "slowlens-cli";
    fs::copy_file(cliBinary(), copy);
    const RunResult r = runProgram(copy, {"sql", "select count(*) as n from log"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    // The new, empty database has a log table with 0 rows.
    EXPECT_EQ(r.out, "n\n0\n");
    EXPECT_TRUE(fs::exists(dir / "log.mdb"));
}

TEST(CliDatabase, AWrongCommandLineLeavesNoDatabase) {
    TempDir dir;
    const fs::path db = dir / "log.mdb";
    // 2024-02-30 is not a date; the argument check fails with status 2 before any database file is
    // created.
    const RunResult r = runCli(
        {"--db", db.string(), "report", "--from", "2024-02-30", "--to", "2024-03-01"}, dir.path());
    EXPECT_EQ(r.status, 2);
    EXPECT_FALSE(fs::exists(db));
}

TEST(CliImport, TheFirstFailingFileStopsTheRest) {
    REQUIRE_SHARED_FIXTURE(slowLog(kOld));
    REQUIRE_SHARED_FIXTURE(slowLog(kNew));
    TempDir dir;
    const std::string db = (dir / "log.mdb").string();
    // The missing file sits between the two logs, so its failure shows whether the import stops or
    // goes on.
    const RunResult r = runCli({"--db", db, "import", slowLog(kOld).string(),
                                (dir / "absent.log").string(), slowLog(kNew).string()},
                               dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("absent.log"), std::string::npos) << r.err;
    const RunResult count =
        runCli({"--db", db, "sql", "select count(*) as n from log"}, dir.path());
    // 14 is the first log's run count.
    EXPECT_EQ(count.out, "n\n14\n");  // the first file stays, the third was not read
}

TEST(CliClear, DeletesEveryStoredLog) {
    REQUIRE_SHARED_FIXTURE(slowLog(kOld));
    REQUIRE_SHARED_FIXTURE(slowLog(kNew));
    TempDir dir;
    const std::string db = (dir / "log.mdb").string();
    ASSERT_EQ(runCli({"--db", db, "import", slowLog(kOld).string()}, dir.path()).status, 0);
    const RunResult r = runCli({"--db", db, "clear", "--yes"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    // Adds the rows of the three tables, so 0 means clear emptied the runs, the accounts and the
    // fingerprints alike.
    const RunResult count = runCli(
        {"--db", db, "sql",
         "select (select count(*) from log) + (select count(*) from account) + (select count(*) "
         "from normsql) as n"},
        dir.path());
    EXPECT_EQ(count.out, "n\n0\n") << count.err;
}

}  // namespace
