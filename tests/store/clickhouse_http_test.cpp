// The HTTP client of the team store: escaping of odd texts (alone and
// through a private ClickHouse server), the team tables, and the errors a
// user meets (a refused password, an unknown user, a closed port, a bad URL,
// ClickHouse's own error words).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "store/clickhouse_http.h"
#include "store/clickhouse_layout.h"
#include "store/clickhouse_rowbinary.h"
#include "tests/support/clickhouse_server.h"

namespace {

using store::ClickHouseAddress;
using store::ClickHouseClient;
using store::ClickHouseError;

// Texts that break naive quoting: separators, escapes, quotes, NUL, bytes
// that are no UTF-8, Chinese, and a lone backslash at the end.
std::vector<std::string> oddTexts() {
    return {"plain",
            "tab\there",
            "line\nbreak\r\n",
            "back\\slash\\",
            "it's \"quoted\" `x`",
            std::string("nul\0inside", 10),
            "\xff\xfe not utf-8 \xc3",
            "选择 * 从 表 where 名字 = '张三'",
            "\\t literally, \\N and \\0",
            "\b\f\a\v",
            ""};
}

TEST(ClickHouseEscaping, TsvRoundTripsEveryByte) {
    std::string all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    auto texts = oddTexts();
    texts.push_back(all);
    for (const auto& t : texts) {
        const std::string e = store::escapeTsv(t);
        EXPECT_EQ(e.find('\t'), std::string::npos);
        EXPECT_EQ(e.find('\n'), std::string::npos);
        EXPECT_EQ(e.find('\0'), std::string::npos);
        EXPECT_EQ(store::unescapeTsv(e), t);
    }
}

TEST(ClickHouseRowBinary, ValuesReadBackAndACutAnswerIsAnError) {
    std::string all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    const std::vector<std::string> texts = {"", all, std::string(300, 'x')};
    const std::vector<std::uint64_t> numbers = {0, 127, 128, 16383, 16384, ~0ull};
    std::string bytes;
    for (const auto& t : texts) store::rowbinary::putString(bytes, t);
    for (const auto n : numbers) {
        store::rowbinary::putVarUInt(bytes, n);
        store::rowbinary::put<std::uint64_t>(bytes, n);
    }
    store::rowbinary::Reader in(bytes);
    for (const auto& t : texts) EXPECT_EQ(in.getString(), t);
    for (const auto n : numbers) {
        EXPECT_EQ(in.getVarUInt(), n);
        EXPECT_EQ(in.get<std::uint64_t>(), n);
    }
    EXPECT_TRUE(in.atEnd());
    // Every answer cut short, at any byte, says so instead of reading past it.
    for (std::size_t cut = 1; cut < 3 + 2 + 300; ++cut) {
        store::rowbinary::Reader part(std::string_view(bytes).substr(0, cut));
        EXPECT_THROW(
            {
                for (std::size_t i = 0; i < texts.size(); ++i) part.getString();
                part.getVarUInt();
                part.get<std::uint64_t>();
            },
            std::runtime_error)
            << cut;
    }
}

TEST(ClickHouseEscaping, SqlLiteralsAndNames) {
    EXPECT_EQ(store::quoteSql("it's"), "'it\\'s'");
    EXPECT_EQ(store::quoteSql("a\\b"), "'a\\\\b'");
    EXPECT_EQ(store::quoteSql(std::string("\0", 1)), "'\\0'");
    EXPECT_EQ(store::quoteName("we`ird"), "`we\\`ird`");
}

TEST(ClickHouseAddressCheck, RefusesCredentialsInTheUrl) {
    struct Case {
        const char* url;
        const char* words;
    };
    for (const Case& c : {Case{"http://bob:secret@127.0.0.1:8123", "must not hold a user"},
                          Case{"127.0.0.1:8123", "http://"}, Case{"ftp://host", "http://"},
                          Case{"http://h:1/?user=x", "must not hold a query"}}) {
        try {
            ClickHouseClient client(ClickHouseAddress{c.url, "d", "u", "pw"});
            ADD_FAILURE() << c.url;
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find(c.words), std::string::npos) << e.what();
            EXPECT_EQ(std::string(e.what()).find("secret"), std::string::npos);
        }
    }
}

TEST(ClickHouseConnection, ClosedPortSaysSo) {
    const unsigned port = testdb::freeTcpPort();
    ClickHouseClient client(
        ClickHouseAddress{"http://127.0.0.1:" + std::to_string(port), "slowlens", "team", "pw1"});
    try {
        client.query("SELECT 1");
        FAIL() << "no error";
    } catch (const ClickHouseError& e) {
        const std::string m = e.what();
        EXPECT_EQ(e.kind(), ClickHouseError::Kind::Connection);
        EXPECT_NE(m.find("cannot connect to ClickHouse at http://127.0.0.1:"), std::string::npos)
            << m;
        EXPECT_NE(m.find("refused"), std::string::npos) << m;
        EXPECT_EQ(m.find("pw1"), std::string::npos) << m;
    }
}

