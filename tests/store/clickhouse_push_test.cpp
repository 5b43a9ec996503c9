// The push into a team store in a private ClickHouse server: a second push
// adds nothing, a stopped push goes on where it stopped and ends with the
// store's runs exactly (counts and sums per fingerprint, other figures),
// runs imported later follow, and odd statement texts arrive unchanged.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "store/clickhouse_http.h"
#include "store/clickhouse_layout.h"
#include "tests/store/data_support.h"
#include "tests/support/clickhouse_server.h"
#include "tests/support/fixtures.h"

namespace {

namespace fs = std::filesystem;
using store::ClickHouseAddress;
using store::ClickHouseClient;

// Per fingerprint MD5: runs, sum of query time, runs with a null lock time.
struct Sums {
    std::int64_t runs = 0;
    double querytime = 0;
    std::int64_t nullLock = 0;
    double rowsExamined = 0;
};

// Splits at each newline and keeps only the newline-terminated pieces, so a tail with no final
// newline is dropped and an empty text gives no lines; "a\nb\n" gives {"a", "b"}, but "a\nb" gives
// only {"a"}.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t from = 0;
    for (std::size_t at; (at = text.find('\n', from)) != std::string::npos; from = at + 1)
        out.push_back(text.substr(from, at - from));
    return out;
}

// Splits at tabs and TSV-unescapes each piece. The result always has at least one field: "" gives
// {""}, and "x\ty" gives {"x", "y"}. For the last field, at is npos, so substr takes the rest of
// the line.
std::vector<std::string> fields(const std::string& line) {
    std::vector<std::string> out;
    std::size_t from = 0;
    for (;;) {
        const auto at = line.find('\t', from);
        out.push_back(store::unescapeTsv(line.substr(from, at - from)));
        if (at == std::string::npos) return out;
        from = at + 1;
    }
}

// Groups the local runs by fingerprint MD5. The left join puts runs with no normsql row under the
// key "". total() gives 0.0 rather than NULL for a group with no query times, and sum(locktime IS
// NULL) counts the null lock times, which teamSums mirrors with countIf(isNull(...)).
std::map<std::string, Sums> localSums(store::Connection& conn) {
    std::map<std::string, Sums> sums;
    store::Statement s(conn,
                       "SELECT ifnull(n.normmd5, ''), count(*), total(l.querytime), "
                       "sum(l.locktime IS NULL), total(l.rowsexamined) FROM log l "
                       "LEFT JOIN normsql n ON n.id = l.normid GROUP BY 1");
    while (s.step())
        sums[std::string(s.columnText(0))] = {s.columnInt64(1), s.columnDouble(2), s.columnInt64(3),
                                              s.columnDouble(4)};
    return sums;
}

// Computes the same four figures per normmd5 from the team runs table, limited to one store by its
// quoted id. The columns are read back by position, so their order must match the Sums fields.
std::map<std::string, Sums> teamSums(ClickHouseClient& ch, const std::string& storeId) {
    std::map<std::string, Sums> sums;
    for (const auto& line :
         lines(ch.query("SELECT normmd5, count(), sum(querytime), countIf(isNull(locktime)), "
                        "sum(rowsexamined) FROM runs WHERE store = " +
                        store::quoteSql(storeId) + " GROUP BY normmd5"))) {
        const auto f = fields(line);
        sums[f[0]] = {std::stoll(f[1]), std::stod(f[2]), std::stoll(f[3]), std::stod(f[4])};
    }
    return sums;
}

// The sizes must match and each local fingerprint must exist on the team side before its figures
// are compared. Counts must be equal. Sums may differ by 1e-9 of the local value, or by 1e-9
// absolute below 1.0; a local querytime of 2500.0 allows a difference of 2.5e-6.
void expectSameSums(const std::map<std::string, Sums>& local,
                    const std::map<std::string, Sums>& team) {
    ASSERT_EQ(local.size(), team.size());
    for (const auto& [md5, l] : local) {
        const auto it = team.find(md5);
        ASSERT_NE(it, team.end()) << md5;
        EXPECT_EQ(l.runs, it->second.runs) << md5;
        EXPECT_EQ(l.nullLock, it->second.nullLock) << md5;
        EXPECT_NEAR(l.querytime, it->second.querytime, 1e-9 * std::max(1.0, l.querytime)) << md5;
        EXPECT_NEAR(l.rowsExamined, it->second.rowsExamined, 1e-9 * std::max(1.0, l.rowsExamined))
            << md5;
    }
}

