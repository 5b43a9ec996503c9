// The diagnostic columns of a group report (see run_metrics.h).
#include "analysis/run_metrics.h"

#include <cmath>
#include <set>

#include "base/datetime.h"
#include "schema/07_run_figures.h"
#include "slowlog/run_figures.h"
#include "sql/quote.h"

namespace store {
namespace {

// Line breaks between parts of the generated SQL.
constexpr const char* kCrLf = "\r\n";

// Figure ids are one-based positions in knownFigures(); summedAsNumber and figureName index with
// figure - 1 to match.
int fig(const char* name) {
    return slowlens::knownFigureIndex(name) + 1;
}

// Seventeen significant digits let a double round-trip through SQL text, so a bound written into a
// query equals the computed one.
std::string number(double v) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.17g", v);
    return buf;
}

// Day numbers compare with the day column of the summary tables.
std::int64_t dayOf(const CivilDate& d) {
    return slowlens::daysFromCivil(d.year, d.month, d.day);
}

// The group id of a row of table t (alias), with normsql n joined for classes.
std::string groupOf(GroupBy by, const std::string& t) {
    // For classes the group is the fingerprint's classid through the joined n; the inner join
    // drops rows whose normid has no normsql row, and the readers skip a null classid.
    return by == GroupBy::Class ? "n.classid" : t + ".normid";
}
std::string classJoin(GroupBy by, const std::string& t) {
    return by == GroupBy::Class ? " join normsql n on n.id = " + t + ".normid" : std::string();
}

// Adds the rows of sql: a group id, then runs, sum and runs not 0 of each
// of figures in order.  A group may come on many rows.
void addSums(Connection& conn, const std::string& sql, const std::vector<int>& figures,
             std::map<std::int64_t, GroupFigures>& out) {
    // Each figure takes three columns in order, so figures {a, b} read columns 1 to 3 and 4 to 6;
    // += merges the many rows of one group.
    Statement s(conn, sql);
    while (s.step()) {
        if (s.columnIsNull(0)) continue;
        GroupFigures& g = out[s.columnInt64(0)];
        int col = 1;
        for (const int f : figures) {
            const std::int64_t runs = s.columnInt64(col);
            // A figure with no runs on a row adds nothing, so a figure absent from every row never
            // appears in g.figures.
            if (runs > 0) {
                FigureSum& sum = g.figures[f];
                sum.runs += runs;
                sum.total += s.columnDouble(col + 1);
                sum.nonzero += s.columnInt64(col + 2);
            }
            col += 3;
        }
    }
}

// Adds the rows of sql: a group id, a figure, its runs, sum and runs not 0.
void addOthers(Connection& conn, const std::string& sql,
               std::map<std::int64_t, GroupFigures>& out) {
    Statement s(conn, sql);
    while (s.step()) {
        if (s.columnIsNull(0)) continue;
        // The figure id comes from the row, so any figure, known or not, is summed.
        FigureSum& f = out[s.columnInt64(0)].figures[static_cast<int>(s.columnInt64(1))];
        f.runs += s.columnInt64(2);
        f.total += s.columnDouble(3);
        f.nonzero += s.columnInt64(4);
    }
}

// Adds the runs of log l that `where` holds for (design note 1).
void scanRuns(Connection& conn, const MetricsRequest& r, const std::string& where,
              std::map<std::int64_t, GroupFigures>& out) {
    {
        // total() yields 0.0 rather than null when all values are null, so the sums read here are
        // numbers.
        Statement s(conn, "select " + groupOf(r.by, "l") +
                              ", count(*), total(l.querytime), total(l.rowssent),"
                              " total(l.rowsexamined) from log l" +
                              classJoin(r.by, "l") + " where " + where + " group by 1");
        while (s.step()) {
            if (s.columnIsNull(0)) continue;
            GroupFigures& g = out[s.columnInt64(0)];
            g.runs += s.columnInt64(1);
            g.queryTime += s.columnDouble(2);
            g.rowsSent += s.columnDouble(3);
            g.rowsExamined += s.columnDouble(4);
        }
    }
    // The summed figures: a column of sums each (schema step 7, design note 2).
    std::string sums;
    for (const int f : summedFigures()) {
        const std::string v = figureValue(f, "l", "f");
        // Per figure: runs with a value, its total, and runs where it is non-zero, with a null
        // comparison counted as 0; this is the triple addSums reads.
        sums +=
            ", sum((" + v + ") is not null), total(" + v + "), sum(ifnull((" + v + ") <> 0, 0))";
    }
    addSums(conn,
            "select " + groupOf(r.by, "l") + sums +
                " from log l left join logfigures f on f.id = l.id" + classJoin(r.by, "l") +
                " where " + where + " group by 1",
            summedFigures(), out);
    // Other figures come from each run's JSON object; only integer and real entries count, and the
    // join to figurename drops any name not listed there.
    addOthers(
        conn,
        "select " + groupOf(r.by, "l") +
            ", fn.id, count(*), total(j.value), sum(j.value <> 0) from log l join logfigures f"
            " on f.id = l.id" +
            classJoin(r.by, "l") +
            ", json_each(f.other) j join figurename fn on fn.name = j.key where f.other is not"
            " null and j.type in ('integer', 'real') and " +
            where + " group by 1, 2",
        out);
}

// The summed figures that figuresummary may have other than 0 (schema step
// 9), in summedFigures() order.
std::vector<int> seenFigures(Connection& conn) {
    // The lock-time figure is kept even when figureseen does not list it; derive's lock share
    // reads it.
    std::set<std::int64_t> seen;
    Statement s(conn, "select figure from figureseen");
    while (s.step()) seen.insert(s.columnInt64(0));
    std::vector<int> out;
    // The list keeps summedFigures() order, and addSums reads the columns in this same order.
    for (const int f : summedFigures())
        if (f == kLockTimeFigure || seen.count(f)) out.push_back(f);
    return out;
}

void readSummaries(Connection& conn, const MetricsRequest& r,
                   std::map<std::int64_t, GroupFigures>& out) {
    // " where 1" lets each filter start with " and"; the day range includes both end days.
    std::string days = " where 1";
    if (r.range)
        days += " and s.day between " + std::to_string(dayOf(r.range->begin)) + " and " +
                std::to_string(dayOf(r.range->end));
    {
        Statement s(conn, "select " + groupOf(r.by, "s") +
                              ", sum(s.runs), total(s.qtsum), total(s.rssum), total(s.resum) from"
                              " logdaysummary s" +
                              classJoin(r.by, "s") + days + " group by 1");
        while (s.step()) {
            if (s.columnIsNull(0)) continue;
            GroupFigures& g = out[s.columnInt64(0)];
            g.runs += s.columnInt64(1);
            g.queryTime += s.columnDouble(2);
            g.rowsSent += s.columnDouble(3);
            g.rowsExamined += s.columnDouble(4);
        }
    }
    // Only the columns of figures some run had, summed here rather than by
    // SQL's aggregates: a few columns of each row instead of every one.
    const std::vector<int> figures = seenFigures(conn);
    std::string columns;
    for (const int f : figures)
        for (const char part : {'r', 't', 'n'}) columns += ", s." + sumColumn(part, f);
    addSums(conn,
            "select " + groupOf(r.by, "s") + columns + " from figuresummary s" +
                classJoin(r.by, "s") + days,
            figures, out);
    // Other figures are grouped in SQL by group and figure, as in scanRuns' JSON pass.
    addOthers(conn,
              "select " + groupOf(r.by, "s") +
                  ", s.figure, sum(s.runs), total(s.total), sum(s.nonzero) from otherfiguresummary"
                  " s" +
                  classJoin(r.by, "s") + days + " group by 1, 2",
              out);
}

// One diagnostic column: its title and its English name.
struct Column {
    // title names the temp table column and the report column; name is the English field name from
    // metricFieldNames().
    std::string title, name;
};

// Positions in fixedColumns() of the columns derive() computes by name;
// the shares come first, in shareFigures()' order.
enum FixedColumn : std::size_t {
    // Starts at 7 because indexes 0 to 6 are the seven share columns; each later value must match
    // its row in fixedColumns(), e.g. kSampled is 15, the 抽样 entry.
    kExaminedPerSent = 7,
    kExaminedPerAffected,
    kBytesPerRun,
    kErrors,
    kErrorShare,
    kKilled,
    kKilledShare,
    kLockShare,
    kSampled,
    kEstimatedRuns,
    kEstimatedTime,
};

const std::vector<Column>& fixedColumns() {
    static const std::vector<Column> all = {
        {"全表扫描", "full_scan_share"},
        {"全连接", "full_join_share"},
        {"临时表", "tmp_table_share"},
        {"磁盘临时表", "tmp_disk_share"},
        {"文件排序", "filesort_share"},
        {"磁盘文件排序", "filesort_disk_share"},
        {"查询缓存命中", "qc_hit_share"},
        {"每发送行检查行数", "examined_per_sent"},
        {"每影响行检查行数", "examined_per_affected"},
        {"每次发送字节", "bytes_sent_per_run"},
        {"错误次数", "errors"},
        {"错误占比", "error_share"},
        {"被杀次数", "killed"},
        {"被杀占比", "killed_share"},
        {"锁时间占比", "lock_share"},
        {"抽样", "sampled"},
        {"估计次数", "estimated_runs"},
        {"估计用时", "estimated_time"},
    };
    return all;
}

// Figures with a share column rather than a sum and an average.
const std::vector<std::pair<int, int>>& shareFigures() {  // figure, fixed column
    // The second member is the share column's index in fixedColumns(), 0 to 6.
    static const std::vector<std::pair<int, int>> all = {
        {fig("Full_scan"), 0}, {fig("Full_join"), 1},
        {fig("Tmp_table"), 2}, {fig("Tmp_table_on_disk"), 3},
        {fig("Filesort"), 4},  {fig("Filesort_on_disk"), 5},
        {fig("QC_hit"), 6}};
    return all;
}

bool summedAsNumber(int figure) {
    // Figures from kFirstOtherFigure on always get a total and an average; a known one needs
    // summedFigure and a kind other than YesNo.
    if (figure >= kFirstOtherFigure) return true;
    if (figure < 1 || figure > slowlens::kKnownFigureCount || !summedFigure(figure - 1))
        return false;
    return slowlens::knownFigures()[static_cast<std::size_t>(figure - 1)].kind !=
           slowlens::FigureKind::YesNo;
}

std::string figureName(Connection& conn, int figure) {
    if (figure >= 1 && figure <= slowlens::kKnownFigureCount)
        return slowlens::knownFigures()[static_cast<std::size_t>(figure - 1)].name;
    Statement s(conn, "select name from figurename where id = ?");
    s.bindInt64(1, figure);
    // An id without a name falls back to "figure" plus the id, e.g. figure42.
    return s.step() ? std::string(s.columnText(0)) : "figure" + std::to_string(figure);
}

std::string lowered(std::string s) {
    // Only ASCII letters change; other bytes, such as UTF-8 in a name, pass through.
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

double rounded(double v) {
    // Rounds to two decimals, e.g. 3.14159 gives 3.14.
    return std::round(v * 100) / 100;
}

// The bits combine in the problems column; problemCondition tests each one with &.
enum ProblemBit {
    kFullScanBit = 1,
    kTmpDiskBit = 2,
    kFilesortDiskBit = 4,
    kErrorsBit = 8,
    kLockWaitBit = 16,
};

// The derived values of one group: the fixed columns (null: nothing) and
// the problem bits.
struct Derived {
    // One slot per fixedColumns() entry, null where nothing can be derived; the sampled column is
    // text, so its value is kept apart in sampled.
    std::vector<std::optional<double>> values;
    std::string sampled;
    int problems = 0;
};

Derived derive(const GroupFigures& g) {
    Derived d;
    d.values.assign(fixedColumns().size(), std::nullopt);
    // An absent figure and one with zero runs both give null, so each division by runs below has
    // runs above zero.
    const auto find = [&](int figure) -> const FigureSum* {
        const auto it = g.figures.find(figure);
        return it == g.figures.end() || it->second.runs == 0 ? nullptr : &it->second;
    };
    const auto nonzero = [&](int figure) {
        const FigureSum* f = find(figure);
        return f && f->nonzero > 0;
    };
    // A share is the percentage of runs where the figure was non-zero, e.g. 3 of 40 runs gives
    // 7.5.
    for (const auto& [figure, column] : shareFigures())
        if (const FigureSum* f = find(figure))
            d.values[static_cast<std::size_t>(column)] =
                rounded(100.0 * static_cast<double>(f->nonzero) / static_cast<double>(f->runs));
    // Dividing by at least 1 gives a value even when no rows were sent, e.g. 5000 rows examined
    // and 0 sent gives 5000.
    d.values[kExaminedPerSent] = rounded(g.rowsExamined / std::max(g.rowsSent, 1.0));
    if (const FigureSum* a = find(fig("Rows_affected")); a && a->total > 0)
        d.values[kExaminedPerAffected] = rounded(g.rowsExamined / a->total);
    if (const FigureSum* b = find(fig("Bytes_sent")))
        d.values[kBytesPerRun] = rounded(b->total / static_cast<double>(b->runs));
    const FigureSum* e1 = find(fig("Last_errno"));
    const FigureSum* e2 = find(fig("Errno"));
    if (e1 || e2) {
        // The two error figures count together; at least one of them was found with runs, so runs
        // is above zero.
        const double errors = static_cast<double>((e1 ? e1->nonzero : 0) + (e2 ? e2->nonzero : 0));
        const double runs = static_cast<double>((e1 ? e1->runs : 0) + (e2 ? e2->runs : 0));
        d.values[kErrors] = errors;
        d.values[kErrorShare] = rounded(100 * errors / runs);
    }
    if (const FigureSum* k = find(fig("Killed"))) {
        d.values[kKilled] = static_cast<double>(k->nonzero);
        d.values[kKilledShare] =
            rounded(100.0 * static_cast<double>(k->nonzero) / static_cast<double>(k->runs));
    }
    // Lock time as a percentage of query time; above 50 it also sets kLockWaitBit below.
    if (const FigureSum* lock = find(kLockTimeFigure); lock && g.queryTime > 0)
        d.values[kLockShare] = rounded(100 * lock->total / g.queryTime);
    if (const FigureSum* n = find(kSampledRunsFigure)) {
        const FigureSum* qt = find(kSampledQueryTimeFigure);
        const FigureSum* wt = find(kSampledWeightedTimeFigure);
        // The mean of the sampled-runs figure over the runs reporting it, shown as 1/N: 10 such
        // runs totalling 1000 give 1/100, and with 50 runs in all the estimate is 50 - 10 + 1000 =
        // 1040.
        const double every = n->total / static_cast<double>(n->runs);
        d.sampled = "1/" + number(std::round(every));
        d.values[kEstimatedRuns] = std::round(static_cast<double>(g.runs - n->runs) + n->total);
        // Query time with the sampled runs' time swapped for the weighted time; a missing figure
        // adds 0.
        d.values[kEstimatedTime] = g.queryTime - (qt ? qt->total : 0) + (wt ? wt->total : 0);
    }
    if (nonzero(fig("Full_scan"))) d.problems |= kFullScanBit;
    // Any of the three figures being non-zero sets the same bit.
    if (nonzero(fig("Tmp_table_on_disk")) || nonzero(fig("Tmp_disk_tables")) ||
        nonzero(fig("Created_tmp_disk_tables")))
        d.problems |= kTmpDiskBit;
    if (nonzero(fig("Filesort_on_disk")) || nonzero(fig("Merge_passes")) ||
        nonzero(fig("Sort_merge_passes")))
        d.problems |= kFilesortDiskBit;
    if ((d.values[kErrors] && *d.values[kErrors] > 0) ||
        (d.values[kKilled] && *d.values[kKilled] > 0))
        d.problems |= kErrorsBit;
    if (d.values[kLockShare] && *d.values[kLockShare] > 50) d.problems |= kLockWaitBit;
    return d;
}

std::string problemCondition(const ProblemFilter& p) {
    switch (p.view) {
        case ProblemView::FullScan:
            return "m.problems & " + std::to_string(kFullScanBit);
        case ProblemView::TmpDisk:
            return "m.problems & " + std::to_string(kTmpDiskBit);
        case ProblemView::FilesortDisk:
            return "m.problems & " + std::to_string(kFilesortDiskBit);
        case ProblemView::ExaminedRatio:
            // This view compares the temp table column, found by its title, against minRatio
            // instead of testing a bit.
            return "m." + quoteName(fixedColumns()[kExaminedPerSent].title) + " > " +
                   number(p.minRatio);
        case ProblemView::Errors:
            return "m.problems & " + std::to_string(kErrorsBit);
        case ProblemView::LockWait:
            return "m.problems & " + std::to_string(kLockWaitBit);
    }
    // Any other value gives a condition that holds for every row.
    return "1";
}

}  // namespace

std::map<std::int64_t, GroupFigures> readGroupFigures(Connection& conn, const MetricsRequest& r) {
    std::map<std::int64_t, GroupFigures> out;
    const std::string account =
        r.accountId ? " and l.accountid = " + std::to_string(*r.accountId) : std::string();
    // Summaries hold whole days only, so they are used only with no database, server or account
    // filter and a range without times of day; the account text is therefore empty on this path.
    if (r.database.empty() && !r.server && !r.accountId && (!r.range || !r.range->hasMoments())) {
        readSummaries(conn, r, out);
        // What the summaries do not hold: the runs at the midnight after the
        // end day, or the runs without a time (design note 1).
        const std::string edge = r.range ? "l.exectime = " + number(rangeBounds(*r.range).second)
                                         : std::string("(l.exectime is null or l.exectime >= '')");
        scanRuns(conn, r, edge + account, out);
        return out;
    }
    // "1" lets every filter start with " and"; both range bounds are inclusive.
    std::string where = "1";
    if (r.range) {
        const auto [lo, hi] = rangeBounds(*r.range);
        where += " and l.exectime >= " + number(lo) + " and l.exectime <= " + number(hi);
    }
    where += account;
    where += databaseLine(r.database);
    where += serverLine(r.server);
    scanRuns(conn, r, where, out);
    return out;
}

const std::vector<ProblemViewInfo>& problemViews() {
    // name is the key problemViewByName matches exactly, case included.
    static const std::vector<ProblemViewInfo> all = {
        {ProblemView::FullScan, "full-scan", "全表扫描",
         "statements that read whole tables: an index may be missing",
         "有全表扫描的语句：可能缺少索引"},
        {ProblemView::TmpDisk, "tmp-disk", "磁盘临时表",
         "statements that made temporary tables on disk: slow I/O for GROUP BY, DISTINCT, UNION",
         "在磁盘上建临时表的语句：GROUP BY、DISTINCT、UNION 要走磁盘"},
        {ProblemView::FilesortDisk, "filesort-disk", "磁盘文件排序",
         "statements that sorted on disk: the sort did not fit in memory",
         "在磁盘上排序的语句：排序放不进内存"},
        {ProblemView::ExaminedRatio, "examined-ratio", "检查行过多",
         "statements that examine many rows per row sent: a better index reads fewer",
         "每发送一行要检查很多行的语句：更好的索引可以少读"},
        {ProblemView::Errors, "errors", "错误或被杀",
         "statements that failed or were killed: the time was spent for nothing",
         "出错或被杀掉的语句：花的时间白费了"},
        {ProblemView::LockWait, "lock-wait", "锁等待",
         "statements that waited for locks more than half their time: contention, not work",
         "一半以上时间在等锁的语句：是争用，不是干活"},
    };
    return all;
}

std::optional<ProblemView> problemViewByName(const std::string& name) {
    for (const auto& v : problemViews())
        if (name == v.name) return v.view;
    return std::nullopt;
}

std::string withMetricColumns(Connection& conn, const std::string& inner,
                              const MetricsRequest& request,
                              const std::optional<ProblemFilter>& problem) {
    const auto groups = readGroupFigures(conn, request);
    // The figures summed as numbers that some group has, in figure order.
    std::set<int> numeric;
    // std::set keeps figure ids ascending, which fixes both the column order and the binding order
    // below.
    for (const auto& [id, g] : groups)
        for (const auto& [figure, sum] : g.figures)
            if (sum.runs > 0 && summedAsNumber(figure)) numeric.insert(figure);
    std::vector<Column> columns = fixedColumns();
    for (const int figure : numeric) {
        const std::string name = figureName(conn, figure);
        // A figure named Foo_bar adds Foo_bar总计 (sum_foo_bar) and Foo_bar平均 (avg_foo_bar).
        columns.push_back({name + "总计", "sum_" + lowered(name)});
        columns.push_back({name + "平均", "avg_" + lowered(name)});
    }
    // The table is dropped and rebuilt on every call, so the SQL returned reads whatever the
    // latest call wrote.
    std::string create =
        "drop table if exists temp.slowlens_metrics; create temp table slowlens_metrics (id "
        "INTEGER PRIMARY KEY, problems INTEGER";
    std::string marks = "?, ?";
    for (std::size_t i = 0; i < columns.size(); ++i) {
        // The sampled column holds text such as 1/100; every other metric column is REAL.
        create += ", " + quoteName(columns[i].title) + (i == kSampled ? " TEXT" : " REAL");
        marks += ", ?";
    }
    // One transaction for every row: alone, each insert would be one.
    conn.exec("savepoint slowlens_metrics");
    try {
        conn.exec(create + ")");
        // Placeholders are id, problems, then one per column, bound in the order columns was
        // built.
        Statement add(conn, "insert into temp.slowlens_metrics values (" + marks + ")");
        for (const auto& [id, g] : groups) {
            const Derived d = derive(g);
            // One prepared insert is reset and reused for each group.
            add.reset();
            add.bindInt64(1, id);
            add.bindInt64(2, d.problems);
            int col = 3;
            for (std::size_t i = 0; i < d.values.size(); ++i, ++col) {
                if (i == kSampled) {
                    if (d.sampled.empty())
                        add.bindNull(col);
                    else
                        add.bindText(col, d.sampled);
                } else if (d.values[i]) {
                    add.bindDouble(col, *d.values[i]);
                } else {
                    add.bindNull(col);
                }
            }
            for (const int figure : numeric) {
                const auto it = g.figures.find(figure);
                // A group without the figure gets nulls for both its total and its average.
                if (it == g.figures.end() || it->second.runs == 0) {
                    add.bindNull(col++);
                    add.bindNull(col++);
                    continue;
                }
                add.bindDouble(col++, it->second.total);
                // The average is per run that reported the figure, not per run of the group.
                add.bindDouble(col++,
                               rounded(it->second.total / static_cast<double>(it->second.runs)));
            }
            add.step();
        }
    } catch (...) {
        try {
            // Undo and release the savepoint, then rethrow the first error.
            conn.exec("rollback to slowlens_metrics; release slowlens_metrics");
        } catch (...) {
            // The error on its way says more.
        }
        throw;
    }
    conn.exec("release slowlens_metrics");
    std::string sql = "select g.*";
    for (const Column& c : columns) sql += ", m." + quoteName(c.title);
    // The inner query must expose an id column holding group ids of request.by; groups without
    // metrics get nulls from the left join.
    sql += std::string(kCrLf) + "  from (" + inner + ") g" + kCrLf +
           "  left join temp.slowlens_metrics m on m.id = g.id";
    // Groups with no metrics row have a null problems value, so any problem view leaves them out.
    if (problem) sql += std::string(kCrLf) + " where " + problemCondition(*problem);
    return sql;
}

const std::vector<std::pair<std::string, std::string>>& metricFieldNames() {
    // Every fixed column and every known figure's total and average are listed, whether or not a
    // report has them; figures beyond the known ones are not listed.
    static const std::vector<std::pair<std::string, std::string>> names = [] {
        std::vector<std::pair<std::string, std::string>> out;
        for (const Column& c : fixedColumns()) out.emplace_back(c.name, c.title);
        for (const auto& f : slowlens::knownFigures()) {
            out.emplace_back("sum_" + lowered(f.name), std::string(f.name) + "总计");
            out.emplace_back("avg_" + lowered(f.name), std::string(f.name) + "平均");
        }
        return out;
    }();
    return names;
}

}  // namespace store
