// The comparison of two ranges and the range summary: the states on a small
// store with one group of each, the range rule, percentiles, per-day
// figures, the result table, and two generated logs against their truth.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "analysis/compare.h"
#include "analysis/compare_table.h"
#include "analysis/range_summary.h"
#include "base/datetime.h"
#include "tests/store/data_support.h"
#include "tests/support/fixtures.h"

namespace {

using datatest::LogEntry;
using datatest::TempDir;
using store::CompareState;
using store::DayRange;

// The two ranges of the small store.
const DayRange kA{{2015, 3, 1}, {2015, 3, 2}};
const DayRange kB{{2015, 3, 3}, {2015, 3, 4}};

// Every run uses host "h", so the accounts are "app@h" and "rep@h".
LogEntry run(const char* time, const char* user, const char* queryTime, const char* sql) {
    return {time, user, "h", queryTime, "0", "1", "1", sql};
}

// One group of each state; A is 1-2 March, B 3-4 March.  A run at the
// midnight closing B counts in B; the run on 5 March counts nowhere.
std::vector<LogEntry> stateEntries() {
    return {
        run("150301 10:00:00", "app", "1.0", "select * from t_gone where id = 1"),
        run("150301 10:00:00", "app", "1.0", "select * from t_slow where id = 1"),
        run("150302 10:00:00", "app", "1.0", "select * from t_slow where id = 2"),
        run("150303 10:00:00", "app", "2.5", "select * from t_slow where id = 3"),
        run("150301 11:00:00", "app", "2.0", "select * from t_fast where id = 1"),
        run("150303 11:00:00", "app", "1.0", "select * from t_fast where id = 2"),
        run("150302 12:00:00", "app", "1.0", "select * from t_same where id = 1"),
        run("150304 12:00:00", "app", "1.2", "select * from t_same where id = 2"),
        run("150303 13:00:00", "rep", "4.0", "select * from t_new where id = 1"),
        run("150305 00:00:00", "rep", "3.0", "select * from t_new where id = 2"),
        run("150305 00:00:01", "rep", "9.0", "select * from t_new where id = 3"),
    };
}

// dir is declared before dat because dat's initializer uses it; each test gets a fresh store
// holding the eleven entries.
struct StateStore : ::testing::Test {
    TempDir dir;
    std::unique_ptr<Tdat> dat = datatest::openModule(dir / "log.mdb");

    void SetUp() override {
        datatest::writeFile(dir / "s.log", datatest::logText(stateEntries()));
        dat->addSlowLog((dir / "s.log").string());
    }
    std::vector<store::ComparedGroup> compare(const DayRange& a, const DayRange& b,
                                              store::RunFilter filter = {}) {
        // The final false groups runs by fingerprint, as the generated-log test labels it.
        return store::compareRanges(dat->conn, a, b, filter, false);
    }
    // Returns the first row whose text contains the table name; it throws when none does, which
    // fails the test.
    static const store::ComparedGroup& byTable(const std::vector<store::ComparedGroup>& rows,
                                               const std::string& table) {
        for (const auto& r : rows)
            if (r.text.find(table) != std::string::npos) return r;
        throw std::runtime_error("no row of " + table);
    }
};

TEST_F(StateStore, OneGroupOfEachState) {
    const auto rows = compare(kA, kB);
    ASSERT_EQ(rows.size(), 5u);
    struct Case {
        const char* table;
        CompareState state;
        std::int64_t runsA, runsB;
        double totalA, totalB;
    };
    // t_new's B total is 4.0 + 3.0 = 7.0 (the 9.0 at 00:00:01 on 5 March is outside). t_slow goes
    // from 1.0 + 1.0 to 2.5. t_same goes from 1.0 to 1.2, which is exactly 20% up.
    const Case cases[] = {
        {"t_new", CompareState::New, 0, 2, 0, 7.0},
        {"t_gone", CompareState::Gone, 1, 0, 1.0, 0},
        {"t_slow", CompareState::Slower, 2, 1, 2.0, 2.5},
        {"t_fast", CompareState::Faster, 1, 1, 2.0, 1.0},
        {"t_same", CompareState::Same, 1, 1, 1.0, 1.2},  // exactly 20% up: not slower
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table);
        const auto& r = byTable(rows, c.table);
        EXPECT_EQ(r.state, c.state);
        EXPECT_EQ(r.a.runs, c.runsA);
        EXPECT_EQ(r.b.runs, c.runsB);
        EXPECT_DOUBLE_EQ(r.a.total, c.totalA);
        EXPECT_DOUBLE_EQ(r.b.total, c.totalB);
        EXPECT_DOUBLE_EQ(r.change, c.totalB - c.totalA);
        EXPECT_EQ(r.a.avg.has_value(), c.runsA > 0);
        EXPECT_EQ(r.b.avg.has_value(), c.runsB > 0);
        EXPECT_EQ(r.ratio.has_value(), c.runsA > 0 && c.runsB > 0);
    }
    // For t_slow, the ratio of averages is 2.5 / (2.0 / 2) = 2.5.
    EXPECT_DOUBLE_EQ(*byTable(rows, "t_slow").ratio, 2.5);
    // The nearest-rank p95 of {4.0, 3.0} is the larger value.
    EXPECT_DOUBLE_EQ(*byTable(rows, "t_new").b.p95, 4.0);
    // Largest change of total time first.
    for (std::size_t i = 1; i < rows.size(); ++i) EXPECT_GE(rows[i - 1].change, rows[i].change);
    // t_new has the largest change, +7.0, so it comes first.
    EXPECT_NE(rows.front().text.find("t_new"), std::string::npos);
    EXPECT_STREQ(store::stateText(rows.front().state), "新增");
}

