// Why a statement is slow, in the windows: the check box "显示诊断" and its
// columns, the problem views that keep only the groups of one problem, and
// the runs window's panels "执行计划" and "谁在执行"; with the screenshots
// main-diagnostics.png, main-problem-view.png, main-examined-ratio.png,
// runs-plan.png, runs-who.png, runs-no-plan.png and runs-class-plan.png.
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QScrollBar>

#include <cstdlib>
#include <map>

#include "store/uData.h"
#include "tests/ui/ui_test_support.h"
#include "ui/desktop.h"
#include "xls/workbook.h"

using namespace uitest;

namespace {

// Python script that writes a synthetic MariaDB slow log. initTestCase runs it once.
const QString kGenerator = QStringLiteral(SLOWLENS_SHARED_DIR "/bench/gen-slowlog");
// Fixture log whose entries carry MariaDB explain lines.
const QString kExplainLog = QStringLiteral("mariadb102-with-explain.log");

// The titles 显示诊断 adds, in this order, right after the report's own columns.
const QStringList kDiagnosticTitles = {
    "全表扫描",     "全连接",       "临时表",           "磁盘临时表",       "文件排序",
    "磁盘文件排序", "查询缓存命中", "每发送行检查行数", "每影响行检查行数", "每次发送字节",
    "错误次数",     "错误占比",     "被杀次数",         "被杀占比",         "锁时间占比",
    "抽样",         "估计次数",     "估计用时"};

// A statement only a MySQL 5.5 server logged: its runs have none of the
// figures MariaDB adds.
const QByteArray kMysql55Entry =
    "# Time: 150401  1:00:00\n"
    "# User@Host: legacy[legacy] @ db-old.internal []\n"
    "# Query_time: 2.000000  Lock_time: 0.000100 Rows_sent: 1  Rows_examined: 10\n"
    "SET timestamp=1427850000;\n"
    "select * from legacy_only_table where id = 7;\n";

// Two runs of one report statement with the plans MariaDB writes: a full
// scan of a large table with a temporary table and a filesort.
QByteArray planEntry(const char* time, long stamp, const char* queryTime) {
    // %1 is the # Time value, %2 the Query_time and %3 the SET timestamp. The first arg call fills
    // %1 and %2, the second fills %3, and '%gift%' has no digit after % so it stays. Rows_examined
    // 250000 over Rows_sent 10 gives 25000. Full_scan is Yes, and the orders plan row has type
    // ALL.
    return QStringLiteral(
               "# Time: %1\n"
               "# User@Host: report[report] @ bi.internal [10.1.1.1]\n"
               "# Thread_id: 9  Schema: shop  QC_hit: No\n"
               "# Query_time: %2  Lock_time: 0.000100  Rows_sent: 10  Rows_examined: 250000\n"
               "# Rows_affected: 0  Bytes_sent: 900\n"
               "# Full_scan: Yes  Full_join: No  Tmp_table: Yes  Tmp_table_on_disk: No\n"
               "# Filesort: Yes  Filesort_on_disk: No  Merge_passes: 0  Priority_queue: No\n"
               "#\n"
               "# explain: id\tselect_type\ttable\ttype\tpossible_keys\tkey\tkey_len\tref\trows\t"
               "r_rows\tfiltered\tr_filtered\tExtra\n"
               "# explain: 1\tSIMPLE\torders\tALL\tNULL\tNULL\tNULL\tNULL\t250000\t250000.00\t"
               "100.00\t10.00\tUsing where; Using temporary; Using filesort\n"
               "# explain: 1\tSIMPLE\tcustomers\teq_ref\tPRIMARY\tPRIMARY\t4\t"
               "shop.orders.customer_id\t1\t1.00\t100.00\t100.00\t\n"
               "#\n"
               "SET timestamp=%3;\n"
               "select c.name, sum(o.total) from orders o join customers c on c.id = "
               "o.customer_id where o.note like '%gift%' group by c.name order by 2 desc "
               "limit 10;\n")
        .arg(QString::fromLatin1(time), QString::fromLatin1(queryTime))
        .arg(stamp)
        .toUtf8();
}

// Header titles in column order, as the model shows them.
QStringList columnTitles(const DataGrid* grid) {
    QStringList titles;
    for (int i = 0; i < grid->model()->columnCount(); ++i)
        titles << grid->model()->headerData(i, Qt::Horizontal, Qt::DisplayRole).toString();
    return titles;
}

// Every row of the shown result: field title to value (null stays null).
std::vector<std::map<QString, store::Value>> shownRows(Tdat& dat) {
    store::Query& q = dat.qry;
    // fetchAll comes first, because the query holds only the rows reached so far.
    q.fetchAll();
    std::vector<std::map<QString, store::Value>> rows;
    for (std::size_t r = 0; r < q.recordCount(); ++r) {
        std::map<QString, store::Value> row;
        for (std::size_t c = 0; c < q.fieldCount(); ++c)
            row[QString::fromStdString(q.field(c).name())] = q.valueAt(r, c);
        rows.push_back(row);
    }
    return rows;
}

// Doubles and integers read as numbers. Null and any other value read as 0, so a null never passes
// a greater-than check.
double number(const store::Value& v) {
    if (const auto* d = std::get_if<double>(&v)) return *d;
    if (const auto* i = std::get_if<std::int64_t>(&v)) return static_cast<double>(*i);
    return 0;
}

// The text a grid cell shows at the row whose field "normsql" contains part.
QString cellText(const DataGrid* grid, const QString& part, const QString& title) {
    const QAbstractItemModel* m = grid->model();
    // Fetches every row into the model first, so a group past the first part is still found. "<no
    // row>" tells a missing group apart from an empty cell.
    const int sqlColumn = columnTitles(grid).indexOf(QStringLiteral("normsql"));
    const int column = columnTitles(grid).indexOf(title);
    while (m->canFetchMore({})) const_cast<QAbstractItemModel*>(m)->fetchMore({});
    for (int r = 0; r < m->rowCount(); ++r)
        if (m->index(r, sqlColumn).data().toString().contains(part))
            return m->index(r, column).data().toString();
    return QStringLiteral("<no row>");
}

// Shows the column in the grid's viewport, for a screenshot.
void scrollToColumn(DataGrid* grid, const QString& title) {
    const int column = columnTitles(grid).indexOf(title);
    QScrollBar* bar = grid->horizontalScrollBar();
    // Per item, the scroll bar counts columns, so three columns are left before the target. Per
    // pixel, it counts pixels, and 200 are left before the column.
    if (grid->horizontalScrollMode() == QAbstractItemView::ScrollPerItem)
        bar->setValue(column - 3);  // three columns before it for orientation
    else
        bar->setValue(grid->horizontalHeader()->sectionPosition(column) - 200);
}

}  // namespace

