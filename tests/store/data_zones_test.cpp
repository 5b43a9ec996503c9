// The zones of imports: a file's zone moves its runs to the display zone's
// days, a continued import keeps the file's zone, the display zone is
// recorded once and kept on another computer, a store filled before zones
// were kept keeps its times, and the display zone is set only while the
// store is empty.  TZ is set by each test: the computer's zone matters here.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/datetime.h"
#include "tests/store/data_support.h"

namespace {

using datatest::TempDir;

const std::string kBanner = "/usr/sbin/mysqld, Version: 5.5.53-log. started with:\n";

std::string entry(const std::string& time, int i) {
    return "# Time: " + time + "\n# User@Host: u[u] @ host []\n" +
           "# Query_time: 1.000000  Lock_time: 0.000000 Rows_sent: 1  Rows_examined: 1\n" +
           "SET timestamp=1427277600;\nselect " + std::to_string(i) + ";\n";
}

// The stored run times in id order, as formatDateTime writes them.
std::vector<std::string> times(Tdat& dat) {
    std::vector<std::string> out;
    store::Statement st(dat.conn, "select exectime from log order by id");
    while (st.step()) out.push_back(slowlens::formatDateTime(st.columnDouble(0)));
    return out;
}

std::string text(Tdat& dat, const std::string& sql) {
    store::Statement st(dat.conn, sql);
    if (!st.step() || st.columnIsNull(0)) return "(null)";
    return std::string(st.columnText(0));
}

ImportOptions zone(const std::string& z) {
    ImportOptions o;
    o.timeZone = z;
    return o;
}

// TZ for the test's life: the computer's zone, as the import reads it.
struct Zoned : ::testing::Test {
    void setComputerZone(const char* tz) { setenv("TZ", tz, 1); }
    void SetUp() override {
        if (const char* old = std::getenv("TZ")) old_ = old;
        setComputerZone("UTC");
    }
    void TearDown() override {
        if (old_)
            setenv("TZ", old_->c_str(), 1);
        else
            unsetenv("TZ");
    }
    TempDir dir;
    std::optional<std::string> old_;
};

TEST_F(Zoned, AFileZoneMovesRunsToTheDaysOfTheDisplayZone) {
    const auto log = dir / "slow.log";
    datatest::writeFile(log, kBanner + entry("150330  2:00:00", 1) + entry("150330 12:00:00", 2));
    auto dat = datatest::openModule(dir / "log.mdb");
    const FileImportReport r = dat->importSlowLog(log.string(), false, zone("+0800"));
    EXPECT_EQ(r.added, 2);
    EXPECT_EQ(r.timeZone, "+08:00");
    EXPECT_EQ(times(*dat), (std::vector<std::string>{"2015-03-29 18:00:00", "2015-03-30 04:00:00"}))
        << "the run at 02:00+08:00 is on the day before";
    EXPECT_EQ(text(*dat, "select value from storeoption where name = 'displayzone'"), "UTC");
    EXPECT_EQ(text(*dat, "select timezone from logfile"), "+08:00");
    // The day summary holds the days of the display zone too.
    const double day29 = static_cast<double>(slowlens::daysFromCivil(2015, 3, 29));
    EXPECT_EQ(datatest::scalar(dat->conn, "select count(*) from log where exectime < " +
                                              std::to_string(day29 + 1)),
              1);

    // Appended runs of the same file: the recorded zone goes on without --tz.
    datatest::writeFile(log, kBanner + entry("150330  2:00:00", 1) + entry("150330 12:00:00", 2) +
                                 entry("150330 20:00:00", 3));
    const FileImportReport more = dat->importSlowLog(log.string());
    EXPECT_EQ(more.outcome, ImportOutcome::Continued);
    EXPECT_EQ(more.timeZone, "+08:00");
    EXPECT_EQ(times(*dat).back(), "2015-03-30 12:00:00");

    // A zone given again replaces it for what follows.
    datatest::writeFile(log, kBanner + entry("150330  2:00:00", 1) + entry("150330 12:00:00", 2) +
                                 entry("150330 20:00:00", 3) + entry("150330 21:00:00", 4));
    EXPECT_EQ(dat->importSlowLog(log.string(), false, zone("UTC")).timeZone, "UTC");
    EXPECT_EQ(times(*dat).back(), "2015-03-30 21:00:00");
    EXPECT_EQ(text(*dat, "select timezone from logfile"), "UTC");
}

TEST_F(Zoned, TheDisplayZoneIsTheComputersThenTheRecordedOne) {
    setComputerZone("Asia/Shanghai");
    const auto iso = dir / "iso.log", classic = dir / "classic.log";
    datatest::writeFile(iso, kBanner + entry("2019-03-24T14:01:47.811234Z", 1));
    datatest::writeFile(classic, kBanner + entry("190324 14:01:47", 2));
    auto dat = datatest::openModule(dir / "log.mdb");
    EXPECT_EQ(dat->displayZone().kind, store::StoreZone::Kind::Computer);
    EXPECT_EQ(dat->displayZone().name, "Asia/Shanghai");
    EXPECT_EQ(dat->importSlowLog(iso.string()).timeZone, "Asia/Shanghai");
    EXPECT_EQ(dat->displayZone().kind, store::StoreZone::Kind::Recorded);

    setComputerZone("America/New_York");  // another computer: the recorded zone holds
    const FileImportReport r = dat->importSlowLog(classic.string());
    EXPECT_EQ(r.timeZone, "Asia/Shanghai") << "local times in the display zone: as written";
    EXPECT_EQ(times(*dat),
              (std::vector<std::string>{"2019-03-24 22:01:47.811234", "2019-03-24 14:01:47"}));
    EXPECT_EQ(dat->displayZone().name, "Asia/Shanghai");
}

TEST_F(Zoned, TheDisplayZoneIsSetOnlyWhileTheStoreIsEmpty) {
    auto dat = datatest::openModule(dir / "log.mdb");
    EXPECT_THROW(dat->setDisplayZone("Mars/Base"), std::invalid_argument);
    dat->setDisplayZone("-05:00");
    EXPECT_EQ(dat->displayZone().name, "-05:00");
    const auto log = dir / "slow.log";
    datatest::writeFile(log, kBanner + entry("2019-03-24T04:00:00Z", 1));
    dat->importSlowLog(log.string());
    EXPECT_EQ(times(*dat), std::vector<std::string>{"2019-03-23 23:00:00"});
    try {
        dat->setDisplayZone("UTC");
        ADD_FAILURE() << "set on a store with runs";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("the store holds runs"), std::string::npos)
            << e.what();
    }
    EXPECT_EQ(dat->displayZone().name, "-05:00");
    dat->DeleteAllLogs();
    EXPECT_NO_THROW(dat->setDisplayZone("UTC"));
}

