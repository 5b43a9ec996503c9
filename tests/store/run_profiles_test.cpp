// The day profiles and the time per database kept by the import: the same
// as made anew from log, over an import in two parts that adds to the days
// of the first, with keys of many runs (histograms) and of few (values).
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>
#include <tuple>

#include "analysis/trend.h"
#include "base/run_profile.h"
#include "schema/11_run_profiles.h"
#include "sql/handle.h"
#include "tests/store/data_support.h"

namespace {

using datatest::LogEntry;
using datatest::TempDir;

// Runs on 2015-03-24 and 25; "select 1" from one account many times a day.
std::vector<LogEntry> entries(int part) {
    // A fixed linear congruential generator seeded per part makes both logs the same on every run,
    // and different from each other.
    std::vector<LogEntry> out;
    unsigned seed = 977u + static_cast<unsigned>(part);
    auto next = [&seed](unsigned n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % n;
    };
    for (int i = 0; i < 700; ++i) {
        char time[32];
        // Part 0 uses hours 10 to 14 and part 1 hours 15 to 19, so the second import adds runs to
        // days the first already has.
        std::snprintf(time, sizeof time, "150324 %2u:%02u:%02u", 10 + part * 5 + next(5), next(60),
                      next(60));
        LogEntry e;
        e.time = time;
        // Index 5 is the last digit of the day in "150324", so every third entry falls on the
        // 25th.
        if (i % 3 == 0) e.time[5] = '5';  // the 25th
        // Three entries in four are "select 1" from app, which gives keys with many runs
        // (histogram profiles). The rest spread over 30 tables and two users, which gives keys
        // with few runs (exact values).
        const bool busy = i % 4 != 0;
        e.user = busy ? "app" : (i % 2 ? "report" : "root");
        e.host = "h";
        // Adding 1 µs keeps every query time above zero. The range is 0.000001 to 2.000000
        // seconds.
        e.queryTime = std::to_string(next(2000000) / 1e6 + 0.000001);
        e.lockTime = std::to_string(next(300) / 1e6);
        e.sql = busy ? "select 1" : "select * from t" + std::to_string(next(30)) + " where id = 1";
        out.push_back(e);
    }
    return out;
}

using Key = std::tuple<std::int64_t, std::int64_t, std::int64_t>;

// Day profiles have no account, so -1 fills the third key field and both tables map into the same
// Key type.
std::map<Key, slowlens::RunProfile> profiles(store::Connection& conn, bool days) {
    store::Stmt s(conn.handle(), days ? "select day, normid, -1, profile from logdayprofile"
                                      : "select day, normid, accountid, profile from logprofile");
    std::map<Key, slowlens::RunProfile> out;
    while (s.step())
        out.emplace(Key{s.columnInt64(0), s.columnInt64(1), s.columnInt64(2)},
                    slowlens::RunProfile::decode(s.columnBlob(3)));
    return out;
}

// Every kept profile is the fresh one of its key; with `every`, every fresh
// one is kept.
void expectSameProfiles(const std::map<Key, slowlens::RunProfile>& kept,
                        const std::map<Key, slowlens::RunProfile>& fresh, bool every = true) {
    // After a delete the kept profiles are a subset, so their count is checked only when every key
    // must be present.
    if (every) {
        ASSERT_EQ(kept.size(), fresh.size());
    }
    bool histogram = false, values = false;
    for (const auto& [key, f] : fresh) {
        const auto it = kept.find(key);
        if (!every && it == kept.end()) continue;
        ASSERT_NE(it, kept.end());
        const slowlens::RunProfile& k = it->second;
        EXPECT_EQ(k.runs, f.runs);
        EXPECT_EQ(k.first, f.first);
        EXPECT_EQ(k.last, f.last);
        EXPECT_NEAR(k.lock.value(), f.lock.value(), 1e-9);
        EXPECT_EQ(k.times.count(), f.times.count());
        EXPECT_EQ(k.times.exact(), f.times.exact());
        (f.times.exact() ? values : histogram) = true;
        EXPECT_EQ(k.times.min(), f.times.min());
        EXPECT_EQ(k.times.max(), f.times.max());
        EXPECT_EQ(k.times.buckets(), f.times.buckets());
        for (const int p : {50, 95, 99}) EXPECT_EQ(k.times.percentile(p), f.times.percentile(p));
    }
    if (every) {
        EXPECT_TRUE(histogram && values) << "both kinds of profile are compared";
    }
}

TEST(RunProfiles, ImportKeepsWhatLogGivesAnew) {
    TempDir dir;
    auto dat = datatest::openModule(dir / "log.mdb");
    datatest::writeFile(dir / "a.log", datatest::logText(entries(0)));
    datatest::writeFile(dir / "b.log", datatest::logText(entries(1)));
    dat->addSlowLog((dir / "a.log").string());
    dat->addSlowLog((dir / "b.log").string());
    ASSERT_EQ(datatest::scalar(dat->conn, "select count(*) from log"), 1400);
    const auto kept = profiles(dat->conn, false), keptDays = profiles(dat->conn, true);
    // Groups log anew by whole day, account and database, rounding time to 6 places, and counts
    // the fresh rows with no equal row in logdbsummary. Zero means every fresh row is kept.
    const char* dbFresh =
        "select count(*) from (select cast(exectime as integer), accountid, dbname, count(*),"
        " round(total(querytime), 6) from log group by 1, 2, 3 except select day, accountid,"
        " dbname, runs, round(qtsum, 6) from logdbsummary)";
    EXPECT_EQ(datatest::scalar(dat->conn, dbFresh), 0);

    // fillRunProfiles rebuilds the profiles inside a transaction that is rolled back, so the store
    // keeps its imported profiles for the later steps.
    dat->conn.exec("begin");
    store::fillRunProfiles(dat->conn.handle());
    expectSameProfiles(kept, profiles(dat->conn, false));
    expectSameProfiles(keptDays, profiles(dat->conn, true));
    dat->conn.exec("rollback");

    // A user's own statement: the profiles of the days it touched go (the
    // reports count those runs themselves), the others stay; the time per
    // database follows.
    dat->conn.exec("delete from log where exectime >= 42087 and exectime < 42088 and id % 2 = 0");
    // Profiles of the touched day are dropped, so it has fewer than its summary rows, while the
    // untouched 25th keeps one per summary row.
    EXPECT_LT(datatest::scalar(dat->conn, "select count(*) from logprofile where day = 42087"),
              datatest::scalar(dat->conn, "select count(*) from logsummary where day = 42087"));
    EXPECT_EQ(datatest::scalar(dat->conn, "select count(*) from logprofile where day = 42088"),
              datatest::scalar(dat->conn, "select count(*) from logsummary where day = 42088"));
    EXPECT_EQ(datatest::scalar(dat->conn, dbFresh), 0);
    const auto left = profiles(dat->conn, false);
    dat->conn.exec("begin");
    store::fillRunProfiles(dat->conn.handle());
    // Only the profiles that survived are compared with the rebuilt ones, hence every = false.
    expectSameProfiles(left, profiles(dat->conn, false), false);
    dat->conn.exec("rollback");

    dat->DeleteAllLogs();
    for (const char* table : {"logprofile", "logdayprofile", "logdbsummary"})
        EXPECT_EQ(datatest::scalar(dat->conn, std::string("select count(*) from ") + table), 0)
            << table;
}

// The trend of a group over many days (day buckets) read from the summary
// is the one counted from its runs, also after a user's own statement.
TEST(RunProfiles, DayTrendIsTheOneOfTheRuns) {
    TempDir dir;
    auto dat = datatest::openModule(dir / "log.mdb");
    std::vector<LogEntry> all;
    // Twenty days of 40 runs each. The time (i*37 % 1000 + 1) × 10^(i%7 − 4) spreads over seven
    // decades; for example, i = 1 gives 38 × 10^-3 = 0.038.
    for (int day = 0; day < 20; ++day)
        for (int i = 0; i < 40; ++i) {
            char time[32];
            std::snprintf(time, sizeof time, "1503%02d %2d:%02d:00", 1 + day, i % 24, i);
            LogEntry e;
            e.time = time;
            e.user = i % 3 ? "app" : "root";
            e.host = "h";
            e.queryTime = std::to_string((i * 37 % 1000 + 1) * std::pow(10.0, i % 7 - 4));
            e.sql = i % 5 ? "select 1" : "select 2";
            all.push_back(e);
        }
    datatest::writeFile(dir / "a.log", datatest::logText(all));
    dat->addSlowLog((dir / "a.log").string());
    // Picks the group with the most runs, the "select 1" statement with four runs in five.
    const auto id = static_cast<int>(datatest::scalar(
        dat->conn, "select normid from log group by normid order by count(*) desc limit 1"));
    // 25 days requested and runs on only 20 of them, so five buckets must be empty yet present.
    const store::DayRange range{{2015, 3, 1}, {2015, 3, 25}};
    for (const bool changed : {false, true}) {
        SCOPED_TRACE(changed ? "changed" : "as imported");
        // In the second pass every ninth run becomes ten times slower through a user's statement,
        // and the trend must follow.
        if (changed) dat->conn.exec("update log set querytime = querytime * 10 where id % 9 = 0");
        const store::Trend t =
            store::loadTrend(dat->conn, {store::GroupBy::Fingerprint, id, range, {}});
        ASSERT_TRUE(t.perDay);
        std::map<double, std::pair<std::int64_t, double>> perDay;
        std::array<std::int64_t, store::kHistogramBars> bars{};
        store::Statement runs(
            dat->conn, "select exectime, querytime from log where normid = " + std::to_string(id));
        std::int64_t n = 0;
        while (runs.step()) {
            auto& d = perDay[std::floor(runs.columnDouble(0))];
            ++d.first;
            d.second += runs.columnDouble(1);
            const double q = runs.columnDouble(1);
            // The bar index is 0 below 1 µs, else floor(log10 q) + 6, capped at 8. For example,
            // 0.038 gives -2 + 6 = 4, 38 gives 1 + 6 = 7, and anything from 100 seconds up gives
            // 8.
            ++bars[static_cast<std::size_t>(
                q < 1e-6 ? 0 : std::min(8, static_cast<int>(std::floor(std::log10(q))) + 6))];
            ++n;
        }
        EXPECT_EQ(t.runs, n);
        EXPECT_EQ(t.histogram, bars);
        EXPECT_EQ(t.buckets.size(), 25u) << "the whole range";
        for (const store::TrendBucket& b : t.buckets) {
            // Buckets start on whole days, matching floor(exectime); a day with no runs must show
            // zero runs and zero time.
            const auto it = perDay.find(b.start);
            EXPECT_EQ(b.runs, it == perDay.end() ? 0 : it->second.first) << b.start;
            EXPECT_NEAR(b.totalTime, it == perDay.end() ? 0 : it->second.second, 1e-9) << b.start;
        }
    }
}

}  // namespace
