// The safety check of statements before a live EXPLAIN, the statements the
// connection lets through, the option file, the marks of a plan and the
// reading of JSON plans: no server needed.
#include <gtest/gtest.h>

#include <string>

#include "store/explain_guard.h"
#include "store/explain_text.h"
#include "store/live_explain.h"
#include "store/live_server.h"
#include "store/plan_json.h"
#include "tests/support/test_files.h"

namespace {

// One row of the table below: the text handed to checkExplainable, the server version passed with
// it, and whether the guard must let it through.
struct GuardCase {
    const char* text;
    // Most rows pass 0, and no version refusal shows up in them. 50540 refuses UPDATE and any
    // subquery in a FROM list, while 50610 and 100611 accept the same kinds of text.
    unsigned long version;
    bool allowed;
    const char* expect;  // the verb when allowed, a word of the reason when refused
};

TEST(ExplainGuard, AllowsOneStatementOfTheFiveKindsOnly) {
    const GuardCase cases[] = {
        {"select * from t", 0, true, "SELECT"},
        {"  /* note */ -- line\n# hash\n SELECT 1;", 0, true, "SELECT"},
        {"SELECT 1 ;  -- trailing comment", 0, true, "SELECT"},
        {"(SELECT 1) UNION (SELECT 2)", 0, true, "SELECT"},
        {"SELECT ';' FROM t", 0, true, "SELECT"},
        {"SELECT \"a\\\";DROP\" FROM t", 0, true, "SELECT"},
        {"SELECT `a;b` FROM t", 0, true, "SELECT"},
        {"SELECT 1 /* ; DROP TABLE t */", 0, true, "SELECT"},
        {"SELECT /*+ NO_INDEX(t) */ * FROM t", 0, true, "SELECT"},
        {"insert into t values (1)", 0, true, "INSERT"},
        {"UPDATE t SET a = 1", 0, true, "UPDATE"},
        {"delete from t where a = 1", 0, true, "DELETE"},
        {"REPLACE INTO t VALUES (1)", 0, true, "REPLACE"},
        {"SELECT 1; DROP TABLE t", 0, false, "second statement"},
        {"SELECT 1;;", 0, false, "second statement"},
        {"SELECT 1 /*!; DROP TABLE t */", 0, false, "second statement"},
        {"SELECT 1 /*!50000 ; */", 0, false, "second statement"},
        {"DROP TABLE t", 0, false, "DROP"},
        {"CALL p()", 0, false, "CALL"},
        {"SET @a = 1", 0, false, "SET"},
        {"EXPLAIN SELECT 1", 0, false, "EXPLAIN"},
        {"LOAD DATA INFILE 'x' INTO TABLE t", 0, false, "LOAD"},
        {"WITH x AS (SELECT 1) SELECT * FROM x", 0, false, "WITH"},
        {"", 0, false, "no statement text"},
        {"   \n ", 0, false, "no statement text"},
        {"INSERT INTO t VALUES (1) \xE2\x80\xA6 (123 more characters)", 0, false, "cut"},
        {"SELECT 'abc", 0, false, "quote"},
        {"SELECT 1 /* open", 0, false, "comment"},
        {"; SELECT 1", 0, false, "second statement"},
        {"UPDATE t SET a = 1", 50540, false, "older than 5.6"},
        {"SELECT * FROM (SELECT 1) x", 50540, false, "subquery in FROM"},
        {"SELECT * FROM a, (SELECT 1 AS b) x", 50540, false, "subquery in FROM"},
        {"select * from a join (select 1) x on 1", 50540, false, "subquery in FROM"},
        {"SELECT * FROM ((SELECT 1) x)", 50540, false, "subquery in FROM"},
        {"SELECT * FROM (SELECT 1) x", 50610, true, "SELECT"},
        {"SELECT * FROM t WHERE a IN (SELECT b FROM u)", 50540, true, "SELECT"},
        {"SELECT a, (SELECT 1) FROM t", 50540, true, "SELECT"},
        {"UPDATE t SET a = 1", 100611, true, "UPDATE"},
    };
    // An allowed row must name the exact uppercase verb even for lowercase input, and its reason
    // must be empty. A refused row only has to contain the key word, so a reason can be reworded
    // as long as that word stays.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const live::GuardVerdict v = live::checkExplainable(c.text, c.version);
        // The reason is streamed so that a wrong verdict shows why the guard decided as it did.
        EXPECT_EQ(v.allowed, c.allowed) << v.reason;
        if (c.allowed) {
            EXPECT_EQ(v.verb, c.expect);
            EXPECT_TRUE(v.reason.empty());
        } else {
            EXPECT_NE(v.reason.find(c.expect), std::string::npos) << v.reason;
        }
    }
}

