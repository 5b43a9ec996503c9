// Every real slow log of the shared fixtures against the expected figures
// table of the README beside them.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "tests/slowlog/figures_support.h"
#include "tests/support/fixtures.h"

namespace {

namespace fs = std::filesystem;

// The fields are in a different order from the README columns; the push_back in expectedFigures
// maps them.
struct Expected {
    std::string file;
    std::int64_t entries, accounts, fingerprints, noTime;
    double queryTimeSum;
};

fs::path fixtureDir() {
    return fs::path(SLOWLENS_SHARED_DIR) / "fixtures" / "slowlogs";
}

// Rows "| `file` | entries | sum | accounts | fingerprints | no_time |" of
// the table under "## Expected figures".
std::vector<Expected> expectedFigures(const fs::path& readme) {
    std::ifstream in(readme);
    std::vector<Expected> rows;
    std::string line;
    bool inSection = false;
    while (std::getline(in, line)) {
        // Any "## " heading switches the section flag, so rows are read only up to the heading
        // after "## Expected figures".
        if (line.rfind("## ", 0) == 0) inSection = line == "## Expected figures";
        // Only rows that begin with "| `" pass, which skips the table's header and separator rows.
        if (!inSection || line.rfind("| `", 0) != 0) continue;
        std::vector<std::string> cells;
        // The leading '|' is dropped so that the first cell is the file name; getline then splits
        // on '|'.
        std::stringstream ss(line.substr(1));
        for (std::string cell; std::getline(ss, cell, '|');) {
            // Spaces and backticks are trimmed on both ends, so " `slow001.txt` " gives
            // "slow001.txt". A cell made only of these characters becomes "".
            const auto b = cell.find_first_not_of(" `"), e = cell.find_last_not_of(" `");
            cells.push_back(b == std::string::npos ? "" : cell.substr(b, e - b + 1));
        }
        // Short rows are skipped. A non-numeric cell makes stoll or stod throw, which fails the
        // test.
        if (cells.size() < 6) continue;
        // Columns: 0 file, 1 entries, 2 query time sum, 3 accounts, 4 fingerprints, 5 entries
        // without time.
        rows.push_back({cells[0], std::stoll(cells[1]), std::stoll(cells[3]), std::stoll(cells[4]),
                        std::stoll(cells[5]), std::stod(cells[2])});
    }
    return rows;
}

TEST(Fixtures, EveryLogGivesTheExpectedFigures) {
    const fs::path readme = fixtureDir() / "README.md";
    REQUIRE_SHARED_FIXTURE(readme);
    const auto rows = expectedFigures(readme);
    // Without this check, a README without the table would let the test pass having checked
    // nothing.
    ASSERT_FALSE(rows.empty()) << "no expected figures table in " << readme;
    std::set<std::string> listed;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.file);
        listed.insert(row.file);
        const auto f = testsupport::figuresOf((fixtureDir() / row.file).string());
        EXPECT_EQ(f.entries, row.entries);
        EXPECT_NEAR(f.queryTimeSum, row.queryTimeSum, 5e-7);
        EXPECT_EQ(static_cast<std::int64_t>(f.accounts.size()), row.accounts);
        EXPECT_EQ(static_cast<std::int64_t>(f.fingerprints.size()), row.fingerprints);
        EXPECT_EQ(f.noTime, row.noTime);
        // The README leaves out the long INSERTs; they are kept, cut.
        EXPECT_EQ(f.cut, row.file == "slow024.txt" ? 3 : 0);
    }
    // The reverse check: every file in the folder other than the README must have a row.
    for (const auto& entry : fs::directory_iterator(fixtureDir())) {
        const std::string name = entry.path().filename().string();
        if (name != "README.md") {
            EXPECT_TRUE(listed.count(name)) << name << " has no expected row";
        }
    }
}

}  // namespace
