// Live EXPLAIN against a private MariaDB server: the plans of a full scan and
// of index lookups with their tables, the refusals (a second statement, a
// cut text), an UPDATE that stays explain-only, and the errors a DBA meets
// (wrong password, unknown database, a server that is down or hangs).
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <fstream>

#include "store/explain_guard.h"
#include "tests/support/explain_server.h"
#include "tests/support/fixtures.h"

namespace {

// One ShopServer serves the whole suite, so a change that one test makes to the server or the
// store is still there for the tests after it.
class LiveExplain : public ::testing::Test {
  protected:
    // The server is started once per suite, and only when MariaDB is installed; otherwise shop_
    // stays null.
    static void SetUpTestSuite() {
        if (testdb::mariadbInstalled()) shop_ = new explaintest::ShopServer();
    }
    // delete on a null pointer does nothing, so this also holds when no server was made.
    static void TearDownTestSuite() {
        delete shop_;
        shop_ = nullptr;
    }
    // Once MariaDB is found, the server must already exist; the assertion stops the test if
    // SetUpTestSuite left it null.
    void SetUp() override {
        REQUIRE_MARIADB();
        ASSERT_NE(shop_, nullptr);
    }

    // The group is found by its pattern. chooseExplainRun is given a request holding only the
    // group id, and the run it picks is explained with an empty Secret.
    static live::ExplainResult explainGroup(const std::string& pattern,
                                            live::ServerAddress address) {
        store::ExplainRunRequest req;
        req.groupId = shop_->group(pattern);
        // EXPECT instead of ASSERT, because gtest's ASSERT macros return void and can't be used in
        // a function that returns a value.
        EXPECT_NE(req.groupId, 0) << pattern;
        const store::ExplainRun run = shop_->dat().chooseExplainRun(req);
        return shop_->dat().explainRun(run, std::move(address), live::Secret());
    }
    // Returns the client's whole output, not one value, so callers search it with find. A failing
    // statement is reported through the status check.
    static std::string scalar(const std::string& sql) {
        const auto r = shop_->server().run(sql);
        EXPECT_EQ(r.status, 0) << r.err;
        return r.out;
    }

