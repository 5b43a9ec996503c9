// The server of each run: the default names of imports, a named server kept
// for a file's later imports, an older store's runs without a server, and
// the server filter of the analyses against the same filter written by hand.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "analysis/server_filter.h"
#include "store/server_names.h"
#include "tests/store/data_support.h"

namespace {

namespace fs = std::filesystem;
using datatest::LogEntry;
using datatest::scalar;
using datatest::TempDir;

TEST(ServerNames, TheFileNameGivesTheDefaultServer) {
    // The directory, rotation number or date, compression suffix and ".log" are removed in any
    // letter case. A short trailing dash number stays, and a name that would become empty is kept
    // whole.
    const struct {
        const char* path;
        const char* server;
    } cases[] = {
        {"db1-slow.log.2.gz", "db1-slow"},
        {"/var/log/mysql/db1-slow.log", "db1-slow"},
        {"slow.log", "slow"},
        {"slow.log.1", "slow"},
        {"slow.log.20240101", "slow"},
        {"slow.log-20240101", "slow"},
        {"slow.log-20240101.xz", "slow"},
        {"mysql-slow.LOG.3.ZST", "mysql-slow"},
        {"db-1.log", "db-1"},
        {"db-1", "db-1"},  // a short dash number is part of the name
        {"host.example.com-slow.log.bz2", "host.example.com-slow"},
        {"shard7.log.zip", "shard7"},
        {"slowquery", "slowquery"},
        {"relative/dir/a.log.5", "a"},
        {".log", ".log"},  // nothing would remain: the whole name
        {"7.gz", "7"},
    };
    for (const auto& c : cases) EXPECT_EQ(store::serverFromFileName(c.path), c.server) << c.path;
    // Only the surrounding blanks and tabs are trimmed; the inner space stays.
    EXPECT_EQ(store::cleanServerName("  db 1 \t"), "db 1");
}

TEST(ServerNames, TheFilterConditionQuotesTheName) {
    // No filter gives no condition; the empty name selects runs without a server. A name goes into
    // a subselect with its quote doubled.
    EXPECT_EQ(store::serverCondition(std::nullopt), "");
    EXPECT_EQ(store::serverCondition(std::string()), " and serverid is null");
    EXPECT_EQ(store::serverCondition(std::string("o'neil"), "l.serverid"),
              " and l.serverid in (select id from server where name = 'o''neil')");
}

class ServerImport : public ::testing::Test {
  protected:
    void SetUp() override { dat_ = datatest::openModule(dir_ / "log.mdb"); }

    // Entries of one second each, with three statement shapes t0 to t2 and distinct ids, produce
    // log text in the slow log format.
    static std::string entries(int first, int count) {
        std::vector<LogEntry> list;
        for (int i = first; i < first + count; ++i)
            list.push_back({"150325 10:00:0" + std::to_string(i % 10), "app", "10.0.0.1",
                            "1.000000", "0.000000", "1", "10",
                            "select * from t" + std::to_string(i % 3) +
                                " where id = " + std::to_string(i) + ";"});
        return datatest::logText(list);
    }
    static void append(const fs::path& path, const std::string& text) {
        std::ofstream(path, std::ios::app | std::ios::binary) << text;
    }
    // The server name of every run, in id order ("" for none).
    std::vector<std::string> runServers() {
        // The left join keeps runs with no server, and ifnull turns their missing name into "".
        std::vector<std::string> out;
        store::Statement s(dat_->conn,
                           "select ifnull(sv.name, '') from log l left join server sv on sv.id ="
                           " l.serverid order by l.id");
        while (s.step()) out.emplace_back(s.columnText(0));
        return out;
    }

