// What the window makes of figures and empty results: times with six
// decimals and the unit in the title's tool tip, sorting by value, the
// export's confirmation, kept row, number cells and missing folder, the link
// of an empty result to the stored dates, and the comparison's offer of an
// earlier base period.
#include <QHeaderView>

#include "store/uData.h"
#include "tests/ui/ui_test_support.h"
#include "ui/fCompare.h"
#include "xls/workbook.h"

using namespace uitest;

namespace {

// Reads the text the grid's model displays, with its formatting applied, rather than the raw value
// in the query.
QString cell(const DataGrid* g, int row, int column) {
    return g->model()->data(g->model()->index(row, column), Qt::DisplayRole).toString();
}

// Three runs, none on 2024-05-02. Statement a runs on May 1 (8 µs) and May 3 (0.25 s), and b runs
// once on May 1 (1.5 s).
QByteArray twoDays() {
    return entry("2024-05-01T10:00:00.000000Z", "app", "localhost", 0.000008, "select * from a;") +
           entry("2024-05-01T10:00:30.000000Z", "app", "localhost", 1.5, "select * from b;") +
           entry("2024-05-03T10:00:00.000000Z", "app", "localhost", 0.25, "select * from a;");
}

}  // namespace

// Each slot builds its own Harness and store, so no test depends on another's imports or queued
// answers.
class TestWindowFigures : public QObject {
    Q_OBJECT
  private slots:
    void timesReadWithSixDecimalsAndSortByValue();
    void exportConfirmsKeepsTheRowAndWritesNumbers();
    void exportIntoAMissingFolderSaysSo();
    void emptyResultLinksToTheStoredDates();
    void comparisonOffersAnEarlierBase();
};

void TestWindowFigures::timesReadWithSixDecimalsAndSortByValue() {
    Harness h;
    TfrmMain& f = h.frm();
    // A temp table on the harness's connection, so the window's custom query can read it. It holds
    // values below a microsecond, zeros and nulls in both columns.
    h.dat().conn.exec(
        "create temp table figs(t double, s double);"
        "insert into figs values (8.44e-06, 12.5), (41.7470680000005, 0), (1e-07, null),"
        " (0, 100), (12345.678901, 3.25), (null, 1)");
    f.memSQL->setPlainText("select t as 总用时, s as 时间占比 from figs");
    f.btnQueryCustom->click();
    QVERIFY(h.dialogs.errors().isEmpty());
    const DataGrid* g = f.dbgQueryResult;
    // Times keep six decimals: 41.7470680000005 reads 41.747068, 1e-07 reads 0.000000 the same as
    // 0, and null reads empty. Shares get two decimals and a percent sign taken as given, so 12.5
    // reads 12.50% and 1 reads 1.00%.
    const QStringList times{"0.000008", "41.747068", "0.000000", "0.000000", "12345.678901", ""};
    const QStringList shares{"12.50%", "0.00%", "", "100.00%", "3.25%", "1.00%"};
    for (int r = 0; r < 6; ++r) {
        QCOMPARE(cell(g, r, 0), times[r]);
        QCOMPARE(cell(g, r, 1), shares[r]);
    }
    QVERIFY(g->model()->headerData(0, Qt::Horizontal, Qt::ToolTipRole).toString().contains("秒"));
    QVERIFY(g->model()->headerData(1, Qt::Horizontal, Qt::ToolTipRole).toString().contains("%"));
    // Sorting goes by the values (descending): 1e-07 before 0, after 8.44e-06.
    emit f.dbgQueryResult->titleClicked(QStringLiteral("总用时"));
    QStringList sorted;
    for (int r = 0; r < 6; ++r) sorted << cell(g, r, 0);
    // Null sorts last. The two 0.000000 cells read alike, so the check below shows the query's row
    // 3 holds 1e-07, which proves the sort went by value.
    QCOMPARE(sorted,
             (QStringList{"12345.678901", "41.747068", "0.000008", "0.000000", "0.000000", ""}));
    QCOMPARE(h.dat().qry.valueAt(3, 0), store::Value{1e-07});
}

