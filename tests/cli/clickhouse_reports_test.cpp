// report, compare, summary and series computed in ClickHouse give the local
// store's answer: two generated logs (two servers, mixed flavours) are
// imported, pushed to a private ClickHouse, and each command's output from
// ClickHouse is compared with the local one, the numbers token by token
// (counts, sums, ids and dates exactly; other decimals to the printed
// precision).
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <regex>

#include "store/clickhouse_http.h"
#include "store/uData.h"
#include "tests/cli/cli_support.h"
#include "tests/support/clickhouse_server.h"

namespace {

using namespace clitest;

const fs::path kGenerator = "/work/shared/bench/gen-slowlog";

// The texts and numbers of an output, in order.
struct Token {
    bool isNumber;
    std::string text;
};

std::vector<Token> tokens(const std::string& text) {
    static const std::regex number(R"(-?\d+(\.\d+)?([eE][-+]?\d+)?)");
    std::vector<Token> out;
    auto it = std::sregex_iterator(text.begin(), text.end(), number);
    std::size_t at = 0;
    for (; it != std::sregex_iterator(); ++it) {
        const auto pos = static_cast<std::size_t>(it->position());
        if (pos > at) out.push_back({false, text.substr(at, pos - at)});
        out.push_back({true, it->str()});
        at = pos + it->str().size();
    }
    if (at < text.size()) out.push_back({false, text.substr(at)});
    return out;
}

bool integral(const std::string& s) {
    return s.find_first_of(".eE") == std::string::npos;
}

// The output without the columns that say whether a percentile is exact
// (tsv: by their titles; json: by their keys).  ClickHouse's percentiles
// are exact and its output has none.
std::string withoutExactness(const std::string& text) {
    static const std::regex key(R"(, "p95_exact(_[ab])?": (true|false))");
    if (text.starts_with("[")) return std::regex_replace(text, key, "");
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find('\n', at);
        lines.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
        at = end == std::string::npos ? text.size() : end + 1;
    }
    if (lines.empty()) return text;
    std::vector<bool> drop;
    for (const std::string& field : split(lines[0], '\t'))
        drop.push_back(field == "分位数精确" || field == "基准95%精确" || field == "对比95%精确");
    std::string out;
    for (const std::string& line : lines) {
        const auto fields = split(line, '\t');
        std::string kept;
        bool first = true;
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (i < drop.size() && drop[i]) continue;
            kept += (first ? "" : "\t") + fields[i];
            first = false;
        }
        out += kept + "\n";
    }
    return out;
}

// Same text, same whole numbers; decimals equal to the printed precision
// (15 significant digits, the last one allowed to differ by the order of
// the additions), or within 1% where the local side estimates percentiles
// (its output says so).
void expectSameOutput(const std::string& localText, const std::string& remoteText,
                      const std::string& what) {
    const std::string local = withoutExactness(localText), remote = withoutExactness(remoteText);
    const double tolerance = local.size() != localText.size() ? 0.01 : 0;
    const auto a = tokens(local), b = tokens(remote);
    ASSERT_EQ(a.size(), b.size()) << what << "\nlocal:\n" << local << "\nClickHouse:\n" << remote;
    ASSERT_FALSE(a.empty()) << what;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].isNumber && b[i].isNumber && !(integral(a[i].text) && integral(b[i].text))) {
            const double x = std::stod(a[i].text), y = std::stod(b[i].text);
            EXPECT_LE(std::fabs(x - y),
                      std::max(1e-12 * std::max(1.0, std::fabs(x)), tolerance * std::fabs(x)))
                << what << ": " << a[i].text << " vs " << b[i].text;
        } else {
            ASSERT_EQ(a[i].text, b[i].text) << what << " at token " << i << "\nlocal:\n"
                                            << local << "\nClickHouse:\n"
                                            << remote;
        }
    }
}