// The bytes of a double as ClickHouse's hex(reinterpretAsString(x)) shows them.
std::string hexOf(double v) {
    // Writes the bytes in the host's memory order as two uppercase hex digits each, high nibble
    // first. On a little-endian host, 1.0 gives "000000000000F03F".
    unsigned char b[sizeof v];
    std::memcpy(b, &v, sizeof v);
    static const char* digits = "0123456789ABCDEF";
    std::string s;
    for (const unsigned char c : b) {
        s += digits[c >> 4];
        s += digits[c & 15];
    }
    return s;
}

std::int64_t number(ClickHouseClient& ch, const std::string& sql) {
    // stoll reads the leading integer and stops at ClickHouse's trailing newline. It throws if the
    // answer does not start with a number.
    return std::stoll(ch.query(sql));
}

// Runs one ClickHouse server for the whole suite. Each test names its own database through
// client() ("twice", "resume", "odd"), so their rows stay apart on that shared server.
class ClickHousePush : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // server_ stays null when ClickHouse is not installed; SetUp relies on that.
        if (testdb::clickhouseInstalled()) server_ = new testdb::ClickHouseServer();
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    void SetUp() override {
        REQUIRE_CLICKHOUSE();
        // A null server_ past REQUIRE_CLICKHOUSE fails the test here, before client() would
        // dereference it.
        ASSERT_NE(server_, nullptr);
    }

    // A store made from a generated log of `entries` runs (every flavour's
    // figures) under server name `server`.
    void generatedStore(int entries, int seed, const std::string& server) {
        const fs::path generator = fs::path(SLOWLENS_SHARED_DIR) / "bench" / "gen-slowlog";
        // When the generator is missing, this fails only under CI and otherwise returns with dat_
        // unset, which the tests check in order to skip.
        if (!fs::exists(generator)) {
            if (fixtures::underCI()) ADD_FAILURE() << fixtures::missingWords(generator);
            return;
        }
        // The log is named after the seed, so two calls in one test write different files.
        const fs::path log = dir_ / ("gen" + std::to_string(seed) + ".log");
        const std::string cmd = "/usr/bin/python3 '" + generator.string() + "' --entries " +
                                std::to_string(entries) + " --format mixed --dirty --seed " +
                                std::to_string(seed) + " --days 40 -o '" + log.string() + "'";
        if (std::system(cmd.c_str()) != 0) {
            ADD_FAILURE() << cmd;
            return;
        }
        // The module is opened only on the first call, so a later call imports into the same
        // store; the resume test depends on this for its later runs.
        if (!dat_) dat_ = datatest::openModule(dir_ / "log.mdb");
        ImportOptions options;
        options.server = server;
        // Records the highest log id before the import (0 for an empty store), so the server
        // update below touches only rows with larger ids.
        const std::int64_t before =
            datatest::scalar(dat_->conn, "SELECT ifnull(max(id), 0) FROM log");
        dat_->importSlowLog(log.string(), false, options);
        // The runs' server, also where the import does not name it.
        if (!server.empty())
            dat_->conn.exec("INSERT OR IGNORE INTO server (name) VALUES ('" + server +
                            "'); UPDATE log SET serverid = (SELECT id FROM server WHERE name = '" +
                            server + "') WHERE id > " + std::to_string(before));
    }

    // Uses the team user and password from the test support, pointed at the given database on the
    // shared server.
    ClickHouseClient client(const std::string& database) const {
        return ClickHouseClient(
            ClickHouseAddress{server_->url(), database, testdb::kTeamUser, testdb::kTeamPassword});
    }

    static testdb::ClickHouseServer* server_;
    datatest::TempDir dir_{"slowlens-push"};
    // Null until generatedStore or a test opens a store.
    std::unique_ptr<Tdat> dat_;
};
testdb::ClickHouseServer* ClickHousePush::server_ = nullptr;