void TestWindowFigures::exportConfirmsKeepsTheRowAndWritesNumbers() {
    Harness h;
    TfrmMain& f = h.frm();
    h.importFiles({h.writeLog("two.log", twoDays())});
    h.selectAllDates();
    f.btnQueryMostTime->click();
    // The export must leave both the query's record and the grid's current row on row 1.
    f.dbgQueryResult->selectRow(1);
    QCOMPARE(h.dat().qry.recNo(), std::size_t{1});
    f.cbExportNumbers->setChecked(true);
    const QString file = h.path("out.xls");
    h.dialogs.saveAnswers.push_back(file);
    f.btnExportExcel->click();
    QVERIFY(h.dialogs.errors().isEmpty());
    QCOMPARE(h.dat().qry.recNo(), std::size_t{1});
    QCOMPARE(f.dbgQueryResult->currentIndex().row(), 1);
    QVERIFY(f.reportOptions->lblStatus->isVisible());
    // Two rows, one for each of statements a and b.
    QCOMPARE(f.reportOptions->lblStatus->text(), QStringLiteral("已导出 2 行到 ") + file);
    const xls::Workbook wb = xls::Workbook::open(file.toStdString());
    QVERIFY(std::holds_alternative<double>(wb.sheet(0).value(2, 2)));  // 查询次数 as a number
}

void TestWindowFigures::exportIntoAMissingFolderSaysSo() {
    Harness h;
    TfrmMain& f = h.frm();
    h.importFiles({h.writeLog("two.log", twoDays())});
    h.selectAllDates();
    f.btnQueryMostTime->click();
    // The folder "out" was never created. The error must name it and must not show the name of a
    // temporary file.
    h.dialogs.saveAnswers.push_back(h.path("out/report.xls"));
    f.btnExportExcel->click();
    QCOMPARE(h.dialogs.errors().size(), 1);
    const QString error = h.dialogs.errors().front();
    QVERIFY2(error.contains(QStringLiteral("\"%1\" does not exist").arg(h.path("out"))),
             qPrintable(error));
    QVERIFY2(!error.contains(QStringLiteral(".gsf-save")), qPrintable(error));
}

void TestWindowFigures::emptyResultLinksToTheStoredDates() {
    Harness h;
    TfrmMain& f = h.frm();
    h.importFiles({h.writeLog("two.log", twoDays())});
    // No run falls on these 2023 dates, so the result is empty and the status offers a link.
    f.dtBeginTime->setDate(QDate(2023, 1, 1));
    f.dtEndTime->setDate(QDate(2023, 1, 2));
    f.btnQueryMostTime->click();
    QLabel* status = f.reportOptions->lblStatus;
    QVERIFY(status->text().contains(QStringLiteral("显示这些日期")));
    // The "range" link sets the dates to the first and last stored days and queries again, giving
    // two rows and hiding the status.
    emit status->linkActivated(QStringLiteral("range"));
    QCOMPARE(f.dtBeginTime->date(), QDate(2024, 5, 1));
    QCOMPARE(f.dtEndTime->date(), QDate(2024, 5, 3));
    QCOMPARE(h.dat().qry.recordCount(), std::size_t{2});
    QVERIFY(!status->isVisible());
}

void TestWindowFigures::comparisonOffersAnEarlierBase() {
    Harness h;
    h.importFiles({h.writeLog("two.log", twoDays())});
    CompareOptions o;
    o.begin = o.end = QDate(2024, 5, 3);  // the base, 2024-05-02, holds no run
    TfrmCompare w(h.dat(), h.dialogs, o);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QVERIFY(w.lblBaseHint->isVisible());
    // The hint offers 2024-05-01, an earlier day that holds runs. Its link moves the base to that
    // day, where a and b make 2 runs.
    QVERIFY(w.lblBaseHint->text().contains(QStringLiteral("2024-05-01")));
    emit w.lblBaseHint->linkActivated(QStringLiteral("base"));
    QCOMPARE(w.dtBaseBegin->date(), QDate(2024, 5, 1));
    QCOMPARE(w.dtBaseEnd->date(), QDate(2024, 5, 1));
    QVERIFY(!w.lblBaseHint->isVisible());
    QVERIFY(w.memBaseSummary->toPlainText().contains(QStringLiteral("查询次数 2")));
    QVERIFY(h.dialogs.errors().isEmpty());
}

SLOWLENS_UI_TEST_MAIN(TestWindowFigures)
#include "tst_window_figures.moc"