TEST_F(Zoned, AStoreFilledBeforeZonesWereKeptKeepsItsTimes) {
    const auto db = dir / "log.mdb";
    const auto log = dir / "slow.log", iso = dir / "iso.log";
    datatest::writeFile(log, kBanner + entry("150330  2:00:00", 1));
    datatest::writeFile(iso, kBanner + entry("2018-08-07T16:27:47+08:00", 2));
    std::vector<std::string> before;
    {
        // A store of schema step 9: no zones, no servers.
        auto dat = datatest::openModule(db);
        dat->importSlowLog(log.string());
        before = times(*dat);
        dat->conn.exec(
            "drop table storeoption; drop table server; alter table log drop column serverid;"
            " alter table logfile drop column server; alter table logfile drop column timezone;"
            " PRAGMA user_version=9");
    }
    setComputerZone("Asia/Tokyo");
    auto dat = datatest::openModule(db);
    EXPECT_EQ(times(*dat), before);
    EXPECT_EQ(dat->displayZone().kind, store::StoreZone::Kind::None);
    // Its imports store times as the logs write them, as before.
    const FileImportReport r = dat->importSlowLog(iso.string());
    EXPECT_EQ(r.timeZone, "");
    EXPECT_EQ(times(*dat).back(), "2018-08-07 16:27:47");
    EXPECT_EQ(text(*dat, "select count(*) from storeoption"), "0") << "no zone guessed";
    try {
        dat->importSlowLog(log.string(), true, zone("+08:00"));
        ADD_FAILURE() << "a zone asked of a store without one";
    } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()).find("before it kept a display zone"), std::string::npos)
            << e.what();
    }
    EXPECT_EQ(times(*dat).size(), 2u);
}

TEST_F(Zoned, ABadZoneStopsTheImportBeforeItReads) {
    const auto log = dir / "slow.log";
    datatest::writeFile(log, kBanner + entry("150330  2:00:00", 1));
    auto dat = datatest::openModule(dir / "log.mdb");
    try {
        dat->importSlowLog(log.string(), false, zone("Mars/Base"));
        ADD_FAILURE() << "imported with a bad zone";
    } catch (const std::invalid_argument& e) {
        EXPECT_NE(std::string(e.what()).find("'Mars/Base' is no time zone"), std::string::npos)
            << e.what();
    }
    EXPECT_EQ(datatest::scalar(dat->conn, "select count(*) from log"), 0);
}

}  // namespace
