// The database of each entry: its "Schema:" header field, else the last
// "use" line read before its end, carried over from entry to entry.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "slowlog/parse_run.h"
#include "tests/slowlog/parse_support.h"

namespace {

// One log text and the expected sDb of each of its entries, in order.
struct DatabaseCase {
    const char* what;
    std::string log;
    std::vector<std::string> databases;  // of the entries, in order
};

TEST(EntryDatabase, FromSchemaFieldElseTheLastUseLine) {
    // The cases show a use line carried into later entries and the doubled backtick in `my``db`
    // read as one. In the second, an entry's Schema field beats its use line, and the next entry's
    // empty Schema falls back to that earlier "use other". A log with no database gives an empty
    // name, and an entry whose only statement is a use line takes that database.
    const DatabaseCase cases[] = {
        {"use lines, carried over until the next one",
         "# Time: 150330 10:01:02\n# Query_time: 1  Lock_time: 0 Rows_sent: 0  Rows_examined: 0\n"
         "use shop;\nSET timestamp=1;\nselect 1;\n"
         "# Time: 150330 10:01:03\n# Query_time: 1  Lock_time: 0 Rows_sent: 0  Rows_examined: 0\n"
         "SET timestamp=2;\nselect 2;\n"
         "# Time: 150330 10:01:04\n# Query_time: 1  Lock_time: 0 Rows_sent: 0  Rows_examined: 0\n"
         "use `my``db`;\nselect 3;\n",
         {"shop", "shop", "my`db"}},
        {"MariaDB Schema field, an empty one falls back to use",
         "# Time: 190324 16:03:00\n# User@Host: root[root] @ localhost []\n"
         "# Thread_id: 37  Schema: employees  QC_hit: No\n"
         "# Query_time: 2.4  Lock_time: 0.0  Rows_sent: 10  Rows_examined: 3\n"
         "use other;\nSET timestamp=1553439780;\nselect 1;\n"
         "# Time: 190324 16:03:01\n# Thread_id: 38  Schema:   QC_hit: No\n"
         "# Query_time: 2.4  Lock_time: 0.0  Rows_sent: 10  Rows_examined: 3\n"
         "SET timestamp=1553439781;\nselect 2;\n",
         {"employees", "other"}},
        {"Percona Schema line and the Schema of MySQL 8's long figures line",
         "# Time: 2019-03-24T14:01:47.811234Z\n# User@Host: root[root] @ localhost []  Id: 14\n"
         "# Schema: test  Last_errno: 0  Killed: 0\n"
         "# Query_time: 1  Lock_time: 0  Rows_sent: 1  Rows_examined: 1  Rows_affected: 0\n"
         "SET timestamp=1;\nselect 1;\n"
         "# Time: 2019-03-24T14:01:48.811234Z\n# User@Host: root[root] @ localhost []  Id: 14\n"
         "# Query_time: 1  Lock_time: 0  Rows_sent: 1  Rows_examined: 1 Schema: sales "
         "Rows_affected: 0\nSET timestamp=2;\nselect 2;\n",
         {"test", "sales"}},
        {"no database at all",
         "# Time: 150330 10:01:02\n# Query_time: 1  Lock_time: 0 Rows_sent: 0  Rows_examined: 0\n"
         "select 1;\n",
         {""}},
        {"a slow USE is its own database",
         "# Time: 150330 10:01:02\n# Query_time: 1  Lock_time: 0 Rows_sent: 0  Rows_examined: 0\n"
         "use hr;\n",
         {"hr"}},
    };
    for (const DatabaseCase& c : cases) {
        SCOPED_TRACE(c.what);
        const auto r = testsupport::parseText(c.log);
        // Checking the count first keeps the index loop within the entries.
        ASSERT_EQ(r.entries.size(), c.databases.size());
        for (std::size_t i = 0; i < c.databases.size(); ++i)
            EXPECT_EQ(r.entries[i].sDb, c.databases[i]) << i;
    }
}

// useDatabase removes a trailing semicolon and spaces, strips backticks, reads a doubled backtick
// as one, and accepts a line without a semicolon.
TEST(EntryDatabase, UseLineNames) {
    EXPECT_EQ(slowlens::useDatabase("use shop;"), "shop");
    EXPECT_EQ(slowlens::useDatabase("use `a b`;"), "a b");
    EXPECT_EQ(slowlens::useDatabase("use `x``y` ;"), "x`y");
    EXPECT_EQ(slowlens::useDatabase("use plain"), "plain");
}

}  // namespace
