// The comparison window through the main window's pop-up item: default
// ranges, the two summaries, the grid and its sort, the runs of a group in
// range B, the export of one sheet named after both ranges, and a
// screenshot (screenshots/compare.png).
#include <QDir>

#include "analysis/range_summary.h"
#include "store/uData.h"
#include "tests/ui/ui_test_support.h"
#include "ui/fCompare.h"
#include "ui/fMain.h"
#include "ui/report_options.h"
#include "xls/workbook.h"

using namespace uitest;

namespace {

// Runs action; the modal comparison window it opens is handed to inspect
// and then closed.  Returns how many opened.
int withCompareWindow(const std::function<void()>& action,
                      const std::function<void(TfrmCompare&)>& inspect) {
    // Passes through the count from uitest::withModalWindow, so callers can check that their
    // trigger opened one window. The inspect callback runs while the window is still open, before
    // it is closed.
    return uitest::withModalWindow<TfrmCompare>(action, inspect);
}

// 1-2 March: the baseline; 3-4 March: the range of the main window.
QByteArray twoPeriods() {
    // Baseline on 1–2 March: t_gone 1.0, t_slow 1.0 and t_fast 2.0, three runs and 4 s in all.
    // Range B on 3–4 March: t_new 4.0 (by rep), t_fast 0.5 and t_slow 3.0, three runs and 7.5 s.
    // So t_new is new, t_gone is gone, t_slow grows by 2 and t_fast shrinks by 1.5.
    return entry("150301 10:00:00", "app", "h", 1.0, "select * from t_gone where id = 1") +
           entry("150302 10:00:00", "app", "h", 1.0, "select * from t_slow where id = 1") +
           entry("150302 11:00:00", "app", "h", 2.0, "select * from t_fast where id = 1") +
           entry("150303 10:00:00", "rep", "h", 4.0, "select * from t_new where id = 1") +
           entry("150303 11:00:00", "app", "h", 0.5, "select * from t_fast where id = 2") +
           entry("150304 10:00:00", "app", "h", 3.0, "select * from t_slow where id = 2");
}

// Reads the named field of the query's current record as text, so callers position the query
// first.
QString cell(store::Query& q, const char* field) {
    return QString::fromStdString(q.fieldByName(field).asString());
}

}  // namespace

class TestCompare : public QObject {
    Q_OBJECT
  private slots:
    void comparesTwoPeriods();
    void followsTheClassGroupingOfTheMainWindow();
    void comparesMinutesOfTheDay();
    void summaryShowsSecondsWithSixDecimals();
};