    static explaintest::ShopServer* shop_;
};

explaintest::ShopServer* LiveExplain::shop_ = nullptr;

// Each fingerprint is checked both in the JSON plan text and in the classic grid. Only the ALL
// plan may carry a FullScan mark. Every plan must list item once, with its CREATE text, two index
// rows, a positive row estimate, the database shop and a socket address.
TEST_F(LiveExplain, AFullScanAndIndexLookupsWithTheirTables) {
    struct Case {
        const char* pattern;
        const char* type;
        bool fullScan;
    } const cases[] = {
        {"select * from item where price = N%", "ALL", true},
        {"select * from item where id = N%", "const", false},
        {"select * from item where name = 'S'%", "ref", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        const live::ExplainResult r = explainGroup(c.pattern, shop_->root());
        ASSERT_TRUE(r.jsonPlan) << r.jsonRefusal;
        EXPECT_NE(r.jsonPlan->find("\"access_type\": \"" + std::string(c.type) + "\""),
                  std::string::npos)
            << *r.jsonPlan;
        ASSERT_EQ(r.grid.rows.size(), 1u);
        EXPECT_EQ(r.grid.rows[0][static_cast<std::size_t>(r.grid.column("type"))].value_or(""),
                  c.type);
        const bool marked =
            std::any_of(r.marks.begin(), r.marks.end(),
                        [](const live::PlanMark& m) { return m.kind == live::PlanMark::FullScan; });
        EXPECT_EQ(marked, c.fullScan);
        ASSERT_EQ(r.tables.size(), 1u);
        const live::TableInfo& t = r.tables[0];
        EXPECT_EQ(t.table, "item");
        EXPECT_TRUE(t.error.empty()) << t.error;
        EXPECT_NE(t.createText.find("CREATE TABLE `item`"), std::string::npos) << t.createText;
        EXPECT_NE(t.createText.find("KEY `name_idx` (`name`)"), std::string::npos);
        EXPECT_NE(t.indexes.column("Key_name"), -1);
        EXPECT_EQ(t.indexes.rows.size(), 2u);  // PRIMARY and name_idx
        ASSERT_TRUE(t.rowEstimate);
        EXPECT_GT(std::atoi(t.rowEstimate->c_str()), 0);
        EXPECT_EQ(r.database, "shop");
        EXPECT_NE(r.server.find("socket "), std::string::npos);
    }
}

TEST_F(LiveExplain, AGroupingIsMarkedForItsTemporaryTableAndSort) {
    const live::ExplainResult r =
        explainGroup("select price, count(*) from item group by%", shop_->root());
    bool temporary = false, filesort = false;
    for (const auto& m : r.marks) {
        temporary |= m.kind == live::PlanMark::Temporary;
        filesort |= m.kind == live::PlanMark::Filesort;
    }
    EXPECT_TRUE(temporary);
    EXPECT_TRUE(filesort);
}

// The refusal comes at two levels. chooseExplainRun refuses and quotes the stored text, and
// explainRun checks a hand-built run again and throws ServerError.
TEST_F(LiveExplain, ASecondStatementIsRefusedAndNeverRun) {
    store::ExplainRunRequest req;
    req.groupId = shop_->group("select N; drop table t%");
    ASSERT_NE(req.groupId, 0);
    try {
        shop_->dat().chooseExplainRun(req);
        FAIL() << "a text with two statements was taken";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("second statement"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("SELECT 1; DROP TABLE t;"), std::string::npos);
    }
    // explainRun checks again, whatever run it is given.
    store::ExplainRun run;
    run.runId = 1;
    run.statement = "SELECT 1; DROP TABLE t;";
    try {
        shop_->dat().explainRun(run, shop_->root(), live::Secret());
        FAIL() << "a text with two statements was explained";
    } catch (const live::ServerError& e) {
        EXPECT_NE(std::string(e.what()).find("second statement"), std::string::npos) << e.what();
    }
    // scalar expects status 0, so this query only succeeds if shop.t was never dropped.
    EXPECT_NE(scalar("select count(*) from shop.t").find('1'), std::string::npos);
}

// The cut text is refused while a run is being chosen, before any address is used.
TEST_F(LiveExplain, ACutInsertIsRefusedBeforeAnyConnection) {
    store::ExplainRunRequest req;
    req.groupId = shop_->group("insert into t values (N), (N)%");
    ASSERT_NE(req.groupId, 0);
    try {
        shop_->dat().chooseExplainRun(req);
        FAIL() << "a cut text was taken";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("cut by the import"), std::string::npos) << e.what();
    }
}

// Equal sums and counts before and after show that no row changed. Whether a read-only transaction
// was used is only recorded, not asserted.
TEST_F(LiveExplain, AnUpdateIsExplainedAndChangesNoRow) {
    const std::string before = scalar("select sum(price), count(*) from shop.item");
    const live::ExplainResult r = explainGroup("update item set price = price + N%", shop_->root());
    EXPECT_FALSE(r.grid.rows.empty());
    EXPECT_TRUE(r.jsonPlan);
    RecordProperty("read_only_transaction", r.readOnly ? "yes" : "no");
    EXPECT_EQ(scalar("select sum(price), count(*) from shop.item"), before);
}

// A request with only a group gives that group's default run. A given runId returns that exact
// run, an unknown one throws, and a range with no runs of the group throws with "in the range".
TEST_F(LiveExplain, TheRunAskedForAndTheRange) {
    store::ExplainRunRequest req;
    req.groupId = shop_->group("select * from item where price = N%");
    const store::ExplainRun slowest = shop_->dat().chooseExplainRun(req);
    req.runId = slowest.runId;
    EXPECT_EQ(shop_->dat().chooseExplainRun(req).runId, slowest.runId);
    req.runId = slowest.runId + 100000;
    EXPECT_THROW(shop_->dat().chooseExplainRun(req), std::runtime_error);
    req.runId.reset();
    req.range = store::DayRange{{2001, 1, 1}, {2001, 1, 2}};
    try {
        shop_->dat().chooseExplainRun(req);
        FAIL() << "a run outside the range was taken";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("in the range"), std::string::npos) << e.what();
    }
}