// Called without a version. Leading blanks, the trailing comment and the final semicolon all go,
// so "  SELECT 1 ;  -- done\n" becomes "SELECT 1". A semicolon inside a string literal stays.
TEST(ExplainGuard, TheCheckedTextLosesOnlyItsLastSemicolon) {
    EXPECT_EQ(live::checkExplainable("  SELECT 1 ;  -- done\n").statement, "SELECT 1");
    EXPECT_EQ(live::checkExplainable("SELECT ';'").statement, "SELECT ';'");
}

// In `or``der` the doubled backtick comes back as a single one in the table name. refs[3] shows
// that x, listed with no alias, still reports "x" as its alias.
TEST(ExplainGuard, TableNamesWithDatabasesAndAliases) {
    const auto refs = live::tableReferences(
        "select * from shop.item i join `or``der` as o on o.id = i.id "
        "where i.id in (select id from y, x)");
    ASSERT_EQ(refs.size(), 4u);
    EXPECT_EQ(refs[0].database, "shop");
    EXPECT_EQ(refs[0].table, "item");
    EXPECT_EQ(refs[0].alias, "i");
    EXPECT_EQ(refs[1].table, "or`der");
    EXPECT_EQ(refs[1].alias, "o");
    EXPECT_EQ(refs[2].table, "y");  // FROM's list ends at WHERE; the subquery's FROM follows
    EXPECT_EQ(refs[3].alias, "x");
    // A FROM of dual yields no reference at all.
    EXPECT_EQ(live::tableReferences("select 1 from dual").size(), 0u);
    // The LOW_PRIORITY modifier is skipped, and the name after it is taken as the table.
    const auto upd = live::tableReferences("UPDATE LOW_PRIORITY item SET price = 1");
    ASSERT_EQ(upd.size(), 1u);
    EXPECT_EQ(upd[0].table, "item");
    const auto ins = live::tableReferences("insert into shop.t values (1)");
    ASSERT_EQ(ins.size(), 1u);
    EXPECT_EQ(ins[0].database, "shop");
}

// quoteName wraps the name in backticks and doubles any inner backtick, so the injected text stays
// inside one identifier. quoteText doubles single quotes and backslashes and leaves % and _ alone.
// shortStatement stops at the first line break, or at the given length (10 gives ten a's). It then
// appends a space and the same three-byte mark that the guard refuses as a cut text.
TEST(ExplainGuard, QuotingAndShortening) {
    EXPECT_EQ(live::quoteName("a`b"), "`a``b`");
    EXPECT_EQ(live::quoteName("x` ; DROP TABLE t; `"), "`x`` ; DROP TABLE t; ```");
    EXPECT_EQ(live::quoteText("it's_100%\\"), "'it''s_100%\\\\'");
    EXPECT_EQ(live::quoteText("a\\'; DROP"), "'a\\\\''; DROP'");
    EXPECT_EQ(live::shortStatement("select 1\nfrom t"), "select 1 \xE2\x80\xA6");
    EXPECT_EQ(live::shortStatement(std::string(100, 'a'), 10), "aaaaaaaaaa \xE2\x80\xA6");
    EXPECT_EQ(live::shortStatement("select 1"), "select 1");
}