void TestCompare::comparesTwoPeriods() {
    Harness h;
    TfrmMain& f = h.frm();
    h.importFiles({h.writeLog("p.log", twoPeriods())});
    // Range B comes from the main window's dates. The window proposes the two days before it as
    // the baseline, as the date checks below expect.
    f.dtBeginTime->setDate(QDate(2015, 3, 3));
    f.dtEndTime->setDate(QDate(2015, 3, 4));
    const QString xlsFile = h.path("cmp.xls");
    int detailWindows = 0;
    QString detailFirstSql;

    const int opened = withCompareWindow(
        [&] { f.miCompare->trigger(); },
        [&](TfrmCompare& w) {
            QCOMPARE(w.windowTitle(), QStringLiteral("对比分析"));
            QCOMPARE(w.dtBaseBegin->date(), QDate(2015, 3, 1));
            QCOMPARE(w.dtBaseEnd->date(), QDate(2015, 3, 2));
            QCOMPARE(w.dtBegin->date(), QDate(2015, 3, 3));
            QCOMPARE(w.dtEnd->date(), QDate(2015, 3, 4));
            // Baseline: 1.0 + 1.0 + 2.0 = 4 over three runs. Range B: 4.0 + 0.5 + 3.0 = 7.5 over
            // three runs, and rep@h's 4 is listed among the accounts.
            QVERIFY(
                w.memBaseSummary->toPlainText().contains(QStringLiteral("查询次数 3，总用时 4")));
            QVERIFY(w.memSummary->toPlainText().contains(QStringLiteral("查询次数 3，总用时 7.5")));
            QVERIFY(w.memSummary->toPlainText().contains(QStringLiteral("rep@h 4")));

            store::Query& q = w.qryCompare;
            QVERIFY(q.active());
            QCOMPARE(q.recordCount(), std::size_t{4});
            QCOMPARE(w.dbgCompare->model()->rowCount(), 4);
            // The changes of total time are t_new +4, t_slow +2 (1 → 3), t_gone −1 and t_fast −1.5
            // (2 → 0.5). Ordered from largest to smallest, they give this row order.
            const QStringList states{"新增", "变慢", "消失", "变快"};  // by change of total time
            int row = 0;
            for (q.first(); !q.eof(); q.next(), ++row) QCOMPARE(cell(q, "状态"), states[row]);

            // A title click sorts the grid, as in the other windows.
            w.dbgCompareTitleClick(QStringLiteral("对比总用时"));
            // The title click reorders the query itself. t_new's total of 4 comes first, so the
            // order is largest first, and the SQL memo follows the current record.
            q.first();
            QCOMPARE(cell(q, "对比总用时"), QStringLiteral("4"));
            QCOMPARE(w.dbmSQL->toPlainText(), cell(q, "normsql"));

            // The runs of the current group (t_new) in range B.
            q.first();
            // t_new ran once in range B, so its runs window holds one row, and the memo shows the
            // statement as it was logged.
            detailWindows = withDetailWindow([&] { w.dbgCompareDblClick(); },
                                             [&](TfrmLogDetail& d) {
                                                 QCOMPARE(d.dbgQueryResult->model()->rowCount(), 1);
                                                 detailFirstSql = d.dbmSQL->toPlainText();
                                             });

            QVERIFY(w.grab().save(screenshotPath("compare.png")));

            // The queued name is what the save dialog answers when the export asks for a file, so
            // it has to be queued before the click.
            h.dialogs.saveAnswers.push_back(xlsFile);
            w.btnExportExcel->click();
        });
    // These checks run after the window has closed, once the captured values and the exported file
    // are complete.
    QCOMPARE(opened, 1);
    QVERIFY(h.dialogs.errors().isEmpty());
    QCOMPARE(detailWindows, 1);
    QCOMPARE(detailFirstSql, QStringLiteral("select * from t_new where id = 1"));

    // The single sheet is named after both day ranges as yyMMdd pairs. Column titles sit in row 1
    // (状态 in column 2), so two rows precede the four group rows.
    const xls::Workbook book = xls::Workbook::open(xlsFile.toStdString());
    QCOMPARE(book.sheetCount(), std::size_t{1});
    QCOMPARE(QString::fromStdString(book.sheet(0).name()),
             QStringLiteral("Cmp_150301-150302_150303-150304"));
    QCOMPARE(std::get<std::string>(book.sheet(0).value(1, 2)), std::string("状态"));
    QCOMPARE(book.sheet(0).rowCount(), 2 + 4);
}

// Two IN lists of different length: two fingerprints, one class.
void TestCompare::followsTheClassGroupingOfTheMainWindow() {
    Harness h;
    TfrmMain& f = h.frm();
    // Both statements use the same table, with IN lists of two and three values, on 2 and 3 March.
    // Range B is 3 March alone, and the baseline proposed for it holds the 2 March run, as the
    // expected states show.
    h.importFiles({h.writeLog("c.log", entry("150302 10:00:00", "app", "h", 1.0,
                                             "select * from t_in where id in (1, 2)") +
                                           entry("150303 10:00:00", "app", "h", 3.0,
                                                 "select * from t_in where id in (1, 2, 3)"))});
    f.dtBeginTime->setDate(QDate(2015, 3, 3));
    f.dtEndTime->setDate(QDate(2015, 3, 3));
    // Unticked, the two statements are separate groups: one only in range B (新增) and one only in
    // the baseline (消失). Ticked, they form one class whose total rises from 1.0 to 3.0 (变慢).
    for (const bool byClass : {false, true}) {
        f.reportOptions->cbByClass->setChecked(byClass);
        QStringList states;
        int runsShown = -1;
        const int opened = withCompareWindow(
            [&] { f.miCompare->trigger(); },
            [&](TfrmCompare& w) {
                store::Query& q = w.qryCompare;
                for (q.first(); !q.eof(); q.next()) states << cell(q, "状态");
                // Double-clicks the first row. By fingerprint, that is the group new in range B.
                // By class, the 2 March run is left out, so in both modes one run is listed.
                q.first();
                withDetailWindow(
                    [&] { w.dbgCompareDblClick(); },
                    [&](TfrmLogDetail& d) { runsShown = d.dbgQueryResult->model()->rowCount(); });
            });
        QCOMPARE(opened, 1);
        const QStringList expected = byClass ? QStringList{"变慢"} : QStringList{"新增", "消失"};
        QCOMPARE(states, expected);
        QCOMPARE(runsShown, 1);  // the runs in range B only
    }
    QVERIFY(h.dialogs.errors().isEmpty());
}

