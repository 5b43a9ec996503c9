// A second process reads the store while this one imports into it: it opens
// without waiting for the import's write lock and reports the committed runs.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>

#include "analysis/statements.h"
#include "store/uData.h"
#include "tests/cli/cli_support.h"

namespace {

using namespace clitest;

// A classic slow log of n entries on 25 March 2015, over a few fingerprints.
std::string logOf(int n, int offset) {
    std::string s = "/usr/sbin/mysqld, Version: 5.5.53-log. started with:\n";
    for (int i = 0; i < n; ++i) {
        const int k = i + offset;
        s += "# Time: 150325 " + std::to_string(10 + k % 10) + ":00:00\n";
        s += "# User@Host: u" + std::to_string(k % 3) + "[u] @ h []\n";
        s += "# Query_time: 1.5  Lock_time: 0.0 Rows_sent: " + std::to_string(k % 7) +
             "  Rows_examined: 10\n";
        s += "select * from t" + std::to_string(k % 5) + " where id = " + std::to_string(k) + ";\n";
    }
    return s;
}

// Fingerprint id to run count of a most-time result.
std::map<std::string, std::string> runsById(store::Query& q) {
    std::map<std::string, std::string> m;
    for (q.first(); !q.eof(); q.next())
        m[q.fieldByName("id").asString()] = q.fieldByName("查询次数").asString();
    return m;
}

std::map<std::string, std::string> runsById(const std::string& tsv) {
    std::map<std::string, std::string> m;
    const auto rows = parseTsv(tsv);
    for (std::size_t r = 1; r < rows.size(); ++r) m[rows[r].at(0)] = rows[r].at(1);
    return m;
}

TEST(ConcurrentRead, ReportDuringAnImportSeesTheCommittedRuns) {
    TempDir dir;
    const std::string db = (dir / "log.mdb").string();
    testfiles::writeFile(dir / "a.log", logOf(300, 0));
    testfiles::writeFile(dir / "b.log", logOf(3000, 300));
    Tdat dat(db);
    dat.DataModuleCreate();
    dat.addSlowLog((dir / "a.log").string());

    Tdat reader(db);  // opening takes no write lock either
    bool checked = false;
    dat.OnProgress = [&](TSlowLogImport&, int nType, std::int64_t nMax, std::int64_t nPos) {
        if (checked || nType != 1 || nPos < nMax / 2) return;
        checked = true;
        ASSERT_TRUE(dat.conn.inTransaction()) << "the import holds the write lock";
        const auto start = std::chrono::steady_clock::now();
        const RunResult r = runCli(
            {"--db", db, "report", "--from", "2015-03-25", "--to", "2015-03-25", "--format", "tsv"},
            dir.path());
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_LT(seconds, 3.0) << "the reader waited for the writer";
        // The committed state, read beside the import in this process.
        reader.DataModuleCreate();
        reader.queryCount(store::mostTimeSQL({2015, 3, 25}, {2015, 3, 25}, std::nullopt));
        const auto committed = runsById(reader.qry);
        EXPECT_EQ(runsById(r.out), committed);
        long long total = 0;
        for (const auto& [id, runs] : committed) total += std::stoll(runs);
        EXPECT_GE(total, 300);
        EXPECT_LT(total, 3300) << "uncommitted runs are not seen";
        reader.DataModuleDestroy();
    };
    dat.addSlowLog((dir / "b.log").string());
    dat.OnProgress = nullptr;
    EXPECT_TRUE(checked);
    const RunResult after = runCli(
        {"--db", db, "report", "--from", "2015-03-25", "--to", "2015-03-25", "--format", "tsv"},
        dir.path());
    long long total = 0;
    for (const auto& [id, runs] : runsById(after.out)) total += std::stoll(runs);
    EXPECT_EQ(total, 3300);
}

}  // namespace
