// The parser's entry states: where entries begin and end, which lines are
// headers and which statement text, and what each entry carries.
#include <gtest/gtest.h>

#include "slowlog/log_time.h"
#include "slowlog/long_statement.h"
#include "tests/slowlog/parse_support.h"

namespace {

using testsupport::parseText;

// A time line, an account line and a figures line; tests append a body after it.
const char* const kHeader =
    "# Time: 150330 10:01:02\n"
    "# User@Host: root[root] @ localhost []  Id: 3\n"
    "# Query_time: 2.000123  Lock_time: 0.000045 Rows_sent: 1  Rows_examined: 10\n";

TEST(Parser, OneEntryWithAllFields) {
    const auto r = parseText(std::string(kHeader) + "SET timestamp=1427709662;\nselect 1\n");
    ASSERT_EQ(r.entries.size(), 1u);
    const SlowLogEntry& e = r.entries[0];
    // sTime is the text after "# Time: " as written, not converted.
    EXPECT_EQ(e.sTime, "150330 10:01:02");
    EXPECT_EQ(e.sAcc, "root");
    EXPECT_EQ(e.sHost, "localhost");
    EXPECT_DOUBLE_EQ(e.query_time, 2.000123);
    EXPECT_DOUBLE_EQ(e.lock_time, 0.000045);
    EXPECT_EQ(e.rows_sent, 1);
    EXPECT_EQ(e.rows_examined, 10);
    // The SET timestamp line and the final line end are not part of the statement.
    EXPECT_EQ(e.sQuery, "select 1");
}

TEST(Parser, MultiLineStatementTrimmedAndJoinedByCrLf) {
    const auto r = parseText(std::string(kHeader) + "  SELECT a,\n\n\tb  \n  FROM t;\n");
    ASSERT_EQ(r.entries.size(), 1u);
    // Each line is trimmed on both sides and blank lines are dropped, so "\tb  " gives "b"; lines
    // are joined by CR LF.
    EXPECT_EQ(r.entries[0].sQuery, "SELECT a,\r\nb\r\nFROM t;");
}

// A time line holds for the entries after it until the next one. The third entry has figures but
// no account line. The fourth has an account but no figures.
TEST(Parser, EntriesSharingOneTimeLine) {
    const auto r = parseText(
        "# Time: 150330 10:01:02\n"
        "# User@Host: a[a] @ h1 []\n"
        "# Query_time: 1.0  Lock_time: 0.1 Rows_sent: 1  Rows_examined: 2\n"
        "SET timestamp=1427709662;\nselect 1;\n"
        "# User@Host: b[b] @ h2 []\n"
        "# Query_time: 3.0  Lock_time: 0.3 Rows_sent: 3  Rows_examined: 4\n"
        "select 2;\n"
        "# Query_time: 5.0  Lock_time: 0.5 Rows_sent: 5  Rows_examined: 6\n"
        "select 3;\n"
        "# Time: 150330 10:01:03\n"
        "# User@Host: c[c] @ h3 []\n"
        "select 4;\n");
    ASSERT_EQ(r.entries.size(), 4u);
    const char* queries[] = {"select 1;", "select 2;", "select 3;", "select 4;"};
    // The third entry's account is empty: accounts are not carried over from the entry before.
    const char* accounts[] = {"a", "b", "", "c"};
    const double times[] = {1.0, 3.0, 5.0, 0.0};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(r.entries[i].sQuery, queries[i]);
        EXPECT_EQ(r.entries[i].sAcc, accounts[i]);
        EXPECT_DOUBLE_EQ(r.entries[i].query_time, times[i]);
        EXPECT_EQ(r.entries[i].sTime, i < 3 ? "150330 10:01:02" : "150330 10:01:03");
    }
    EXPECT_EQ(r.entries[3].rows_examined, 0) << "no figures line: figures are 0";
}

// The first header has only a SET line, and the second is followed straight away by another
// header; neither is delivered. The "c" entry has no figures line, so b's figures do not carry
// over: its query time is 0.
TEST(Parser, HeaderWithoutStatementIsNotDelivered) {
    const auto r = parseText(
        "# User@Host: a[a] @ h1 []\n# Query_time: 1  Lock_time: 0 Rows_sent: 0  Rows_examined: 0\n"
        "SET timestamp=1;\n"
        "# User@Host: b[b] @ h2 []\n# Query_time: 2  Lock_time: 0 Rows_sent: 0  Rows_examined: 0\n"
        "# User@Host: c[c] @ h3 []\nselect 1;\n");
    ASSERT_EQ(r.entries.size(), 1u);
    EXPECT_EQ(r.entries[0].sAcc, "c");
    EXPECT_DOUBLE_EQ(r.entries[0].query_time, 0);
}

