// slowlens-cli explain against a private MariaDB server: the text and JSON
// output, the run asked for, the password asked on standard input and read
// from an option file (and then found in no file), the refusals and errors.
#include <gtest/gtest.h>

#include <cstdlib>

#include "store/plan_json.h"
#include "tests/cli/cli_support.h"
#include "tests/support/explain_server.h"
#include "tests/support/fixtures.h"

namespace {

using namespace clitest;

// Substring test used by every output check below.
bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The first member named `key` anywhere in v, depth first; null when none.
const live::JsonValue* findDeep(const live::JsonValue& v, const std::string& key) {
    // A direct member at this level is found before any nested one. After that, object members are
    // searched in order and then array items, each subtree fully before the next.
    if (const live::JsonValue* here = v.find(key)) return here;
    for (const auto& [k, m] : v.members)
        if (const live::JsonValue* found = findDeep(m, key)) return found;
    for (const auto& item : v.items)
        if (const live::JsonValue* found = findDeep(item, key)) return found;
    return nullptr;
}

// One MariaDB shop server with its store is shared by every test in the suite. Each test gets its
// own home and working folders, so option files written by one test are not seen by another.
class ExplainCli : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // Without MariaDB installed, shop_ stays null; SetUp then checks it, so no test body uses
        // a missing server.
        if (testdb::mariadbInstalled()) shop_ = new explaintest::ShopServer();
    }
    static void TearDownTestSuite() {
        // Resetting to null after the delete keeps the static from holding a freed address between
        // suite runs.
        delete shop_;
        shop_ = nullptr;
    }
    void SetUp() override {
        REQUIRE_MARIADB();
        ASSERT_NE(shop_, nullptr);
    }

    // Runs slowlens-cli on the shop's store with `input` on standard input,
    // HOME and XDG_CONFIG_HOME in a folder of the test's own.
    RunResult explain(std::vector<std::string> args, const std::string& input = "") {
        // Every call runs the explain subcommand against the shop's store file.
        args.insert(args.begin(), {cliBinary().string(), "--db",
                                   (shop_->folder() / "log.mdb").string(), "explain"});
        // HOME and XDG_CONFIG_HOME are changed in this process before the child starts, so the
        // child inherits them and looks for option files only under the test's own home. The old
        // HOME is put back after the run.
        const std::string oldHome = std::getenv("HOME") ? std::getenv("HOME") : "";
        ::setenv("HOME", home_.path().c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (home_ / ".config").c_str(), 1);
        RunResult r = testfiles::runChild(args, input, work_.path());
        ::setenv("HOME", oldHome.c_str(), 1);
        ::unsetenv("XDG_CONFIG_HOME");
        return r;
    }
    // Returns the fingerprint id of the stored statement matching the pattern, as text for the
    // command line.
    static std::string id(const std::string& pattern) {
        return std::to_string(shop_->group(pattern));
    }
    // Connection options for root over the server's socket, with shop as the database.
    static std::vector<std::string> root() {
        return {"--socket", shop_->server().socket(), "--user", "root", "--database", "shop"};
    }
    // Appends b to a copy of a.
    static std::vector<std::string> with(std::vector<std::string> a,
                                         const std::vector<std::string>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    }

    static explaintest::ShopServer* shop_;
    TempDir home_{"slowlens-explain-home"};
    TempDir work_{"slowlens-explain-work"};
};

explaintest::ShopServer* ExplainCli::shop_ = nullptr;

TEST_F(ExplainCli, TextShowsTheTreeTheGridTheMarksAndTheTable) {
    const RunResult r = explain(with({id("select * from item where price = N%")}, root()));
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* part :
         {"(the slowest stored)", "Plan (EXPLAIN FORMAT=JSON):", "access_type: ALL  <-- !",
          "Plan grid (EXPLAIN):", "! 1", "full table scan (type ALL)",
          "Asked inside a read-only transaction", "Table item, about", "CREATE TABLE `item`",
          "PRIMARY (id) unique BTREE", "name_idx (name) BTREE"})
        EXPECT_TRUE(contains(r.out, part)) << part << "\n" << r.out;
}