class TestDiagnostics : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase();
    void diagnosticColumnsFollowTheReport();
    void problemViewsKeepTheirGroups();
    void runsWindowShowsPlansAndWhoRuns();

  private:
    // Imports the generated MariaDB log, the MySQL 5.5 entry and the entries
    // with plans, and shows the whole range.
    void importMixed(Harness& h);
    QString generated_;
};

void TestDiagnostics::initTestCase() {
    // Skips when the generator script is missing, or python3 is.
    SLOWLENS_REQUIRE_FILE(kGenerator);
    if (!QFileInfo::exists("/usr/bin/python3")) QSKIP("no /usr/bin/python3");
    // Static, so the generated log stays on disk for every test of the case. 3000 entries with
    // seed 3 give the same log on each run.
    static QTemporaryDir dir;
    generated_ = dir.filePath("mariadb.log");
    const QString cmd =
        QStringLiteral("/usr/bin/python3 '%1' --entries 3000 --format mariadb --seed 3 -o '%2'")
            .arg(kGenerator, generated_);
    // A nonzero status from system means the generator did not finish normally.
    QCOMPARE(std::system(cmd.toLocal8Bit().constData()), 0);
}

void TestDiagnostics::importMixed(Harness& h) {
    h.importFiles(
        {generated_, h.writeLog("mysql55.log", kMysql55Entry),
         h.writeLog("plans.log", planEntry("150402 10:00:00", 1427968800, "3.500000") +
                                     planEntry("150403 11:00:00", 1428058800, "1.250000"))});
    // The import must report no errors before the tests rely on the data.
    QVERIFY(h.dialogs.errors().isEmpty());
    // Widens the dates to every imported day, since the three logs span different dates.
    h.selectAllDates();
}

