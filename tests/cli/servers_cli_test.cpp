// slowlens-cli with the logs of two servers: import --server, the --server
// filter of report, runs, compare, summary and export against the same
// filter written by hand in SQL, compare --server B --base-server A over one
// range, the breakdown by server, and a server no run has.
#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "tests/cli/cli_support.h"
#include "tests/support/xls_support.h"

namespace {

using namespace clitest;
using xls_test::pythonHas;
using xls_test::readWithXlrd;
using xls_test::XlrdSheet;

// The SQL bound in kRangeSQL sits one day past kTo, so the hand counts agree with the command's
// counts only if --to 2015-04-01 covers the whole of that day; the #...# date literals are Access
// syntax for the log.mdb database.
constexpr const char* kFrom = "2015-03-30";
constexpr const char* kTo = "2015-04-01";
constexpr const char* kRangeSQL = " and exectime >= #2015-03-30# and exectime <= #2015-04-02#";

// All tests share one database built once per suite, holding 600 runs from seed 1 under alpha and
// 600 from seed 2 under Beta; the tests only read it, and export only adds a file beside it.
class CliServers : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        dir_ = std::make_unique<TempDir>();
        const fs::path gen = sharedDir() / "bench" / "gen-slowlog";
        for (const char* seed : {"1", "2"}) {
            const RunResult g = runProgram(
                gen,
                {"--entries", "600", "--seed", seed, "--fingerprints", "12", "--accounts", "4",
                 "--days", "4", "-o", (dir_->path() / (std::string("s") + seed + ".log")).string()},
                dir_->path());
            // On failure, ASSERT returns from SetUpTestSuite, so the imports below never run and
            // every test sees an empty or partial database.
            ASSERT_EQ(g.status, 0) << g.err;
        }
        const RunResult a =
            cli({"import", "--server", "alpha", (dir_->path() / "s1.log").string()});
        ASSERT_EQ(a.status, 0) << a.err;
        // Kept for ImportNamesTheServerItWasGiven, which checks the per-file line and the total
        // line of this output.
        importLine_ = a.out;
        // The --server=NAME form and the capital B are both deliberate: later tests pass BETA and
        // beta and expect to reach this server, and the note for an unknown server must list it as
        // Beta.
        const RunResult b = cli({"import", "--server=Beta", (dir_->path() / "s2.log").string()});
        ASSERT_EQ(b.status, 0) << b.err;
    }
    static void TearDownTestSuite() { dir_.reset(); }

    static RunResult cli(std::vector<std::string> args) {
        // args is taken by value, so prepending --db does not change the caller's vector, and
        // every command reads the same database file.
        args.insert(args.begin(), {"--db", (dir_->path() / "log.mdb").string()});
        return runCli(args, dir_->path());
    }
    static std::size_t column(const Row& header, const std::string& name) {
        for (std::size_t i = 0; i < header.size(); ++i)
            if (header[i] == name) return i;
        // A missing column is a non-fatal failure that returns index 0, so the caller goes on
        // reading the first column instead of indexing past the row.
        ADD_FAILURE() << "no column " << name;
        return 0;
    }
    // key column -> value column of a tsv result.
    static std::map<std::string, std::string> byKey(const RunResult& r, const std::string& key,
                                                    const std::string& value) {
        // EXPECT rather than ASSERT lets a failed command still yield a map, which is empty when
        // there is no output. A duplicate key keeps the value from its last row.
        EXPECT_EQ(r.status, 0) << r.err;
        const auto rows = parseTsv(r.out);
        std::map<std::string, std::string> out;
        if (rows.empty()) return out;
        const std::size_t k = column(rows[0], key), v = column(rows[0], value);
        for (std::size_t i = 1; i < rows.size(); ++i) out[rows[i][k]] = rows[i][v];
        return out;
    }
    // Runs per fingerprint of one server written by hand.
    static std::map<std::string, std::string> runsByHand(const std::string& server,
                                                         bool ranged = true) {
        // The name is compared by the database's own '=', so the tests passing BETA and beta while
        // Beta is stored rely on that comparison ignoring case. Counts come back as text and are
        // compared with the report's text unchanged.
        return byKey(cli({"sql",
                          "select normid as id, count(*) as n from log where serverid in (select id"
                          " from server where name = '" +
                              server + "')" + (ranged ? kRangeSQL : "") + " group by normid",
                          "--format", "tsv"}),
                     "id", "n");
    }
    static std::string scalar(const std::string& sql) {
        const auto rows = parseTsv(cli({"sql", sql, "--format", "tsv"}).out);
        // rows[0] is the header, so the first cell of the first data row is returned, or "" when
        // the query gives no rows.
        return rows.size() > 1 ? rows[1][0] : "";
    }

    static std::unique_ptr<TempDir> dir_;
    static std::string importLine_;
};