class ClickHouseReports : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        if (!fs::exists(kGenerator) || !testdb::clickhouseInstalled()) return;
        dir_ = std::make_unique<TempDir>();
        server_ = std::make_unique<testdb::ClickHouseServer>();
        // Two servers' logs of mixed flavours, over the same days.
        const struct {
            const char* name;
            const char* seed;
            const char* format;
        } logs[] = {{"alpha.log", "11", "mixed"}, {"beta.log", "12", "mariadb"}};
        for (const auto& l : logs) {
            const RunResult g =
                runProgram(kGenerator,
                           {"--entries", "4000", "--seed", l.seed, "--format", l.format, "--days",
                            "6", "--fingerprints", "60", "--accounts", "8", "--no-banner", "-o",
                            (dir_->path() / l.name).string()},
                           dir_->path());
            ASSERT_EQ(g.status, 0) << g.err;
        }
        // Both in one store, pushed; alpha alone in another, for --server
        // (where import names the server of a file).
        const RunResult help = cli({"import", "--help"});
        servers_ = help.out.find("--server") != std::string::npos;
        const auto import = [](const char* name) {
            std::vector<std::string> args;
            if (servers_) args = {"--server", std::string(name).substr(0, 5)};
            args.push_back(log(name));
            return args;
        };
        std::vector<std::string> alphaOnly{"import"};
        for (const char* name : {"alpha.log", "beta.log"}) {
            std::vector<std::string> one{"import"};
            for (const auto& a : import(name)) one.push_back(a);
            const RunResult oneImport = cli(one);
            ASSERT_EQ(oneImport.status, 0) << oneImport.err;
        }
        for (const auto& a : import("alpha.log")) alphaOnly.push_back(a);
        const RunResult alpha = cliOn(alphaDb(), alphaOnly);
        ASSERT_EQ(alpha.status, 0) << alpha.err;
        {
            Tdat dat(db());
            dat.DataModuleCreate();
            store::ClickHouseAddress address;
            address.url = server_->url();
            store::ClickHouseClient client(address);
            ASSERT_EQ(dat.pushToClickHouse(client).runs, 8000);
        }
        ready_ = true;
    }
    static void TearDownTestSuite() {
        server_.reset();
        dir_.reset();
    }
    void SetUp() override {
        if (ready_) return;
        // Under CI every part is installed: a suite that could not start fails.
        if (::fixtures::underCI()) FAIL() << "the ClickHouse suite did not start";
        GTEST_SKIP() << "no generator or ClickHouse";
    }

    static std::string log(const char* name) { return (dir_->path() / name).string(); }
    static fs::path db() { return dir_->path() / "both.mdb"; }
    static fs::path alphaDb() { return dir_->path() / "alpha.mdb"; }
    static RunResult cliOn(const fs::path& store, std::vector<std::string> args) {
        args.insert(args.begin(), {"--db", store.string()});
        return runCli(args, dir_->path());
    }
    static RunResult cli(std::vector<std::string> args) { return cliOn(db(), std::move(args)); }

    // The command's output from `store` and from ClickHouse are the same.
    void expectSame(const std::vector<std::string>& args, const fs::path& store,
                    const std::vector<std::string>& remoteOnly = {}) {
        std::string what;
        for (const auto& a : args) what += a + " ";
        const RunResult local = cliOn(store, args);
        ASSERT_EQ(local.status, 0) << what << local.err;
        std::vector<std::string> remoteArgs = args;
        remoteArgs.insert(remoteArgs.end(), {"--clickhouse", server_->url()});
        remoteArgs.insert(remoteArgs.end(), remoteOnly.begin(), remoteOnly.end());
        const RunResult remote = cliOn(store, remoteArgs);
        ASSERT_EQ(remote.status, 0) << what << remote.err;
        expectSameOutput(local.out, remote.out, what);
    }

    static std::unique_ptr<TempDir> dir_;
    static std::unique_ptr<testdb::ClickHouseServer> server_;
    static bool ready_;
    static bool servers_;  // import names the server of each file
};

std::unique_ptr<TempDir> ClickHouseReports::dir_;
std::unique_ptr<testdb::ClickHouseServer> ClickHouseReports::server_;
bool ClickHouseReports::ready_ = false;
bool ClickHouseReports::servers_ = false;

TEST_F(ClickHouseReports, ReportIsTheLocalOne) {
    const std::vector<std::vector<std::string>> cases = {
        {"report"},
        {"report", "--by", "class"},
        {"report", "--from", "2015-03-31", "--to", "2015-04-02"},
        {"report", "--by", "class", "--from", "2015-03-31", "--to", "2015-04-02"},
        {"report", "--wide", "--from", "2015-03-30", "--to", "2015-04-01"},
        {"report", "--wide", "--by", "class"},
        {"report", "--top", "5", "--sort", "runs"},
    };
    for (auto args : cases) {
        for (const char* format : {"tsv", "json"}) {
            auto withFormat = args;
            withFormat.insert(withFormat.end(), {"--format", format});
            expectSame(withFormat, db());
        }
    }
}

TEST_F(ClickHouseReports, FiltersAreTheLocalOnes) {
    // An account and a database that the runs have.
    const RunResult acc =
        cli({"sql", "select account from account order by id", "--format", "tsv"});
    ASSERT_EQ(acc.status, 0) << acc.err;
    const std::string account = parseTsv(acc.out).at(2).at(0);
    const RunResult dbs = cli({"sql",
                               "select dbname from log where dbname is not null group by "
                               "dbname order by count(*) desc",
                               "--format", "tsv"});
    ASSERT_EQ(dbs.status, 0) << dbs.err;
    const std::string database = parseTsv(dbs.out).at(1).at(0);
    expectSame({"report", "--account", account, "--format", "tsv"}, db());
    expectSame({"report", "--database", database, "--by", "class", "--format", "csv"}, db());
    expectSame({"summary", "--account", account, "--format", "json"}, db());
    // No run has a server of that name.
    const RunResult none =
        cli({"report", "--clickhouse", server_->url(), "--server", "nosuch", "--format", "tsv"});
    ASSERT_EQ(none.status, 0) << none.err;
    EXPECT_EQ(parseTsv(none.out).size(), 1u) << none.out;
}