// Statements and SET lines before the first header belong to no entry.
TEST(Parser, TextBeforeAnyHeaderIsIgnored) {
    const auto r =
        parseText("select 0;\nSET timestamp=5;\n" + std::string(kHeader) + "select 1;\n");
    ASSERT_EQ(r.entries.size(), 1u);
    EXPECT_EQ(r.entries[0].sQuery, "select 1;");
}

// Header lines of several servers between the first header and the
// statement: none may reach the statement text.
TEST(Parser, OtherHeaderLinesAreSkipped) {
    // Hash lines of several servers and two bare "Name: value" lines. Each, placed after kHeader,
    // must be skipped and must keep kHeader's figures.
    const char* const headerLines[] = {
        "# Thread_id: 37  Schema: employees  QC_hit: No",
        "# Rows_affected: 0  Bytes_sent: 319",
        "# Tmp_tables: 0  Tmp_disk_tables: 0  Tmp_table_sizes: 0",
        "# Full_scan: Yes  Full_join: No  Tmp_table: No  Tmp_table_on_disk: No",
        "# Filesort: Yes  Filesort_on_disk: No  Merge_passes: 0  Priority_queue: Yes",
        "#",
        "# explain: id\tselect_type\ttable\ttype",
        "# Schema: test  Last_errno: 3170  Killed: 0",
        "# Bytes_sent: 11  Tmp_tables: 0",
        "# InnoDB_trx_id: A70C819B7",
        "# QC_Hit: No  Full_scan: No",
        "#   InnoDB_IO_r_ops: 0  InnoDB_IO_r_bytes: 0  InnoDB_IO_r_wait: 0.000000",
        "# No InnoDB statistics available for this query",
        "# Log_slow_rate_type: query  Log_slow_rate_limit: 100",
        "# Pages_accessed: 4  Pages_read_from_disk: 0",
        "  Tmp_tables: 1  Tmp_disk_tables: 2  Tmp_table_sizes: 3",
        "Schema:   QC_hit: No",
    };
    for (const char* line : headerLines) {
        const auto r = parseText(std::string(kHeader) + line + "\nSET timestamp=1;\nselect 1;\n");
        ASSERT_EQ(r.entries.size(), 1u) << line;
        EXPECT_EQ(r.entries[0].sQuery, "select 1;") << line;
        EXPECT_DOUBLE_EQ(r.entries[0].query_time, 2.000123) << line;
    }
}

// Once the statement has begun, '#' lines and "Name: value" lines are statement text. The SET line
// before it is still skipped.
TEST(Parser, HashLinesAfterTheStatementBeginsAreText) {
    const auto r = parseText(std::string(kHeader) +
                             "SET timestamp=1;\n### Channels ###\nSELECT 1\n# Thread_id: 1\n"
                             "Tmp_tables: 1\n# explain: x\n");
    ASSERT_EQ(r.entries.size(), 1u);
    EXPECT_EQ(r.entries[0].sQuery,
              "### Channels ###\r\nSELECT 1\r\n# Thread_id: 1\r\nTmp_tables: 1\r\n# explain: x");
}

// An administrator command line is the statement itself. In the second entry the "use mysql;"
// before it is dropped.
TEST(Parser, AdministratorCommandIsTheStatement) {
    const auto r = parseText(std::string(kHeader) + "# administrator command: Quit;\n" + kHeader +
                             "use mysql;\nSET timestamp=1;\n# administrator command:\n");
    ASSERT_EQ(r.entries.size(), 2u);
    EXPECT_EQ(r.entries[0].sQuery, "# administrator command: Quit;");
    EXPECT_EQ(r.entries[1].sQuery, "# administrator command:");
}

struct SkippedLinesCase {
    const char* body;
    const char* query;
};

