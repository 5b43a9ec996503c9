// The fit of a table into a terminal's width, and the accounts that
// resemble an unknown one.
#include <gtest/gtest.h>

#include "cli/hints.h"
#include "cli/table_fit.h"

namespace {

TEST(TableFit, NarrowsTheStatementFirstThenLeavesOutColumnsFromTheRight) {
    const struct {
        std::vector<int> widths;
        std::optional<std::size_t> statement;
        int limit;
        std::vector<std::size_t> kept;
        std::vector<int> fitted;
    } cases[] = {
        {{3, 8, 40}, 2, 0, {0, 1, 2}, {3, 8, 40}},   // no limit
        {{3, 8, 40}, 2, 80, {0, 1, 2}, {3, 8, 40}},  // fits
        {{3, 8, 40}, 2, 40, {0, 1, 2}, {3, 8, 25}},  // the statement narrows
        // Then columns go, and the statement widens again.
        {{3, 8, 8, 40}, 3, 30, {0, 3}, {3, 0, 0, 25}},
        // The statement may stand anywhere.
        {{3, 8, 40, 9}, 2, 34, {0, 2}, {3, 0, 29, 0}},
        // Without a statement columns go.
        {{3, 8, 9}, std::nullopt, 15, {0, 1}, {3, 8, 0}},
        // The first column always stays.
        {{30, 40}, 1, 20, {0, 1}, {30, 1}},
    };
    for (const auto& c : cases) {
        const cli::TableFit fit = cli::fitTable(c.widths, c.statement, c.limit);
        EXPECT_EQ(fit.kept, c.kept) << c.limit;
        EXPECT_EQ(fit.widths, c.fitted) << c.limit;
    }
}

TEST(SimilarAccounts, TheSameUserFirstThenTheNearest) {
    const std::vector<std::string> stored = {"root@localhost", "sb@127.0.0.1", "app@10.0.0.7",
                                             "sb@%", "reporting@localhost"};
    const struct {
        const char* account;
        std::vector<std::string> similar;
    } cases[] = {
        {"sb@localhost", {"sb@127.0.0.1", "sb@%"}},  // equally far: in stored order
        {"SB@127.0.0.1", {"sb@127.0.0.1", "sb@%"}}, {"root@locahost", {"root@localhost"}},
        {"app@10.0.0.8", {"app@10.0.0.7"}},         {"nobody@nowhere", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cli::similarAccounts(c.account, stored), c.similar) << c.account;
}

}  // namespace
