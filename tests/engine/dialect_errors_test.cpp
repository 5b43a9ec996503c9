// What the Jet dialect refuses, and Jet functions given arguments far beyond
// any date or text: an error naming what was not understood, never a wrong
// value or undefined behaviour.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "sql/jet_dialect.h"
#include "tests/engine/engine_test_db.h"
#include "tests/support/fixtures.h"

namespace {

using engine_test::EngineDb;

// The message of the EngineError that f throws, "" when none.
template <typename F>
std::string errorOf(F&& f) {
    // Only store::EngineError is caught. Any other exception still leaves the test as an error.
    try {
        f();
    } catch (const store::EngineError& e) {
        return e.what();
    }
    // An empty string means f returned normally. Callers that expect a value check it themselves.
    return {};
}

struct RefusedCase {
    const char* sql;
    const char* words;  // in the message
};

// The date cases are: an empty literal, a time with no date, 29 February of a non-leap year, month
// 13, hashes around a non-date, and a literal cut by a line break, which is quoted only up to the
// break. Percent is refused in any letter case and inside a subquery too.
const RefusedCase kRefused[] = {
    {"select ##", "Invalid date literal ##"},
    {"select #0:00 AM#", "Invalid date literal #0:00 AM#"},
    {"select #2/29/2023#", "Invalid date literal #2/29/2023#"},
    {"x = #2015-13-01#", "Invalid date literal #2015-13-01#"},
    {"select 1 # 2 #", "Invalid date literal # 2 #"},
    {"select #2015-03-25\nfrom log", "Invalid date literal #2015-03-25:"},
    {"select top 5 percent * from log", "top 5 percent: percent is not supported"},
    {"select * from (select TOP 10 Percent id from log)", "top 10 percent"},
};

TEST(DialectRefuses, WhatItCannotTranslateNamingIt) {
    for (const auto& c : kRefused) {
        // The translated text is thrown away; only the message matters.
        const std::string msg = errorOf([&] { store::translateJet(c.sql); });
        EXPECT_NE(msg.find(c.words), std::string::npos) << c.sql << " -> " << msg;
    }
}

// A hash inside a quoted string, a double-quoted or bracketed name, or a comment is no literal.
// The text comes back unchanged.
TEST(DialectRefuses, HashInsideTextCommentOrNameIsNoDate) {
    for (const char* sql : {"select '##', \"#x\", [a#b] from t -- #", "select /* # */ 1"})
        EXPECT_EQ(store::translateJet(sql), sql);
}

// The trailing statement makes open fail before anything runs.
TEST_F(EngineDb, QueryRefusesASecondStatementAndRunsNothing) {
    const std::string msg = errorOf([&] {
        store::Query q(conn_);
        q.setSQL("select 1; drop table log");
        q.open();
    });
    EXPECT_NE(msg.find("Characters found after end of SQL statement."), std::string::npos) << msg;
    // The count still answers, so the drop never ran.
    EXPECT_EQ(scalar("select count(*) from log"), "0");  // the table is still there
    // A semicolon followed only by blanks, comments or more semicolons still counts as one
    // statement.
    for (const char* fine : {"select 1;", "select 1 ; -- done\n", "select 1; /* x */ ;"})
        EXPECT_EQ(scalar(fine), "1") << fine;
}

struct FormatCase {
    const char* expr;
    const char* text;
};

// 42088.5440625 is 2015-03-25 13:03:27.
const FormatCase kFormats[] = {
    {"format(42088.5440625, 'yyyy')", "2015"},
    {"format(42088.5440625, 'yyyy-mm-dd hh:nn:ss')", "2015-03-25 13:03:27"},
    {"format(42088.5440625, 'yy/m/d h:n:s')", "15/3/25 13:3:27"},
    {"format(42088.5440625, 'hh:mm:ss')", "13:03:27"},
    {"format(42088.5440625, 'mm/dd/yyyy')", "03/25/2015"},
    {"format(42088.5440625, 'h:nn AM/PM')", "1:03 PM"},
    {"format(42088.0440625, 'hh:nn am/pm')", "01:03 am"},
    {"format(42088.5440625, 'yyyy\"年\"m\"月\"')", "2015年3月"},
    {"format('2015-03-25 13:03:27', 'dd.mm.yyyy')", "25.03.2015"},
    {"format(42088.5440625, 'General Date')", "2015-03-25 13:03:27"},
    {"format(42088, 'general date')", "2015-03-25"},
    {"format(42088.5440625, 'Short Date')", "2015-03-25"},
    {"format(42088.5440625, 'Long Time')", "13:03:27"},
    {"format(42088.5440625, 'Short Time')", "13:03"},
    {"format(1234.5678, '0.00')", "1234.57"},
    {"format(1234.5678, '#,##0.0')", "1,234.6"},
    {"format(-0.5, '0')", "-1"},
    {"format(0.25, '0%')", "25%"},
    {"format(1234.5, 'Standard')", "1,234.50"},
    {"format(2, 'Fixed')", "2.00"},
    {"format(null, 'yyyy')", ""},
    {"format(7)", "7"},
};

// The table keeps these rules: mm right after hh means minutes, quoted text in a pattern is
// copied, named formats ignore letter case, a whole number given General Date shows only the date,
// -0.5 with '0' rounds away from zero to -1, and a null date gives the empty text.
TEST_F(EngineDb, FormatWritesJetPatterns) {
    for (const auto& c : kFormats)
        EXPECT_EQ(scalar(std::string("select ") + c.expr), c.text) << c.expr;
}

TEST_F(EngineDb, FormatRefusesWhatItDoesNotKnow) {
    const RefusedCase cases[] = {
        {"format(now(), 'mmmm')", "format: the pattern 'mmmm' is not supported"},
        {"format(now(), 'Long Weekday')", "not supported"},
        {"format(now(), '%Y')", "not supported"},
        {"format('abc', 'yyyy')", "format: 'abc' is not a date"},
        {"format(1e300, 'yyyy')", "format: the date is outside"},
        {"format('x', '0.00')", "format: 'x' is not a number"},
    };
    for (const auto& c : cases) {
        // On success errorOf gives the empty text, where find never finds the words, so a case
        // that evaluates fails here.
        const std::string msg = errorOf([&] { scalar(std::string("select ") + c.sql); });
        EXPECT_NE(msg.find(c.words), std::string::npos) << c.sql << " -> " << msg;
    }
}

// Each statement of the hostile file either fails naming its function or
// gives null; under the sanitizers no integer overflows on the way.
TEST_F(EngineDb, FunctionsWithExtremeArgumentsFailNamingTheFunction) {
    const std::filesystem::path file =
        std::filesystem::path(SLOWLENS_SHARED_DIR) / "fixtures/hostile/jet-function-overflow.sql";
    std::ifstream in(file);
    REQUIRE_SHARED_FIXTURE(file);
    int checked = 0;
    // Each non-empty line is one statement: "select " followed by the function name up to the
    // first parenthesis.
    for (std::string line; std::getline(in, line);) {
        if (line.empty()) continue;
        const auto open = line.find('(');
        // Worked example: for "select mid(...)", open is 10, so substr(7, 3) gives "mid", and the
        // error must start with "mid: ".
        const std::string fn = line.substr(7, open - 7);  // after "select "
        // Starts as "?", so a statement that neither throws nor gives null fails. Only the empty
        // null text passes without an error.
        std::string value = "?";
        const std::string msg = errorOf([&] { value = scalar(line); });
        EXPECT_TRUE(msg.empty() ? value.empty() : msg.rfind(fn + ": ", 0) == 0)
            << line << " -> value '" << value << "', error '" << msg << "'";
        ++checked;
    }
    // Requiring at least 13 statements keeps an empty or unread file from passing with no checks.
    EXPECT_GE(checked, 13);
}

struct ExtremeCase {
    const char* expr;
    const char* text;  // "" for null, else the value, or the error's start
};

// Lengths up to the 32-bit maximum clamp to the text, while the 64-bit maximum or 1e300 fails.
// 2958465 is the last day, and year 10000 is refused. Worked example for the seconds case:
// (2958465.5 + 693593) × 86400 = 3652058.5 × 86400 = 315537854400. val underflow gives 0, but
// overflow fails.
const ExtremeCase kExtremes[] = {
    {"mid('abc', 2, 2147483647)", "bc"},
    {"mid('abc', 2147483647)", ""},
    {"mid('abc', 2, 9223372036854775807)", "mid: "},
    {"mid('abc', 1e300)", "mid: "},
    {"left('abc', -9223372036854775808)", "left: "},
    {"right('abc', 2147483647)", "abc"},
    {"right('abc', 9223372036854775807)", "right: "},
    {"instr(9223372036854775807, 'abc', 'c')", "instr: "},
    {"dateserial(9999, 12, 31)", "2958465"},
    {"dateserial(2000, -9223372036854775808, 1)", "dateserial: "},
    {"dateserial(10000, 1, 1)", "dateserial: "},
    {"dateadd('yyyy', 1, #2015-03-25#)", "42454"},
    {"dateadd('yyyy', -1e300, 1)", "dateadd: "},
    {"dateadd('d', 9e18, 1)", "dateadd: "},
    {"dateadd('s', 1e300, 1)", "dateadd: "},
    {"dateadd('m', 0, -1e300)", "dateadd: "},
    {"datediff('yyyy', 1, 2958465)", "8100"},
    {"datediff('s', -693593, 2958465.5)", "315537854400"},
    {"hour(-1e300)", "hour: "},
    {"weekday(-9.2e18)", "weekday: "},
    {"timevalue(1e20)", "timevalue: "},
    {"val('1e308')", "1e+308"},
    {"val('1e309')", "val: "},
    {"val(' -2e999 rows')", "val: "},
    {"val('1e-400')", "0"},
    {"val('12abc')", "12"},
};

TEST_F(EngineDb, FunctionsAtAndBeyondTheCalendarsEnds) {
    for (const auto& c : kExtremes) {
        std::string value;
        const std::string msg = errorOf([&] { value = scalar(std::string("select ") + c.expr); });
        // An error is cut after its first space, so a message starting "mid: " compares as "mid:
        // ". A message with no space gives npos + 1 = 0 and compares as empty, the same as null.
        const std::string got = msg.empty() ? value : msg.substr(0, msg.find(' ') + 1);
        EXPECT_EQ(got, c.text) << c.expr << " -> " << (msg.empty() ? value : msg);
    }
}

}  // namespace

namespace {

// A date-time column may hold any number (a custom statement can write one);
// beyond the years 1 to 9999 it shows as that number, never as a wrapped date.
TEST_F(EngineDb, DateTimesBeyondTheCalendarShowAsNumbers) {
    const struct {
        const char* value;
        const char* text;
    } cases[] = {
        {"-693593", "0001-01-01 00:00:00"},
        {"2958465.5", "9999-12-31 12:00:00"},
        {"2958466", "2958466"},
        {"-693594", "-693594"},
        {"1e300", "1e+300"},
        {"-9.2e18", "-9200000000000000000"},
    };
    for (const auto& c : cases) {
        // Each case leaves exactly one row, so the select returns that value alone. -693593 and
        // 2958465.5 are the first and last days shown as dates; one day beyond either shows as the
        // number.
        conn_.exec("delete from log");
        conn_.exec(std::string("insert into log (exectime) values (") + c.value + ")");
        EXPECT_EQ(scalar("select exectime from log"), c.text) << c.value;
    }
}

}  // namespace
