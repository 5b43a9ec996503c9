// A synthetic log of every server flavour, CR LF line ends and invalid
// bytes, checked against what its generator says it wrote.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

#include "tests/slowlog/parse_support.h"
#include "tests/support/fixtures.h"

namespace {

namespace fs = std::filesystem;

// Counts every entry that reaches AddLog.
class CountingImport : public TSlowLogImport {
  public:
    // offered and offeredQueryTime are counted in AddLog before the base class handles the entry.
    // delivered and noTime are counted by the OnAddLog listener. Comparing offered with delivered
    // shows whether the base AddLog held any entry back.
    std::int64_t offered = 0, delivered = 0, noTime = 0;
    double offeredQueryTime = 0;

    void AddLog(const SlowLogEntry& entry) override {
        ++offered;
        offeredQueryTime += entry.query_time;
        TSlowLogImport::AddLog(entry);
    }
};

// Reads "key: value" lines from the generator's stderr. Lines without ": " are ignored, and a
// repeated key keeps its last value.
std::map<std::string, std::string> readStats(const fs::path& path) {
    std::map<std::string, std::string> stats;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        const auto colon = line.find(": ");
        if (colon != std::string::npos) stats[line.substr(0, colon)] = line.substr(colon + 2);
    }
    return stats;
}

TEST(Generator, MixedCrLfDirtyLogMatchesItsStats) {
    const fs::path generator = fs::path(SLOWLENS_SHARED_DIR) / "bench" / "gen-slowlog";
    REQUIRE_SHARED_FIXTURE(generator);
    if (!fs::exists("/usr/bin/python3")) GTEST_SKIP() << "no /usr/bin/python3";
    testsupport::TempFile log("", "mixed.log"), stats("", "mixed.stats");
    // Paths are put in single quotes for the shell; stderr is redirected into the stats file that
    // readStats reads.
    const std::string cmd = "/usr/bin/python3 '" + generator.string() +
                            "' --entries 3000 --format mixed --crlf --dirty --stats -o '" +
                            log.path() + "' 2> '" + stats.path() + "'";
    // A non-zero exit status from the shell or the generator stops the test here.
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    const auto expected = readStats(stats.path());
    // at() on these keys below would throw without this check.
    ASSERT_TRUE(expected.count("entries") && expected.count("sum_query_time"));

    CountingImport parser;
    // The lambda reaches the counters through the captured parser; its first parameter goes
    // unused.
    parser.OnAddLog = [&parser](TSlowLogImport&, const SlowLogEntry& e) {
        ++parser.delivered;
        if (!TSlowLogImport::getDateTime(e.sTime)) ++parser.noTime;
        EXPECT_FALSE(e.sQuery.empty());
        // No header line may leak into statement text; the message shows only the first 200 bytes.
        EXPECT_EQ(e.sQuery.find("# Query_time"), std::string::npos) << e.sQuery.substr(0, 200);
    };
    parser.parseSlowLogFile(log.path());
    EXPECT_EQ(parser.offered, std::stoll(expected.at("entries")));
    // The sum is compared within 1e-5 against the figure the generator printed.
    EXPECT_NEAR(parser.offeredQueryTime, std::stod(expected.at("sum_query_time")), 1e-5);
    EXPECT_EQ(parser.delivered, parser.offered) << "long INSERTs are kept, cut";
    EXPECT_EQ(parser.noTime, 0);
}

}  // namespace
