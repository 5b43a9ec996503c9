// The statements of the reports computed in ClickHouse on a private server:
// each literal reads back as the text it quotes, and the percentiles are the
// local nearest-rank element for every group size (where ClickHouse's
// quantileExact picks another one for some), over runs written straight into
// the team tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "analysis/clickhouse_sql.h"
#include "analysis/range_scan.h"
#include "store/clickhouse_http.h"
#include "store/clickhouse_layout.h"
#include "store/clickhouse_report.h"
#include "tests/support/clickhouse_server.h"

namespace {

using store::ClickHouseClient;

// Unlike the push suite, each test starts its own server, uses the database "reports" and creates
// the team tables before it writes rows into them.
class ClickHouseReportSql : public ::testing::Test {
  protected:
    void SetUp() override {
        REQUIRE_CLICKHOUSE();
        server_ = std::make_unique<testdb::ClickHouseServer>();
        store::ClickHouseAddress a;
        a.url = server_->url();
        a.database = "reports";
        client_ = std::make_unique<ClickHouseClient>(a);
        store::team::createTeamTables(*client_);
    }

    std::unique_ptr<testdb::ClickHouseServer> server_;
    std::unique_ptr<ClickHouseClient> client_;
};

TEST_F(ClickHouseReportSql, LiteralsReadBackAsTheirText) {
    // The NUL string is built with an explicit length of 6 so that the '\0' and "in" are kept. The
    // last entry is empty.
    const std::vector<std::string> texts = {"plain",
                                            "it's",
                                            "a\\b",
                                            "\\'",
                                            "x' OR 1 = 1 --",
                                            "end\\",
                                            "line\nnext\ttab\r",
                                            std::string("nul\0in", 6),
                                            "\x01\x1f\x7f",
                                            "账号@主机",
                                            ""};
    for (const std::string& t : texts) {
        // The one-row answer ends with a newline, which is stripped before unescaping; the result
        // must equal the original text byte for byte.
        const std::string back = client_->query("SELECT " + store::ch::literal(t));
        EXPECT_EQ(store::unescapeTsv(back.substr(0, back.size() - 1)), t) << t;
    }
}

TEST_F(ClickHouseReportSql, PercentilesAreTheLocalNearestRank) {
    // Group g has g runs (1 to 60) with distinct times in a shuffled order.
    std::string rows;
    // Indexed by group size; slot 0 is unused.
    std::vector<std::vector<double>> times(61);
    std::uint64_t id = 0;
    for (int g = 1; g <= 60; ++g) {
        for (int i = 0; i < g; ++i) {
            // 7919 is prime and larger than 60, so i * 7919 mod g runs through 0..g-1 exactly once
            // in shuffled order. For g = 3 this gives 0, 2, 1, and adding 0.003 makes every time
            // unique to its group.
            const double t = static_cast<double>((i * 7919) % g) + 0.001 * g;
            times[static_cast<std::size_t>(g)].push_back(t);
            rows += "('s'," + std::to_string(++id) + ",'2015-03-30',1,42093.5," +
                    std::to_string(g) + ",'md5-" + std::to_string(g) + "','srv','a@h','db'," +
                    store::ch::number(t) + ",0,1,1,'q'),";
        }
    }
    // Drops the comma left after the last row.
    rows.pop_back();
    client_->query("INSERT INTO reports.runs VALUES " + rows);
    const std::string answer =
        client_->query(store::ch::reportSQL("reports", false, store::ch::RunFilter{}, true));
    std::size_t checked = 0;
    std::size_t at = 0;
    int quantileDiffers = 0;
    // Parses each line of the report into fields at tabs, stopping at that line's newline.
    while (at < answer.size()) {
        const std::size_t end = answer.find('\n', at);
        std::vector<std::string> f;
        std::size_t field = at;
        while (true) {
            const std::size_t tab = answer.find('\t', field);
            if (tab == std::string::npos || tab > end) {
                f.push_back(answer.substr(field, end - field));
                break;
            }
            f.push_back(answer.substr(field, tab - field));
            field = tab + 1;
        }
        at = end + 1;
        ASSERT_GE(f.size(), 13u);
        // f[0] is "md5-g", so substr(4) gives the group size. Fields 8 to 12 hold min, p50, p95,
        // p99 and max.
        const int g = std::stoi(f[0].substr(4));
        auto v = times[static_cast<std::size_t>(g)];
        EXPECT_EQ(std::stod(f[9]), *store::nearestRank(v, 50)) << "n=" << g;
        EXPECT_EQ(std::stod(f[10]), *store::nearestRank(v, 95)) << "n=" << g;
        EXPECT_EQ(std::stod(f[11]), *store::nearestRank(v, 99)) << "n=" << g;
        EXPECT_EQ(std::stod(f[8]), *std::min_element(v.begin(), v.end())) << "n=" << g;
        EXPECT_EQ(std::stod(f[12]), *std::max_element(v.begin(), v.end())) << "n=" << g;
        // What quantileExact would have given, to show the sizes where it differs.
        const std::string q = client_->query(
            "SELECT quantileExact(0.95)(querytime) FROM reports.runs WHERE normmd5 = 'md5-" +
            std::to_string(g) + "'");
        // Counts the group sizes where quantileExact's 0.95 pick differs from the nearest-rank
        // value.
        if (std::stod(q) != *store::nearestRank(v, 95)) ++quantileDiffers;
        ++checked;
    }
    // One row per group, 60 in all.
    EXPECT_EQ(checked, 60u);
    EXPECT_GT(quantileDiffers, 0) << "quantileExact agrees everywhere: the index is not needed";
}

TEST_F(ClickHouseReportSql, CompareKeepsNullTimesAsZeroAsTheLocalScan) {
    // Run 1 has a null time and falls in range a with run 2; run 3 is the only run in range b.
    client_->query(
        "INSERT INTO reports.runs VALUES "
        "('s',1,'2015-03-30',1,42093.5,1,'m','srv','a@h','db',NULL,NULL,NULL,NULL,'q'),"
        "('s',2,'2015-03-30',1,42093.6,1,'m','srv','a@h','db',3,NULL,NULL,NULL,'q'),"
        "('s',3,'2015-03-31',1,42094.5,1,'m','srv','a@h','db',1,NULL,NULL,NULL,'q')");
    // Maps the fingerprint 'm' to statement 7 and its text.
    client_->query("INSERT INTO reports.statements VALUES ('s',7,'m','select ?','SELECT',0,'')");
    store::ClickHouseReports reports(*client_);
    const store::DayRange a{{2015, 3, 30}, {2015, 3, 30}}, b{{2015, 3, 31}, {2015, 3, 31}};
    const auto rows = reports.compare(a, b, {});
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].id, 7);
    EXPECT_EQ(rows[0].text, "select ?");
    EXPECT_EQ(rows[0].a.runs, 2);
    EXPECT_EQ(rows[0].a.total, 3);
    EXPECT_EQ(*rows[0].a.avg, 1.5);
    // The null time counts as 0, so a is {0, 3}: total 3, average 1.5, and the nearest-rank p95 is
    // the second value, 3.
    EXPECT_EQ(*rows[0].a.p95, 3);
    EXPECT_EQ(rows[0].b.runs, 1);
    EXPECT_EQ(rows[0].state, store::CompareState::Faster);  // 1 against 1.5
}

}  // namespace