TEST_F(StateStore, AccountFilterAndUnknownAccount) {
    // The account is named user@host.
    const int rep = dat->getAccountID("rep@h");
    ASSERT_GT(rep, 0);
    auto rows = compare(kA, kB, {rep, ""});
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].state, CompareState::New);
    // Account id 0 matches no run, so nothing is compared.
    EXPECT_TRUE(compare(kA, kB, {0, ""}).empty());
}

TEST_F(StateStore, DatabaseFilterAndTopDatabases) {
    dat->conn.exec(
        "update log set dbname = case when squery like '%t_new%' then 'report' else 'shop' end");
    const auto rows = compare(kA, kB, {std::nullopt, "report"});
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].state, CompareState::New);
    EXPECT_DOUBLE_EQ(rows[0].b.total, 7.0);
    const auto s = store::summarizeRange(dat->conn, kB, {}, false);
    EXPECT_TRUE(s.hasDatabases);
    ASSERT_EQ(s.topDatabases.size(), 2u);
    EXPECT_EQ(s.topDatabases[0].name, "report");
    EXPECT_DOUBLE_EQ(s.topDatabases[0].time, 7.0);
    EXPECT_EQ(s.topDatabases[1].name, "shop");
    // shop in B is t_slow 2.5, t_fast 1.0 and t_same 1.2.
    EXPECT_DOUBLE_EQ(s.topDatabases[1].time, 2.5 + 1.0 + 1.2);
    // The quote in the database name is doubled inside the literal.
    EXPECT_NE(
        store::groupRunsSQL(kB, std::nullopt, "o'shop", false, 1).find("l.dbname = 'o''shop'"),
        std::string::npos);
}

TEST_F(StateStore, SummaryOfARange) {
    const auto s = store::summarizeRange(dat->conn, kB, {}, false);
    // The five B runs are t_slow, t_fast, t_same, t_new at 13:00, and t_new at midnight on 5
    // March, in four groups.
    EXPECT_EQ(s.runs, 5);  // the closing midnight counts
    EXPECT_DOUBLE_EQ(s.total, 2.5 + 1.0 + 1.2 + 4.0 + 3.0);
    EXPECT_EQ(s.groups, 4);
    EXPECT_EQ(slowlens::formatDateTime(*s.firstRun), "2015-03-03 10:00:00");
    EXPECT_EQ(slowlens::formatDateTime(*s.lastRun), "2015-03-05 00:00:00");
    ASSERT_EQ(s.topAccounts.size(), 2u);
    EXPECT_EQ(s.topAccounts[0].name, "rep@h");
    EXPECT_DOUBLE_EQ(s.topAccounts[0].time, 7.0);
    // With only four groups, the top ten cover all of the time.
    EXPECT_DOUBLE_EQ(*s.top10Share, 1.0);

    // With no range, all eleven runs count, including the one at 00:00:01 on 5 March.
    const auto all = store::summarizeRange(dat->conn, std::nullopt, {}, false);
    EXPECT_EQ(all.runs, 11);
    const auto none =
        store::summarizeRange(dat->conn, DayRange{{2016, 1, 1}, {2016, 1, 1}}, {}, false);
    EXPECT_EQ(none.runs, 0);
    EXPECT_FALSE(none.firstRun);
    EXPECT_FALSE(none.top10Share);
}