// Pickers of day and minute: whole days by default; a range of two hours
// of a day holds only the runs of those hours.
void TestCompare::comparesMinutesOfTheDay() {
    Harness h;
    TfrmMain& f = h.frm();
    h.importFiles({h.writeLog("p.log", twoPeriods())});
    f.dtBeginTime->setDate(QDate(2015, 3, 3));
    f.dtEndTime->setDate(QDate(2015, 3, 4));
    QStringList states;
    QString baseText, currentText;
    const int opened =
        withCompareWindow([&] { f.miCompare->trigger(); },
                          [&](TfrmCompare& w) {
                              // The default pickers span whole days, 00:00 to 23:59, and the
                              // summary header gives the day count of the two-day baseline.
                              QCOMPARE(w.dtBaseBegin->time(), QTime(0, 0));
                              QCOMPARE(w.dtBaseEnd->time(), QTime(23, 59));
                              QVERIFY(w.memBaseSummary->toPlainText().startsWith(
                                  QStringLiteral("基准 2015-03-01 至 2015-03-02（2 天）")));
                              // The baseline of 2 March 09:00–10:59 keeps t_slow at 10:00 and
                              // drops t_fast at 11:00. Range B of 4 March 09:00–10:00 keeps t_slow
                              // at 10:00:00, so only t_slow is compared, rising from 1.0 to 3.0.
                              w.dtBaseBegin->setDateTime(QDateTime(QDate(2015, 3, 2), QTime(9, 0)));
                              w.dtBaseEnd->setDateTime(QDateTime(QDate(2015, 3, 2), QTime(10, 59)));
                              w.dtBegin->setDateTime(QDateTime(QDate(2015, 3, 4), QTime(9, 0)));
                              w.dtEnd->setDateTime(QDateTime(QDate(2015, 3, 4), QTime(10, 0)));
                              // The button reruns the comparison with the new bounds before the
                              // grid and the summaries are read.
                              w.btnCompare->click();
                              store::Query& q = w.qryCompare;
                              for (q.first(); !q.eof(); q.next()) states << cell(q, "状态");
                              baseText = w.memBaseSummary->toPlainText();
                              currentText = w.memSummary->toPlainText();
                          });
    QCOMPARE(opened, 1);
    QVERIFY(h.dialogs.errors().isEmpty());
    QCOMPARE(states, QStringList{QStringLiteral("变慢")});  // t_slow alone; t_fast ran at 11:00
    // With times set, the header names both ends to the minute instead of giving a day count.
    QVERIFY2(baseText.startsWith(QStringLiteral("基准 2015-03-02 09:00 至 2015-03-02 10:59\n")),
             qPrintable(baseText));
    QVERIFY(baseText.contains(QStringLiteral("查询次数 1，")));
    QVERIFY2(currentText.contains(QStringLiteral("查询次数 1，总用时 3.000000")),
             qPrintable(currentText));  // the run at 10:00 is in the minute 10:00
}

// Sums read as the grids show seconds, without floating-point noise.
void TestCompare::summaryShowsSecondsWithSixDecimals() {
    store::RangeSummary s;
    s.runs = 3;
    // Each figure carries floating-point noise: 41.7470680000005, 0.1 + 0.2 = 0.30000000000000004,
    // and 8.44e-06. Each must read with six decimals and never in exponent form.
    s.total = 41.7470680000005;
    s.topAccounts = {{"app@h", 0.1 + 0.2}};
    s.hasDatabases = true;
    s.topDatabases = {{"shop", 8.44e-06}};
    const QString text =
        summaryText(QStringLiteral("对比"), store::DayRange{{2015, 3, 3}, {2015, 3, 3}}, s, false);
    QVERIFY2(text.contains(QStringLiteral("总用时 41.747068，")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("app@h 0.300000")), qPrintable(text));
    // 8.44e-06 rounds to 0.000008 at six decimals.
    QVERIFY2(text.contains(QStringLiteral("shop 0.000008")), qPrintable(text));
    // 0000005 would be the tail of the unrounded total 41.7470680000005.
    QVERIFY(!text.contains(QStringLiteral("0000005")));
    QVERIFY(!text.contains(QStringLiteral("e-")));
}

SLOWLENS_UI_TEST_MAIN(TestCompare)
#include "tst_compare.moc"
