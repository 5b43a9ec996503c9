// The most-time and runs statement texts, to the character.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "analysis/statements.h"
#include "base/datetime.h"

namespace {

using store::CivilDate;

// The head is shared by every range case. Each line ends in CR LF, and the from line has a space
// before it, which the comparison needs character for character.
const std::string kMostTimeHead =
    "select n.id, count(l.id) as 查询次数, sum(l.querytime) as 总用时, avg(l.querytime) as "
    "平均用时, sum(l.rowssent) as 总行数, avg(l.rowssent) as 平均行数, sum(l.rowsexamined) as "
    "总检查行数, avg(l.rowsexamined) as 平均检查行数, trim(n.normsql) as normsql\r\n"
    "  from log l left join normsql n on n.id = l.normid \r\n";

const std::string kRunsHead =
    "select l.id, l.exectime as 执行时间, a.account as 执行账号, l.querytime as 用时, "
    "l.rowssent as 返回行数, l.rowsexamined as 检查行数, trim(l.squery) as execsql\r\n"
    "  from log l left join account a on l.accountid = a.id \r\n";

// begin and end are whole days, both included. An empty account means no account condition.
struct RangeCase {
    const char* name;
    CivilDate begin;
    CivilDate end;
    std::optional<int> account;
    const char* rangeLines;  // the lines between the head and the tail
};

// The upper bound is the day after end: 2015-04-02 gives #2015-04-03#, 2015-12-31 gives
// #2016-01-01#, and 2016-02-28 gives #2016-02-29#. Account 0 is still written, and years are
// padded to four digits.
const RangeCase kRangeCases[] = {
    {"one month, no account",
     {2015, 3, 25},
     {2015, 4, 2},
     std::nullopt,
     "  where l.exectime >= #2015-03-25#\r\n   and l.exectime <= #2015-04-03#"},
    {"same day, account 7",
     {2015, 3, 25},
     {2015, 3, 25},
     7,
     "  where l.exectime >= #2015-03-25#\r\n   and l.exectime <= #2015-03-26#\r\n"
     "  and l.accountid = 7"},
    {"unknown account gives 0",
     {2016, 1, 1},
     {2016, 1, 31},
     0,
     "  where l.exectime >= #2016-01-01#\r\n   and l.exectime <= #2016-02-01#\r\n"
     "  and l.accountid = 0"},
    {"end of year",
     {2015, 12, 1},
     {2015, 12, 31},
     std::nullopt,
     "  where l.exectime >= #2015-12-01#\r\n   and l.exectime <= #2016-01-01#"},
    {"leap day",
     {2016, 2, 1},
     {2016, 2, 28},
     std::nullopt,
     "  where l.exectime >= #2016-02-01#\r\n   and l.exectime <= #2016-02-29#"},
    {"no leap day",
     {2015, 2, 1},
     {2015, 2, 28},
     std::nullopt,
     "  where l.exectime >= #2015-02-01#\r\n   and l.exectime <= #2015-03-01#"},
    {"small years keep four digits",
     {999, 1, 2},
     {999, 1, 2},
     std::nullopt,
     "  where l.exectime >= #0999-01-02#\r\n   and l.exectime <= #0999-01-03#"},
};

// The text is the head, the range lines, then CR LF before group by, with nothing after it.
TEST(StatementText, MostTimeLineForLine) {
    for (const auto& c : kRangeCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(store::mostTimeSQL(c.begin, c.end, c.account),
                  kMostTimeHead + c.rangeLines + "\r\n  group by n.id, trim(n.normsql)");
    }
}

// Every runs case uses fingerprint id 42, written as the last line.
TEST(StatementText, RunsLineForLine) {
    for (const auto& c : kRangeCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(store::runsSQL(c.begin, c.end, c.account, 42),
                  kRunsHead + c.rangeLines + "\r\n and l.normid = 42");
    }
}

// Id 0 is written like any other id, not dropped as absent.
TEST(StatementText, FingerprintIdZeroIsWrittenAsIs) {
    const std::string s = store::runsSQL(CivilDate{2015, 3, 25}, CivilDate{2015, 3, 25}, 3, 0);
    EXPECT_TRUE(s.ends_with("\r\n and l.normid = 0")) << s;
}

// Date-times are cut to their day. The end on the 27th at 00:00:01 gives the same text as the
// plain date 27, which has the upper bound #2015-03-28#.
TEST(StatementText, DateTimeValuesDropTheTimeOfDay) {
    // 2015-03-25 23:59:59.5 and 2015-03-27 00:00:01.
    const double begin = slowlens::toDateTime({2015, 3, 25, 23, 59, 59, 500000});
    const double end = slowlens::toDateTime({2015, 3, 27, 0, 0, 1, 0});
    EXPECT_EQ(store::mostTimeSQL(begin, end, std::nullopt),
              store::mostTimeSQL(CivilDate{2015, 3, 25}, CivilDate{2015, 3, 27}, std::nullopt));
    EXPECT_EQ(store::runsSQL(begin, end, 5, 9),
              store::runsSQL(CivilDate{2015, 3, 25}, CivilDate{2015, 3, 27}, 5, 9));
}

// The statement ends without a line break.
TEST(StatementText, NoLineBreakAfterTheLastLine) {
    const std::string s = store::mostTimeSQL(CivilDate{2015, 3, 25}, CivilDate{2015, 3, 25}, 1);
    EXPECT_NE(s.back(), '\n');
    // Every line break is CR LF.
    for (std::size_t i = 0; i < s.size(); ++i)
        if (s[i] == '\n') {
            EXPECT_EQ(s[i - 1], '\r') << "at " << i;
        }
}

}  // namespace
