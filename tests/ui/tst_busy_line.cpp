// The busy line of the main window: a slow custom statement keeps the
// window painting, shows the line with its elapsed time after half a
// second, blocks the other controls, and stops at "取消" or Esc, leaving
// the result shown before; the same over the bottom edge of the runs
// window; with the screenshots busy-line.png and busy-line-runs.png.
#include <QElapsedTimer>
#include <QSignalSpy>

#include "store/uData.h"
#include "tests/ui/ui_test_support.h"

using namespace uitest;

namespace {

// Counts without end: only a stop ends it.
const QString kEndless = QStringLiteral(
    "with recursive c(n) as (select 1 union all select n + 1 from c) select count(*) from c");
// Rows without end, read as they are asked for: a sort by the engine never ends.
const std::string kEndlessRows =
    "with recursive c(n) as (select 1 union all select n + 1 from c) select n from c";

QByteArray someRuns() {
    return entry("2024-05-01T12:00:00.000000Z", "alice", "localhost", 1.5,
                 "SELECT * FROM orders WHERE id = 1;") +
           entry("2024-05-01T12:30:00.000000Z", "bob", "db1", 2.5,
                 "UPDATE stock SET n = n - 1 WHERE id = 7;") +
           entry("2024-05-02T08:00:00.000000Z", "alice", "localhost", 0.5,
                 "SELECT name FROM customers WHERE id = 3;");
}

// The texts of the grid's cells, row by row.
QStringList gridTexts(const DataGrid* grid) {
    QStringList texts;
    const QAbstractItemModel* m = grid->model();
    for (int r = 0; r < m->rowCount(); ++r)
        for (int c = 0; c < m->columnCount(); ++c)
            texts << m->data(m->index(r, c), Qt::DisplayRole).toString();
    return texts;
}

}  // namespace

class TestBusyLine : public QObject {
    Q_OBJECT
  private slots:
    void slowStatementStops_data();
    void slowStatementStops();
    void quickWorkShowsNoLine();
    void runsWindowSortStops();
};

void TestBusyLine::slowStatementStops_data() {
    QTest::addColumn<bool>("byEsc");
    QTest::newRow("取消") << false;
    QTest::newRow("Esc") << true;
}

void TestBusyLine::slowStatementStops() {
    QFETCH(bool, byEsc);
    Harness h;
    TfrmMain& f = h.frm();
    h.importFiles({h.writeLog("runs.log", someRuns())});
    h.selectAllDates();
    f.btnQueryMostTime->click();
    const QStringList before = gridTexts(f.dbgQueryResult);
    const std::string beforeSQL = h.dat().qry.sql();
    QCOMPARE(f.dbgQueryResult->model()->rowCount(), 3);
    const QString memoBefore = f.dbmSQL->toPlainText();
    QVERIFY(!memoBefore.isEmpty());

    f.memSQL->setPlainText(kEndless);
    QSignalSpy analyses(f.btnQueryMostTime, &QPushButton::clicked);
    QElapsedTimer clock;
    qint64 shownAt = -1, stoppedAt = -1;
    QString elapsedText;
    QTimer watch;
    watch.setInterval(20);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (shownAt < 0 && f.busyLine->isVisible()) shownAt = clock.elapsed();
        if (shownAt < 0 || stoppedAt >= 0 || clock.elapsed() < 1200) return;
        elapsedText = f.busyLine->lblElapsed->text();
        if (!byEsc) QVERIFY(f.grab().save(screenshotPath("busy-line.png")));
        // The other controls take no input meanwhile.
        QTest::mouseClick(f.btnQueryMostTime, Qt::LeftButton);
        QTest::keyClick(f.memSQL, Qt::Key_A);
        stoppedAt = clock.elapsed();
        if (byEsc)
            QTest::keyClick(f.memSQL, Qt::Key_Escape);
        else
            QTest::mouseClick(f.busyLine->btnCancel, Qt::LeftButton);
    });
    watch.start();
    clock.start();
    f.btnQueryCustom->click();
    const qint64 endedAt = clock.elapsed();
    watch.stop();

    QVERIFY2(shownAt >= BusyLine::kShowAfter, qPrintable(QString::number(shownAt)));
    QVERIFY2(shownAt < 1000, qPrintable(QString::number(shownAt)));
    QVERIFY(stoppedAt > 0);
    QVERIFY2(endedAt - stoppedAt < 1000, qPrintable(QString::number(endedAt - stoppedAt)));
    QVERIFY2(elapsedText.startsWith(QStringLiteral("正在执行… 1.")), qPrintable(elapsedText));
    QVERIFY(elapsedText.endsWith(QStringLiteral(" 秒")));
    QCOMPARE(f.busyLine->btnCancel->text(), QStringLiteral("取消"));
    QCOMPARE(analyses.count(), 0);
    QCOMPARE(f.memSQL->toPlainText(), kEndless);

    // The result shown before stays, with its memo; the status line says why.
    QVERIFY(!f.busyLine->isVisible());
    QCOMPARE(h.dialogs.messages(), QStringList());
    QCOMPARE(gridTexts(f.dbgQueryResult), before);
    QCOMPARE(h.dat().qry.sql(), beforeSQL);
    QCOMPARE(f.dbmSQL->toPlainText(), memoBefore);
    QCOMPARE(f.reportOptions->lblStatus->text(), QStringLiteral("已取消"));
    QVERIFY(f.reportOptions->lblStatus->isVisible());
    QVERIFY(!QApplication::overrideCursor());

    // The window goes on working.
    f.memSQL->setPlainText(QStringLiteral("select 5 as n"));
    f.btnQueryCustom->click();
    QCOMPARE(h.dialogs.messages(), QStringList());
    QCOMPARE(gridTexts(f.dbgQueryResult), QStringList{"5"});
    f.btnQueryMostTime->click();
    QCOMPARE(gridTexts(f.dbgQueryResult), before);
}