TEST_F(StateStore, PerDayColumnsOnlyWhenLengthsDiffer) {
    // The 7-day week against B's 2 days makes the lengths differ; kA against kB gives 2 days each,
    // so no per-day columns appear.
    const DayRange week{{2015, 2, 22}, {2015, 2, 28}};  // 7 days, no run
    store::TempResult table(dat->conn, "cmp");
    store::Query q(dat->conn);
    for (const bool differ : {false, true}) {
        SCOPED_TRACE(differ);
        const DayRange& a = differ ? week : kA;
        store::fillComparison(table, compare(a, kB), store::rangeDays(a), store::rangeDays(kB));
        q.setSQL(table.selectSQL(false));
        q.open();
        EXPECT_EQ(q.findField("基准日均次数") != nullptr, differ);
        EXPECT_EQ(q.field(0).name(), "id");
        EXPECT_EQ(q.field(q.fieldCount() - 1).name(), "normsql");
        EXPECT_EQ(q.fieldByName("状态").asString(), "新增");  // the default order holds
        if (differ) {
            EXPECT_EQ(q.fieldByName("基准日均用时").asFloat(), 0);
            // The first row is t_new (7.0 in B over 2 days); it has no run in the empty week, so
            // its base per-day time is 0.
            EXPECT_DOUBLE_EQ(q.fieldByName("对比日均用时").asFloat(), 7.0 / 2);
        }
    }
    // selectSQL(true) gives the English column names.
    q.setSQL(table.selectSQL(true));
    q.open();
    EXPECT_NE(q.findField("total_time_change"), nullptr);
    EXPECT_NE(q.findField("runs_per_day_a"), nullptr);
}

TEST_F(StateStore, TopLimitsRowsAndTwoTablesLiveSideBySide) {
    store::TempResult one(dat->conn, "cmp"), two(dat->conn, "cmp");
    // The fifth argument limits the table to the top 2 rows.
    store::fillComparison(one, compare(kA, kB), 2, 2, 2);
    store::fillComparison(two, compare(kA, kB), 2, 2);
    EXPECT_EQ(datatest::scalar(dat->conn, "select count(*) from (" + one.selectSQL(false) + ")"),
              2);
    EXPECT_EQ(datatest::scalar(dat->conn, "select count(*) from (" + two.selectSQL(false) + ")"),
              5);
}

// Checks each case both through nearestRank and through a brute-force search.
TEST(NearestRank, TableOfCases) {
    struct Case {
        std::vector<double> values;
        int p;
        double expected;
    };
    const Case cases[] = {
        {{5}, 95, 5},
        {{1, 2}, 50, 1},
        {{1, 2}, 51, 2},
        {{3, 1, 2, 4}, 95, 4},
        {{10, 9, 8, 7, 6, 5, 4, 3, 2, 1}, 90, 9},
        {{10, 9, 8, 7, 6, 5, 4, 3, 2, 1}, 95, 10},
        {{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 7}, 95, 1},
        {{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 7, 7}, 95, 7},
    };
    for (const Case& c : cases) {
        auto v = c.values;
        // Brute force: the smallest value that at least p% do not exceed.
        auto sorted = c.values;
        std::sort(sorted.begin(), sorted.end());
        double brute = sorted.back();
        // Takes the smallest x where 100 × count(y ≤ x) ≥ p × n. For {1, 2} at p50, x = 1 gives
        // 100 ≥ 100; at p51 it fails (100 < 102), so the answer is 2. Twenty values with one 7
        // give 1900 ≥ 1900 at x = 1.
        for (double x : sorted)
            if (100.0 * static_cast<double>(std::count_if(sorted.begin(), sorted.end(),
                                                          [&](double y) { return y <= x; })) >=
                c.p * static_cast<double>(sorted.size())) {
                brute = x;
                break;
            }
        EXPECT_EQ(store::nearestRank(v, c.p), c.expected) << c.values.size() << " p" << c.p;
        EXPECT_EQ(brute, c.expected);
    }
    std::vector<double> empty;
    // An empty list has no percentile.
    EXPECT_FALSE(store::nearestRank(empty, 95));
}

TEST(CompareTitle, ValidSheetNameNamingBothRanges) {
    const std::string t = store::compareTitle(kA, {{2015, 3, 3}, {2015, 4, 2}});
    EXPECT_EQ(t, "Cmp_150301-150302_150303-150402");
    EXPECT_LT(t.size(), 32u);
    EXPECT_EQ(t.find_first_of("[]:*?/\\"), std::string::npos);
}

// ------------------------------------------------------------ generated logs

namespace fs = std::filesystem;

struct TruthShape {
    std::int64_t runs = 0;
    double total = 0;
    std::string skeleton;
};

// After the header, each line gives the shape, the run count and the time sum, then five skipped
// columns, and the rest of the line is the skeleton. line is reused as scratch space, since cols
// already holds a copy.
std::vector<TruthShape> readTruth(const fs::path& path) {
    std::vector<TruthShape> shapes;
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);  // header
    while (std::getline(in, line)) {
        std::istringstream cols(line);
        std::string shape, entries, sum;
        std::getline(cols, shape, '\t');
        std::getline(cols, entries, '\t');
        std::getline(cols, sum, '\t');
        for (int skip = 0; skip < 5; ++skip) std::getline(cols, line, '\t');
        std::string skeleton;
        std::getline(cols, skeleton);
        shapes.push_back({std::stoll(entries), std::stod(sum), skeleton});
    }
    return shapes;
}

