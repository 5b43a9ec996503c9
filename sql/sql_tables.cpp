// The tables, views and columns of the store as the reference for
// statements of one's own describes them (see sql_reference.h).
//
// Design notes:
//  1. Every table and view of a store (but SQLite's own) is here with every
//     column, in the order of the schema; the tests compare this list with
//     pragma table_info of a new store, so a column added to the schema must
//     be described here too.
#include "sql/sql_reference.h"

#include <initializer_list>
#include <string>

#include "base/figure_names.h"

namespace store {

namespace {

// Columns that each hold what the same column of another table holds, all
// described by the same texts.
constexpr const char* kAsInLog = "as in log";
// Chinese text for the same columns; log_iso passes this pair to sameAs.
constexpr const char* kAsInLogZh = "同 log";

// Makes one column per name, in the given order, each sharing the same two text pointers; an empty
// list yields no columns. The texts are not copied, so they must outlive the table list, as the
// string literals passed here do.
std::vector<SqlColumnHelp> sameAs(std::initializer_list<const char*> names, const char* en,
                                  const char* zh) {
    std::vector<SqlColumnHelp> columns;
    for (const char* name : names) columns.push_back({name, en, zh});
    return columns;
}

// Texts for log_iso's last two columns, which hold what the same-named columns of logfigures hold.
constexpr const char* kAsInFigures = "as in logfigures";
constexpr const char* kAsInFiguresZh = "同 logfigures";

// The figure columns of logfigures, each named after the figure servers write.
std::vector<SqlColumnHelp> figureColumns() {
    // Built once, on the first call, and kept static because SqlColumnHelp holds bare pointers:
    // the c_str of these strings must stay valid for as long as the static table list. There are
    // two strings per figure, English at index 2k and Chinese at 2k + 1, in the order knownFigures
    // gives.
    static const std::vector<std::string> texts = [] {
        std::vector<std::string> out;
        for (const auto& f : slowlens::knownFigures()) {
            // The suffix tells how to read the number by the figure's kind; any other kind gets no
            // suffix. A YesNo figure named N becomes "N (1 Yes, 0 No)".
            const char* what = f.kind == slowlens::FigureKind::YesNo    ? " (1 Yes, 0 No)"
                               : f.kind == slowlens::FigureKind::Moment ? " (date-time)"
                                                                        : "";
            const char* zh = f.kind == slowlens::FigureKind::YesNo    ? "（1 是，0 否）"
                             : f.kind == slowlens::FigureKind::Moment ? "（日期时间）"
                                                                      : "";
            out.push_back(std::string(f.name) + what);
            // The Chinese text puts a fixed prefix before the figure's name and the kind's suffix
            // after it.
            out.push_back(std::string("日志中的 ") + f.name + zh);
        }
        return out;
    }();
    // Walks knownFigures a second time. Figure k pairs with texts[2k] and texts[2k + 1] only while
    // that list gives the same figures in the same order on each call.
    std::vector<SqlColumnHelp> columns;
    std::size_t i = 0;
    for (const auto& f : slowlens::knownFigures()) {
        // The column is named by f.column, while its description shows f.name, the figure as
        // servers write it.
        columns.push_back({f.column, texts[i].c_str(), texts[i + 1].c_str()});
        // Steps by two, past this figure's English and Chinese strings, to keep that pairing.
        i += 2;
    }
    return columns;
}

}  // namespace

// Built on the first call and only once, under the language's rules for static locals; tablesText
// and every other caller share the result. The order of tables and columns here is the order the
// reference prints them.
const std::vector<SqlTableHelp>& sqlTableHelp() {
    static const std::vector<SqlTableHelp> tables = {
        {"log",
         "one row per run of a statement",
         "每次执行一行",
         {{"id", "the run's key", "执行的编号"},
          {"exectime", "when it ran (date-time)", "执行时间（日期时间）"},
          {"normid", "its fingerprint (normsql.id)", "规则化SQL（normsql.id）"},
          {"accountid", "its account (account.id)", "账号（account.id）"},
          {"querytime", "query time in seconds", "查询用时（秒）"},
          {"locktime", "lock time in seconds", "锁表用时（秒）"},
          {"rowssent", "rows sent", "返回行数"},
          {"rowsexamined", "rows examined", "检查行数"},
          {"squery", "the statement's text as logged", "日志中的SQL语句"},
          {"dbname", "its database (Schema: or the last 'use'); null when unknown",
           "执行SQL的数据库（Schema: 或最后的 use），不知道时为空"},
          {"serverid", "the server its log came from (server.id); null: the server \"\"",
           "记录来自的服务器（server.id），为空时服务器是 \"\""}}},
        {"server",
         "the servers that imports have named",
         "导入时指定过的服务器",
         {{"id", "the key", "编号"}, {"name", "the server's name", "服务器名"}}},
        {"storeoption",
         "the store's settings: displayzone, the zone whose wall time the run times are in",
         "数据库的设置：displayzone 是执行时间所在的时区",
         {{"name", "the setting", "设置名"}, {"value", "its value", "设置值"}}},
        {"account",
         "one row per account",
         "每个账号一行",
         {{"id", "the account's key", "账号的编号"}, {"account", "user@host", "账号@主机"}}},
        {"normsql",
         "one row per fingerprint",
         "每个规则化SQL一行",
         {{"id", "the fingerprint's key", "规则化SQL的编号"},
          {"sqltype", "SELECT, UPDATE, ...", "SQL类型：SELECT, UPDATE 等"},
          {"normmd5", "the MD5 of the fingerprint's text", "规则化SQL的MD5值"},
          {"normsql", "the statement with its literals replaced", "规则化后的SQL语句"},
          {"classid", "its statement class (sqlclass.id)", "SQL类别（sqlclass.id）"}}},
        {"sqlclass",
         "one row per statement class: fingerprints that differ only in spacing, case, "
         "comments, IN lists and rows of VALUES",
         "每个SQL类别一行：只在空白、大小写、注释、IN列表和多行VALUES上不同的规则化SQL",
         {{"id", "the class's key", "类别的编号"},
          {"sqltype", "SELECT, INSERT, ...", "SQL类型：SELECT, INSERT 等"},
          {"classmd5", "the MD5 of the class's text", "类别文本的MD5值"},
          {"classsql", "the class's text", "类别的文本"}}},
        {"logdb",
         "the databases that imports have met",
         "导入时遇到过的数据库",
         {{"id", "the key", "编号"}, {"name", "the database's name", "数据库名"}}},
        {"logfile",
         "one row per imported log file",
         "每个导入过的日志文件一行",
         {{"id", "the file's key", "文件的编号"},
          {"path", "its path at the last import", "上次导入时的路径"},
          {"size", "its size then, in bytes", "当时的大小（字节）"},
          {"headmd5", "the MD5 of its first headsize bytes of text", "开头 headsize 字节的MD5值"},
          {"headsize", "bytes in headmd5 (at most 64 KiB)", "headmd5 的字节数（最多64 KiB）"},
          {"endoffset", "the position after the last complete entry read",
           "读过的最后一个完整条目之后的位置"},
          {"lasttime", "the last time line before endoffset", "该位置之前最后的时间行"},
          {"lastdb", "the last 'use' database before endoffset", "该位置之前最后的 use 数据库"},
          {"runs", "runs imported from the file", "从该文件导入的记录数"},
          {"tailmd5", "the MD5 of the tailsize bytes before endoffset",
           "endoffset 之前 tailsize 字节的MD5值"},
          {"tailsize", "bytes in tailmd5 (at most 4 KiB)", "tailmd5 的字节数（最多4 KiB）"},
          {"server", "the server its runs were stored under", "其记录的服务器名"},
          {"timezone", "the zone its local times were read in", "其本地时间所按的时区"}}},
        {"log_iso",
         "a view of log with exectime as text 'YYYY-MM-DD HH:MM:SS', for SQLite's own "
         "date functions and other tools",
         "log 的视图，exectime 是文本 'YYYY-MM-DD HH:MM:SS'，供 SQLite "
         "自带的日期函数和其他工具使用",
         [] {
             // The view's columns in schema order: id, exectime as text, the six measures of log,
             // the two texts, the figure columns, then the two trailing columns of logfigures.
             auto columns = sameAs({"id"}, kAsInLog, kAsInLogZh);
             columns.push_back({"exectime", "as text", "文本形式"});
             for (auto& c : sameAs(
                      {"normid", "accountid", "querytime", "locktime", "rowssent", "rowsexamined"},
                      kAsInLog, kAsInLogZh))
                 columns.push_back(c);
             // squery and dbname get their own wording rather than kAsInLog, because the view
             // compares them byte by byte.
             columns.push_back(
                 {"squery", "as in log (compared byte by byte)", "同 log（按字节比较）"});
             columns.push_back(
                 {"dbname", "as in log (compared byte by byte)", "同 log（按字节比较）"});
             // The same column descriptions as logfigures, pointing into the same static texts of
             // figureColumns.
             for (auto& c : figureColumns()) columns.push_back(c);
             // Both trailing columns are described by reference to logfigures rather than
             // repeating its texts.
             columns.push_back({"log_slow_rate_type", kAsInFigures, kAsInFiguresZh});
             columns.push_back({"other", kAsInFigures, kAsInFiguresZh});
             return columns;
         }()},
        {"logsummary",
         "sums of the runs per day, fingerprint and account, kept by the store",
         "按日、规则化SQL和账号汇总的执行，由数据库自动维护",
         {{"day", "the day (whole days since 1899-12-30)", "日（从 1899-12-30 起的整天数）"},
          {"normid", "as in log", "同 log"},
          {"accountid", "as in log", "同 log"},
          {"runs", "runs", "执行次数"},
          {"qtcount", "runs with a query time", "有查询用时的次数"},
          {"qtsum", "their query time", "查询用时之和"},
          {"rscount", "runs with rows sent", "有返回行数的次数"},
          {"rssum", "their rows sent", "返回行数之和"},
          {"recount", "runs with rows examined", "有检查行数的次数"},
          {"resum", "their rows examined", "检查行数之和"}}},
        {"review",
         "what was judged of a statement class or a fingerprint; kept when the logs are cleared",
         "对SQL类别或规则化SQL的审核；清空日志时保留",
         {{"id", "the review's key", "审核的编号"},
          {"kind", "'class' or 'fingerprint'", "'class'（类别）或 'fingerprint'（规则化SQL）"},
          {"keymd5", "the MD5 of the class's or fingerprint's text (classmd5, normmd5)",
           "类别或规则化SQL文本的MD5值（classmd5, normmd5）"},
          {"keytext", "that text", "该文本"},
          {"state", "未审核, 正常, 需优化, 已提交工单, 已修复 or 需复查",
           "未审核、正常、需优化、已提交工单、已修复或需复查"},
          {"note", "the reviewer's note", "备注"},
          {"reviewer", "who reviewed", "审核人"},
          {"ticket", "the ticket", "工单"},
          {"reviewedat", "when", "审核时间"},
          {"avgtime", "the average query time of the stored runs then",
           "审核时已存储执行的平均用时"},
          {"p95time", "their 95th-percentile query time", "审核时的95%用时"}}},
        {"logdaysummary", "the same sums per day and fingerprint", "按日和规则化SQL的同样汇总",
         sameAs(
             {"day", "normid", "runs", "qtcount", "qtsum", "rscount", "rssum", "recount", "resum"},
             "as in logsummary", "同 logsummary")},
        {"logprofile",
         "the query times of each summary row's runs (day, fingerprint, account), encoded for "
         "the program's percentiles; absent where a statement of yours changed those runs",
         "每个汇总行（日、规则化SQL、账号）各次执行用时的分布，程序计算分位数用的编码；"
         "自己的语句改动过这些执行时没有",
         {{"day", "as in logsummary", "同 logsummary"},
          {"normid", "as in logsummary", "同 logsummary"},
          {"accountid", "as in logsummary", "同 logsummary"},
          {"profile", "the encoded distribution", "编码后的分布"}}},
        {"logdayprofile", "the same per day and fingerprint", "按日和规则化SQL的同样分布",
         {{"day", "as in logsummary", "同 logsummary"},
          {"normid", "as in logsummary", "同 logsummary"},
          {"profile", "the encoded distribution", "编码后的分布"}}},
        {"logdbsummary", "runs and query time per day, account and database",
         "按日、账号和数据库的执行次数和用时",
         {{"day", "as in logsummary", "同 logsummary"},
          {"accountid", "the account (account.id)", "账号（account.id）"},
          {"dbname", "the database as the log wrote it (log.dbname)", "日志中的数据库（log.dbname）"},
          {"runs", "runs", "执行次数"},
          {"qtsum", "sum of their query times", "用时之和"}}},
        {"logfigures",
         "every other figure of a run's header lines (MariaDB, Percona Server, MySQL with "
         "log_slow_extra), one row per run that has any; null where the line did not have it",
         "每次执行头部行中的其他数值（MariaDB、Percona Server、带 log_slow_extra 的 "
         "MySQL），有的执行才有一行；没有该数值时为空",
         [] {
             // id links each row to its run. The figure columns follow, then the sampling type and
             // the JSON object, the same order log_iso repeats.
             std::vector<SqlColumnHelp> columns{{"id", "the run (log.id)", "执行（log.id）"}};
             for (auto& c : figureColumns()) columns.push_back(c);
             columns.push_back({"log_slow_rate_type",
                                "Log_slow_rate_type (query: 1 run in "
                                "log_slow_rate_limit is logged)",
                                "Log_slow_rate_type（query：每 log_slow_rate_limit 次记录一次）"});
             // Figures with no column of their own go into this JSON object; the description names
             // json_extract as the way to read one of them.
             columns.push_back({"other",
                                "other figures as a JSON object: json_extract(other, '$.Name')",
                                "其他数值，JSON对象：json_extract(other, '$.Name')"});
             return columns;
         }()},
        {"figurename",
         "the number of each figure in figuresummary",
         "figuresummary 中每个数值的编号",
         {{"id",
           "1 to 48: the columns of logfigures in order; 101 Lock_time; 102 to 104 the "
           "sampling; 1001 on: other figures",
           "1 到 48：logfigures 的各列；101 Lock_time；102 到 104 抽样；1001 起：其他数值"},
          {"name", "the figure's name", "数值的名称"}}},
        {"figuresummary",
         "sums of every figure per day and fingerprint, kept by the store: for figure number F "
         "(figurename.id) rF runs that had it, tF its sum, nF runs where it was not 0 (Yes)",
         "按日和规则化SQL汇总的各项数值，由数据库自动维护：编号为 F 的数值（figurename.id），rF "
         "有该数值的执行次数，tF 数值之和，nF 不为 0（是）的执行次数",
         [] {
             // Three fixed columns come first, then three columns for each summed figure.
             std::vector<SqlColumnHelp> columns{{"day", "as in logsummary", "同 logsummary"},
                                                {"normid", "as in log", "同 log"},
                                                {"runs", "runs", "执行次数"}};
             // Static so that the c_str pointers taken below stay valid after the lambda returns.
             // It is filled only when empty, and the lambda runs once with the static table list,
             // so the strings are built once and the vector never grows afterwards. If
             // summedFigureNumbers yields 101 and then 102, the names are r101, t101, n101, r102,
             // t102, n102.
             static std::vector<std::string> names;
             if (names.empty())
                 for (const int f : slowlens::summedFigureNumbers())
                     for (const char part : {'r', 't', 'n'})
                         names.push_back(std::string(1, part) + std::to_string(f));
             for (std::size_t i = 0; i < names.size(); ++i) {
                 // The first letter of the name picks the description. Any letter but r or t,
                 // which here is only n, gets the text about runs where the figure was not 0.
                 const char part = names[i][0];
                 columns.push_back({names[i].c_str(),
                                    part == 'r'   ? "runs that had figure F"
                                    : part == 't' ? "its sum"
                                                  : "runs where it was not 0",
                                    part == 'r'   ? "有数值 F 的执行次数"
                                    : part == 't' ? "数值之和"
                                                  : "不为 0 的执行次数"});
             }
             return columns;
         }()},
        {"figureseen",
         "the figures of figuresummary that some run had, kept by the store: the columns of other "
         "figures are 0 on every row",
         "figuresummary 中有执行出现过的数值，由数据库自动维护：其他数值的列每行都是 0",
         {{"figure", "figurename.id", "figurename.id"}}},
        {"otherfiguresummary",
         "the same sums of the other figures, per day, fingerprint and figure",
         "其他数值的同样汇总，按日、规则化SQL和数值",
         {{"day", "as in logsummary", "同 logsummary"},
          {"normid", "as in log", "同 log"},
          {"figure", "figurename.id", "figurename.id"},
          {"runs", "runs that had the figure", "有该数值的执行次数"},
          {"total", "its sum", "数值之和"},
          {"nonzero", "runs where it was not 0 (Yes)", "不为 0（是）的执行次数"}}},
        {"normplan",
         "the plans MariaDB wrote into the log (# explain:), per fingerprint",
         "MariaDB 写进日志的执行计划（# explain:），每个规则化SQL",
         {{"normid", "as in log", "同 log"},
          {"kind", "1 the slowest run's plan, 2 the latest run's",
           "1 最慢执行的计划，2 最近执行的计划"},
          {"logid", "the run (log.id)", "执行（log.id）"},
          {"exectime", "as in log", "同 log"},
          {"querytime", "as in log", "同 log"},
          {"plan", "the plan's lines, tab-separated, the column names first",
           "计划各行，以制表符分隔，第一行是列名"}}},
    };
    // Every call returns a reference to this one static list; callers share it and do not get a
    // copy.
    return tables;
}

}  // namespace store