TEST_F(ExplainCli, JsonHoldsTheServersPlanAsAValue) {
    const RunResult r =
        explain(with({id("select * from item where name = 'S'%"), "--format", "json"}, root()));
    ASSERT_EQ(r.status, 0) << r.err;
    const live::JsonValue doc = live::parseJson(r.out);
    const live::JsonValue* plan = doc.find("plan");
    ASSERT_TRUE(plan);
    ASSERT_EQ(plan->kind, live::JsonValue::Object);
    ASSERT_TRUE(plan->find("query_block"));
    // The access type is nested below query_block, hence the deep search. The lookup by name can
    // use name_idx, so the expected type is ref.
    const live::JsonValue* access = findDeep(*plan, "access_type");
    ASSERT_TRUE(access) << r.out;
    EXPECT_EQ(access->text, "ref");
    const live::JsonValue* tables = doc.find("tables");
    ASSERT_TRUE(tables);
    // One table, item, with its two indexes, PRIMARY and name_idx.
    ASSERT_EQ(tables->items.size(), 1u);
    const live::JsonValue& item = tables->items[0];
    ASSERT_TRUE(item.find("table") && item.find("create_table") && item.find("indexes"));
    EXPECT_EQ(item.find("table")->text, "item");
    EXPECT_TRUE(contains(item.find("create_table")->text, "CREATE TABLE `item`"));
    EXPECT_EQ(item.find("indexes")->items.size(), 2u);
    ASSERT_TRUE(doc.find("marks") && doc.find("grid") && doc.find("grid")->find("rows"));
    EXPECT_EQ(doc.find("marks")->kind, live::JsonValue::Array);
    EXPECT_EQ(doc.find("grid")->find("rows")->items.size(), 1u);
}

TEST_F(ExplainCli, TheRunAskedFor) {
    const std::string group = id("select * from item where id = N%");
    // Reads a run id of the group straight from the shared store.
    store::Statement s(shop_->dat().conn, "select id from log where normid = " + group);
    ASSERT_TRUE(s.step());
    const std::string run = std::to_string(s.columnInt64(0));
    const RunResult r = explain(with({group, "--run", run}, root()));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(contains(r.out, "Run " + run + " of fingerprint " + group + " (as asked)"))
        << r.out;
    const RunResult wrong = explain(with({group, "--run", "999999"}, root()));
    // Status 1, not 2: a well-formed run id that the group does not have is a runtime error, not a
    // usage error.
    EXPECT_EQ(wrong.status, 1);
    EXPECT_TRUE(contains(wrong.err, "is not a run of fingerprint")) << wrong.err;
}

TEST_F(ExplainCli, ThePasswordIsAskedOrReadAndWrittenNowhere) {
    const std::string password = "Cli-pw-31337";
    // Creates a password-protected account that can only read shop, for the prompt and option-file
    // cases.
    const auto made =
        shop_->server().run("create user if not exists 'cliapp'@'localhost' identified by '" +
                            password + "'; grant select on shop.* to 'cliapp'@'localhost';");
    ASSERT_EQ(made.status, 0) << made.err;
    const std::string group = id("select * from item where id = N%");
    const std::vector<std::string> app{
        "--socket", shop_->server().socket(), "--user", "cliapp", "--database", "shop"};

    // --password-prompt reads the password line from standard input.
    const RunResult asked = explain(with({group, "--password-prompt"}, app), password + "\n");
    EXPECT_EQ(asked.status, 0) << asked.err;
    EXPECT_TRUE(contains(asked.out, "CREATE TABLE `item`"));

    const RunResult wrong = explain(with({group, "--password-prompt"}, app), "Not-it-42\n");
    EXPECT_EQ(wrong.status, 1);
    EXPECT_TRUE(contains(wrong.err, "Access denied")) << wrong.err;
    // The mistyped password must not be echoed into the error.
    EXPECT_FALSE(contains(wrong.err, "Not-it-42"));

    // The option file of another folder: [client] only.
    TempDir conf("slowlens-explain-conf");
    testfiles::writeFile(conf / "my.cnf", "[client]\nuser=cliapp\npassword=" + password +
                                              "\nsocket=" + shop_->server().socket() +
                                              "\ndatabase=shop\n[mysql]\nuser=root\n");
    // No connection options appear on the command line, so user, password, socket and database all
    // come from the file's [client] section.
    const RunResult file = explain({group, "--defaults-file", (conf / "my.cnf").string()});
    EXPECT_EQ(file.status, 0) << file.err;

    // ~/.my.cnf when no file is given.
    testfiles::writeFile(home_ / ".my.cnf", testfiles::readFile(conf / "my.cnf"));
    // Without --defaults-file, the file is found as ~/.my.cnf under the test's HOME.
    const RunResult own = explain({group});
    EXPECT_EQ(own.status, 0) << own.err;
    // The file is removed before the check below, which would otherwise find the password in it.
    std::filesystem::remove(home_ / ".my.cnf");

    // No output stream of any of the four runs may repeat the password.
    for (const RunResult* r : {&asked, &wrong, &file, &own}) {
        EXPECT_FALSE(contains(r->out, password));
        EXPECT_FALSE(contains(r->err, password));
    }
    // The program must also not have written the password into any file in the store folder or the
    // home.
    EXPECT_TRUE(explaintest::filesHolding(shop_->folder(), password).empty());
    EXPECT_TRUE(explaintest::filesHolding(home_.path(), password).empty());
}