class ClickHouseHttp : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        if (testdb::clickhouseInstalled()) server_ = new testdb::ClickHouseServer();
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    void SetUp() override {
        REQUIRE_CLICKHOUSE();
        ASSERT_NE(server_, nullptr);
    }
    static ClickHouseAddress address(const std::string& user = "default",
                                     const std::string& password = "") {
        return ClickHouseAddress{server_->url(), "httptest", user, password};
    }
    static testdb::ClickHouseServer* server_;
};
testdb::ClickHouseServer* ClickHouseHttp::server_ = nullptr;

TEST_F(ClickHouseHttp, TeamUserRunsStatements) {
    ClickHouseClient client(address(testdb::kTeamUser, testdb::kTeamPassword));
    EXPECT_EQ(client.queryServer("SELECT 1 + 1"), "2\n");
    client.queryServer("CREATE DATABASE IF NOT EXISTS httptest");
    EXPECT_EQ(client.query("SELECT currentDatabase()"), "httptest\n");
}

TEST_F(ClickHouseHttp, OddTextsRoundTripThroughInsertAndLiterals) {
    ClickHouseClient client(address());
    client.queryServer("CREATE DATABASE IF NOT EXISTS httptest");
    client.query("DROP TABLE IF EXISTS odd");
    client.query("CREATE TABLE odd (n UInt32, t String) ENGINE = MergeTree() ORDER BY n");
    const auto texts = oddTexts();
    std::string body;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        body += std::to_string(i) + "\t";
        store::appendTsv(body, texts[i]);
        body += "\n";
    }
    client.insert("INSERT INTO odd (n, t) FORMAT TabSeparated", body);
    const std::string back = client.query("SELECT n, t FROM odd ORDER BY n");
    std::vector<std::string> lines;
    std::size_t from = 0;
    for (std::size_t at; (at = back.find('\n', from)) != std::string::npos; from = at + 1)
        lines.push_back(back.substr(from, at - from));
    ASSERT_EQ(lines.size(), texts.size()) << back;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const auto tab = lines[i].find('\t');
        EXPECT_EQ(store::unescapeTsv(lines[i].substr(tab + 1)), texts[i]) << i;
        // The same text as a literal finds its row.
        EXPECT_EQ(client.query("SELECT n FROM odd WHERE t = " + store::quoteSql(texts[i])),
                  std::to_string(i) + "\n")
            << i;
    }
}

TEST_F(ClickHouseHttp, WrongPasswordAndUnknownUserAreRefusedByName) {
    struct Case {
        const char* user;
        const char* password;
    };
    for (const Case& c :
         {Case{testdb::kTeamUser, "not-the-password-42"}, Case{"nobody", "not-the-password-42"}}) {
        ClickHouseClient client(address(c.user, c.password));
        try {
            client.query("SELECT 1");
            ADD_FAILURE() << c.user;
        } catch (const ClickHouseError& e) {
            const std::string m = e.what();
            EXPECT_EQ(e.kind(), ClickHouseError::Kind::Authentication) << m;
            EXPECT_NE(m.find("user '" + std::string(c.user) + "'"), std::string::npos) << m;
            EXPECT_NE(m.find("password was refused"), std::string::npos) << m;
            EXPECT_NE(m.find(server_->url()), std::string::npos) << m;
            EXPECT_EQ(m.find("not-the-password-42"), std::string::npos) << m;
        }
    }
}

TEST_F(ClickHouseHttp, ServerErrorsCarryClickHousesWords) {
    ClickHouseClient client(address());
    try {
        client.queryServer("SELECT nosuchfunction(1)");
        FAIL() << "no error";
    } catch (const ClickHouseError& e) {
        EXPECT_EQ(e.kind(), ClickHouseError::Kind::Server);
        EXPECT_EQ(e.code(), 46);
        EXPECT_NE(std::string(e.what()).find("nosuchfunction"), std::string::npos) << e.what();
    }
}

TEST_F(ClickHouseHttp, TeamTablesAreMadeOnceAndAgain) {
    ClickHouseClient client(ClickHouseAddress{server_->url(), "team_layout", "default", ""});
    store::team::createTeamTables(client);
    store::team::createTeamTables(client);  // again: nothing to do, no error
    const std::string tables =
        client.query("SELECT name FROM system.tables WHERE database = 'team_layout' ORDER BY name");
    EXPECT_EQ(tables, "accounts\nclasses\nfigures\nruns\nservers\nstatements\n");
}

}  // namespace