// 显示诊断 adds its columns after the report's own, for the most-time
// analysis and for each grouping; a figure no run had stays an empty cell;
// shares read as percentages.  Unticked, the report is as before.
void TestDiagnostics::diagnosticColumnsFollowTheReport() {
    Harness h;
    TfrmMain& f = h.frm();
    importMixed(h);
    ReportOptions& o = *f.reportOptions;
    QCOMPARE(o.diagnostics->cbShowDiagnostics->text(), QStringLiteral("显示诊断"));
    QCOMPARE(o.diagnostics->lblProblemView->text(), QStringLiteral("问题视图"));
    QCOMPARE(o.diagnostics->cbProblemView->itemText(0), QStringLiteral("（无）"));
    QCOMPARE(o.diagnostics->cbProblemView->count(),
             static_cast<int>(store::problemViews().size()) + 1);

    struct Case {
        const char* name;
        bool byClass, dist;
    };
    // Each case fixes the grouping and the distribution option, then runs the most-time analysis
    // without and with diagnostics to compare the two.
    for (const Case c : {Case{"most time", false, false}, Case{"distribution", false, true},
                         Case{"classes", true, false}}) {
        o.cbByClass->setChecked(c.byClass);
        o.cbShowDist->setChecked(c.dist);
        o.diagnostics->cbShowDiagnostics->setChecked(false);
        f.btnQueryMostTime->click();
        const QStringList plain = columnTitles(f.dbgQueryResult);
        // The row count without diagnostics, which must not change when the diagnostic columns are
        // added.
        const int rows = static_cast<int>(shownRows(h.dat()).size());
        o.diagnostics->cbShowDiagnostics->setChecked(true);
        f.btnQueryMostTime->click();
        QVERIFY(h.dialogs.errors().isEmpty());
        const QStringList titles = columnTitles(f.dbgQueryResult);
        QVERIFY2(titles.mid(0, plain.size()) == plain, c.name);
        // The report's own columns come first, unchanged, followed by the diagnostic titles.
        QVERIFY2(titles.mid(plain.size(), kDiagnosticTitles.size()) == kDiagnosticTitles, c.name);
        QVERIFY2(titles.contains(QStringLiteral("Rows_affected总计")), c.name);
        QVERIFY2(titles.contains(QStringLiteral("Bytes_sent平均")), c.name);
        QCOMPARE(static_cast<int>(shownRows(h.dat()).size()), rows);
        // The cell checks below look up single statements, so the class case stops here.
        if (c.byClass) continue;
        // The MariaDB statement that scans whole tables, and the one of MySQL 5.5.
        const QString scan = cellText(f.dbgQueryResult, QStringLiteral("from orders o join"),
                                      QStringLiteral("全表扫描"));
        // Both runs of the orders statement log Full_scan: Yes, so 2 of 2 gives 100.00%. The MySQL
        // 5.5 run logs no such figure, so its cells are empty rather than 0.
        QCOMPARE(scan, QStringLiteral("100.00%"));
        QCOMPARE(cellText(f.dbgQueryResult, QStringLiteral("legacy_only_table"),
                          QStringLiteral("全表扫描")),
                 QString());
        QCOMPARE(cellText(f.dbgQueryResult, QStringLiteral("legacy_only_table"),
                          QStringLiteral("Rows_affected总计")),
                 QString());
        // 250000 examined over 10 sent gives 25000.00. The 5.5 entry's 10 over 1 gives 10.00, from
        // fields it does log.
        QCOMPARE(cellText(f.dbgQueryResult, QStringLiteral("from orders o join"),
                          QStringLiteral("每发送行检查行数")),
                 QStringLiteral("25000.00"));
        QCOMPARE(cellText(f.dbgQueryResult, QStringLiteral("legacy_only_table"),
                          QStringLiteral("每发送行检查行数")),
                 QStringLiteral("10.00"));
    }
    // A diagnostic title sorts by its figures, the largest first.
    for (const char* title : {"每发送行检查行数", "Bytes_sent总计"}) {
        // Rows must come back in non-increasing order of the clicked figure, with nulls read as 0.
        f.dbgQueryResultTitleClick(QString::fromUtf8(title));
        QVERIFY(h.dialogs.errors().isEmpty());
        const auto sorted = shownRows(h.dat());
        for (std::size_t r = 1; r < sorted.size(); ++r)
            QVERIFY2(number(sorted[r - 1].at(title)) >= number(sorted[r].at(title)), title);
    }

    // The titles' tool tips say what a diagnostic column counts.
    const auto tip = [&](const QString& title) {
        // The tool tip of the header section with that title.
        return f.dbgQueryResult->model()
            ->headerData(static_cast<int>(columnTitles(f.dbgQueryResult).indexOf(title)),
                         Qt::Horizontal, Qt::ToolTipRole)
            .toString();
    };
    QCOMPARE(tip(QStringLiteral("全表扫描")),
             QStringLiteral("有“全表扫描”的执行占日志记有此项的执行的百分比"));
    QCOMPARE(tip(QStringLiteral("Rows_affected总计")),
             QStringLiteral("日志中 Rows_affected 的总计"));
    QCOMPARE(tip(QStringLiteral("总用时")), QStringLiteral("单位：秒（显示六位小数）"));

    // Unticked again: the most-time analysis as it always was.
    o.cbByClass->setChecked(false);
    o.cbShowDist->setChecked(false);
    o.diagnostics->cbShowDiagnostics->setChecked(false);
    f.btnQueryMostTime->click();
    QVERIFY(!columnTitles(f.dbgQueryResult).contains(QStringLiteral("全表扫描")));

    o.diagnostics->cbShowDiagnostics->setChecked(true);
    f.btnQueryMostTime->click();
    // Selects a row before the export and the screenshots.
    f.dbgQueryResult->selectRow(0);

    // The export writes what the grid shows: its titles, the new ones too,
    // and its rows.
    const QString file = h.path("diagnostics.xls");
    h.dialogs.saveAnswers.push_back(file);
    f.btnExportExcel->click();
    QVERIFY(h.dialogs.errors().isEmpty());
    const xls::Workbook book = xls::Workbook::open(file.toStdString());
    const xls::Sheet& sheet = book.sheet(0);
    const auto text = [&](int r, int c) {
        const auto* s = std::get_if<std::string>(&sheet.value(r, c));
        return s ? QString::fromStdString(*s) : QString();
    };
    const QStringList gridTitles = columnTitles(f.dbgQueryResult);
    int header = -1, first = -1;
    // Finds the header row by searching the first four rows and three columns for the grid's first
    // title, so rows or columns the export writes before it do not matter.
    for (int r = 0; r < 4 && header < 0; ++r)
        for (int c = 0; c < 3 && header < 0; ++c)
            if (text(r, c) == gridTitles.front()) header = r, first = c;
    QVERIFY(header >= 0);
    QStringList exported;
    for (int c = 0; c < gridTitles.size(); ++c) exported << text(header, first + c);
    QCOMPARE(exported, gridTitles);
    // Every row after the header is a data row, one per shown row.
    QCOMPARE(static_cast<std::size_t>(sheet.rowCount() - header - 1), shownRows(h.dat()).size());
    const QString png = screenshotPath("main-diagnostics.png");
    // One shot is wide, with the diagnostic columns scrolled into view. The other is at 820×446.
    f.resize(1280, 600);
    scrollToColumn(f.dbgQueryResult, QStringLiteral("全表扫描"));
    QVERIFY(f.grab().save(png));
    f.resize(820, 446);
    QVERIFY(f.grab().save(screenshotPath("main-diagnostics-default.png")));
    qInfo("screenshot: %s", qPrintable(png));
}