TEST_F(ExplainCli, RefusalsAndErrorsSayWhatAndWhere) {
    // A fingerprint holding a second statement is refused with status 1. That table t still
    // answers afterwards shows the drop never ran.
    const RunResult twice = explain(with({id("select N; drop table t%")}, root()));
    EXPECT_EQ(twice.status, 1);
    EXPECT_TRUE(contains(twice.err, "second statement")) << twice.err;
    EXPECT_EQ(shop_->server().run("select count(*) from shop.t").status, 0);

    // An insert whose text the import shortened is refused instead of explained.
    const RunResult cut = explain(with({id("insert into t values (N), (N)%")}, root()));
    EXPECT_EQ(cut.status, 1);
    EXPECT_TRUE(contains(cut.err, "cut by the import")) << cut.err;

    // The run's own database, one the server no longer has.
    // Written by slowlens-cli sql, as a user would set it.
    const auto setDatabase = [&](const char* db) {
        // Sets dbname on every run of the group in the shared store through the CLI's own sql
        // command.
        const auto r = testfiles::runChild(
            {cliBinary().string(), "--db", (shop_->folder() / "log.mdb").string(), "sql",
             std::string("update log set dbname = '") + db +
                 "' where normid = " + id("select * from item where id = N%")},
            "", work_.path());
        ASSERT_EQ(r.status, 0) << r.err;
    };
    setDatabase("no_such_db");
    const RunResult unknown = explain(with({id("select * from item where id = N%")}, root()));
    // The database is set back before the checks, so a failed expectation cannot leave later tests
    // in the suite with the wrong database.
    setDatabase("shop");
    EXPECT_EQ(unknown.status, 1);
    EXPECT_TRUE(contains(unknown.err, "no_such_db")) << unknown.err;
    // The error must name both the missing database and the socket the server was reached on.
    EXPECT_TRUE(contains(unknown.err, shop_->server().socket())) << unknown.err;

    // Usage errors exit 2: an unknown format, port 0, socket and host together, a non-numeric id,
    // and --password, which is rejected as an unknown option.
    const struct {
        std::vector<std::string> args;
        const char* says;
    } usage[] = {
        {{"1", "--format", "xml"}, "not one of text, json"},
        {{"1", "--port", "0"}, "not a port number"},
        {{"1", "--socket", "/s", "--host", "h"}, "not both"},
        {{"x"}, "not a whole number"},
        {{"1", "--password", "secret"}, "unknown option '--password'"},
    };
    for (const auto& u : usage) {
        const RunResult r = explain(u.args);
        EXPECT_EQ(r.status, 2) << u.says;
        EXPECT_TRUE(contains(r.err, u.says)) << r.err;
    }
}

}  // namespace
