// The figures of a run's header lines beyond the four of "# Query_time:":
// what each server's lines give, read through the parser, and the real logs
// of Percona Server, MySQL 8.0 and MariaDB.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "slowlog/run_figures.h"
#include "tests/slowlog/parse_support.h"
#include "tests/support/fixtures.h"

namespace {

// Looks the name up among the known figures and checks both that the name is known and that the
// run recorded it. It then returns the stored value.
double value(const slowlens::RunFigures& f, const char* name) {
    const int i = slowlens::knownFigureIndex(name);
    EXPECT_GE(i, 0) << name;
    EXPECT_TRUE(f.has(i)) << name;
    return f.value[static_cast<std::size_t>(i)];
}

// True only when the run recorded the named figure. An unknown name's index goes to has as it is.
bool has(const slowlens::RunFigures& f, const char* name) {
    return f.has(slowlens::knownFigureIndex(name));
}

// The account line's "Id:  9" is where the Percona case expects its Thread_id of 9 to come from.
const char* const kHead = "# Time: 2024-05-01T10:00:00.000000Z\n# User@Host: u[u] @ h []  Id:  9\n";

// figures lists name and value pairs that must be present. absent lists names that must not be.
// other is the exact text expected for unrecognised figures, as name, tab, value and newline per
// figure.
struct Case {
    const char* what;
    const char* lines;  // header lines after the account line
    std::vector<std::pair<const char*, double>> figures;
    std::vector<const char*> absent;
    const char* other = "";
};

// MariaDB's Yes and No become 1 and 0, and an empty Schema value does not disturb the QC_hit that
// follows it. MySQL 8.0 puts its extra figures on the Query_time line itself, Start and End
// moments included. The last case shows names matched in any case: qc_HIT fills QC_hit. Unknown
// numbers and Yes/No values are kept raw in other, while text values and "1x" are dropped.
TEST(RunFigures, EachServersLinesGiveTheirFigures) {
    const Case cases[] = {
        {"MariaDB: thread, empty schema, Yes/No",
         "# Thread_id: 37  Schema:   QC_hit: No\n"
         "# Query_time: 2.5  Lock_time: 0.1  Rows_sent: 10  Rows_examined: 300\n"
         "# Rows_affected: 0  Bytes_sent: 319\n"
         "# Full_scan: Yes  Full_join: No  Tmp_table: Yes  Tmp_table_on_disk: No\n"
         "# Filesort: Yes  Filesort_on_disk: No  Merge_passes: 0  Priority_queue: Yes\n"
         "# Pages_accessed: 12  Pages_read: 3  Pages_read_time: 0.5  Engine_time: 1.25\n",
         {{"Thread_id", 37},
          {"QC_hit", 0},
          {"Bytes_sent", 319},
          {"Full_scan", 1},
          {"Tmp_table", 1},
          {"Priority_queue", 1},
          {"Pages_read_time", 0.5},
          {"Engine_time", 1.25}},
         {"Killed", "Errno"}},
        {"Percona: errors, InnoDB lines, a transaction id that is no figure, sampling",
         "# Schema: shop  Last_errno: 1205  Killed: 0\n"
         "# Query_time: 1  Lock_time: 0  Rows_sent: 0  Rows_examined: 5  Rows_affected: 2\n"
         "# InnoDB_trx_id: 1A000002\n"
         "#   InnoDB_IO_r_ops: 1423  InnoDB_IO_r_bytes: 23314432  InnoDB_IO_r_wait: 0.179898\n"
         "# Log_slow_rate_type: query  Log_slow_rate_limit: 100\n",
         {{"Last_errno", 1205},
          {"Rows_affected", 2},
          {"InnoDB_IO_r_ops", 1423},
          {"InnoDB_IO_r_wait", 0.179898},
          {"Log_slow_rate_limit", 100},
          {"Thread_id", 9}},
         {"Full_scan"}},
        {"MySQL 8.0 log_slow_extra on the figures line, with moments",
         "# Query_time: 2.6  Lock_time: 0.0 Rows_sent: 10  Rows_examined: 31 Thread_id: 16 "
         "Errno: 0 Killed: 0 Bytes_received: 0 Bytes_sent: 312 Read_key: 3144072 "
         "Created_tmp_tables: 1 Start: 2019-03-24T14:04:51.082107Z End: "
         "2019-03-24T14:04:53.713951Z\n",
         {{"Thread_id", 16}, {"Read_key", 3144072}, {"Created_tmp_tables", 1}},
         {"Full_scan"}},
        {"names of any case, unknown figures kept, texts left out",
         "# Query_time: 1  Lock_time: 0  Rows_sent: 0  Rows_examined: 0\n"
         "# qc_HIT: Yes  New_figure: 12  New_flag: No  New_text: abc  Broken: 1x\n",
         {{"QC_hit", 1}},
         {},
         "New_figure\t12\nNew_flag\tNo\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case is wrapped in the shared head and a one-line statement, so exactly one entry
        // must come out.
        const auto r = testsupport::parseText(std::string(kHead) + c.lines + "select 1;\n");
        ASSERT_EQ(r.entries.size(), 1u);
        const slowlens::RunFigures& f = r.entries[0].extra;
        for (const auto& [name, v] : c.figures) EXPECT_DOUBLE_EQ(value(f, name), v) << name;
        for (const char* name : c.absent) EXPECT_FALSE(has(f, name)) << name;
        EXPECT_EQ(f.other, c.other);
    }
}

// A query sampling rate of 100 means each run stands for 100. A session rate gives 1, since whole
// sessions were sampled. The plan keeps the "# explain: " lines without their prefix, each ending
// in a newline, and leaves out the bare "#" lines. The second entry must not inherit the first
// one's plan.
TEST(RunFigures, SamplingAndPlansAndTheNextEntryStartsClean) {
    const auto r = testsupport::parseText(
        std::string(kHead) +
        "# Query_time: 1  Lock_time: 0  Rows_sent: 0  Rows_examined: 0\n"
        "# Log_slow_rate_type: query  Log_slow_rate_limit: 100\n"
        "#\n# explain: id\tselect_type\ttable\ttype\n# explain: 1\tSIMPLE\tt\tALL\n#\n"
        "select * from t;\n" +
        kHead +
        "# Query_time: 1  Lock_time: 0  Rows_sent: 0  Rows_examined: 0\n"
        "# Log_slow_rate_type: session  Log_slow_rate_limit: 10\n"
        "select 2;\n");
    ASSERT_EQ(r.entries.size(), 2u);
    EXPECT_EQ(r.entries[0].extra.sampledOneIn(), 100);
    EXPECT_EQ(r.entries[0].extra.plan, "id\tselect_type\ttable\ttype\n1\tSIMPLE\tt\tALL\n");
    EXPECT_EQ(r.entries[1].extra.sampledOneIn(), 1) << "sessions sampled: no estimate per run";
    EXPECT_TRUE(r.entries[1].extra.plan.empty());
}

// withIt 0 asks only that some entry has the figure. A positive count must match exactly: the
// MySQL 8.0 log has one entry with Read_key.
TEST(RunFigures, RealLogsOfEachServer) {
    const std::filesystem::path dir =
        std::filesystem::path(SLOWLENS_SHARED_DIR) / "fixtures" / "slowlogs";
    struct Fixture {
        const char* file;
        const char* figure;  // a figure every entry with extra lines has
        std::size_t withIt;  // entries that have it
    } const fixtures[] = {
        {"percona-ubuntu-5.7.19.log", "Full_scan", 0},
        {"mysql-ubuntu-8.0.15.log", "Read_key", 1},
        {"mariadb-10.3.13.log", "Bytes_sent", 0},
        {"mariadb102-with-explain.log", "Rows_affected", 0},
    };
    for (const auto& fx : fixtures) {
        SCOPED_TRACE(fx.file);
        const auto path = dir / fx.file;
        REQUIRE_SHARED_FIXTURE(path);
        const auto r = testsupport::parseFile(path.string());
        ASSERT_FALSE(r.entries.empty());
        std::size_t with = 0;
        // Counts the entries whose run figures include this fixture's chosen figure.
        for (const auto& e : r.entries) with += has(e.extra, fx.figure) ? 1 : 0;
        if (fx.withIt > 0)
            EXPECT_EQ(with, fx.withIt);
        else
            EXPECT_GT(with, 0u);
    }
}

}  // namespace
