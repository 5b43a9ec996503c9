// Jet statement text translated into SQLite's, and Jet functions evaluated
// through a real connection.
#include <gtest/gtest.h>

#include <string>

#include "sql/jet_dialect.h"
#include "tests/engine/engine_test_db.h"

namespace {

using engine_test::EngineDb;

// name labels the generated test, jet is the input, and sqlite is the exact expected output.
struct TranslateCase {
    const char* name;
    const char* jet;
    const char* sqlite;
};

// 2015-03-25 is day 42088 after 1899-12-30.
const TranslateCase kTranslate[] = {
    {"plain", "select * from log", "select * from log"},
    {"date", "where l.exectime >= #2015-03-25#", "where l.exectime >= 42088.0"},
    {"date time", "x < #2015-03-25 12:00:00#", "x < 42088.5"},
    {"date time no seconds", "x < #2015-03-25 18:00#", "x < 42088.75"},
    {"us date", "x = #3/25/2015#", "x = 42088.0"},
    {"before 1899", "x = #1899-12-29#", "x = (-1.0)"},
    {"top", "select top 1 * from log", "select * from log limit 1"},
    {"top upper case", "SELECT TOP 10 id FROM log ORDER BY id",
     "SELECT id FROM log ORDER BY id limit 10"},
    {"distinct top", "select distinct top 5 normid from log",
     "select distinct normid from log limit 5"},
    {"top before trailing comment", "select top 2 * from log -- two\r\n",
     "select * from log limit 2 -- two\r\n"},
    {"top before semicolon", "select top 2 * from log; select 1",
     "select * from log limit 2; select 1"},
    {"nested top", "select * from (select top 3 id from log order by id desc) t",
     "select * from (select id from log order by id desc limit 3) t"},
    {"nested and outer top", "select top 1 * from (select top 3 id from log) t",
     "select * from (select id from log limit 3) t limit 1"},
    {"top in a condition", "where id in (select top 1 id from log)",
     "where id in (select id from log limit 1)"},
    {"column named top", "select top from t", "select top from t"},
    {"string untouched", "select '#2015-03-25#', 'select top 1 x' from log",
     "select '#2015-03-25#', 'select top 1 x' from log"},
    {"doubled quote", "where a = 'it''s #2015-03-25#'", "where a = 'it''s #2015-03-25#'"},
    {"double quoted untouched", "select \"top 1 #2015-03-25#\"", "select \"top 1 #2015-03-25#\""},
    {"line comment untouched", "select 1 -- #2015-03-25# top 1\nfrom t",
     "select 1 -- #2015-03-25# top 1\nfrom t"},
    {"block comment untouched", "select /* top 1 #2015-03-25# */ 1",
     "select /* top 1 #2015-03-25# */ 1"},
    {"bracketed name untouched", "select [left(#2015-03-25#)] from t",
     "select [left(#2015-03-25#)] from t"},
    {"left function", "select left(squery, 3), Right (squery,2) from log",
     "select jet_left(squery, 3), jet_Right (squery,2) from log"},
    {"left join kept", "from log l left join account a on a.id = l.accountid",
     "from log l left join account a on a.id = l.accountid"},
    {"chinese alias", "select count(l.id) as 查询次数 from log l",
     "select count(l.id) as 查询次数 from log l"},
    {"unterminated string", "select 'top 1 #2015-03-25#", "select 'top 1 #2015-03-25#"},
};

// Each TranslateCase becomes its own test, so a failure names its case.
class Translate : public ::testing::TestWithParam<TranslateCase> {};

// Worked example: 12:00 is half a day, so #2015-03-25 12:00:00# becomes 42088.5 and 18:00 becomes
// 42088.75. 1899-12-29 becomes (-1.0). "top n" turns into "limit n" at the end of its own select,
// placed before a trailing comment, a semicolon or the closing parenthesis. left( and right(
// become jet_ calls, keeping their case and spacing, but "left join" stays.
TEST_P(Translate, GivesSqliteText) {
    EXPECT_EQ(store::translateJet(GetParam().jet), GetParam().sqlite);
}

// gtest accepts only letters, digits and underscores in test names, so every other character
// becomes "_". For example, "date time no seconds" becomes date_time_no_seconds. Names must stay
// distinct after this mapping. The unsigned char cast keeps bytes of non-ASCII names within
// isalnum's allowed range.
INSTANTIATE_TEST_SUITE_P(Jet, Translate, ::testing::ValuesIn(kTranslate), [](const auto& info) {
    std::string n = info.param.name;
    for (char& c : n)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return n;
});

struct FunctionCase {
    const char* expr;
    const char* text;  // the value's text form
};

// Texts count characters, not bytes: len('中文abc') is 5. weekday counts Sunday as 1. Worked
// example: dateserial(2015, 14, 1) rolls over to 2016-02-01, which is 42401. dateadd('m', 1,
// #2015-01-31#) clamps to 2015-02-28, which is 42088 - 25 = 42063. datediff counts crossed
// boundaries, so one second can make one hour. cint(2.5) is 2 while clng(3.5) is 4. ß upper-cases
// to SS, and like ignores case in the same way.
const FunctionCase kFunctions[] = {
    {"year(#2015-03-25 13:14:15#)", "2015"},
    {"month(#2015-03-25 13:14:15#)", "3"},
    {"day(#2015-03-25 13:14:15#)", "25"},
    {"hour(#2015-03-25 13:14:15#)", "13"},
    {"minute(#2015-03-25 13:14:15#)", "14"},
    {"second(#2015-03-25 13:14:15#)", "15"},
    {"year('2016-01-02 03:04:05')", "2016"},
    {"year(null)", ""},
    {"weekday(#2015-03-22#)", "1"},
    {"weekday(#2015-03-28#)", "7"},
    {"len('中文abc')", "5"},
    {"len(null)", ""},
    {"left('中文abc', 2)", "中文"},
    {"right('中文abc', 4)", "文abc"},
    {"right('ab', 5)", "ab"},
    {"mid('中文abc', 2, 2)", "文a"},
    {"mid('中文abc', 3)", "abc"},
    {"ucase('straße ä')", "STRASSE Ä"},
    {"lcase('ÄBC')", "äbc"},
    {"nz(null, 7)", "7"},
    {"nz(null)", ""},
    {"nz(3, 7)", "3"},
    {"iif(1 > 2, 'a', 'b')", "b"},
    {"trim('  x  ')", "x"},
    {"cstr(2.5)", "2.5"},
    {"cint(2.5)", "2"},
    {"clng(3.5)", "4"},
    {"clng('12')", "12"},
    {"cdbl('1.25')", "1.25"},
    {"val('  12.5abc')", "12.5"},
    {"val('abc')", "0"},
    {"instr('abcabc', 'c')", "3"},
    {"instr(4, 'abcabc', 'c')", "6"},
    {"instr(2, '中文中文', '中')", "3"},
    {"instr(1, 'abc', 'x')", "0"},
    {"space(3) || '|'", "   |"},
    {"string(3, 'xy')", "xxx"},
    {"int(-2.5)", "-3"},
    {"fix(-2.5)", "-2"},
    {"sgn(-4)", "-1"},
    {"datevalue(#2015-03-25 12:00:00#)", "42088"},
    {"dateserial(2015, 14, 1)", "42401"},
    {"dateadd('m', 1, #2015-01-31#)", "42063"},
    {"dateadd('d', 2, #2015-03-25#)", "42090"},
    {"datediff('d', #2015-03-25#, #2015-04-01#)", "7"},
    {"datediff('m', #2015-01-31#, #2015-02-01#)", "1"},
    {"datediff('h', #2015-03-25 10:59:59#, #2015-03-25 11:00:00#)", "1"},
    {"date() = datevalue(now())", "1"},
    {"time() >= 0 and time() < 1", "1"},
    {"date('2015-03-25', '+1 day')", "2015-03-26"},
    {"instr('x', '')", "1"},
    {"upper('abc') || lower('ABC')", "ABCabc"},
    {"(select top 1 42 from log union all select 42)", "42"},
    {"'ÄPFEL' like 'äp%'", "1"},
    {"'Straße' like '%SS%'", "1"},
    {"'abc' like 'a_c'", "1"},
    {"'abc' like 'a_d'", "0"},
    {"'中文x' like '_文%'", "1"},
    {"'aXbXc' like '%b%c'", "1"},
    {"'ab' like 'a%b%c'", "0"},
    {"'a%c' like 'a!%c' escape '!'", "1"},
    {"'abc' like 'a!%c' escape '!'", "0"},
    {"'x' like null", ""},
};

// Each expression is selected alone, and its one value is compared as text, which is empty for
// null.
TEST_F(EngineDb, JetFunctionsEvaluate) {
    for (const auto& c : kFunctions)
        EXPECT_EQ(scalar(std::string("select ") + c.expr), c.text) << c.expr;
}

}  // namespace