// Writes 4000 entries over 40 fingerprints in mysql55 format, along with a truth file; it returns
// true on exit code 0.
bool generate(const fs::path& out, const fs::path& truth, const char* seed, const char* start,
              const char* days) {
    const fs::path generator = fs::path(SLOWLENS_SHARED_DIR) / "bench" / "gen-slowlog";
    const std::string cmd = "/usr/bin/python3 '" + generator.string() +
                            "' --entries 4000 --fingerprints 40 --format mysql55 --seed " + seed +
                            " --start " + start + " --days " + days + " --truth '" +
                            truth.string() + "' -o '" + out.string() + "'";
    return std::system(cmd.c_str()) == 0;
}

// (runs, total time rounded to the microsecond), sorted.
using Figures = std::vector<std::pair<std::int64_t, long long>>;

long long micro(double seconds) {
    // Rounds the totals to whole microseconds so they compare as integers: 1.2345674 s gives
    // 1234567.
    return std::llround(seconds * 1e6);
}

bool isInsert(const std::string& skeleton) {
    // Matches only an all-upper or all-lower "INSERT" prefix.
    return skeleton.size() >= 6 &&
           (skeleton.compare(0, 6, "INSERT") == 0 || skeleton.compare(0, 6, "insert") == 0);
}

// Checks one range's rows of a comparison against its truth file.  Long
// INSERTs the import does not keep are missing from the store, so their
// shapes may hold fewer runs; every other shape must match exactly, and with
// nothing missing the whole lists must.
void expectTruth(const Figures& got, const std::vector<TruthShape>& truth, std::int64_t stored,
                 bool perShape) {
    std::int64_t runs = 0, truthRuns = 0;
    for (const auto& g : got) runs += g.first;
    for (const auto& t : truth) truthRuns += t.runs;
    // The stored runs must equal the rows found, and can only be fewer than the truth's runs.
    EXPECT_EQ(runs, stored);
    EXPECT_LE(stored, truthRuns);
    if (!perShape) return;
    EXPECT_LE(got.size(), truth.size()) << "no shape split over classes";
    Figures want;
    for (const auto& t : truth) {
        want.push_back({t.runs, micro(t.total)});
        if (!isInsert(t.skeleton)) {
            // INSERT shapes are exempt because their long runs may be missing from the store.
            EXPECT_NE(std::find(got.begin(), got.end(), want.back()), got.end()) << t.skeleton;
        }
    }
    if (stored != truthRuns) return;
    Figures sortedGot = got;
    std::sort(sortedGot.begin(), sortedGot.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(sortedGot, want);
}

TEST(GeneratedLogs, ComparisonMatchesBothTruthFiles) {
    const fs::path generator = fs::path(SLOWLENS_SHARED_DIR) / "bench" / "gen-slowlog";
    REQUIRE_SHARED_FIXTURE(generator);
    if (!fs::exists("/usr/bin/python3")) GTEST_SKIP() << "no /usr/bin/python3";
    TempDir dir;
    // Seed 11 covers 2 to 4 March and seed 12 covers 9 to 13 March, matching the ranges a and b
    // below.
    ASSERT_TRUE(generate(dir / "a.log", dir / "a.truth", "11", "2015-03-02", "3"));
    ASSERT_TRUE(generate(dir / "b.log", dir / "b.truth", "12", "2015-03-09", "5"));
    auto dat = datatest::openModule(dir / "log.mdb");
    dat->addSlowLog((dir / "a.log").string());
    const std::int64_t storedA = datatest::scalar(dat->conn, "select count(*) from log");
    dat->addSlowLog((dir / "b.log").string());
    // B's stored runs are the growth in the count after the second import.
    const std::int64_t storedB = datatest::scalar(dat->conn, "select count(*) from log") - storedA;
    const DayRange a{{2015, 3, 2}, {2015, 3, 4}}, b{{2015, 3, 9}, {2015, 3, 13}};

    for (const bool byClass : {false, true}) {
        SCOPED_TRACE(byClass ? "by class" : "by fingerprint");
        const auto rows = store::compareRanges(dat->conn, a, b, {}, byClass);
        Figures gotA, gotB;
        for (const auto& r : rows) {
            // A row counts in a range only if it has runs there.
            if (r.a.runs) gotA.push_back({r.a.runs, micro(r.a.total)});
            if (r.b.runs) gotB.push_back({r.b.runs, micro(r.b.total)});
        }
        // A shape spreads over several fingerprints, so only classes match shapes.
        expectTruth(gotA, readTruth(dir / "a.truth"), storedA, byClass);
        expectTruth(gotB, readTruth(dir / "b.truth"), storedB, byClass);
    }
}

}  // namespace