// The app user has a password, so an empty Secret must fail. The error for a wrong one names the
// reason and the socket, but neither password.
TEST_F(LiveExplain, AWrongPasswordIsNamedWithoutThePassword) {
    scalar(
        "create user if not exists 'app'@'localhost' identified by 'Right-pw-4711';"
        " grant select on shop.* to 'app'@'localhost';");
    live::ServerAddress a = shop_->root();
    a.user = "app";
    try {
        explainGroup("select * from item where id = N%", a);
        FAIL() << "no password was taken";
    } catch (const live::ServerError&) {
    }
    store::ExplainRunRequest req;
    req.groupId = shop_->group("select * from item where id = N%");
    const store::ExplainRun run = shop_->dat().chooseExplainRun(req);
    try {
        shop_->dat().explainRun(run, a, live::Secret("Wrong-pw-0815"));
        FAIL() << "a wrong password was taken";
    } catch (const live::ServerError& e) {
        const std::string m = e.what();
        EXPECT_NE(m.find("Access denied"), std::string::npos) << m;
        EXPECT_NE(m.find(shop_->server().socket()), std::string::npos) << m;
        EXPECT_EQ(m.find("Wrong-pw-0815"), std::string::npos) << m;
        EXPECT_EQ(m.find("Right-pw-4711"), std::string::npos) << m;
    }
    // The right one connects; afterwards its bytes are in no file of the
    // store's folder nor of the home and settings folders.
    testfiles::TempDir home("slowlens-explain-home");
    // getenv returns null for an unset variable, which is kept as an empty string here.
    const std::string oldHome = std::getenv("HOME") ? std::getenv("HOME") : "";
    ::setenv("HOME", home.path().c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    const live::ExplainResult r = shop_->dat().explainRun(run, a, live::Secret("Right-pw-4711"));
    ::setenv("HOME", oldHome.c_str(), 1);
    ::unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(r.tables.size(), 1u);
    EXPECT_TRUE(explaintest::filesHolding(shop_->folder(), "Right-pw-4711").empty());
    EXPECT_TRUE(explaintest::filesHolding(home.path(), "Right-pw-4711").empty());
}

// The run's own database (the "use" the store kept for it) is where it is
// explained; one the server no longer has is named.
TEST_F(LiveExplain, AnUnknownDatabaseIsNamed) {
    const std::int64_t group = shop_->group("select * from item where id = N%");
    // Sets the stored database of every run in the group. Both branches set it back to shop, so
    // later tests on this group still run in the right database.
    const auto setDatabase = [&](const char* db) {
        store::Statement s(shop_->dat().conn, "update log set dbname = ? where normid = ?");
        s.bindText(1, db);
        s.bindInt64(2, group);
        s.step();
    };
    setDatabase("no_such_db");
    try {
        explainGroup("select * from item where id = N%", shop_->root());
        setDatabase("shop");
        FAIL() << "an unknown database was taken";
    } catch (const live::ServerError& e) {
        setDatabase("shop");
        const std::string m = e.what();
        EXPECT_NE(m.find("no_such_db"), std::string::npos) << m;
        EXPECT_NE(m.find("socket "), std::string::npos) << m;
        // The message quotes the run's own text with its literal 7, not the fingerprint.
        EXPECT_NE(m.find("select * from item where id = 7"), std::string::npos) << m;
    }
}

TEST_F(LiveExplain, ATableThatNoLongerExistsIsNamed) {
    scalar("create table shop.gone (a int); insert into shop.gone values (1);");
    // A run of its own, then the table goes.
    live::ServerAddress a = shop_->root();
    // The connection is opened before the drop, so connecting succeeds and only the explain itself
    // can fail.
    live::LiveConnection conn(a, live::Secret());
    scalar("drop table shop.gone");
    try {
        live::explainStatement(conn, "select * from gone where a = 1");
        FAIL() << "a missing table was explained";
    } catch (const live::ServerError& e) {
        const std::string m = e.what();
        EXPECT_NE(m.find("gone"), std::string::npos) << m;
        EXPECT_NE(m.find("doesn't exist"), std::string::npos) << m;
    }
}

// A server that is down answers at once; one that hangs (stopped with
// SIGSTOP) within the 5 s timeout.
TEST(LiveExplainDown, AStoppedServerAnswersWithinSixSeconds) {
    REQUIRE_MARIADB();
    testdb::MariaDbServer server;
    live::ServerAddress a;
    a.socket = server.socket();
    a.user = "root";
    // The server's pid is read from the file next to its socket.
    const std::filesystem::path pidFile =
        std::filesystem::path(server.socket()).parent_path() / "mariadbd.pid";
    std::ifstream in(pidFile);
    pid_t pid = 0;
    in >> pid;
    ASSERT_GT(pid, 0);
    // The hang comes first: SIGSTOP keeps the process holding its socket without answering, and
    // SIGCONT afterwards lets stop() shut it down in the second pass.
    for (const bool hang : {true, false}) {
        SCOPED_TRACE(hang ? "hanging" : "stopped");
        if (hang)
            ::kill(pid, SIGSTOP);
        else
            server.stop();
        const auto start = std::chrono::steady_clock::now();
        try {
            live::LiveConnection conn(a, live::Secret());
            FAIL() << "connected";
        } catch (const live::ServerError& e) {
            // Both failures must name the socket that was tried.
            EXPECT_NE(std::string(e.what()).find(server.socket()), std::string::npos) << e.what();
        }
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_LT(took, std::chrono::seconds(6));
        if (hang) ::kill(pid, SIGCONT);
    }
}

}  // namespace