// SET lines that carry timestamp or insert_id are dropped. "SET autocommit=1;" stays as the
// statement, and so does lowercase "set timestamp=1;". A use line is the statement only when
// nothing else is: "select 1" followed by a later use line keeps only the select, and "-- "
// comment lines are dropped.
const SkippedLinesCase kBodyCases[] = {
    {"SET timestamp=1;\nselect 1;", "select 1;"},
    {"SET insert_id=34484549,timestamp=1197996507;\ninsert into t values (1);",
     "insert into t values (1);"},
    {"SET last_insert_id=5,insert_id=6,timestamp=7;\nselect 1;", "select 1;"},
    {"SET insert_id=5;\nselect 1;", "select 1;"},
    {"use db1;\nSET timestamp=1;\nselect 1;", "select 1;"},
    {"use `db`;", "use `db`;"},
    {"SET timestamp=1;\nuse db1;", "use db1;"},
    {"USE db1;", "USE db1;"},
    {"select 1\n-- a comment\nfrom dual;\nuse x;", "select 1\r\nfrom dual;"},
    {"SET autocommit=1;", "SET autocommit=1;"},
    {"set timestamp=1;", "set timestamp=1;"},
};

TEST(Parser, SetUseAndCommentLines) {
    for (const auto& c : kBodyCases) {
        const auto r = parseText(std::string(kHeader) + c.body + "\n");
        ASSERT_EQ(r.entries.size(), 1u) << c.body;
        EXPECT_EQ(r.entries[0].sQuery, c.query) << c.body;
    }
}

// With only a SET timestamp line and a comment line, no statement is left, so no entry is
// delivered.
TEST(Parser, EntryWithOnlySetAndCommentLinesIsNotDelivered) {
    const auto r = parseText(std::string(kHeader) + "SET timestamp=1;\n-- nothing\n");
    EXPECT_TRUE(r.entries.empty());
}

// A banner of three lines, in the Unix and Windows forms, is skipped anywhere: inside a statement,
// between header lines and at the end of the file.
TEST(Parser, BannersAreSkippedWherever) {
    const std::string banner =
        "/usr/sbin/mysqld, Version: 5.5.53-0ubuntu0.12.04.1-log ((Ubuntu)). started with:\n"
        "Tcp port: 3306  Unix socket: /var/run/mysqld/mysqld.sock\n"
        "Time                 Id Command    Argument\n";
    const std::string winBanner =
        "D:\\MySQL\\bin\\mysqld, Version: 5.1.30-community-log (MySQL). started with:\n"
        "TCP Port: 3306, Named Pipe: (null)\n"
        "Time\t\t\t Id\tCommand\tArgument\n";
    const auto r = parseText(banner + kHeader + "select 1\n" + winBanner + "from t;\n" + banner +
                             "# Time: 150330 10:01:03\n" + banner + "# User@Host: a[a] @ h []\n" +
                             banner + "select 2;\n" + banner);
    ASSERT_EQ(r.entries.size(), 2u);
    // The statement continues across the Windows banner.
    EXPECT_EQ(r.entries[0].sQuery, "select 1\r\nfrom t;");
    EXPECT_EQ(r.entries[1].sQuery, "select 2;");
    // The account comes from the account line after a banner, and that entry's time from the time
    // line before it.
    EXPECT_EQ(r.entries[1].sAcc, "a");
}

struct TimeLineCase {
    const char* line;
    const char* sTime;
    const char* acc;
};

// The time text is kept verbatim, double spaces and zone suffix included. In the last row the
// account line shares the time line and is split off at " # User@Host:".
const TimeLineCase kTimeLines[] = {
    {"# Time: 150330 10:01:02", "150330 10:01:02", ""},
    {"# Time: 081127  8:51:20", "081127  8:51:20", ""},
    {"# Time: 120810 2:52:44.0000084924", "120810 2:52:44.0000084924", ""},
    {"# Time: 2015-03-30T10:01:02.123456Z", "2015-03-30T10:01:02.123456Z", ""},
    {"# Time: 2018-08-07T16:27:47.169604+08:00", "2018-08-07T16:27:47.169604+08:00", ""},
    {"# Time: 071218 11:48:27 # User@Host: [SQL_SLAVE] @  []", "071218 11:48:27", "SQL_SLAVE"},
};