std::unique_ptr<TempDir> CliServers::dir_;
std::string CliServers::importLine_;

TEST_F(CliServers, ImportNamesTheServerItWasGiven) {
    EXPECT_NE(importLine_.find("s1.log: 600 runs added;"), std::string::npos) << importLine_;
    EXPECT_NE(importLine_.find("; server alpha\nimported 600 runs"), std::string::npos)
        << importLine_;
    // Exactly two server rows and no run without a serverid: each import tied every run it added
    // to its server.
    EXPECT_EQ(scalar("select count(*) from server"), "2");
    EXPECT_EQ(scalar("select count(*) from log where serverid is null"), "0");
}

TEST_F(CliServers, ReportRunsAndSummaryCountWhatTheHandFilterCounts) {
    // BETA differs in case from the stored Beta, so --server must match names without regard to
    // case.
    for (const std::string server : {"alpha", "BETA"}) {
        SCOPED_TRACE(server);
        const auto hand = runsByHand(server);
        ASSERT_FALSE(hand.empty());
        // The summary's path (no other filter) and the scan's (a database).
        EXPECT_EQ(byKey(cli({"report", "--from", kFrom, "--to", kTo, "--server", server, "--format",
                             "tsv"}),
                        "id", "查询次数"),
                  hand);
        EXPECT_EQ(byKey(cli({"report", "--from", kFrom, "--to", kTo, "--server", server, "--wide",
                             "--format", "tsv"}),
                        "id", "查询次数"),
                  hand);
        // Without --from and --to the report spans every stored day, so it is checked against the
        // unranged hand count.
        EXPECT_EQ(byKey(cli({"report", "--server", server, "--format", "tsv"}), "id", "查询次数"),
                  runsByHand(server, false));
        const std::string id = hand.begin()->first;
        const auto runs = parseTsv(
            cli({"runs", id, "--from", kFrom, "--to", kTo, "--server", server, "--format", "tsv"})
                .out);
        // runs prints one row per run under a header row, so the data row count must equal that
        // fingerprint's count.
        EXPECT_EQ(std::to_string(runs.size() - 1), hand.at(id));
        std::int64_t total = 0;
        for (const auto& [k, n] : hand) total += std::stoll(n);
        const auto summary = parseTsv(
            cli({"summary", "--from", kFrom, "--to", kTo, "--server", server, "--format", "tsv"})
                .out);
        ASSERT_GE(summary.size(), 2u);
        // The summary's first data row must be the run count, and its value must equal the hand
        // counts summed over every fingerprint.
        EXPECT_EQ(summary[1][column(summary[0], "项目")], "查询次数");
        EXPECT_EQ(summary[1][column(summary[0], "值")], std::to_string(total));
    }
    // Every server: the sum of both.
    const auto all =
        byKey(cli({"report", "--from", kFrom, "--to", kTo, "--format", "tsv"}), "id", "查询次数");
    const auto a = runsByHand("alpha"), b = runsByHand("beta");
    // Only ids in the unfiltered report are checked. An id absent from one server counts 0 there,
    // e.g. 5 under alpha and none under Beta must give 5.
    for (const auto& [id, n] : all)
        EXPECT_EQ(std::stoll(n), (a.contains(id) ? std::stoll(a.at(id)) : 0) +
                                     (b.contains(id) ? std::stoll(b.at(id)) : 0))
            << id;
}