TEST_F(ClickHousePush, ASecondPushAddsNothing) {
    generatedStore(3000, 5, "db1");
    // Skips when generatedStore could not open a store.
    if (!dat_) GTEST_SKIP() << "no log generator";
    // Null figures stay null, and a run without a time keeps its place.
    dat_->conn.exec(
        "UPDATE log SET locktime = NULL WHERE id % 11 = 0;"
        "UPDATE log SET exectime = NULL WHERE id % 97 = 0;");
    ClickHouseClient ch = client("twice");
    store::PushOptions options;
    // With 700 runs per block, the expected block count is local rounded up: 3000 runs give (3000
    // + 699) / 700 = 5 blocks.
    options.blockRuns = 700;
    const auto first = dat_->pushToClickHouse(ch, options);
    const std::int64_t local = datatest::scalar(dat_->conn, "SELECT count(*) FROM log");
    EXPECT_EQ(first.runs, local);
    EXPECT_FALSE(first.stopped);
    EXPECT_EQ(first.blocks, (local + 699) / 700);
    EXPECT_EQ(first.statements, datatest::scalar(dat_->conn, "SELECT count(*) FROM normsql"));
    EXPECT_EQ(first.accounts, datatest::scalar(dat_->conn, "SELECT count(*) FROM account"));
    EXPECT_EQ(first.servers, 1);
    EXPECT_GT(first.figures, 0);

    // A second push reuses the store id and every counter comes back zero, so nothing is sent
    // twice.
    const auto second = dat_->pushToClickHouse(ch, options);
    EXPECT_EQ(second.storeId, first.storeId);
    EXPECT_EQ(second.runs + second.figures + second.statements + second.accounts + second.servers +
                  second.classes,
              0);
    EXPECT_EQ(number(ch, "SELECT count() FROM runs"), local);
    // Equal count() and uniqExact(id) mean that no run is stored twice.
    EXPECT_EQ(number(ch, "SELECT uniqExact(id) FROM runs"), local);
    expectSameSums(localSums(dat_->conn), teamSums(ch, first.storeId));
    // Names travel with the runs.
    EXPECT_EQ(number(ch, "SELECT count() FROM runs WHERE server = 'db1'"), local);
    EXPECT_EQ(number(ch, "SELECT count() FROM runs WHERE hastime = 0"),
              datatest::scalar(dat_->conn, "SELECT count(*) FROM log WHERE exectime IS NULL"));
    // For every timed run, the stored day must agree with its exectime; no row may disagree.
    EXPECT_EQ(number(ch,
                     "SELECT count() FROM runs WHERE hastime = 1 AND toDate(exectime - "
                     "25569) != day"),
              0);
    // Times arrive bit for bit.
    std::string times;
    {
        // Builds the expected answer in ClickHouse's TSV shape (id, tab, hex, newline) in id
        // order. Null times are left out here, just as hastime = 1 leaves them out there.
        store::Statement t(dat_->conn,
                           "SELECT id, exectime FROM log WHERE exectime IS NOT NULL ORDER BY id");
        while (t.step())
            times += std::to_string(t.columnInt64(0)) + "\t" + hexOf(t.columnDouble(1)) + "\n";
    }
    EXPECT_EQ(ch.query("SELECT id, hex(reinterpretAsString(exectime)) FROM runs WHERE hastime = 1 "
                       "ORDER BY id"),
              times);
    // The other figures sum as the store's own columns.
    const std::int64_t bytesSent =
        datatest::scalar(dat_->conn, "SELECT total(bytes_sent) FROM logfigures");
    // Figures are stored as parallel figure/value arrays. ARRAY JOIN unrolls them in pairs, so the
    // Bytes_sent values sum against the local column.
    EXPECT_EQ(number(ch,
                     "SELECT toInt64(sum(v)) FROM figures ARRAY JOIN figure AS f, value AS v "
                     "WHERE f = 'Bytes_sent'"),
              bytesSent);
    // The counts match only if a figure gets an entry exactly where the local column is non-null.
    EXPECT_EQ(number(ch,
                     "SELECT count() FROM figures ARRAY JOIN figure AS f WHERE f = "
                     "'Full_scan'"),
              datatest::scalar(dat_->conn,
                               "SELECT count(*) FROM logfigures WHERE full_scan IS NOT NULL"));
}

