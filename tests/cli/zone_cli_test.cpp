// import --tz and the zone command: a bad zone is a usage error naming it,
// a file read in another zone than the display zone says so on its line, and
// the display zone is set only while the store holds no runs.  TZ is set for
// the programs started here: the computer's zone matters.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "tests/cli/cli_support.h"
#include "tests/support/test_files.h"

namespace {

using namespace clitest;
using testfiles::TempDir;

// The single slow-log entry the tests import. Its header time, 2:00 on 150330, is the local time
// that the import reads in whatever zone it is given.
const char* kLog =
    "/usr/sbin/mysqld, Version: 5.5.53-log. started with:\n"
    "# Time: 150330  2:00:00\n# User@Host: u[u] @ host []\n"
    "# Query_time: 1.000000  Lock_time: 0.000000 Rows_sent: 1  Rows_examined: 1\n"
    "SET timestamp=1427680800;\nselect 1;\n";

// Each test gets a fresh temporary folder that holds the log file but no store yet. TZ is forced
// to UTC so that the computer's zone is UTC.
struct ZoneCli : ::testing::Test {
    void SetUp() override {
        // Keeps the caller's TZ, if there is one, so TearDown can put it back. old_ stays empty
        // when TZ was unset.
        if (const char* old = std::getenv("TZ")) old_ = old;
        setenv("TZ", "UTC", 1);
        testfiles::writeFile(log, kLog);
    }
    void TearDown() override {
        // Restores TZ to the saved text, or removes it when there was none, so later tests see
        // their starting environment.
        if (old_)
            setenv("TZ", old_->c_str(), 1);
        else
            unsetenv("TZ");
    }
    TempDir dir;
    // Both paths lie inside dir. dir is declared first, so it is built before these two are
    // initialised.
    const std::string db = (dir / "log.mdb").string();
    const std::string log = (dir / "slow.log").string();
    std::optional<std::string> old_;
};

TEST_F(ZoneCli, ABadZoneIsAUsageErrorNamingIt) {
    // Three refused forms: an unknown name, a bare sign with an hour, and a relative path.
    for (const std::string bad : {"Mars/Base", "+8", "../zoneinfo/UTC"}) {
        const RunResult r = runCli({"--db", db, "import", "--tz", bad, log}, dir.path());
        // Status 2 is the usage error. The message quotes the option and the text as given.
        EXPECT_EQ(r.status, 2) << bad;
        EXPECT_NE(r.err.find("--tz: '" + bad + "' is no time zone"), std::string::npos) << r.err;
        // The zone is checked before the store is opened, so a refused import leaves no store
        // file.
        EXPECT_FALSE(std::filesystem::exists(db)) << "nothing created before the check";
    }
    const RunResult r = runCli({"--db", db, "zone", "--set", "Asia/Nowhere"}, dir.path());
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("--set: 'Asia/Nowhere' is no time zone"), std::string::npos) << r.err;
}

TEST_F(ZoneCli, TheZoneOfTheFileAndTheDisplayZone) {
    // With no store yet, zone reports the computer's zone, here UTC from SetUp.
    RunResult r = runCli({"--db", db, "zone"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.rfind("UTC (this computer's zone", 0), 0u) << r.out;

    r = runCli({"--db", db, "import", "--tz", "+08:00", log}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, log + ": 1 run added; local times read in +08:00, stored in UTC\n" +
                         "imported 1 run from 1 file into " + db + "\n");
    // Worked example: 2015-03-30 02:00 at +08:00 is 2015-03-29 18:00 UTC, which is before
    // #2015-03-30#, so one row counts.
    r = runCli({"--db", db, "sql", "select count(*) as n from log where exectime < #2015-03-30#"},
               dir.path());
    EXPECT_EQ(r.out, "n\n1\n") << "02:00+08:00 is on the day before: " << r.err;

    r = runCli({"--db", db, "zone"}, dir.path());
    EXPECT_EQ(r.out, "UTC\n");
    // Status 1, not 2. The zone is valid, but a run is stored, so the display zone stays.
    r = runCli({"--db", db, "zone", "--set", "Asia/Shanghai"}, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("the store holds runs"), std::string::npos) << r.err;

    r = runCli({"--db", db, "clear", "--yes"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    // +0800 is accepted and shown as +08:00. The next import without --tz reads in that zone.
    r = runCli({"--db", db, "zone", "--set", "+0800"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "display zone of " + db + ": +08:00\n");
    r = runCli({"--db", db, "import", log}, dir.path());
    EXPECT_EQ(r.out, log + ": 1 run added\nimported 1 run from 1 file into " + db + "\n")
        << "the file's local times are in the display zone: no note";
}

}  // namespace