TEST_F(CliServers, CompareTwoServersOverOneRange) {
    const RunResult r = cli({"compare", "--server", "alpha", "--base-server", "beta", "--from",
                             kFrom, "--to", kTo, "--format", "tsv"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto rows = parseTsv(r.out);
    ASSERT_GT(rows.size(), 2u);
    // --base-server supplies the base column (基准) and --server the compared one (对比), so beta's
    // counts are expected under 基准 and alpha's under 对比.
    const std::size_t id = column(rows[0], "id"), a = column(rows[0], "基准查询次数"),
                      b = column(rows[0], "对比查询次数");
    const auto alpha = runsByHand("alpha"), beta = runsByHand("beta");
    for (std::size_t i = 1; i < rows.size(); ++i) {
        const std::string& key = rows[i][id];
        EXPECT_EQ(rows[i][a], beta.contains(key) ? beta.at(key) : "0") << key;
        EXPECT_EQ(rows[i][b], alpha.contains(key) ? alpha.at(key) : "0") << key;
    }
    // 13 columns is the layout for a single range; more would mean per-day columns had been added.
    EXPECT_EQ(rows[0].size(), 13u) << "one range: no per-day columns";

    // The same server on both sides: nothing changed.
    const auto same = parseTsv(cli({"compare", "--server", "alpha", "--base-server", "ALPHA",
                                    "--from", kFrom, "--to", kTo, "--format", "tsv"})
                                   .out);
    // ALPHA and alpha name the same server, so both sides count the same runs and every row must
    // read 持平.
    for (std::size_t i = 1; i < same.size(); ++i)
        EXPECT_EQ(same[i][column(same[0], "状态")], "持平");
    // Without --base-server the base range stays required.
    const RunResult missing = cli({"compare", "--server", "alpha", "--from", kFrom, "--to", kTo});
    // Exit status 2 together with the --base-from hint shows that a compare without --base-server
    // is still a compare of two ranges.
    EXPECT_EQ(missing.status, 2);
    EXPECT_NE(missing.err.find("--base-from"), std::string::npos) << missing.err;
}

TEST_F(CliServers, ExportHoldsTheServersReport) {
    if (!pythonHas("xlrd")) GTEST_SKIP() << "python3-xlrd is not installed";
    const RunResult r = cli({"export", (dir_->path() / "alpha.xls").string(), "--from", kFrom,
                             "--to", kTo, "--server", "alpha"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto sheets = readWithXlrd(dir_->path(), (dir_->path() / "alpha.xls").string());
    ASSERT_EQ(sheets.size(), 1u);
    const XlrdSheet& s = sheets[0];
    const auto hand = runsByHand("alpha");
    std::map<std::string, std::string> exported;
    // Rows 0 and 1 are skipped and columns 1 and 2 are read as id and run count.
    for (int row = 2; row < s.rows; ++row) exported[s.text(row, 1)] = s.text(row, 2);
    ASSERT_EQ(exported.size(), hand.size());
    for (const auto& [id, n] : hand) {
        // xlrd reads numeric cells as floats, so id 7 and count 12 may come back as 7.0 and 12.0;
        // both spellings are accepted.
        const std::string key = exported.contains(id) ? id : id + ".0";
        ASSERT_TRUE(exported.contains(key)) << id;
        EXPECT_TRUE(exported.at(key) == n || exported.at(key) == n + ".0") << id;
    }
}

TEST_F(CliServers, BreakdownListsTheServers) {
    const RunResult r = cli(
        {"report", "--from", kFrom, "--to", kTo, "--breakdown", "--top", "1", "--format", "tsv"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto rows = parseTsv(r.out);
    ASSERT_GT(rows.size(), 1u);
    // With --top 1 the first data row's first cell is the top fingerprint's id, and the breakdown
    // rows that follow belong to it.
    const std::string id = rows[1][0];
    std::map<std::string, std::string> servers;
    for (std::size_t i = 1; i < rows.size(); ++i)
        if (rows[i][column(rows[0], "维度")] == "server")
            servers[rows[i][column(rows[0], "名称")]] = rows[i][column(rows[0], "查询次数")];
    std::map<std::string, std::string> hand;
    for (const std::string server : {"alpha", "Beta"})
        if (const auto runs = runsByHand(server); runs.contains(id)) hand[server] = runs.at(id);
    EXPECT_EQ(servers, hand);
}

TEST_F(CliServers, AServerNoRunHasGivesNothingAndANote) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"report", "--server", "gamma"},
          {"summary", "--server", "gamma", "--format", "json"},
          {"runs", "1", "--server", "gamma"}}) {
        const RunResult r = cli(args);
        // An unknown server is not an error: the exit status stays 0 and a note on stderr names
        // the stored servers.
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find("no stored server is 'gamma'; the stored servers: alpha, Beta"),
                  std::string::npos)
            << r.err;
    }
    // Only the header row comes back, so the TSV has no data rows.
    EXPECT_EQ(parseTsv(cli({"report", "--server", "gamma", "--format", "tsv"}).out).size(), 1u);
    // "": the runs stored without a server (none here), no note.
    const RunResult none = cli({"report", "--server", "", "--format", "tsv"});
    EXPECT_EQ(parseTsv(none.out).size(), 1u);
    EXPECT_EQ(none.err.find("no stored server"), std::string::npos) << none.err;
}

}  // namespace