// sendable is the connection's own allowlist, separate from the guard. EXPLAIN in any case after
// leading blanks, SHOW, START TRANSACTION with or without READ ONLY, ROLLBACK and SET SESSION
// pass. The keyword must be a whole word ("EXPLAINX" fails), anything after a semicolon fails, and
// SET GLOBAL, user variables, SELECT and empty text all fail.
TEST(LiveServer, OnlyExplainShowAndTheTransactionAreSent) {
    const std::pair<const char*, bool> cases[] = {
        {"EXPLAIN SELECT 1", true},
        {"  explain format=json select 1", true},
        {"SHOW CREATE TABLE `t`", true},
        {"START TRANSACTION READ ONLY", true},
        {"ROLLBACK", true},
        {"SET SESSION max_statement_time = 5", true},
        {"SET GLOBAL max_statement_time = 5", false},
        {"START TRANSACTION", true},
        {"START TRANSACTION; DROP TABLE t", false},
        {"ROLLBACK; DROP TABLE t", false},
        {"SELECT 1", false},
        {"DROP TABLE t", false},
        {"EXPLAINX", false},
        {"SHOWX", false},
        {"SET @a = 1", false},
        {"", false},
    };
    for (const auto& [sql, ok] : cases) EXPECT_EQ(live::sendable(sql), ok) << sql;
}

// Only the [client] section is read: the user in [mysql] and the port in [mysqld] are ignored. A
// quoted value keeps its spaces and its #. An unquoted value loses the trailing "# the host". An
// extra key such as ssl-ca doesn't make the read fail.
TEST(LiveServer, OptionFileClientSectionOnly) {
    testfiles::TempDir dir("slowlens-mycnf");
    testfiles::writeFile(dir / "my.cnf",
                         "# comment\n[mysql]\nuser = other\n[client]\nuser = app\n"
                         "password = \"p w#x\"\nport=3307\nhost = db.example # the host\n"
                         "socket=/run/s.sock\ndatabase = shop\nssl-ca = /x\n[mysqld]\nport=1\n");
    const live::OptionFileValues v = live::readOptionFile(dir / "my.cnf", true);
    EXPECT_EQ(v.user.value_or(""), "app");
    // The password is optional and is read back through value(), unlike the plain optionals above.
    ASSERT_TRUE(v.password);
    EXPECT_EQ(v.password->value(), "p w#x");
    EXPECT_EQ(v.port.value_or(0), 3307u);
    EXPECT_EQ(v.host.value_or(""), "db.example");
    EXPECT_EQ(v.socket.value_or(""), "/run/s.sock");
    EXPECT_EQ(v.database.value_or(""), "shop");

    testfiles::writeFile(dir / "bad.cnf", "[client]\nport = many\n");
    try {
        live::readOptionFile(dir / "bad.cnf", true);
        FAIL() << "a bad port was taken";
    } catch (const std::runtime_error& e) {
        // A port that isn't a number throws, and the error names the line of the file it came
        // from.
        EXPECT_NE(std::string(e.what()).find("line 2"), std::string::npos) << e.what();
    }
    // The second argument decides what a missing file does: true throws, false gives values that
    // are all unset.
    EXPECT_THROW(live::readOptionFile(dir / "missing.cnf", true), std::runtime_error);
    EXPECT_FALSE(live::readOptionFile(dir / "missing.cnf", false).user);
}