TEST_F(ClickHouseReports, OneServerIsTheStoreOfItsLogAlone) {
    if (!servers_) GTEST_SKIP() << "import names no server here";
    // One server's runs are those of the store that imported only its log.
    expectSame({"report", "--format", "tsv"}, alphaDb(), {"--server", "alpha"});
    expectSame(
        {"report", "--wide", "--from", "2015-03-31", "--to", "2015-04-03", "--format", "json"},
        alphaDb(), {"--server", "alpha"});
    expectSame({"summary", "--format", "json"}, alphaDb(), {"--server", "alpha"});
    // The server filter and two servers over one range, locally and there.
    expectSame({"report", "--server", "beta", "--by", "class", "--format", "tsv"}, db());
    expectSame({"compare", "--server", "beta", "--base-server", "alpha", "--from", "2015-03-30",
                "--to", "2015-04-04", "--format", "json"},
               db());
}

TEST_F(ClickHouseReports, CompareSummaryAndSeriesAreTheLocalOnes) {
    for (const char* by : {"fingerprint", "class"}) {
        expectSame({"compare", "--base-from", "2015-03-30", "--base-to", "2015-03-31", "--from",
                    "2015-04-01", "--to", "2015-04-03", "--by", by, "--format", "tsv"},
                   db());
        expectSame({"compare", "--base-from", "2015-03-30 06:00", "--base-to", "2015-03-30 18:00",
                    "--from", "2015-04-02", "--to", "2015-04-02", "--by", by, "--top", "7",
                    "--format", "json"},
                   db());
        expectSame({"summary", "--by", by, "--format", "json"}, db());
        expectSame({"summary", "--from", "2015-03-31", "--to", "2015-04-01 12:30", "--by", by,
                    "--format", "tsv"},
                   db());
    }
    // The busiest fingerprint and class, over every run and over two days.
    for (const char* by : {"fingerprint", "class"}) {
        const RunResult top = cli({"report", "--by", by, "--top", "1", "--format", "tsv"});
        ASSERT_EQ(top.status, 0) << top.err;
        const std::string id = parseTsv(top.out).at(1).at(0);
        expectSame({"series", id, "--by", by, "--format", "tsv"}, db());
        expectSame({"series", id, "--by", by, "--from", "2015-03-31", "--to", "2015-04-01",
                    "--format", "json"},
                   db());
    }
}

TEST_F(ClickHouseReports, BadLoginsAndValuesSayWhatIsWrong) {
    const fs::path wrong = dir_->path() / "wrong-password";
    std::ofstream(wrong) << "not-the-password\n";
    const RunResult bad = cli({"report", "--clickhouse", server_->url(), "--user",
                               testdb::kTeamUser, "--password-file", wrong.string()});
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.err.find(testdb::kTeamUser), std::string::npos) << bad.err;
    EXPECT_NE(bad.err.find("password"), std::string::npos) << bad.err;
    EXPECT_EQ(bad.err.find("not-the-password"), std::string::npos) << bad.err;

    const RunResult noDb =
        cli({"summary", "--clickhouse", server_->url(), "--clickhouse-database", "missing_db"});
    EXPECT_EQ(noDb.status, 1);
    EXPECT_NE(noDb.err.find("missing_db"), std::string::npos) << noDb.err;

    const struct {
        std::vector<std::string> args;
        const char* message;
    } usage[] = {
        {{"report", "--user", "alpha"}, "--user applies to ClickHouse"},
        {{"report", "--clickhouse", server_->url(), "--metrics"}, "--metrics reads the local"},
        {{"series", "1", "--clickhouse", server_->url(), "--password-prompt", "--password-file",
          wrong.string()},
         "not both"},
    };
    for (const auto& u : usage) {
        const RunResult r = cli(u.args);
        EXPECT_EQ(r.status, 2) << u.message;
        EXPECT_NE(r.err.find(u.message), std::string::npos) << r.err;
    }
    // A quote and a backslash in a filter are values, not statement text.
    const RunResult odd = cli({"report", "--clickhouse", server_->url(), "--account",
                               "x' OR 1 = 1 OR '\\", "--format", "tsv"});
    EXPECT_EQ(odd.status, 0) << odd.err;
    EXPECT_EQ(parseTsv(odd.out).size(), 1u) << odd.out;  // the header only
}

}  // namespace
