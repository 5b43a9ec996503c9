// Connection, query results, field text forms, append/post and data sources
// of the engine layer, on real SQLite files.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/engine/engine_test_db.h"

namespace {

using engine_test::EngineDb;
using store::EngineError;

// The message of the EngineError that f throws; fails the test when none.
template <typename F>
std::string errorOf(F&& f) {
    // When f returns normally the test fails here, and the empty result also fails the caller's
    // find checks.
    try {
        f();
    } catch (const EngineError& e) {
        return e.what();
    }
    ADD_FAILURE() << "no EngineError";
    return {};
}

// Three ways open fails: no file, a file that is not a database, and a path that runs through a
// plain file.
TEST(EngineConnection, OpenFailuresNameTheFileAndSqliteWords) {
    const auto dir = testfiles::makeTempFolder("slowlens-engine-open");
    std::ofstream(dir / "text.mdb") << "this is no database, only some text that is long enough";
    std::ofstream(dir / "plain") << "x";
    struct Case {
        std::filesystem::path file;
        const char* words;
    } cases[] = {
        {dir / "missing.mdb", "unable to open database file"},
        {dir / "text.mdb", "file is not a database"},
        {dir / "plain" / "log.mdb", "unable to open database file"},
    };
    for (const auto& c : cases) {
        store::Connection conn;
        const std::string msg = errorOf([&] { conn.open(c.file.string()); });
        // The message must hold both the path and SQLite's own words, and the connection must stay
        // closed.
        EXPECT_NE(msg.find(c.file.string()), std::string::npos) << msg;
        EXPECT_NE(msg.find(c.words), std::string::npos) << msg;
        EXPECT_FALSE(conn.connected());
        // Checked in every case: a failed open must not create the missing file.
        EXPECT_FALSE(std::filesystem::exists(dir / "missing.mdb"));
    }
    std::filesystem::remove_all(dir);
}

// Exit code of connecting to file in a child process that runs as an
// ordinary user (root writes everywhere): 0 when the connect failed naming
// the file, 1 when it succeeded, 77 when the user could not be changed.
int connectAsOrdinaryUser(const std::filesystem::path& file) {
    // Changing the user cannot be undone inside the test process, so the attempt runs in a forked
    // child and reports only through its exit code.
    const pid_t pid = fork();
    if (pid == 0) {
        // Only root switches user; an ordinary user already lacks the write right. Exit 2 means
        // the open failed without naming the file.
        if (getuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(77);
        store::Connection conn;
        try {
            conn.open(file.string());
        } catch (const EngineError& e) {
            // _exit skips atexit handlers and the test framework's teardown that the child
            // inherited from the parent.
            _exit(std::string(e.what()).find(file.string()) != std::string::npos ? 0 : 2);
        }
        _exit(1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal gives -1, which fails the caller's check.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The connection uses WAL, which creates files beside the database. With the folder closed to
// writes, connect itself must fail rather than some later write.
TEST(EngineConnection, FolderWhereNothingCanBeWrittenFailsAtConnect) {
    const auto dir = testfiles::makeTempFolder("slowlens-engine-readonly");
    const auto file = dir / "log.mdb";
    engine_test::createEmptyFile(file);
    namespace fs = std::filesystem;
    // The file stays writable; only the execute bits are removed.
    fs::permissions(file, fs::perms::all & ~(fs::perms::owner_exec | fs::perms::group_exec |
                                             fs::perms::others_exec));
    // The folder keeps read and search rights for everyone but grants write to no one.
    fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                             fs::perms::group_exec | fs::perms::others_read |
                             fs::perms::others_exec);
    const int code = connectAsOrdinaryUser(file);
    // Write is given back before removal, or remove_all could not delete the file inside. This
    // happens before any skip or check, so cleanup always runs.
    fs::permissions(dir, fs::perms::owner_all);
    fs::remove_all(dir);
    if (code == 77) GTEST_SKIP() << "cannot run as an ordinary user here";
    EXPECT_EQ(code, 0);
}

// Rollback drops the insert and commit keeps it. inTransaction is true only between begin and
// either end.
TEST_F(EngineDb, ConnectionUsesWalAndTransactions) {
    EXPECT_EQ(scalar("PRAGMA journal_mode"), "wal");
    conn_.begin();
    EXPECT_TRUE(conn_.inTransaction());
    conn_.exec("insert into account (account) values ('a')");
    conn_.rollback();
    EXPECT_FALSE(conn_.inTransaction());
    EXPECT_EQ(scalar("select count(*) from account"), "0");
    conn_.begin();
    conn_.exec("insert into account (account) values ('a')");
    conn_.commit();
    EXPECT_EQ(scalar("select count(*) from account"), "1");
}

// Opening first shows that the failed reopen leaves the query closed.
TEST_F(EngineDb, RejectedStatementCarriesSqliteWordsAndFirstLineAndLeavesQueryClosed) {
    store::Query q(conn_);
    q.setSQL("select * from account");
    q.open();
    // Only the statement's first line is quoted, ended by its CR LF, so "from account" must not
    // appear.
    q.setSQL("select nosuch\r\n  from account\r\n");
    const std::string msg = errorOf([&] { q.open(); });
    EXPECT_NE(msg.find("no such column: nosuch"), std::string::npos) << msg;
    EXPECT_NE(msg.find("select nosuch"), std::string::npos) << msg;
    EXPECT_EQ(msg.find("from account"), std::string::npos) << msg;
    EXPECT_FALSE(q.active());
    // A closed query throws from recordCount instead of returning 0.
    EXPECT_THROW(q.recordCount(), EngineError);

    q.setSQL("delete from nosuch");
    EXPECT_NE(errorOf([&] { q.execSQL(); }).find("no such table: nosuch"), std::string::npos);
}

// One prepared insert is bound, stepped and reset for each row. step returns false because an
// insert yields no row.
TEST_F(EngineDb, StatementRebindsAndReadsColumns) {
    store::Statement ins(conn_, "insert into account (account) values (?)");
    for (const char* a : {"x@h", "y@h"}) {
        ins.bind(1, std::string(a));
        EXPECT_FALSE(ins.step());
        ins.reset();
    }
    store::Statement sel(conn_, "select id, account, null, 1.5 from account where account = ?");
    // The upper-case search finds the row stored in lower case and returns the text as stored.
    sel.bind(1, std::string("Y@H"));
    ASSERT_TRUE(sel.step());
    EXPECT_EQ(sel.columnCount(), 4);
    EXPECT_EQ(sel.columnInt64(0), 2);
    EXPECT_EQ(std::get<std::string>(sel.column(1)), "y@h");
    EXPECT_TRUE(store::isNull(sel.column(2)));
    EXPECT_EQ(std::get<double>(sel.column(3)), 1.5);
    EXPECT_FALSE(sel.step());
    // Text that does not parse throws when the Statement is built, before any step.
    EXPECT_THROW(store::Statement(conn_, "select from"), EngineError);
}

// Before any SQL is set, the query already reports eof.
TEST_F(EngineDb, CursorCountsMovesAndClamps) {
    conn_.exec("insert into account (account) values ('a'), ('b'), ('c')");
    store::Query q(conn_);
    EXPECT_TRUE(q.eof());
    q.setSQL("select account from account order by id");
    q.open();
    EXPECT_TRUE(q.active());
    EXPECT_EQ(q.recordCount(), 3u);
    std::string seen;
    for (q.first(); !q.eof(); q.next()) seen += q.fieldByName("ACCOUNT").asString();
    EXPECT_EQ(seen, "abc");
    // Past the end a field reads as null instead of throwing. Name lookups ignore case, as ACCOUNT
    // shows.
    EXPECT_TRUE(q.fieldByName("account").isNull());  // past the end
    q.moveTo(1);
    EXPECT_EQ(q.recNo(), 1u);
    EXPECT_EQ(q.field(0).asString(), "b");
    // Moving beyond the last row clamps to the end: recNo becomes the row count, 3, and eof is
    // set.
    q.moveTo(99);
    EXPECT_TRUE(q.eof());
    EXPECT_EQ(q.recNo(), 3u);
    // execSQL on the select changes no rows and gives 0; the delete gives 2, the rows it removed.
    EXPECT_EQ(q.execSQL(), 0);
    q.setSQL("delete from account where account <> 'a'");
    EXPECT_EQ(q.execSQL(), 2);
    q.close();
    EXPECT_FALSE(q.active());
    EXPECT_TRUE(q.eof());
}

// Names come from the aliases, Chinese ones included. The date-time flag follows exectime through
// its alias, so only column 1 has it.
TEST_F(EngineDb, FieldsInResultOrderWithNamesAndDateTimeThroughAliases) {
    conn_.exec(
        "insert into account (account) values ('root@localhost');"
        "insert into log (exectime, accountid, querytime, squery) values (42088.5, 1, 0.25, 'x')");
    store::Query q(conn_);
    q.setSQL(
        "select l.id, l.exectime as 执行时间, a.account as 执行账号, l.querytime as 用时, "
        "count(*) as n from log l left join account a on a.id = l.accountid group by l.id");
    q.open();
    const std::vector<std::string> names = {"id", "执行时间", "执行账号", "用时", "n"};
    ASSERT_EQ(q.fieldCount(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(q.field(i).name(), names[i]);
        EXPECT_EQ(q.field(i).index(), static_cast<int>(i));
        EXPECT_EQ(q.field(i).isDateTime(), i == 1) << names[i];
    }
    // 42088.5 shows as noon on 2015-03-25, and asDateTime gives the day number back.
    EXPECT_EQ(q.fieldByName("执行时间").asString(), "2015-03-25 12:00:00");
    EXPECT_DOUBLE_EQ(q.fieldByName("执行时间").asDateTime(), 42088.5);
    EXPECT_EQ(q.fieldByName("执行账号").asString(), "root@localhost");
    // findField returns the same field object or null, whereas fieldByName throws and names what
    // is missing.
    EXPECT_EQ(q.findField("用时"), &q.field(3));
    EXPECT_EQ(q.findField("nosuch"), nullptr);
    const std::string msg = errorOf([&] { q.fieldByName("总用时"); });
    EXPECT_NE(msg.find("总用时"), std::string::npos) << msg;
}

struct TextFormCase {
    const char* sql;  // one value
    bool dateTime;
    const char* text;
};

// Reals show at most 15 significant digits, so 1/3 stops after fifteen 3s and an added 1e-15
// vanishes. Whole reals drop ".0", and 0.000001 uses exponent form. An integer just past 2^53
// keeps every digit. A date-time shows fractional seconds only when they are nonzero: 0.25/86400
// of a day is 0.25 s.
const TextFormCase kTextForms[] = {
    {"null", false, ""},
    {"42", false, "42"},
    {"-9007199254740993", false, "-9007199254740993"},
    {"0.1", false, "0.1"},
    {"2.0", false, "2"},
    {"0.000001", false, "1e-06"},
    {"1.0/3", false, "0.333333333333333"},
    {"4.00092 + 1e-15", false, "4.00092"},
    {"'文本'", false, "文本"},
    {"42088.5", true, "2015-03-25 12:00:00"},
    {"42088", true, "2015-03-25 00:00:00"},
    {"42088.5 + 0.25/86400", true, "2015-03-25 12:00:00.25"},
    {"42088.5 + 0.000123/86400", true, "2015-03-25 12:00:00.000123"},
    {"null", true, ""},
};

TEST_F(EngineDb, FieldTextForms) {
    for (const auto& c : kTextForms) {
        // Date-time cases are read through exectime so that the column sets the flag; the others
        // are bare selected values.
        conn_.exec("delete from log");
        if (c.dateTime)
            conn_.exec(std::string("insert into log (exectime) values (") + c.sql + ")");
        store::Query q(conn_);
        q.setSQL(c.dateTime ? "select exectime from log" : std::string("select ") + c.sql);
        q.open();
        EXPECT_EQ(q.field(0).isDateTime(), c.dateTime);
        EXPECT_EQ(q.field(0).asString(), c.text) << c.sql;
    }
}

TEST_F(EngineDb, FieldConversions) {
    store::Query q(conn_);
    q.setSQL(
        "select 7 as i, 2.5 as d, '12' as t, 'abc' as bad, 5000000000 as big, null as z, "
        "'2015-03-25 12:00:00' as ds");
    q.open();
    EXPECT_EQ(q.fieldByName("i").asInteger(), 7);
    EXPECT_EQ(q.fieldByName("i").asFloat(), 7.0);
    EXPECT_EQ(q.fieldByName("d").asFloat(), 2.5);
    EXPECT_EQ(q.fieldByName("t").asInt64(), 12);
    EXPECT_EQ(q.fieldByName("big").asInt64(), 5000000000);
    EXPECT_EQ(q.fieldByName("z").asInteger(), 0);
    EXPECT_DOUBLE_EQ(q.fieldByName("ds").asDateTime(), 42088.5);
    // 5000000000 needs more than 32 bits, so asInteger throws while asInt64 returns it. Text that
    // reads as no number throws too.
    EXPECT_THROW(q.fieldByName("big").asInteger(), EngineError);
    EXPECT_THROW(q.fieldByName("bad").asInt64(), EngineError);
    EXPECT_THROW(q.fieldByName("bad").asFloat(), EngineError);
}

TEST_F(EngineDb, AppendPostStoresRowAndMakesIdReadable) {
    store::Query q(conn_);
    // "top 1" becomes "limit 1"; the query is opened only to give append a table and its columns.
    q.setSQL("select top 1 * from log");
    q.open();
    // setValue and post both throw while no row is being appended.
    EXPECT_THROW(q.fieldByName("squery").setValue(std::string("x")), EngineError);
    EXPECT_THROW(q.post(), EngineError);
    for (int n = 1; n <= 3; ++n) {
        q.append();
        q.fieldByName("exectime").setValue(42088.5 + n);
        q.fieldByName("querytime").setValue(0.000123);
        q.fieldByName("rowsexamined").setValue(std::int64_t{5000000000});
        // Row 2 never sets squery, so it is stored as null and shows as "-" below.
        if (n != 2) q.fieldByName("squery").setValue(std::string("select ") + std::to_string(n));
        q.post();
        // Worked example: after post, the new id is readable, and for n = 3, 42088.5 + 3 shows as
        // 2015-03-28 12:00:00.
        EXPECT_EQ(q.fieldByName("id").asInteger(), n);
        EXPECT_EQ(q.fieldByName("exectime").asString(),
                  "2015-03-2" + std::to_string(5 + n) + " 12:00:00");
    }
    EXPECT_EQ(q.recordCount(), 0u);  // posted rows are not kept in the result
    EXPECT_EQ(scalar("select count(*) from log"), "3");
    EXPECT_EQ(scalar("select group_concat(ifnull(squery, '-'), ',') from log"),
              "select 1,-,select 3");
    EXPECT_EQ(scalar("select querytime from log where id = 2"), "0.000123");
    EXPECT_EQ(scalar("select rowsexamined from log where id = 3"), "5000000000");
    // rowssent was never set, so the table's default applies.
    EXPECT_EQ(scalar("select rowssent from log where id = 1"), "0");  // the default

    store::Query acc(conn_);
    // The alias "who" writes to account. Even a result with no rows still allows append.
    acc.setSQL("select a.id, a.account as who from account a where 1 = 0");
    acc.open();
    acc.append();
    acc.fieldByName("who").setValue(std::string("root@localhost"));
    acc.post();
    EXPECT_EQ(acc.fieldByName("id").asInt64(), 1);
    EXPECT_EQ(scalar("select account from account where id = 1"), "root@localhost");

    // A computed column has no table behind it, so append throws.
    store::Query calc(conn_);
    calc.setSQL("select 1 as one");
    calc.open();
    EXPECT_THROW(calc.append(), EngineError);
}

TEST_F(EngineDb, DataSourcesHearOpenMoveSortClose) {
    conn_.exec("insert into account (account) values ('b'), ('a')");
    store::Query q(conn_);
    store::DataSource first(q), second(q);
    std::vector<store::DataEvent> heard, heardSecond;
    // Each source hears every event of the query, in order, through its own subscription.
    const int handle = first.subscribe([&](store::DataEvent e) { heard.push_back(e); });
    second.subscribe([&](store::DataEvent e) { heardSecond.push_back(e); });
    EXPECT_EQ(&first.dataSet(), &q);
    q.setSQL("select account from account");
    q.open();
    q.next();
    q.setSort("account");
    q.close();
    using E = store::DataEvent;
    const std::vector<E> expected = {E::Opened, E::Moved, E::Sorted, E::Closed};
    EXPECT_EQ(heard, expected);
    EXPECT_EQ(heardSecond, expected);
    // After the unsubscribe, the reopen reaches only the second source, one event more than
    // expected.
    first.unsubscribe(handle);
    q.open();
    EXPECT_EQ(heard.size(), expected.size());
    EXPECT_EQ(heardSecond.size(), expected.size() + 1);
}

}  // namespace