void TestBusyLine::quickWorkShowsNoLine() {
    Harness h;
    TfrmMain& f = h.frm();
    bool seen = false;
    QTimer watch;
    watch.setInterval(0);
    QObject::connect(&watch, &QTimer::timeout, [&] { seen = seen || f.busyLine->isVisible(); });
    watch.start();
    f.memSQL->setPlainText(QStringLiteral("select count(*) as n from log"));
    f.btnQueryCustom->click();
    watch.stop();
    QVERIFY(!seen);
    QVERIFY(!f.busyLine->isVisible());
    QCOMPARE(gridTexts(f.dbgQueryResult), QStringList{"0"});
    QCOMPARE(f.reportOptions->lblStatus->text(), QString());
}

void TestBusyLine::runsWindowSortStops() {
    Harness h;
    h.dat().queryLog(kEndlessRows);
    h.dat().qryLog.setInMemorySortLimit(0);
    TfrmLogDetail frm(h.dat());
    frm.show();
    QVERIFY(QTest::qWaitForWindowExposed(&frm));
    const QStringList before = gridTexts(frm.dbgQueryResult);
    QVERIFY(!before.isEmpty());
    QElapsedTimer clock;
    bool stopped = false;
    QTimer watch;
    watch.setInterval(20);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (stopped || !frm.busyLine->isVisible() || clock.elapsed() < 900) return;
        const QRect line = frm.busyLine->geometry();
        QCOMPARE(line.bottom(), frm.height() - 1);
        QCOMPARE(line.width(), frm.width());
        QVERIFY(frm.grab().save(screenshotPath("busy-line-runs.png")));
        stopped = true;
        QTest::keyClick(frm.dbgQueryResult, Qt::Key_Escape);
    });
    watch.start();
    clock.start();
    emit frm.dbgQueryResult->titleClicked(QStringLiteral("n"));
    watch.stop();
    QVERIFY(stopped);
    // Esc stopped the sort and left the window open, its rows as they were.
    QVERIFY(frm.isVisible());
    QCOMPARE(h.dialogs.messages(), QStringList());
    QCOMPARE(h.dat().qryLog.sort(), std::string());
    QCOMPARE(gridTexts(frm.dbgQueryResult), before);
    // The window has no status line: the line says it for a while.
    QVERIFY(frm.busyLine->isVisible());
    QCOMPARE(frm.busyLine->lblElapsed->text(), QStringLiteral("已取消"));
    QVERIFY(!frm.busyLine->btnCancel->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(!frm.busyLine->isVisible(), BusyLine::kOutcomeShown + 2000);
}

SLOWLENS_UI_TEST_MAIN(TestBusyLine)
#include "tst_busy_line.moc"