// Each view keeps the groups with its problem and says what it shows;
// choosing a view runs the shown analysis again; a view nobody has leaves an
// empty result that says so; "（无）" shows every group again.
void TestDiagnostics::problemViewsKeepTheirGroups() {
    Harness h;
    TfrmMain& f = h.frm();
    importMixed(h);
    DiagnosticOptions& d = *f.reportOptions->diagnostics;
    f.btnQueryMostTime->click();
    const std::size_t all = shownRows(h.dat()).size();
    // More than ten groups, so a view that keeps fewer can be seen.
    QVERIFY(all > 10);
    // The ratio spin box stays hidden until the examined-ratio view is chosen.
    QVERIFY(d.seMinRatio->isHidden());

    // True only for a present figure above the limit. A null reads as 0.
    const auto above = [](const std::map<QString, store::Value>& row, const char* title,
                          double limit) {
        const auto it = row.find(QString::fromUtf8(title));
        return it != row.end() && number(it->second) > limit;
    };
    using Row = std::map<QString, store::Value>;
    // The rule each view's rows must meet: a count or share above zero, an examined ratio above
    // 100 (the limit before seMinRatio changes), or a lock share above 50.
    const std::map<store::ProblemView, std::function<bool(const Row&)>> matches = {
        {store::ProblemView::FullScan, [&](const Row& r) { return above(r, "全表扫描", 0); }},
        {store::ProblemView::TmpDisk, [&](const Row& r) { return above(r, "磁盘临时表", 0); }},
        {store::ProblemView::FilesortDisk,
         [&](const Row& r) {
             return above(r, "磁盘文件排序", 0) || above(r, "Merge_passes总计", 0);
         }},
        {store::ProblemView::ExaminedRatio,
         [&](const Row& r) { return above(r, "每发送行检查行数", 100); }},
        {store::ProblemView::Errors,
         [&](const Row& r) { return above(r, "错误次数", 0) || above(r, "被杀次数", 0); }},
        {store::ProblemView::LockWait, [&](const Row& r) { return above(r, "锁时间占比", 50); }},
    };
    std::size_t fewer = 0;
    for (const store::ProblemViewInfo& v : store::problemViews()) {
        d.choose(v.view);  // runs the analysis again
        QVERIFY(h.dialogs.errors().isEmpty());
        QCOMPARE(d.lblProblemWhat->status(), QString::fromUtf8(v.whatZh));
        QCOMPARE(d.seMinRatio->isVisible(), v.view == store::ProblemView::ExaminedRatio);
        // The chosen view shows the diagnostic columns its rows are judged by.
        QVERIFY(columnTitles(f.dbgQueryResult).contains(QStringLiteral("全表扫描")));
        const auto rows = shownRows(h.dat());
        QVERIFY2(rows.size() <= all, v.name);
        if (rows.size() < all) ++fewer;
        for (const Row& r : rows)
            QVERIFY2(
                matches.at(v.view)(r),
                qPrintable(QString::fromUtf8(v.name) + ": " +
                           QString::fromStdString(store::formatValue(r.at("normsql"), false))));
        // An empty result names the view's caption in the status label. Otherwise the label is
        // hidden.
        if (rows.empty())
            QVERIFY(f.reportOptions->lblStatus->text().contains(QString::fromUtf8(v.caption)));
        else
            QVERIFY(!f.reportOptions->lblStatus->isVisible());
    }
    // At least three views must leave out some group.
    QVERIFY(fewer >= 3);

    // The full scans keep the scanning report statement and leave out the
    // MySQL 5.5 statement.
    d.choose(store::ProblemView::FullScan);
    const auto scans = shownRows(h.dat());
    QVERIFY(!scans.empty());
    QVERIFY(scans.size() < all);
    const auto has = [&](const char* part) {
        for (const Row& r : scans)
            if (QString::fromStdString(store::formatValue(r.at("normsql"), false)).contains(part))
                return true;
        return false;
    };
    QVERIFY(has("from orders o join"));
    QVERIFY(!has("legacy_only_table"));
    f.dbgQueryResult->selectRow(0);
    QVERIFY(f.grab().save(screenshotPath("main-problem-view.png")));

    // A higher ratio keeps fewer groups; each is above it.
    d.choose(store::ProblemView::ExaminedRatio);
    const std::size_t at100 = shownRows(h.dat()).size();
    // Raising the limit from 100 to 5000 must drop some groups, and every group left is above
    // 5000.
    d.seMinRatio->setValue(5000);
    const auto rows5000 = shownRows(h.dat());
    QVERIFY(rows5000.size() < at100);
    for (const Row& r : rows5000) QVERIFY(above(r, "每发送行检查行数", 5000));
    QVERIFY(f.grab().save(screenshotPath("main-examined-ratio.png")));
    // No group reaches 1000000000, so the result is empty and the status names the problem.
    d.seMinRatio->setValue(1000000000);
    QCOMPARE(shownRows(h.dat()).size(), std::size_t{0});
    QVERIFY(f.reportOptions->lblStatus->text().contains(QStringLiteral("检查行过多")));

    // A range without any run says so as before, with its link.
    f.dtBeginTime->setDate(QDate(2001, 1, 1));
    f.dtEndTime->setDate(QDate(2001, 1, 2));
    f.btnQueryMostTime->click();
    QCOMPARE(shownRows(h.dat()).size(), std::size_t{0});
    QVERIFY(f.reportOptions->lblStatus->text().contains(QStringLiteral("显示这些日期")));
    h.selectAllDates();

    // With no view, every group returns and the diagnostic columns go away.
    d.choose(std::nullopt);
    QCOMPARE(shownRows(h.dat()).size(), all);
    QCOMPARE(d.lblProblemWhat->status(), QString());
    QVERIFY(!columnTitles(f.dbgQueryResult).contains(QStringLiteral("全表扫描")));

    // A custom statement's result stays as it is when the view changes.
    f.memSQL->setPlainText("select id, normsql from normsql");
    f.btnQueryCustom->click();
    const std::size_t custom = shownRows(h.dat()).size();
    d.choose(store::ProblemView::FullScan);
    QCOMPARE(shownRows(h.dat()).size(), custom);
    QCOMPARE(columnTitles(f.dbgQueryResult), QStringList({"id", "normsql"}));
    QVERIFY(h.dialogs.errors().isEmpty());
}