    TempDir dir_;
    std::unique_ptr<Tdat> dat_;
};

TEST_F(ServerImport, ANamedServerIsStoredAndKeptForTheFilesNewTail) {
    const fs::path log = dir_ / "db7-slow.log";
    datatest::writeFile(log, entries(0, 2));
    // The server given is trimmed to "alpha", and because it was given, it does not come from the
    // file name.
    FileImportReport r = dat_->importSlowLog(log.string(), false, {"  alpha ", ""});
    EXPECT_EQ(r.server, "alpha");
    EXPECT_FALSE(serverGivenByFileName(r));
    append(log,
           datatest::entryText({"150325 10:01:00", "app", "h", "1.0", "0", "1", "1", "select 2;"}));
    // A continued import of the same file with no server named takes the server recorded for that
    // file.
    r = dat_->importSlowLog(log.string());  // no server named: the recorded one
    EXPECT_EQ(r.outcome, ImportOutcome::Continued);
    EXPECT_EQ(r.server, "alpha");
    append(log,
           datatest::entryText({"150325 10:02:00", "app", "h", "1.0", "0", "1", "1", "select 3;"}));
    // "ALPHA" matches "alpha" regardless of case, so the new run joins alpha and no third server
    // is made.
    r = dat_->importSlowLog(log.string(), false, {"ALPHA", ""});  // the same server (case)
    EXPECT_EQ(r.added, 1);
    append(log,
           datatest::entryText({"150325 10:03:00", "app", "h", "1.0", "0", "1", "1", "select 4;"}));
    // Naming another server changes only the runs added now; the four earlier runs stay under
    // alpha.
    r = dat_->importSlowLog(log.string(), false, {"beta", ""});
    EXPECT_EQ(r.server, "beta");
    EXPECT_EQ(runServers(), (std::vector<std::string>{"alpha", "alpha", "alpha", "alpha", "beta"}));
    EXPECT_EQ(scalar(dat_->conn, "select count(*) from server"), 2);
    std::vector<std::string> servers;
    dat_->getServers(servers, true);
    // The list starts with "" for runs without a server, and hasServer matches the name regardless
    // of case.
    EXPECT_EQ(servers, (std::vector<std::string>{"", "alpha", "beta"}));
    EXPECT_TRUE(dat_->hasServer("Beta"));
    EXPECT_FALSE(dat_->hasServer("gamma"));

    // A file of its own gets its name's server; a rotated copy of the
    // first file goes on with the first file's server.
    const fs::path other = dir_ / "db8-slow.log.1";
    // A new file with no server named gets the name from its file name, with ".log.1" removed.
    datatest::writeFile(other, entries(10, 1));
    r = dat_->importSlowLog(other.string());
    EXPECT_EQ(r.server, "db8-slow");
    EXPECT_TRUE(serverGivenByFileName(r));
    // The renamed file is recognised as the first file continued, so its new run goes to beta, and
    // still only one logfile row names beta.
    fs::rename(log, dir_ / "db7-slow.log.1");
    append(dir_ / "db7-slow.log.1",
           datatest::entryText({"150325 10:04:00", "app", "h", "1.0", "0", "1", "1", "select 5;"}));
    r = dat_->importSlowLog((dir_ / "db7-slow.log.1").string());
    EXPECT_EQ(r.outcome, ImportOutcome::Continued);
    EXPECT_EQ(r.server, "beta");
    EXPECT_EQ(scalar(dat_->conn, "select count(*) from logfile where server = 'beta'"), 1);

    // Deleting every log also removes the servers, so a later import starts the server table
    // again.
    dat_->DeleteAllLogs();
    EXPECT_EQ(scalar(dat_->conn, "select count(*) from server"), 0);
    r = dat_->importSlowLog(other.string(), false, {"gamma", ""});
    EXPECT_EQ(runServers(), (std::vector<std::string>{"gamma"}));
}

TEST_F(ServerImport, AStoreOfTheStepBeforeKeepsItsRunsWithoutAServer) {
    const fs::path log = dir_ / "old.log";
    datatest::writeFile(log, entries(0, 4));
    dat_->importSlowLog(log.string());
    // Back to schema step 9: what an earlier version wrote.
    dat_->conn.exec(
        "ALTER TABLE log DROP COLUMN serverid; ALTER TABLE logfile DROP COLUMN server;"
        " ALTER TABLE logfile DROP COLUMN timezone; DROP TABLE server; DROP TABLE storeoption;"
        " PRAGMA user_version=9");
    dat_.reset();
    dat_ = datatest::openModule(dir_ / "log.mdb");
    EXPECT_EQ(runServers(), (std::vector<std::string>(4, "")));
    std::vector<std::string> servers;
    dat_->getServers(servers, true);
    EXPECT_EQ(servers, std::vector<std::string>{""});

    // Its file goes on under the server of its runs: none.
    append(log,
           datatest::entryText({"150325 10:05:00", "app", "h", "1.0", "0", "1", "1", "select 9;"}));
    // The file's recorded server is none, so runs appended to it also get none instead of "old"
    // from the file name.
    FileImportReport r = dat_->importSlowLog(log.string());
    EXPECT_EQ(r.outcome, ImportOutcome::Continued);
    EXPECT_EQ(r.server, "");
    const fs::path other = dir_ / "new.log";
    datatest::writeFile(other, entries(20, 2));
    dat_->importSlowLog(other.string());
    EXPECT_EQ(runServers(), (std::vector<std::string>{"", "", "", "", "", "new", "new"}));

    // The filter: "" picks the old runs, a name its runs, an unknown name none.
    const store::DayRange days{{2015, 3, 25}, {2015, 3, 25}};
    // Seven runs on the 25th: no filter counts all 7, "" the 5 without a server, "NEW" the 2 of
    // new regardless of case, and an unknown name none.
    const struct {
        store::ServerFilter server;
        std::int64_t runs;
    } cases[] = {
        {std::nullopt, 7}, {std::string(), 5}, {std::string("NEW"), 2}, {std::string("nobody"), 0}};
    for (const auto& c : cases) {
        const store::RangeSummary s =
            dat_->summarizeRange(days, {std::nullopt, {}, c.server}, false);
        EXPECT_EQ(s.runs, c.runs) << c.server.value_or("(every)");
        dat_->queryMostTime({days.begin, days.end, std::nullopt, {}, c.server});
        std::int64_t counted = 0;
        // The most-time report has one row per group, so the run counts of all rows must add up to
        // the runs the filter selects.
        for (std::size_t row = 0; row < dat_->qry.recordCount(); ++row) {
            dat_->qry.moveTo(row);
            counted += dat_->qry.fieldByName("查询次数").asInt64();
        }
        EXPECT_EQ(counted, c.runs) << c.server.value_or("(every)");
    }
}

}  // namespace