namespace {

// Over TCP: TLS is asked for and, on a server without it, the connection
// goes on in plain text unless TLS is required; a closed port is named.
TEST(LiveExplainTcp, TlsWhenOfferedRequiredOnRequest) {
    REQUIRE_MARIADB();
    testdb::MariaDbServer server(testdb::MariaDbServer::Options{true});
    const auto made = server.run(
        "create database shop; create table shop.t (a int primary key);"
        " create user 'tcp'@'127.0.0.1' identified by 'Tcp-pw-1';"
        " grant select on shop.* to 'tcp'@'127.0.0.1';");
    ASSERT_EQ(made.status, 0) << made.err;
    live::ServerAddress a;
    a.host = "127.0.0.1";
    a.port = server.tcpPort();
    a.user = "tcp";
    a.database = "shop";
    {
        // A block scope closes this connection before the next attempts. An empty tlsCipher means
        // the session went on in plain text.
        live::LiveConnection conn(a, live::Secret("Tcp-pw-1"));
        EXPECT_TRUE(conn.tlsCipher().empty());  // the server has no certificate
        const live::ExplainResult r = live::explainStatement(conn, "select * from t where a = 1");
        // Over TCP the server is described as host:port, unlike the socket form used above.
        EXPECT_EQ(r.server, "127.0.0.1:" + std::to_string(server.tcpPort()));
        ASSERT_EQ(r.tables.size(), 1u);
        EXPECT_EQ(r.tables[0].table, "t");
    }
    // With TLS required and a server without a certificate, the connection must fail, naming the
    // address and TLS but not the password.
    a.requireTls = true;
    try {
        live::LiveConnection conn(a, live::Secret("Tcp-pw-1"));
        FAIL() << "connected without TLS";
    } catch (const live::ServerError& e) {
        const std::string m = e.what();
        EXPECT_NE(m.find("127.0.0.1:" + std::to_string(server.tcpPort())), std::string::npos) << m;
        EXPECT_NE(m.find("TLS"), std::string::npos) << m;
        EXPECT_EQ(m.find("Tcp-pw-1"), std::string::npos) << m;
    }
    a.requireTls = false;
    // A port where nothing listens must be refused quickly and named in the error.
    a.port = testdb::freeTcpPort();
    const auto start = std::chrono::steady_clock::now();
    try {
        live::LiveConnection conn(a, live::Secret("Tcp-pw-1"));
        FAIL() << "connected to a closed port";
    } catch (const live::ServerError& e) {
        EXPECT_NE(std::string(e.what()).find("127.0.0.1:" + std::to_string(a.port)),
                  std::string::npos)
            << e.what();
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(6));
}

}  // namespace