// The runs window of a fingerprint with plans shows the slowest and the
// latest run's plan, the full scan marked; a fingerprint of a log without
// plans says when a log has them; a class shows the slowest plan of each of
// its fingerprints; "谁在执行" names the accounts, databases and hosts.
void TestDiagnostics::runsWindowShowsPlansAndWhoRuns() {
    SLOWLENS_REQUIRE_FILE(fixtureLog(kExplainLog));
    Harness h;
    TfrmMain& f = h.frm();
    importMixed(h);
    h.importFiles({fixtureLog(kExplainLog)});
    QVERIFY(h.dialogs.errors().isEmpty());
    f.btnQueryMostTime->click();

    // Fetches every row, then selects the first whose normsql equals part, or contains it when
    // part is longer than ten characters. "SELECT N;" has nine, so it must match whole; "from
    // orders o join" may match inside.
    const auto selectRow = [&](const QString& part) {
        const QAbstractItemModel* m = f.dbgQueryResult->model();
        const int sqlColumn = columnTitles(f.dbgQueryResult).indexOf(QStringLiteral("normsql"));
        while (m->canFetchMore({})) const_cast<QAbstractItemModel*>(m)->fetchMore({});
        for (int r = 0; r < m->rowCount(); ++r)
            if (const QString sql = m->index(r, sqlColumn).data().toString();
                sql == part || (part.size() > 10 && sql.contains(part))) {
                f.dbgQueryResult->selectRow(r);
                return true;
            }
        return false;
    };
    struct Case {
        const char* name;
        bool byClass;
        QString row;
        int plans;
        QString firstCaption;
        bool marked;
    };
    // Expected plans: two for a fingerprint (the slowest and the latest run), none for the 5.5
    // statement, one for the class. "marked" means the first plan row has a problem note.
    const std::vector<Case> cases = {
        {"fingerprint of the fixture", false, QStringLiteral("SELECT N;"), 2,
         QStringLiteral("最慢的运行：id "), false},
        {"fingerprint with a full scan", false, QStringLiteral("from orders o join"), 2,
         QStringLiteral("最慢的运行：id "), true},
        {"fingerprint without plans", false, QStringLiteral("legacy_only_table"), 0, QString(),
         false},
        {"class with a full scan", true, QStringLiteral("from orders o join"), 1,
         QStringLiteral("最慢的运行：id "), true},
    };
    for (const Case& c : cases) {
        // The grouping is set before the analysis reruns, so the rows searched belong to this
        // case.
        f.reportOptions->cbByClass->setChecked(c.byClass);
        f.btnQueryMostTime->click();
        QVERIFY2(selectRow(c.row), c.name);
        int opened = withDetailWindow(
            [&] { f.btnShowQueryLog->click(); },
            [&](TfrmLogDetail& w) {
                QVERIFY2(w.panels, c.name);
                QCOMPARE(w.panels->tabText(0), QStringLiteral("执行计划"));
                QCOMPARE(w.panels->tabText(1), QStringLiteral("谁在执行"));
                QCOMPARE(static_cast<int>(w.panels->planTables.size()), c.plans);
                if (c.plans == 0) {
                    // Without plans, a label says when a log has them, and no plan table exists.
                    QVERIFY2(w.panels->lblNoPlan, c.name);
                    QCOMPARE(w.panels->lblNoPlan->text(),
                             QStringLiteral("日志中没有执行计划（MariaDB 的 log_slow_verbosity 含 "
                                            "explain 时才有）"));
                } else {
                    QVERIFY(!w.panels->lblNoPlan);
                    QVERIFY2(w.panels->planCaptions.front()->text().startsWith(c.firstCaption),
                             qPrintable(w.panels->planCaptions.front()->text()));
                    QVERIFY(
                        w.panels->planCaptions.front()->text().contains(QStringLiteral("用时")));
                    // A fingerprint shows the slowest run, then the latest. For a class, only the
                    // first caption is checked.
                    if (!c.byClass)
                        QVERIFY(w.panels->planCaptions.back()->text().startsWith(
                            QStringLiteral("最近的运行：id ")));
                    // Column 0 is the added 问题 column, so explain's type, fifth in its own list,
                    // sits at 4.
                    QTableWidget* t = w.panels->planTables.front();
                    QCOMPARE(t->horizontalHeaderItem(4)->text(), QStringLiteral("type"));
                    QCOMPARE(t->horizontalHeaderItem(0)->text(), QStringLiteral("问题"));
                    // Row 0 is orders with type ALL, noted as a full scan and given its own
                    // background. Row 1, customers read by eq_ref, has no note.
                    const QString mark = t->item(0, 0)->text();
                    QCOMPARE(!mark.isEmpty(), c.marked);
                    if (c.marked) {
                        QVERIFY2(mark.contains(QStringLiteral("全表扫描")), qPrintable(mark));
                        QVERIFY(t->item(0, 0)->background().color() !=
                                t->item(1, 0)->background().color());
                        QVERIFY(t->item(1, 0)->text().isEmpty());
                    }
                }
                // The breakdown by account, database and client, each row with its count, total
                // time and share.
                QTableWidget* b = w.panels->tblBreakdown;
                QStringList titles;
                for (int i = 0; i < b->columnCount(); ++i)
                    titles << b->horizontalHeaderItem(i)->text();
                QCOMPARE(titles, QStringList({"维度", "名称", "查询次数", "总用时", "时间占比"}));
                QVERIFY(b->rowCount() >= 3);
                QStringList dimensions;
                for (int r = 0; r < b->rowCount(); ++r) dimensions << b->item(r, 0)->text();
                for (const char* dim : {"账号", "数据库", "客户端"})
                    QVERIFY2(dimensions.contains(QString::fromUtf8(dim)), c.name);
                QVERIFY(b->item(0, 4)->text().endsWith(QLatin1Char('%')));
                // The runs window opens at a fixed size, so every screenshot has the same size.
                QCOMPARE(w.size(), QSize(774, 664));
                if (c.marked && !c.byClass) {
                    QVERIFY(w.grab().save(screenshotPath("runs-plan.png")));
                    w.panels->setCurrentIndex(1);
                    QVERIFY(w.grab().save(screenshotPath("runs-who.png")));
                }
                if (c.plans == 0) QVERIFY(w.grab().save(screenshotPath("runs-no-plan.png")));
                if (c.byClass) QVERIFY(w.grab().save(screenshotPath("runs-class-plan.png")));
            });
        // Each case opens one runs window.
        QCOMPARE(opened, 1);
    }
    QVERIFY(h.dialogs.errors().isEmpty());
}

SLOWLENS_UI_TEST_MAIN(TestDiagnostics)
#include "tst_diagnostics.moc"
