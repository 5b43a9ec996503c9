// The reference for statements of one's own (see sql_reference.h).
#include "sql/sql_reference.h"

#include <algorithm>
#include <cstring>

namespace store {
namespace {

// Each example's result is checked against the engine by the tests.
const std::vector<SqlFunctionHelp> kFunctions = {
    {"now()", "now() > #2000-01-01#", "1", "the current date and time", "当前日期和时间"},
    {"date()", "date() = int(now())", "1", "today (no time of day)", "今天（不含时刻）"},
    {"time()", "time() < 1", "1", "the current time of day", "当前时刻"},
    {"year(d)", "year(#2024-05-01 13:30:15#)", "2024", "the year of a date", "日期的年"},
    {"month(d)", "month(#2024-05-01 13:30:15#)", "5", "the month (1-12)", "月（1-12）"},
    {"day(d)", "day(#2024-05-01 13:30:15#)", "1", "the day of the month", "日"},
    {"hour(d)", "hour(#2024-05-01 13:30:15#)", "13", "the hour (0-23)", "时（0-23）"},
    {"minute(d)", "minute(#2024-05-01 13:30:15#)", "30", "the minute", "分"},
    {"second(d)", "second(#2024-05-01 13:30:15#)", "15", "the second", "秒"},
    {"weekday(d)", "weekday(#2024-05-05#)", "1", "day of the week, 1 = Sunday … 7 = Saturday",
     "星期几，1 = 星期日 … 7 = 星期六"},
    {"datevalue(d)", "datevalue(#2024-05-01 13:30#) = #2024-05-01#", "1",
     "the date without its time of day", "去掉时刻的日期"},
    {"timevalue(d)", "timevalue(#2024-05-01 12:00#)", "0.5", "the time of day as a fraction",
     "时刻（一天的小数部分）"},
    {"dateserial(y, m, d)", "dateserial(2024, 5, 1) = #2024-05-01#", "1",
     "the date of year, month and day", "由年、月、日组成日期"},
    {"dateadd(i, n, d)", "dateadd('m', 1, #2024-01-31#) = #2024-02-29#", "1",
     "d moved by n intervals i: yyyy q m d ww h n s",
     "把日期 d 移动 n 个间隔 i：yyyy q m d ww h n s"},
    {"datediff(i, a, b)", "datediff('d', #2024-05-01#, #2024-05-31#)", "30",
     "the number of intervals i from a to b", "从 a 到 b 的间隔 i 的个数"},
    {"len(s)", "len('慢查询')", "3", "the length in characters", "字符个数"},
    {"left(s, n)", "left('select', 3)", "sel", "the first n characters", "前 n 个字符"},
    {"right(s, n)", "right('select', 3)", "ect", "the last n characters", "后 n 个字符"},
    {"mid(s, start[, n])", "mid('select', 2, 3)", "ele", "n characters from start (from 1)",
     "从第 start 个字符起的 n 个字符"},
    {"ucase(s)", "ucase('Select')", "SELECT", "upper case", "转为大写"},
    {"lcase(s)", "lcase('Select')", "select", "lower case", "转为小写"},
    {"instr(start, s, t)", "instr(1, 'select', 'e')", "2",
     "where t first occurs in s from start, 0 when absent",
     "t 在 s 中第一次出现的位置，没有则为 0"},
    {"space(n)", "'[' || space(2) || ']'", "[  ]", "n blanks", "n 个空格"},
    {"string(n, c)", "string(3, '*')", "***", "the character c n times", "把字符 c 重复 n 次"},
    {"nz(v[, x])", "nz(null, 0)", "0", "x (or an empty text) when v is null",
     "v 为空时取 x（或空文本）"},
    {"cstr(v)", "cstr(1.5)", "1.5", "the value as text", "转为文本"},
    {"cint(v)", "cint(2.5)", "2", "a whole number, halves to even", "取整数，.5 向偶数舍入"},
    {"clng(v)", "clng('3.7')", "4", "a whole number, halves to even", "取整数，.5 向偶数舍入"},
    {"cdbl(v)", "cdbl('2.5')", "2.5", "a number", "转为数字"},
    {"val(s)", "val('12abc')", "12.0", "the number at the start of a text", "文本开头的数字"},
    {"int(x)", "int(-2.5)", "-3.0", "the whole number at or below x", "不大于 x 的整数"},
    {"fix(x)", "fix(-2.5)", "-2.0", "x without its fraction", "去掉小数部分"},
    {"sgn(x)", "sgn(-7)", "-1", "-1, 0 or 1 by the sign of x", "x 的符号：-1、0 或 1"},
    {"sqr(x)", "sqr(16)", "4.0", "the square root", "平方根"},
};

// Headings and fixed paragraphs of the reference, one set per language; sqlReference places them
// in this order around the generated table and function lists.
struct Texts {
    const char* title;
    const char* tables;
    const char* dates;
    const char* forms;
    const char* functions;
    const char* sqlite;
};

// Filled by position, so each string must stay in the field order of Texts. Adjacent literals join
// into one paragraph. Each paragraph ends in a newline because sqlReference adds only the blank
// line between sections.
const Texts kEnglish = {
    "Statements of your own (custom analysis, slowlens-cli sql)\n",
    "Tables and columns:\n",
    "Dates: exectime counts days since 1899-12-30 (its fraction is the time of day);\n"
    "write a date between # signs: #2024-05-01#, #2024-05-01 13:30:00#, #5/1/2024#.\n"
    "  select count(*) from log where exectime >= #2024-05-01# and exectime < #2024-05-02#\n",
    "Also understood: select top N ...; text compares ignore case; like with % and _.\n"
    "  select top 10 n.normsql, count(*) as runs from log l left join normsql n\n"
    "    on l.normid = n.id group by n.normsql order by count(*) desc\n",
    "Access functions (d a date, s a text, n a number), with one example each:\n",
    "SQLite's own functions work too (round, substr, printf, ...); its date functions\n"
    "read the text dates of log_iso: select date(exectime), count(*) from log_iso\n"
    "group by date(exectime).\n",
};

// The same six texts in Chinese, in the same field order as kEnglish, so one Texts reference
// serves either language.
const Texts kChinese = {
    "定制分析的SQL语句（也用于 slowlens-cli sql）\n",
    "表和列：\n",
    "日期：exectime 是从 1899-12-30 起的天数（小数部分是时刻）；\n"
    "日期常量写在 # 号之间：#2024-05-01#, #2024-05-01 13:30:00#, #5/1/2024#。\n"
    "  select count(*) from log where exectime >= #2024-05-01# and exectime < #2024-05-02#\n",
    "也可以用：select top N ...；文本比较不区分大小写；like 用 % 和 _。\n"
    "  select top 10 n.normsql, count(*) as runs from log l left join normsql n\n"
    "    on l.normid = n.id group by n.normsql order by count(*) desc\n",
    "Access 函数（d 日期, s 文本, n 数字），各附一例：\n",
    "也可以用 SQLite 自带的函数（round, substr, printf 等）；它的日期函数读\n"
    "log_iso 的文本日期：select date(exectime), count(*) from log_iso\n"
    "group by date(exectime)。\n",
};

// The tables and their columns, one line each, descriptions aligned.
std::string tablesText(bool chinese) {
    // One pad width across every table, so all column descriptions start in one column. It is the
    // longest column name of the whole list, not of each table.
    std::size_t width = 0;
    for (const auto& table : sqlTableHelp())
        for (const auto& c : table.columns) width = std::max(width, std::strlen(c.name));
    std::string out;
    for (const auto& table : sqlTableHelp()) {
        // A table's line is indented two blanks and its columns' lines four. The language flag
        // picks zh or en for both the table and its columns.
        out += std::string("  ") + table.name + "  " + (chinese ? table.zh : table.en) + "\n";
        // Each name is padded to width + 2, so the longest name still gets two blanks before its
        // text. Were the longest name 12 characters, "id" would get 12 blanks. strlen counts
        // bytes, so the alignment holds for names of single-byte characters.
        for (const auto& c : table.columns)
            out += std::string("    ") + c.name +
                   std::string(width + 2 - std::strlen(c.name), ' ') + (chinese ? c.zh : c.en) +
                   "\n";
    }
    return out;
}

}  // namespace

// Hands out the same static list the reference prints, so a caller sees every example together
// with its expected result.
const std::vector<SqlFunctionHelp>& sqlFunctionHelp() {
    return kFunctions;
}

std::string sqlReference(bool chinese) {
    const Texts& t = chinese ? kChinese : kEnglish;
    // Sections come in this order: title, tables, dates, forms, then the functions heading, each
    // parted by a blank line. The function list is appended below, and the SQLite paragraph comes
    // last.
    std::string out = std::string(t.title) + "\n" + t.tables + tablesText(chinese) + "\n" +
                      t.dates + "\n" + t.forms + "\n" + t.functions;
    // Widest call among the functions; with the calls listed, "dateserial(y, m, d)" at 19
    // characters sets it.
    std::size_t width = 0;
    for (const auto& f : kFunctions) width = std::max(width, std::strlen(f.call));
    for (const auto& f : kFunctions) {
        // Each function takes two lines. The first is the call padded to width + 2, then its
        // description. The second is the example indented width + 4 blanks, the column where the
        // description began, then an arrow and the result. For "year(d)" with width 19: two
        // blanks, the call, 14 blanks and the text; then 23 blanks and the example, ending "  →
        // 2024".
        out += "  " + std::string(f.call) + std::string(width + 2 - std::strlen(f.call), ' ') +
               (chinese ? f.zh : f.en) + "\n" + std::string(width + 4, ' ') + f.example + "  → " +
               f.result + "\n";
    }
    // The SQLite paragraph follows a blank line after the last example.
    return out + "\n" + t.sqlite;
}

}  // namespace store