TEST_F(ClickHousePush, AStoppedPushGoesOnWhereItStopped) {
    generatedStore(2500, 6, "");
    if (!dat_) GTEST_SKIP() << "no log generator";
    ClickHouseClient ch = client("resume");
    const std::int64_t local = datatest::scalar(dat_->conn, "SELECT count(*) FROM log");
    std::atomic<int> blocks{0};
    store::PushOptions options;
    options.blockRuns = 400;
    options.onBlock = [&](const store::PushProgress& p) {
        ++blocks;
        EXPECT_EQ(p.runsTotal, local);
        // runsSent is cumulative: 400 after the first block and 800 after the second.
        EXPECT_EQ(p.runsSent, blocks.load() * 400);
    };
    // Stops once two blocks have been reported: 800 runs are sent and the rest are left.
    options.stopRequested = [&] { return blocks >= 2; };
    const auto stopped = dat_->pushToClickHouse(ch, options);
    EXPECT_TRUE(stopped.stopped);
    EXPECT_EQ(stopped.runs, 800);
    EXPECT_EQ(stopped.runsLeft, local - 800);
    EXPECT_EQ(number(ch, "SELECT count() FROM runs"), 800);

    // A stop while a block is sent drops that block whole.
    std::atomic<bool> sending{false};
    options.onBlock = {};
    // The first call sets the flag and returns false; every later call returns true. The exchange
    // makes that switch happen exactly once.
    options.stopRequested = [&] {
        if (sending.exchange(true))
            return true;  // asked first between blocks, then during the request
        return false;
    };
    const auto aborted = dat_->pushToClickHouse(ch, options);
    EXPECT_TRUE(aborted.stopped);
    EXPECT_EQ(aborted.runs, 0);  // its first request was aborted
    const std::int64_t held = number(ch, "SELECT count() FROM runs");
    // The aborted block is dropped whole, so the server still holds whole blocks only.
    EXPECT_EQ(held % 400, 0) << held;
    // The stored runs must be a prefix in id order: with held = 800, the 800th local id (OFFSET
    // 799) must be the largest id on the server.
    EXPECT_EQ(number(ch, "SELECT max(id) FROM runs"),
              datatest::scalar(dat_->conn, "SELECT id FROM log ORDER BY id LIMIT 1 OFFSET " +
                                               std::to_string(held - 1)));

    options.stopRequested = {};
    const auto rest = dat_->pushToClickHouse(ch, options);
    EXPECT_FALSE(rest.stopped);
    EXPECT_EQ(rest.runs, local - held);
    EXPECT_EQ(number(ch, "SELECT count() FROM runs"), local);
    // Equal counts show that the stopped and aborted pushes left no duplicate figure rows.
    EXPECT_EQ(number(ch, "SELECT count() FROM figures"),
              number(ch, "SELECT uniqExact(id) FROM figures"));
    expectSameSums(localSums(dat_->conn), teamSums(ch, rest.storeId));

    // Runs imported later follow with the next push, their new names first.
    generatedStore(300, 7, "db2");
    const std::int64_t now = datatest::scalar(dat_->conn, "SELECT count(*) FROM log");
    // Only the runs imported since the last push are sent, and the new server db2 counts as one.
    const auto later = dat_->pushToClickHouse(ch, options);
    EXPECT_EQ(later.runs, now - local);
    EXPECT_EQ(later.servers, 1);
    EXPECT_EQ(number(ch, "SELECT count() FROM runs WHERE server = 'db2'"), now - local);
    // Every run's fingerprint must already exist in statements, so new statements reach the server
    // along with or before their runs.
    EXPECT_EQ(number(ch,
                     "SELECT count() FROM runs r WHERE normmd5 NOT IN (SELECT normmd5 FROM "
                     "statements)"),
              0);
    expectSameSums(localSums(dat_->conn), teamSums(ch, later.storeId));
}

TEST_F(ClickHousePush, OddStatementTextsArriveUnchanged) {
    // The texts hold a tab, a doubled quote, a newline, backslashes, CJK names and a doubled
    // backtick, each of which needs TSV escaping or SQL quoting on its way through.
    const std::vector<std::string> texts = {
        "SELECT 'a\tb' FROM t WHERE x = 'it''s'",
        "SELECT \"q\" /* back\\slash */ FROM t\nWHERE y = '\\n'",
        "SELECT * FROM 订单 WHERE 名字 = '张三' AND note = '\\\\'",
        "SELECT '\\0' AS nul, `weird``name` FROM t"};
    std::vector<datatest::LogEntry> entries;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        datatest::LogEntry e;
        // Entries i = 0..3 get minutes 00 to 03, so the one-digit minute stays valid.
        e.time = "150330 10:0" + std::to_string(i) + ":00";
        e.user = "app";
        // The host holds a tab, so the account text read back must also survive TSV escaping.
        e.host = "web\t1";
        e.sql = texts[i] + ";";
        entries.push_back(e);
    }
    datatest::writeFile(dir_ / "odd.log", datatest::logText(entries));
    // This test needs no generator, so it opens the store directly and never skips for one.
    dat_ = datatest::openModule(dir_ / "log.mdb");
    dat_->importSlowLog((dir_ / "odd.log").string(), false, {});
    ClickHouseClient ch = client("odd");
    const auto report = dat_->pushToClickHouse(ch);
    ASSERT_EQ(report.runs, static_cast<std::int64_t>(texts.size()));
    // Both sides are read in id order and compared field by field after TSV unescaping.
    const auto back = lines(ch.query("SELECT id, squery, account FROM runs ORDER BY id"));
    store::Statement s(dat_->conn,
                       "SELECT l.id, l.squery, a.account FROM log l LEFT JOIN account a ON "
                       "a.id = l.accountid ORDER BY l.id");
    for (const auto& line : back) {
        ASSERT_TRUE(s.step());
        const auto f = fields(line);
        EXPECT_EQ(f[0], std::to_string(s.columnInt64(0)));
        EXPECT_EQ(f[1], s.columnText(1));
        EXPECT_EQ(f[2], s.columnText(2));
    }
    // The local side must not have more runs than the server.
    EXPECT_FALSE(s.step());
}

}  // namespace