TEST(Parser, TimeLineForms) {
    for (const auto& c : kTimeLines) {
        const auto r = parseText(std::string(c.line) +
                                 "\n# Query_time: 1  Lock_time: 0 Rows_sent: 0  Rows_examined: 0\n"
                                 "select 1;\n");
        ASSERT_EQ(r.entries.size(), 1u) << c.line;
        EXPECT_EQ(r.entries[0].sTime, c.sTime);
        EXPECT_EQ(r.entries[0].sAcc, c.acc);
        // Each stored form must also be one that getDateTime accepts.
        EXPECT_NO_THROW(TSlowLogImport::getDateTime(r.entries[0].sTime)) << c.line;
    }
}

// Entries before the file's first time line are timed by their SET
// timestamp on the clock of the time lines.
TEST(Parser, TimeFromSetTimestampOnTheFilesClock) {
    // 1427709662 is 2015-03-30 10:01:02 UTC; the time line is 8 hours ahead.
    const std::string early =
        "# User@Host: a[a] @ h []\n# Query_time: 1  Lock_time: 0 Rows_sent: 0  Rows_examined: 0\n"
        "SET timestamp=1427709600;\nselect 0;\n";
    // The first time line pairs 18:01:02 with timestamp 1427709662 (10:01:02 UTC), giving +8 h.
    // Entry c keeps the time line's text despite its own SET timestamp.
    const std::string timed =
        "# Time: 150330 18:01:02\n# User@Host: b[b] @ h []\n"
        "# Query_time: 1  Lock_time: 0 Rows_sent: 0  Rows_examined: 0\n"
        "SET timestamp=1427709662;\nselect 1;\n"
        "# User@Host: c[c] @ h []\nSET timestamp=1427709000;\nselect 2;\n";
    auto r = parseText(early + timed);
    ASSERT_EQ(r.entries.size(), 3u);
    // 1427709600 is 10:00:00 UTC, shifted +8 h and written in ISO form without a zone.
    EXPECT_EQ(r.entries[0].sTime, "2015-03-30T18:00:00");
    EXPECT_EQ(r.entries[1].sTime, "150330 18:01:02");
    EXPECT_EQ(r.entries[2].sTime, "150330 18:01:02") << "last time line before wins";
    // The form written for a shifted time must read back to the same text.
    EXPECT_EQ(slowlens::formatLogTime(*slowlens::parseLogTime(r.entries[0].sTime)),
              r.entries[0].sTime);

    r = parseText(early);  // no time line at all: UTC
    ASSERT_EQ(r.entries.size(), 1u);
    EXPECT_EQ(r.entries[0].sTime, "2015-03-30T10:00:00");

    // West of UTC, the time line written 3 s after its statement began: the
    // offset of that pair applies as it stands.
    r = parseText(early + "# Time: 150330  5:31:05\nSET timestamp=1427709662;\nselect 1;\n");
    ASSERT_EQ(r.entries.size(), 2u);
    // 5:31:05 against 10:01:02 UTC is an offset of -4:29:57; 10:00:00 - 4:29:57 = 05:30:03.
    EXPECT_EQ(r.entries[0].sTime, "2015-03-30T05:30:03");

    // The first time line's entry has no SET timestamp: no offset known.
    r = parseText(early + "# Time: 150330 18:01:02\nselect 1;\n");
    ASSERT_EQ(r.entries.size(), 2u);
    // Without a SET timestamp in the first time line's entry, the early entry keeps plain UTC,
    // 10:00:00.
    EXPECT_EQ(r.entries[0].sTime, "2015-03-30T10:00:00");
}

// The first entry has a statement but neither a time line nor a SET timestamp before it.
TEST(Parser, EntryWithoutAnyTimeIsDeliveredWithEmptyTime) {
    const auto r = parseText(
        "# User@Host: a[a] @ h []\n# Query_time: 1  Lock_time: 0 Rows_sent: 0  Rows_examined: 0\n"
        "SET autocommit=1;\n" +
        std::string(kHeader) + "select 1;\n");
    ASSERT_EQ(r.entries.size(), 2u);
    EXPECT_EQ(r.entries[0].sTime, "");
    EXPECT_FALSE(TSlowLogImport::getDateTime(r.entries[0].sTime).has_value());
    EXPECT_EQ(r.entries[1].sTime, "150330 10:01:02");
}