// Marks come in row order. Row a gets FullScan, Filesort and Temporary, in that order even though
// Extra lists temporary first. Row b uses k1 out of k1,k2, so its mark names only k2. Row c is ALL
// with k3 possible and no key, so it gets FullScan (marks[4]) and then "uses none" (marks[5]).
// That makes 3 + 1 + 2 = 6 marks.
TEST(LivePlan, MarksFullScansSortsTemporaryTablesAndUnusedIndexes) {
    live::ResultGrid g;
    g.columns = {"id", "select_type", "table", "type", "possible_keys", "key", "rows", "Extra"};
    g.rows = {{"1", "SIMPLE", "a", "ALL", std::nullopt, std::nullopt, "200",
               "Using where; Using temporary; Using filesort"},
              {"1", "SIMPLE", "b", "ref", "k1,k2", "k1", "3", std::nullopt},
              {"1", "SIMPLE", "c", "ALL", "k3", std::nullopt, "9", std::nullopt}};
    const auto marks = live::markPlan(g);
    ASSERT_EQ(marks.size(), 6u);
    EXPECT_EQ(marks[0].kind, live::PlanMark::FullScan);
    EXPECT_EQ(marks[1].kind, live::PlanMark::Filesort);
    EXPECT_EQ(marks[2].kind, live::PlanMark::Temporary);
    EXPECT_EQ(marks[3].kind, live::PlanMark::UnusedIndex);
    // row is a zero-based index into g.rows, so 1 is table b.
    EXPECT_EQ(marks[3].row, 1u);
    EXPECT_NE(marks[3].text.find("k2"), std::string::npos);
    EXPECT_EQ(marks[3].text.find("k1 could"), std::string::npos);
    EXPECT_EQ(marks[5].kind, live::PlanMark::UnusedIndex);
    EXPECT_NE(marks[5].text.find("uses none"), std::string::npos);
    const std::string grid = live::planGridText(g, marks);
    // planGridText flags each marked grid row with "! " ahead of its id.
    EXPECT_NE(grid.find("! 1"), std::string::npos) << grid;
}

TEST(LivePlan, JsonPlansKeepTheirOrderAndShowAsATree) {
    const live::JsonValue v = live::parseJson(
        R"({"query_block": {"select_id": 1, "cost": 1.5e1, "table": {"table_name": "it\u00e9m",)"
        R"( "access_type": "ALL", "possible_keys": ["a", "b"], "attached_condition": "x = 'y'"},)"
        R"( "filesort": {"sort_key": "c"}, "ok": true, "none": null}})");
    const live::JsonValue* qb = v.find("query_block");
    ASSERT_TRUE(qb);
    EXPECT_EQ(qb->members[0].first, "select_id");
    EXPECT_EQ(qb->members[1].second.text, "1.5e1");
    EXPECT_EQ(qb->find("table")->find("table_name")->text, "it\xC3\xA9m");
    const std::string tree = live::planTreeText(v);
    EXPECT_NE(tree.find("    access_type: ALL  <-- !"), std::string::npos) << tree;
    EXPECT_NE(tree.find("  filesort  <-- !"), std::string::npos) << tree;
    EXPECT_NE(tree.find("possible_keys: [a, b]"), std::string::npos) << tree;
    EXPECT_THROW(live::parseJson("{\"a\": }"), std::runtime_error);
    EXPECT_THROW(live::parseJson("[1, 2"), std::runtime_error);
}

// With no JSON plan, the text carries the refusal and falls back to the grid with its marks. The
// server line puts the version in parentheses and, with no database set, says so. A table whose
// SHOW CREATE failed is still listed, followed by its error.
TEST(LivePlan, TextWithoutAJsonPlanShowsTheGridAndTheRefusal) {
    live::ExplainResult r;
    r.server = "db:3306";
    r.serverVersion = "5.5.62";
    r.statement = "select * from t";
    r.jsonRefusal = "db:3306 refused \"EXPLAIN FORMAT=JSON select * from t\": syntax";
    r.grid.columns = {"id", "table", "type", "possible_keys", "key", "Extra"};
    r.grid.rows = {{"1", "t", "ALL", std::nullopt, std::nullopt, std::nullopt}};
    r.marks = live::markPlan(r.grid);
    live::TableInfo t;
    t.table = t.alias = "t";
    t.error = "db:3306 refused \"SHOW CREATE TABLE `t`\": Table 't' doesn't exist";
    r.tables.push_back(t);
    // The heading lines given here open the text, each on its own line.
    const std::string text = live::explainText(r, {"Run 1"});
    for (const char* part :
         {"Run 1\n", "Server: db:3306 (5.5.62), no default database",
          "No JSON plan: db:3306 refused", "! 1   t      ALL",
          "! row 1 (t): full table scan (type ALL)", "Table t:", "doesn't exist"})
        EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
}

}  // namespace
