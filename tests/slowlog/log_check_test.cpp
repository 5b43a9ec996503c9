// The check that a file is a slow log at all, on the first bytes of its text.
#include <gtest/gtest.h>

#include <string>

#include "slowlog/log_check.h"

namespace {

// One head of file text, a label and whether it must pass as a slow log.
struct CheckCase {
    const char* what;
    std::string head;
    bool isLog;
};

TEST(LogCheck, HeadsOfLogsAndOfOtherFiles) {
    // Empty or blank text and a banner alone pass. A header line may follow other text. Text
    // without any header line fails even when it has "# " lines, and a NUL byte fails even after a
    // valid header.
    const CheckCase cases[] = {
        {"empty", "", true},
        {"blank", " \n\r\n\t\n", true},
        {"banner only",
         "/usr/sbin/mysqld, Version: 5.5.53-log. started with:\n"
         "Tcp port: 3306  Unix socket: /run/mysqld.sock\n"
         "Time                 Id Command    Argument\n",
         true},
        {"time line after text", "some words\n# Time: 150330 10:01:02\n", true},
        {"account line", "# User@Host: root[root] @ localhost []\n", true},
        {"figures line, no line end", "# Query_time: 1  Lock_time: 0", true},
        {"readme", "# SlowLens\n\nImports slow logs.\nselect 1;\n", false},
        {"sql dump", "-- MySQL dump\nINSERT INTO t VALUES (1);\n", false},
        {"binary",
         std::string("\x7f"
                     "ELF\x02\x01\x01\0\0\0",
                     10),
         false},
        {"binary after a header", std::string("# Time: 150330 10:01:02\n\0", 25), false},
        {"workbook", std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1\0\0", 10), false},
    };
    for (const CheckCase& c : cases) {
        const auto why = slowlens::whyNotASlowLog(c.head);
        // whyNotASlowLog gives no value for a log and a reason otherwise; the reason is printed
        // when a case fails.
        EXPECT_EQ(!why.has_value(), c.isLog) << c.what << ": " << why.value_or("");
    }
    // The reasons differ: a NUL byte is called binary, plain text lacks a header line.
    EXPECT_NE(slowlens::whyNotASlowLog(std::string(1, '\0'))->find("binary"), std::string::npos);
    EXPECT_NE(slowlens::whyNotASlowLog("hello\n")->find("no header line"), std::string::npos);
}

}  // namespace