// The second file has no time line. Its entry's empty time shows that nothing from the first file
// carries over.
TEST(Parser, ParserObjectStartsCleanForEachFile) {
    testsupport::TempFile first(std::string(kHeader) + "select 1;\n");
    testsupport::TempFile second("# User@Host: a[a] @ h []\nselect 2;\n");
    std::vector<SlowLogEntry> entries;
    TSlowLogImport parser;
    parser.OnAddLog = [&](TSlowLogImport&, const SlowLogEntry& e) { entries.push_back(e); };
    parser.parseSlowLogFile(first.path());
    parser.parseSlowLogFile(second.path());
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1].sTime, "");
}

TEST(Parser, InvalidUtf8BecomesReplacementCharacterAndLineIsKept) {
    const auto r = parseText(std::string(kHeader) + "select 'a\xff\xc3' from t\xe4\xb8;\n");
    ASSERT_EQ(r.entries.size(), 1u);
    // Each invalid sequence becomes one U+FFFD: \xff, the \xc3 before a quote, and the two-byte
    // start of a three-byte character.
    EXPECT_EQ(r.entries[0].sQuery, "select 'a\xEF\xBF\xBD\xEF\xBF\xBD' from t\xEF\xBF\xBD;");
}

TEST(Parser, LongLinesAreReadWhole) {
    // 25000 bytes and 3 MiB; both lines must come through whole, followed by the CR LF join.
    for (std::size_t len : {25000u, 3u << 20}) {
        const std::string body = "select '" + std::string(len, 'x') + "'";
        const auto r = parseText(std::string(kHeader) + body + "\r\nfrom t\r\n");
        ASSERT_EQ(r.entries.size(), 1u);
        EXPECT_EQ(r.entries[0].sQuery, body + "\r\nfrom t");
    }
}

// Of a statement longer than a parse keeps, its head is delivered and the
// rest counted: lines that did not fit and the CR LF between them.
TEST(Parser, AStatementLongerThanTheLongestKeptIsItsHeadAndACount) {
    // The units to account for: "select 1" is 8, and each of 5000 lines adds 2 for CR LF plus 999,
    // giving 5005008. The one-line case is 8 + (kMax + 10) + 1 for the closing quote.
    constexpr std::size_t kMax = slowlens::kMaxStatementBytes;
    const std::string line(999, 'q');
    std::string body = "select 1";
    std::int64_t units = 8;
    for (int i = 0; i < 5000; ++i, units += 2 + 999) body += "\n" + line;
    const struct Case {
        const char* what;
        std::string statement;
        std::int64_t units;
    } cases[] = {
        {"many lines", body, units},
        {"one line", "select '" + std::string(kMax + 10, 'w') + "'", std::int64_t{kMax} + 10 + 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto r =
            parseText(std::string(kHeader) + c.statement + "\n" + kHeader + "select 2;\n");
        ASSERT_EQ(r.entries.size(), 2u);
        const SlowLogEntry& e = r.entries[0];
        EXPECT_LE(e.sQuery.size(), kMax);
        EXPECT_GT(e.sQuery.size(), kMax - 1000);
        // The head plus the counted rest must equal the whole statement's units.
        EXPECT_EQ(static_cast<std::int64_t>(e.sQuery.size()) + e.cutUnits, c.units);
        EXPECT_EQ(r.entries[1].sQuery, "select 2;");
        // The next entry starts uncut.
        EXPECT_EQ(r.entries[1].cutUnits, 0);
    }
}

TEST(Parser, CrLfLfAndCrGiveTheSameEntriesAndSteps) {
    const std::string lf = std::string(kHeader) + "select 1\nfrom t;\n\n" + kHeader + "select 2";
    // Replaces each '\n' of the LF text with the given line end.
    auto withEnds = [&lf](const std::string& end) {
        std::string out;
        for (char c : lf) out += c == '\n' ? end : std::string(1, c);
        return out;
    };
    const auto a = parseText(lf), b = parseText(withEnds("\r\n")), c = parseText(withEnds("\r"));
    ASSERT_EQ(a.entries.size(), 2u);
    for (const auto* other : {&b, &c}) {
        ASSERT_EQ(other->entries.size(), 2u);
        // The files differ in size, yet they must give the same number of progress reports.
        EXPECT_EQ(other->reports.size(), a.reports.size());
        for (std::size_t i = 0; i < 2; ++i) {
            EXPECT_EQ(other->entries[i].sQuery, a.entries[i].sQuery);
            EXPECT_EQ(other->entries[i].sTime, a.entries[i].sTime);
        }
    }
}

}  // namespace
