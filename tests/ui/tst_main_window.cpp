// The main window driven over a real database in a temporary folder: start-up,
// layout, import, date range, analyses, runs, sorting, clearing and export.
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QHeaderView>
#include <QProcess>
#include <QSignalSpy>

#include <filesystem>

#include "store/uData.h"
#include "tests/ui/ui_test_support.h"

using namespace uitest;

namespace {

// The entry counts in these comments are the numbers the tests assert, such as 310 + 14 after
// importing both and 14 fingerprints.
const QString kFirstUbuntu = QStringLiteral("mysql-ubuntu-5.5.53.log");  // 14 entries
const QString kSlow80 = QStringLiteral("slow_80.log");                   // 310 entries

// Items in index order, so comparisons against a fixed list also check the order unless both sides
// are sorted.
QStringList itemsOf(const QComboBox* cb) {
    QStringList items;
    for (int i = 0; i < cb->count(); ++i) items << cb->itemText(i);
    return items;
}

// A text as a plain-text view shows it: line breaks as "\n".
QString asShown(QString text) {
    // The argument is a copy, so replace changes only it; CRLF becomes LF because the memo holds
    // LF line breaks while field values may hold CRLF.
    return text.replace("\r\n", "\n");
}

// Titles come from the model's horizontal header in column order; clickTitle looks a title up here
// to find its section.
QStringList columnTitles(const DataGrid* grid) {
    QStringList titles;
    for (int i = 0; i < grid->model()->columnCount(); ++i)
        titles << grid->model()->headerData(i, Qt::Horizontal, Qt::DisplayRole).toString();
    return titles;
}

// Clicks the middle of the section with this title. sectionViewportPosition follows horizontal
// scrolling, so the click lands on that section even when the grid is scrolled. An unknown title
// fails the test and returns from this helper.
void clickTitle(DataGrid* grid, const QString& title) {
    const int section = columnTitles(grid).indexOf(title);
    QVERIFY2(section >= 0, qPrintable(title));
    QHeaderView* header = grid->horizontalHeader();
    const QPoint at(header->sectionViewportPosition(section) + header->sectionSize(section) / 2,
                    header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
}

// The six buttons the import tests expect disabled while an import runs and enabled again after it
// ends or fails.
QList<QPushButton*> importDisturbingButtons(TfrmMain& frm) {
    return {frm.btnOpen,         frm.btnClearAllLogs, frm.btnQueryMostTime,
            frm.btnShowQueryLog, frm.btnQueryCustom,  frm.btnExportExcel};
}

// Two small logs whose statements tell which file they came from.
QByteArray firstLog() {
    // Two runs of alice@localhost on 1 May whose statements differ only in a literal;
    // mostTimeAnalysis expects them to form one fingerprint with two runs.
    return entry("2024-05-01T12:00:00.000000Z", "alice", "localhost", 1.5,
                 "SELECT * FROM first_file WHERE id = 1;") +
           entry("2024-05-01T12:30:00.000000Z", "alice", "localhost", 2.5,
                 "SELECT * FROM first_file WHERE id = 2;");
}

QByteArray secondLog() {
    // One run of bob@db1 on 2 May, so a one-day range on that date finds only it.
    return entry("2024-05-02T12:00:00.000000Z", "bob", "db1", 0.5, "UPDATE second_file SET a = 3;");
}

}  // namespace

// Test functions run in declaration order; data functions named with _data feed the rows of the
// test of the same name.
class TestMainWindow : public QObject {
    Q_OBJECT
  private slots:
    void startUpCreatesDatabaseAndFillsAccounts();
    void startUpShowsConnectErrorAndGoesOn();
    void captionsFontAndDialogs();
    void layoutFollowsAnchors_data();
    void layoutFollowsAnchors();
    void importsChosenFilesInOrder_data();
    void importsChosenFilesInOrder();
    void cancelledImportKeepsEverything();
    void importDisablesControlsAndShowsProgress();
    void closingDuringAnImportStopsIt();
    void failingImportStopsAndEnablesControls();
    void importRunsPendingEventsAtMostEvery50ms();
    void errorLeavingAnEventHandlerIsShown();
    void datePickersKeepRangeOrdered_data();
    void datePickersKeepRangeOrdered();
    void mostTimeAnalysis_data();
    void mostTimeAnalysis();
    void gridAndMemoFollowTheCurrentRow();
    void customStatement();
    void runsRequests_data();
    void runsRequests();
    void detailWindowShowsRunsAndSorts();
    void titleClicksToggleTheMainSort();
    void clearAllLogs_data();
    void clearAllLogs();
    void exportWritesWorkbook();
    void exportKeepsTheCurrentRow();
    void exportErrorsReachTheErrorHandler();
    void exportSaysHowManyTextsItCut();
};

// Starts the program over a database path that does not exist yet, imports through the open
// dialog, then starts again over the same file to see the stored accounts loaded at start-up.
void TestMainWindow::startUpCreatesDatabaseAndFillsAccounts() {
    QTemporaryDir dir;
    // The file name is only a path here; the test expects startUp to create it.
    const auto db = std::filesystem::path(dir.path().toStdString()) / "log.mdb";
    const QString logFile = dir.filePath("a.log");
    QFile log(logFile);
    QVERIFY(log.open(QIODevice::WriteOnly));
    log.write(firstLog() + secondLog());
    log.close();
    ScriptedDialogs dialogs;
    app()->setDialogs(&dialogs);
    {
        // Scoped so this Program is destroyed before the second start-up opens the same database
        // file.
        Program p = startUp(dialogs, db);
        QVERIFY(std::filesystem::exists(db));
        QVERIFY(p.dat->conn.connected());
        QVERIFY(p.frmMain->isVisible());
        // A fresh database lists only the empty item, which stands for every account.
        QCOMPARE(itemsOf(p.frmMain->cbAccount), QStringList{QString()});
        // The answer is queued before the click, since ScriptedDialogs answers the open dialog
        // from this queue.
        dialogs.openAnswers.push_back({logFile});
        p.frmMain->btnOpen->click();
    }
    {
        // A second start over the filled database lists its accounts at once.
        Program p = startUp(dialogs, db);
        const QStringList items = itemsOf(p.frmMain->cbAccount);
        // The empty item plus the two accounts of the imported runs.
        QCOMPARE(items.size(), 3);
        QCOMPARE(items.front(), QString());
        QVERIFY(items.contains("alice@localhost"));
        QVERIFY(items.contains("bob@db1"));
        QCOMPARE(p.frmMain->cbAccount->currentText(), QString());
    }
    // The dialogs object is a local; the application stops pointing to it before it goes out of
    // scope.
    app()->setDialogs(nullptr);
    // One dialog over both start-ups: the open dialog, so neither start-up showed a message or an
    // error.
    QCOMPARE(dialogs.shown.size(), std::size_t{1});  // the open dialog, no message
}

// A database path that cannot be created must produce an error naming it while the window still
// comes up without a connection.
void TestMainWindow::startUpShowsConnectErrorAndGoesOn() {
    QTemporaryDir dir;
    ScriptedDialogs dialogs;
    app()->setDialogs(&dialogs);
    {
        // A folder that does not exist: the file cannot be written nor opened.
        const auto db = std::filesystem::path(dir.path().toStdString()) / "missing" / "log.mdb";
        Program p = startUp(dialogs, db);
        QVERIFY(p.frmMain->isVisible());
        QVERIFY(!p.dat->conn.connected());
        QVERIFY(!dialogs.errors().isEmpty());
        QVERIFY2(dialogs.errors().front().contains("missing"),
                 qPrintable(dialogs.errors().front()));
    }
    app()->setDialogs(nullptr);
}

void TestMainWindow::captionsFontAndDialogs() {
    Harness h;
    TfrmMain& f = h.frm();
    // Pairs of what each control shows and what it must show.
    const QList<std::pair<QString, QString>> captions = {
        {f.btnOpen->text(), "导入日志"},          {f.btnClearAllLogs->text(), "清空所有日志"},
        {f.btnQueryMostTime->text(), "分析日志"}, {f.btnShowQueryLog->text(), "查看查询日志"},
        {f.btnQueryCustom->text(), "定制分析"},   {f.btnExportExcel->text(), "导出到Excel"},
        {f.lblStartTime->text(), "开始"},         {f.lblEndTime->text(), "结束"},
        {f.lblAccount->text(), "连接账号"},       {f.miShowLogDetail->text(), "查看查询日志"},
    };
    for (const auto& [shown, expected] : captions) QCOMPARE(shown, expected);
    QCOMPARE(f.windowTitle(), QStringLiteral("SlowLens 慢查询日志分析 - SlowLens 开发组出品"));
    // The design size; layoutFollowsAnchors measures geometry at this size and at 200 by 100 more.
    QCOMPARE(f.size(), QSize(820, 446));
    // Both pickers start on today's date.
    QCOMPARE(f.dtBeginTime->date(), QDate::currentDate());
    QCOMPARE(f.dtEndTime->date(), QDate::currentDate());
    QCOMPARE(f.dtBeginTime->displayFormat(), QStringLiteral("yyyy-MM-dd"));
    QVERIFY(f.dtBeginTime->calendarPopup());
    QVERIFY(f.cbAccount->isEditable());
    QVERIFY(f.dbmSQL->isReadOnly());
    // The memo is bound to the normsql field of the analysis result from the start.
    QCOMPARE(f.dbmSQL->fieldName(), QStringLiteral("normsql"));
    QVERIFY(f.pb->isVisible());
    // The font resolves to an installed face that holds Chinese.
    QCOMPARE(f.font().pointSize(), 9);
    QVERIFY(QFontMetrics(f.btnOpen->font()).inFont(QChar(0x5BFC)));  // 导

    // The open dialog picks several .log files; the save dialog picks one .xls file and adds the
    // suffix when it is left out.
    QCOMPARE(f.OpenDialog.title, QStringLiteral("请选择慢查询日志"));
    QCOMPARE(f.OpenDialog.filter, QStringLiteral("*.log"));
    QVERIFY(f.OpenDialog.multiSelect);
    QCOMPARE(f.SaveDialog.title, QStringLiteral("请选择要保存到的Excel文件"));
    QCOMPARE(f.SaveDialog.filter, QStringLiteral("*.xls"));
    QCOMPARE(f.SaveDialog.defaultSuffix, QStringLiteral("xls"));
    QVERIFY(!f.SaveDialog.multiSelect);
}

// Each row gives a widget's geometry at the design size and after the window grows by 200 by 100.
// Buttons and the account box keep their place and size. memSQL only widens, 804 to 1004. The grid
// widens and takes the extra height, 130 to 230. dbmSQL widens and moves down by 100, 336 to 436.
// The bar moves down and keeps the full window width.
void TestMainWindow::layoutFollowsAnchors_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("atDesignSize");
    QTest::addColumn<QRect>("grownBy200x100");
    QTest::newRow("btnOpen") << "btnOpen" << QRect(8, 8, 131, 25) << QRect(8, 8, 131, 25);
    QTest::newRow("btnExportExcel")
        << "btnExportExcel" << QRect(694, 8, 97, 25) << QRect(694, 8, 97, 25);
    QTest::newRow("cbAccount") << "cbAccount" << QRect(312, 40, 233, 21) << QRect(312, 40, 233, 21);
    // Below the third row of options (显示诊断 and 问题视图).
    QTest::newRow("memSQL") << "memSQL" << QRect(8, 117, 804, 76) << QRect(8, 117, 1004, 76);
    QTest::newRow("dbgQueryResult")
        << "dbgQueryResult" << QRect(8, 199, 804, 130) << QRect(8, 199, 1004, 230);
    QTest::newRow("dbmSQL") << "dbmSQL" << QRect(8, 336, 804, 89) << QRect(8, 436, 1004, 89);
    QTest::newRow("pb") << "pb" << QRect(0, 429, 820, 17) << QRect(0, 529, 1020, 17);
}

void TestMainWindow::layoutFollowsAnchors() {
    QFETCH(QString, name);
    QFETCH(QRect, atDesignSize);
    QFETCH(QRect, grownBy200x100);
    Harness h;
    TfrmMain& f = h.frm();
    const QMap<QString, QWidget*> widgets = {{"btnOpen", f.btnOpen},
                                             {"btnExportExcel", f.btnExportExcel},
                                             {"cbAccount", f.cbAccount},
                                             {"memSQL", f.memSQL},
                                             {"dbgQueryResult", f.dbgQueryResult},
                                             {"dbmSQL", f.dbmSQL},
                                             {"pb", f.pb}};
    QWidget* w = widgets.value(name);
    QCOMPARE(w->geometry(), atDesignSize);
    // 820 + 200 by 446 + 100.
    f.resize(1020, 546);
    // QTRY_COMPARE polls while events run, because the layout may apply the new size only after
    // the resize events are processed.
    QTRY_COMPARE(w->geometry(), grownBy200x100);
    f.resize(820, 446);
    // Shrinking back must restore the design geometry exactly, so the anchors hold in both
    // directions.
    QTRY_COMPARE(w->geometry(), atDesignSize);
}

void TestMainWindow::importsChosenFilesInOrder_data() {
    QTest::addColumn<bool>("twoFiles");
    QTest::newRow("one file") << false;
    QTest::newRow("two files") << true;
}

void TestMainWindow::importsChosenFilesInOrder() {
    QFETCH(bool, twoFiles);
    Harness h;
    QStringList files{h.writeLog("first.log", firstLog())};
    if (twoFiles) files << h.writeLog("second.log", secondLog());
    // Text typed into the account box must survive the reload of its items after the import.
    h.frm().cbAccount->setEditText("typed text");
    h.importFiles(files);
    QVERIFY2(h.dialogs.errors().isEmpty(), qPrintable(h.dialogs.errors().join('\n')));

    // Two runs from the first file, one more from the second.
    QCOMPARE(h.scalar("select count(*) from log"), twoFiles ? 3 : 2);
    if (twoFiles) {
        // Every run of the first file was stored before any of the second.
        QVERIFY(h.scalar("select max(id) from log where squery like '%first_file%'") <
                h.scalar("select min(id) from log where squery like '%second_file%'"));
    }
    QStringList expected{QString(), "alice@localhost"};
    if (twoFiles) expected << "bob@db1";
    QStringList items = itemsOf(h.frm().cbAccount);
    // The empty item must stay first; the other items are compared sorted, as their order is not
    // fixed.
    QCOMPARE(items.front(), QString());
    items.sort();
    expected.sort();
    QCOMPARE(items, expected);
    QCOMPARE(h.frm().cbAccount->currentText(), QStringLiteral("typed text"));
}

// A cancelled open dialog must import nothing and leave the account list unreloaded.
void TestMainWindow::cancelledImportKeepsEverything() {
    Harness h;
    h.importFiles({h.writeLog("first.log", firstLog())});
    const QStringList before = itemsOf(h.frm().cbAccount);
    QCOMPARE(before.size(), 2);
    // After the deletion a reload would leave only the empty item, so an unchanged list shows no
    // reload happened.
    h.dat().DeleteAllLogs();   // the list would shrink if it were reloaded
    h.frm().btnOpen->click();  // no answer queued: the dialog is cancelled
    QCOMPARE(h.dialogs.shown.back().kind, ScriptedDialogs::Kind::Open);
    QCOMPARE(h.dialogs.shown.back().settings.title, QStringLiteral("请选择慢查询日志"));
    // Zero from the deletion above; nothing was imported after the cancel.
    QCOMPARE(h.scalar("select count(*) from log"), 0);
    QCOMPARE(itemsOf(h.frm().cbAccount), before);
    QVERIFY(h.dialogs.errors().isEmpty());
}

// Watches every progress signal of two imports: no import-disturbing control may be enabled and
// the bar may not be hidden during phases 0 and 1, and the bar must track the reported maximum and
// position.
void TestMainWindow::importDisablesControlsAndShowsProgress() {
    SLOWLENS_REQUIRE_FILE(fixtureLog(kSlow80));
    SLOWLENS_REQUIRE_FILE(fixtureLog(kFirstUbuntu));
    Harness h;
    TfrmMain& f = h.frm();
    QList<int> phases;
    int stepsSeenEnabled = 0;
    int stepsSeenHiddenBar = 0;
    // nTag 0 carries the maximum, nTag 1 the position; nTag 2 is left out of the control checks,
    // being the phase after which the test expects the controls back.
    QObject::connect(&f, &TfrmMain::progressReported, [&](int nTag, qint64 nMax, qint64 nPos) {
        phases << nTag;
        if (nTag == 2) return;
        // A bool adds 0 or 1, so the total counts every enabled control seen at any step and must
        // stay 0.
        for (QPushButton* b : importDisturbingButtons(f)) stepsSeenEnabled += b->isEnabled();
        stepsSeenEnabled += f.dbgQueryResult->doubleClickEnabled();
        stepsSeenEnabled += f.miShowLogDetail->isEnabled();
        stepsSeenHiddenBar += !f.pb->isVisible();
        if (nTag == 1) QCOMPARE(f.pb->value(), static_cast<int>(nPos));
        if (nTag == 0) QCOMPARE(f.pb->maximum(), static_cast<int>(nMax));
    });
    // Two imports: the second shows its bar again although the first hid it.
    h.importFiles({fixtureLog(kSlow80)});
    QVERIFY(!f.pb->isVisible());
    h.importFiles({fixtureLog(kFirstUbuntu)});
    QVERIFY(h.dialogs.errors().isEmpty());
    QCOMPARE(stepsSeenEnabled, 0);
    QCOMPARE(stepsSeenHiddenBar, 0);
    // One phase 0 and one phase 2 per import, many step signals across the 324 runs, and phase 2
    // as the very last signal.
    QCOMPARE(phases.count(0), 2);
    QCOMPARE(phases.count(2), 2);
    QVERIFY(phases.count(1) > 1000);
    QCOMPARE(phases.back(), 2);
    QVERIFY(!f.pb->isVisible());
    for (QPushButton* b : importDisturbingButtons(f)) QVERIFY(b->isEnabled());
    QVERIFY(f.dbgQueryResult->doubleClickEnabled());
    QVERIFY(f.miShowLogDetail->isEnabled());
    // 310 runs from kSlow80 plus 14 from kFirstUbuntu.
    QCOMPARE(h.scalar("select count(*) from log"), 310 + 14);
}

// A missing file between two good ones stops the import there: one error, the first file kept, the
// third not read, and the controls enabled again.
void TestMainWindow::failingImportStopsAndEnablesControls() {
    Harness h;
    TfrmMain& f = h.frm();
    const QString missing = h.path("no-such.log");
    h.importFiles(
        {h.writeLog("first.log", firstLog()), missing, h.writeLog("second.log", secondLog())});
    QCOMPARE(h.dialogs.errors().size(), 1);
    QVERIFY2(h.dialogs.errors().front().contains("no-such.log"),
             qPrintable(h.dialogs.errors().front()));
    // The message says which files were imported before, with their runs.
    QVERIFY2(h.dialogs.errors().front().contains(
                 QStringLiteral("此前已导入的文件：\r\nfirst.log：新增2条记录")),
             qPrintable(h.dialogs.errors().front()));
    // The first file is in, nothing after the failing one, no reload.
    QCOMPARE(h.scalar("select count(*) from log"), 2);
    // Only the empty item although alice's runs are stored: a failed import does not reload the
    // account list.
    QCOMPARE(itemsOf(f.cbAccount), QStringList{QString()});
    for (QPushButton* b : importDisturbingButtons(f)) QVERIFY(b->isEnabled());
    QVERIFY(f.dbgQueryResult->doubleClickEnabled());
    QVERIFY(f.miShowLogDetail->isEnabled());
    QVERIFY(!f.importRunning());
}

// Closes the main window at the 200th step of the first file and checks that the import stops
// quietly with a partial first file.
void TestMainWindow::closingDuringAnImportStopsIt() {
    SLOWLENS_REQUIRE_FILE(fixtureLog(kSlow80));
    Harness h;
    TfrmMain& f = h.frm();
    // The old setting is restored after the import; without turning it off, closing the only
    // window could quit the test application.
    const bool quitOnClose = QGuiApplication::quitOnLastWindowClosed();
    QGuiApplication::setQuitOnLastWindowClosed(false);
    int steps = 0;
    // The slot takes only the first signal argument, which Qt allows for a signal with more.
    QObject::connect(&f, &TfrmMain::progressReported, [&](int nTag) {
        if (nTag == 1 && ++steps == 200) f.close();
    });
    h.importFiles({fixtureLog(kSlow80), fixtureLog(kSlow80)});
    QGuiApplication::setQuitOnLastWindowClosed(quitOnClose);
    // Stopped at the step after the close: a prefix of the first file is
    // stored, the second file is not read, and nothing is shown.
    QCOMPARE(steps, 200);
    QVERIFY(h.dialogs.errors().isEmpty());
    const int rows = h.scalar("select count(*) from log");
    // Between 0 and 310 exclusive: part of the first file stored, and not all of it.
    QVERIFY2(rows > 0 && rows < 310, qPrintable(QString::number(rows)));
    QVERIFY(!f.isVisible());
    QVERIFY(!f.importRunning());
}

// Counts passes of the event loop during a long import and checks they are bounded by the elapsed
// time at one pass per 50 ms plus one per file start.
void TestMainWindow::importRunsPendingEventsAtMostEvery50ms() {
    SLOWLENS_REQUIRE_FILE(fixtureLog(kSlow80));
    Harness h;
    int steps = 0;
    QObject::connect(&h.frm(), &TfrmMain::progressReported, [&](int nTag) { steps += nTag == 1; });
    // A zero-interval timer ticks once for every run of pending events.
    int ticks = 0;
    QTimer ticker;
    // A zero-interval timer fires once on each pass of the event loop, so ticks count how often
    // pending events ran.
    ticker.setInterval(0);
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start();
    QElapsedTimer clock;
    clock.start();
    h.importFiles({fixtureLog(kSlow80), fixtureLog(kSlow80)});
    const qint64 elapsed = clock.elapsed();
    ticker.stop();
    QVERIFY(steps > 1000);
    // Events run when a file starts and then at most once per 50 ms.
    const qint64 runs = elapsed / 50 + 2;
    QVERIFY2(
        ticks <= 2 * runs + 2,
        qPrintable(
            QStringLiteral("%1 event runs in %2 ms, %3 steps").arg(ticks).arg(elapsed).arg(steps)));
    // At least the two file starts must have let events run.
    QVERIFY(ticks >= 2);  // the window did get its events during the import
}

// A widget of the program whose mouse press fails, as a handler reached
// without runHandler: its own event dispatch catches the error, so Qt's
// dispatch is never unwound (it would leak the event's copy).
class FailingWidget : public GuardedEvents<QWidget> {
  protected:
    // Throws from inside Qt's event delivery; GuardedEvents must catch it before it leaves the
    // widget.
    void mousePressEvent(QMouseEvent*) override {
        throw std::runtime_error("cannot open /nowhere/x.log: No such file or directory");
    }
};

// An exception leaving a widget's event handler must reach the error dialog with its text
// unchanged and not count among errors past the handlers, and the program must go on working.
void TestMainWindow::errorLeavingAnEventHandlerIsShown() {
    Harness h;
    FailingWidget w;
    w.resize(50, 50);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // The test needs the program's own application class to read its counter.
    auto* app = qobject_cast<SlowLensApplication*>(QCoreApplication::instance());
    QVERIFY(app);
    // Taken before the click; the unchanged count after it shows the widget's own dispatch handled
    // the error rather than the application-level catch.
    const int pastHandlers = app->errorsPastHandlers();
    QTest::mouseClick(&w, Qt::LeftButton);
    QCOMPARE(h.dialogs.errors(),
             QStringList{"cannot open /nowhere/x.log: No such file or directory"});
    QCOMPARE(app->errorsPastHandlers(), pastHandlers);
    // The program goes on: the next action works.
    h.importFiles({h.writeLog("first.log", firstLog())});
    QCOMPARE(h.scalar("select count(*) from log"), 2);
}

void TestMainWindow::datePickersKeepRangeOrdered_data() {
    QTest::addColumn<QDate>("begin");
    QTest::addColumn<QDate>("end");
    QTest::addColumn<bool>("changeBegin");
    QTest::addColumn<QDate>("newDate");
    QTest::addColumn<QDate>("expectedBegin");
    QTest::addColumn<QDate>("expectedEnd");
    const QDate d1(2024, 5, 1), d10(2024, 5, 10), d20(2024, 5, 20), d30(2024, 5, 30);
    // When one picker passes the other, the other is moved to the new date; otherwise only the
    // changed picker moves.
    QTest::newRow("begin after end moves end") << d1 << d10 << true << d20 << d20 << d20;
    QTest::newRow("begin before end") << d10 << d20 << true << d1 << d1 << d20;
    QTest::newRow("begin equal to end") << d1 << d10 << true << d10 << d10 << d10;
    QTest::newRow("end before begin moves begin") << d10 << d20 << false << d1 << d1 << d1;
    QTest::newRow("end after begin") << d10 << d20 << false << d30 << d10 << d30;
    QTest::newRow("end equal to begin") << d10 << d20 << false << d10 << d10 << d10;
}

void TestMainWindow::datePickersKeepRangeOrdered() {
    QFETCH(QDate, begin);
    QFETCH(QDate, end);
    QFETCH(bool, changeBegin);
    QFETCH(QDate, newDate);
    QFETCH(QDate, expectedBegin);
    QFETCH(QDate, expectedEnd);
    Harness h;
    TfrmMain& f = h.frm();
    // Widening the end first lets begin take any test date without the range rule moving the end;
    // the compare below checks begin landed as set.
    f.dtEndTime->setDate(QDate(2037, 1, 1));
    f.dtBeginTime->setDate(begin);
    f.dtEndTime->setDate(end);
    QCOMPARE(f.dtBeginTime->date(), begin);
    (changeBegin ? f.dtBeginTime : f.dtEndTime)->setDate(newDate);
    QCOMPARE(f.dtBeginTime->date(), expectedBegin);
    QCOMPARE(f.dtEndTime->date(), expectedEnd);
}

// Each row: account filter, date range, expected fingerprint rows and the sum of their run counts.
// Over both days alice's two runs make one fingerprint and bob's run another, so 2 and 3; one
// account gives 1 and 2; 2 May alone gives only bob's run.
void TestMainWindow::mostTimeAnalysis_data() {
    QTest::addColumn<QString>("account");
    QTest::addColumn<QDate>("begin");
    QTest::addColumn<QDate>("end");
    QTest::addColumn<int>("fingerprints");
    QTest::addColumn<int>("runs");
    QTest::newRow("all accounts") << "" << QDate(2024, 5, 1) << QDate(2024, 5, 2) << 2 << 3;
    QTest::newRow("one account") << "alice@localhost" << QDate(2024, 5, 1) << QDate(2024, 5, 2) << 1
                                 << 2;
    QTest::newRow("one day") << "" << QDate(2024, 5, 2) << QDate(2024, 5, 2) << 1 << 1;
    QTest::newRow("unknown account")
        << "nobody@nowhere" << QDate(2024, 5, 1) << QDate(2024, 5, 2) << 0 << 0;
    QTest::newRow("outside the range") << "" << QDate(2024, 6, 1) << QDate(2024, 6, 2) << 0 << 0;
}

void TestMainWindow::mostTimeAnalysis() {
    QFETCH(QString, account);
    QFETCH(QDate, begin);
    QFETCH(QDate, end);
    QFETCH(int, fingerprints);
    QFETCH(int, runs);
    Harness h;
    TfrmMain& f = h.frm();
    h.importFiles({h.writeLog("first.log", firstLog()), h.writeLog("second.log", secondLog())});
    // End first: with begin starting at today, setting end earlier pulls begin down, and the begin
    // set next is never after the end, so both land as given.
    f.dtEndTime->setDate(end);
    f.dtBeginTime->setDate(begin);
    f.cbAccount->setEditText(account);
    f.btnQueryMostTime->click();
    QVERIFY2(h.dialogs.errors().isEmpty(), qPrintable(h.dialogs.errors().join('\n')));

    store::Query& q = h.dat().qry;
    QVERIFY(q.active());
    QCOMPARE(static_cast<int>(q.recordCount()), fingerprints);
    QCOMPARE(f.dbgQueryResult->model()->rowCount(), fingerprints);
    // normsql is the last of nine columns, index 8, which other tests read directly.
    QCOMPARE(columnTitles(f.dbgQueryResult),
             QStringList({"id", "查询次数", "总用时", "平均用时", "总行数", "平均行数",
                          "总检查行数", "平均检查行数", "normsql"}));
    int counted = 0;
    // Column 1 holds each fingerprint's run count; their sum must equal the runs in the range.
    for (int r = 0; r < fingerprints; ++r)
        counted += f.dbgQueryResult->model()->index(r, 1).data().toInt();
    QCOMPARE(counted, runs);
    QCOMPARE(f.dbmSQL->fieldName(), QStringLiteral("normsql"));
    // The memo shows normsql of the current record; with no rows it must be empty and no field is
    // read.
    const QString memo =
        fingerprints ? QString::fromStdString(q.fieldByName("normsql").asString()) : QString();
    QCOMPARE(f.dbmSQL->toPlainText(), asShown(memo));
    // A fresh analysis starts unsorted.
    QCOMPARE(q.sort(), std::string());
}

void TestMainWindow::gridAndMemoFollowTheCurrentRow() {
    SLOWLENS_REQUIRE_FILE(fixtureLog(kFirstUbuntu));
    Harness h;
    TfrmMain& f = h.frm();
    h.importFiles({fixtureLog(kFirstUbuntu)});
    h.selectAllDates();
    f.btnQueryMostTime->click();
    store::Query& q = h.dat().qry;
    QCOMPARE(static_cast<int>(q.recordCount()), 14);
    QAbstractItemModel* m = f.dbgQueryResult->model();
    // Index of normsql among the nine result columns.
    const int normsqlColumn = 8;
    for (int row : {3, 0, 13}) {
        // Selecting in the grid moves the query's current record and the memo with it.
        f.dbgQueryResult->selectRow(row);  // the user's selection moves the query
        QCOMPARE(static_cast<int>(q.recNo()), row);
        QCOMPARE(f.dbmSQL->toPlainText(), asShown(m->index(row, normsqlColumn).data().toString()));
        // The vertical header marks the current row with the indicator character.
        QCOMPARE(m->headerData(row, Qt::Vertical).toString(), QStringLiteral("\u25B6"));
    }
    // The other way round: moving the query moves the grid's current row and the memo.
    q.moveTo(5);  // the query moving selects the row
    QCOMPARE(f.dbgQueryResult->currentIndex().row(), 5);
    QCOMPARE(f.dbmSQL->toPlainText(), asShown(m->index(5, normsqlColumn).data().toString()));
    // Row 13 loses its marker once another row is current.
    QCOMPARE(m->headerData(13, Qt::Vertical).toString(), QString());
    // The grid cannot edit.
    QCOMPARE(f.dbgQueryResult->editTriggers(), QAbstractItemView::NoEditTriggers);
    QVERIFY(!(m->flags(m->index(0, 0)) & Qt::ItemIsEditable));
}

// A custom statement: whitespace only asks for one, an invalid one reports SQLite's error, and a
// valid one runs as typed with the memo left unbound.
void TestMainWindow::customStatement() {
    Harness h;
    TfrmMain& f = h.frm();
    h.importFiles({h.writeLog("first.log", firstLog())});
    // Blanks and line breaks only: the message, nothing run.
    f.memSQL->setPlainText(" \n\t \n ");
    f.btnQueryCustom->click();
    QCOMPARE(h.dialogs.messages(),
             QStringList{"请先输入定制查询的SQL语句\r\n查询语句中可以使用表log,account和normsql"});
    // Nothing ran, so the memo keeps its binding to normsql.
    QVERIFY(!h.dat().qry.active());
    QCOMPARE(f.dbmSQL->fieldName(), QStringLiteral("normsql"));

    // A statement SQLite rejects: its words through the error handler.
    f.memSQL->setPlainText("select * from no_such_table");
    f.btnQueryCustom->click();
    QCOMPARE(h.dialogs.errors().size(), 1);
    QVERIFY2(h.dialogs.errors().front().contains("no such table"),
             qPrintable(h.dialogs.errors().front()));
    QVERIFY(!h.dat().qry.active());
    // A failed custom statement still unbinds the memo and empties the grid.
    QCOMPARE(f.dbmSQL->fieldName(), QString());
    QCOMPARE(f.dbgQueryResult->model()->rowCount(), 0);

    // Blanks around a statement are kept; the memo stays unbound although
    // the result has a column normsql.
    f.memSQL->setPlainText("  \nselect id, normsql from normsql  \n");
    f.btnQueryCustom->click();
    // Still the one earlier error, so this statement raised none.
    QCOMPARE(h.dialogs.errors().size(), 1);
    QVERIFY(h.dat().qry.active());
    // The statement is run exactly as typed, leading and trailing blanks included.
    QCOMPARE(h.dat().qry.sql(), std::string("  \nselect id, normsql from normsql  \n"));
    // One row: the normsql table holds the one fingerprint of firstLog.
    QCOMPARE(static_cast<int>(h.dat().qry.recordCount()), 1);
    QCOMPARE(f.dbgQueryResult->model()->rowCount(), 1);
    QCOMPARE(f.dbmSQL->fieldName(), QString());
    QCOMPARE(f.dbmSQL->toPlainText(), QString());

    // The next most-time analysis binds it again.
    h.selectAllDates();
    f.btnQueryMostTime->click();
    QCOMPARE(f.dbmSQL->fieldName(), QStringLiteral("normsql"));
    QVERIFY(!f.dbmSQL->toPlainText().isEmpty());
}

// For each trigger: no result, a custom result without normsql, and an empty analysis. The button
// and menu show a message for the first two; the double click stays silent. An empty analysis
// opens one detail window with no message.
void TestMainWindow::runsRequests_data() {
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("trigger");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("windows");
    const QString analyseFirst = "请先分析日志!";
    const QString noIndex = "分析结果中没有明细索引信息!";
    for (const QString trigger : {"button", "menu", "double click"}) {
        const bool silent = trigger == "double click";
        QTest::addRow("no result, %s", qPrintable(trigger))
            << "none" << trigger << (silent ? QString() : analyseFirst) << 0;
        QTest::addRow("no normsql, %s", qPrintable(trigger))
            << "custom" << trigger << (silent ? QString() : noIndex) << 0;
        QTest::addRow("empty result, %s", qPrintable(trigger))
            << "empty" << trigger << QString() << 1;
    }
}

void TestMainWindow::runsRequests() {
    QFETCH(QString, state);
    QFETCH(QString, trigger);
    QFETCH(QString, message);
    QFETCH(int, windows);
    Harness h;
    TfrmMain& f = h.frm();
    h.importFiles({h.writeLog("first.log", firstLog())});
    // A custom result without a normsql column, so there is no id to show runs for.
    if (state == "custom") {
        f.memSQL->setPlainText("select id, account from account");
        f.btnQueryCustom->click();
    } else if (state == "empty") {
        // A date with no runs, end first so begin is never after it; the analysis returns zero
        // rows.
        f.dtEndTime->setDate(QDate(2001, 1, 1));
        f.dtBeginTime->setDate(QDate(2001, 1, 1));
        f.btnQueryMostTime->click();
        QCOMPARE(static_cast<int>(h.dat().qry.recordCount()), 0);
    }
    int rowsShown = -1;
    // withDetailWindow returns how many detail windows the action opened; the callback runs while
    // each is up.
    const int opened = withDetailWindow(
        [&] {
            if (trigger == "button") f.btnShowQueryLog->click();
            if (trigger == "menu") f.miShowLogDetail->trigger();
            if (trigger == "double click")
                QTest::mouseDClick(f.dbgQueryResult->viewport(), Qt::LeftButton, {},
                                   QPoint(20, 20));
        },
        [&](TfrmLogDetail& w) {
            // Only set when a window opened, hence the check below guarded by windows.
            rowsShown = w.dbgQueryResult->model()->rowCount();
            QCOMPARE(w.dbmSQL->toPlainText(), QString());
        });
    QCOMPARE(opened, windows);
    QCOMPARE(h.dialogs.messages(), message.isEmpty() ? QStringList() : QStringList{message});
    QVERIFY(h.dialogs.errors().isEmpty());
    if (windows) QCOMPARE(rowsShown, 0);
}

// Opens the runs of the most frequent fingerprint, checks the detail window's layout, titles, memo
// and sorting, and that its sort stays in qryLog while the main sort is untouched.
void TestMainWindow::detailWindowShowsRunsAndSorts() {
    SLOWLENS_REQUIRE_FILE(fixtureLog(kSlow80));
    Harness h;
    TfrmMain& f = h.frm();
    h.importFiles({fixtureLog(kSlow80)});
    h.selectAllDates();
    f.btnQueryMostTime->click();
    // The first click on a title sorts descending, so row 0 is the fingerprint with the most runs.
    clickTitle(f.dbgQueryResult, "查询次数");  // the most frequent fingerprint first
    const std::string mainSort = h.dat().qry.sort();
    f.dbgQueryResult->selectRow(0);
    // More than one run, so the first and last rows of the detail grid are different runs.
    const int runs = h.dat().qry.fieldByName("查询次数").asInteger();
    QVERIFY(runs > 1);

    const int opened = withDetailWindow(
        [&] { f.btnShowQueryLog->click(); },
        [&](TfrmLogDetail& w) {
            QCOMPARE(w.windowTitle(), QStringLiteral("慢查询明细记录"));
            // The runs of a group: the panel of its plans below.
            QCOMPARE(w.size(), QSize(774, 664));
            QVERIFY(w.isModal());
            QVERIFY(!w.parentWidget());
            // Centred on the main window within a few pixels.
            QVERIFY((w.frameGeometry().center() - f.frameGeometry().center()).manhattanLength() <
                    8);
            // At 774 by 664; after growing by 100 by 100 the grid takes the extra width and height
            // and the memo widens and moves down by 100, keeping its 127 height.
            QCOMPARE(w.dbgQueryResult->geometry(), QRect(8, 8, 758, 265));
            QCOMPARE(w.dbmSQL->geometry(), QRect(8, 279, 758, 127));
            QCOMPARE(columnTitles(w.dbgQueryResult),
                     QStringList({"id", "执行时间", "执行账号", "用时", "返回行数", "检查行数",
                                  "execsql"}));
            QAbstractItemModel* m = w.dbgQueryResult->model();
            QCOMPARE(m->rowCount(), runs);
            // Column 6 is execsql; the memo starts on the first run and follows the selection.
            QCOMPARE(w.dbmSQL->toPlainText(), asShown(m->index(0, 6).data().toString()));
            w.dbgQueryResult->selectRow(runs - 1);
            QCOMPARE(w.dbmSQL->toPlainText(), asShown(m->index(runs - 1, 6).data().toString()));
            // The first click on a title sorts descending; each further click on it toggles.
            for (const char* expected : {"用时 DESC", "用时 ASC", "用时 DESC"}) {
                clickTitle(w.dbgQueryResult, "用时");
                QCOMPARE(h.dat().qryLog.sort(), std::string(expected));
            }
            // A different title starts again at descending.
            clickTitle(w.dbgQueryResult, "id");
            QCOMPARE(h.dat().qryLog.sort(), std::string("id DESC"));
            // id DESC puts the larger id first.
            QVERIFY(m->index(0, 0).data().toInt() > m->index(1, 0).data().toInt());
            w.resize(874, 764);
            QTRY_COMPARE(w.dbgQueryResult->geometry(), QRect(8, 8, 858, 365));
            QTRY_COMPARE(w.dbmSQL->geometry(), QRect(8, 379, 858, 127));
        });
    QCOMPARE(opened, 1);
    QVERIFY(h.dialogs.errors().isEmpty());
    // The runs and their order stay in the data module; the main order is untouched.
    QVERIFY(h.dat().qryLog.active());
    QCOMPARE(h.dat().qryLog.sort(), std::string("id DESC"));
    QCOMPARE(h.dat().qry.sort(), mainSort);
    // A new request starts unsorted in a fresh window.
    std::string sortSeen = "unset";
    // Calls the double-click slot directly; the new window must start with qryLog unsorted.
    withDetailWindow([&] { f.dbgQueryResultDblClick(); },
                     [&](TfrmLogDetail&) { sortSeen = h.dat().qryLog.sort(); });
    QCOMPARE(sortSeen, std::string());
}

// Clicks on titles of the main grid set and toggle qry's sort, a new analysis clears it, and the
// memo follows the row that ends up current.
void TestMainWindow::titleClicksToggleTheMainSort() {
    SLOWLENS_REQUIRE_FILE(fixtureLog(kFirstUbuntu));
    Harness h;
    TfrmMain& f = h.frm();
    h.importFiles({fixtureLog(kFirstUbuntu)});
    h.selectAllDates();
    f.btnQueryMostTime->click();
    QAbstractItemModel* m = f.dbgQueryResult->model();
    // Column 2 is 总用时; the pair checks the order of the first two rows.
    const auto firstTwo = [&] {
        return std::pair(m->index(0, 2).data().toDouble(), m->index(1, 2).data().toDouble());
    };
    const QList<std::pair<QString, std::string>> clicks = {{"总用时", "总用时 DESC"},
                                                           {"总用时", "总用时 ASC"},
                                                           {"总用时", "总用时 DESC"},
                                                           {"平均用时", "平均用时 DESC"}};
    for (const auto& [title, expected] : clicks) {
        clickTitle(f.dbgQueryResult, title);
        QCOMPARE(h.dat().qry.sort(), expected);
        const auto [a, b] = firstTwo();
        // Only 总用时 sorts are checked for order; the last click only checks the sort text.
        if (expected == "总用时 DESC") QVERIFY(a >= b);
        if (expected == "总用时 ASC") QVERIFY(a <= b);
    }
    // The memo follows the row now first.
    QCOMPARE(f.dbmSQL->toPlainText(),
             asShown(m->index(f.dbgQueryResult->currentIndex().row(), 8).data().toString()));
    // A new analysis starts unsorted.
    f.btnQueryMostTime->click();
    // A new analysis resets the sort to none.
    QCOMPARE(h.dat().qry.sort(), std::string());
    clickTitle(f.dbgQueryResult, "总用时");
    QCOMPARE(h.dat().qry.sort(), std::string("总用时 DESC"));
    QVERIFY(h.dialogs.errors().isEmpty());
}

void TestMainWindow::clearAllLogs_data() {
    QTest::addColumn<bool>("ok");
    QTest::newRow("Cancel") << false;
    QTest::newRow("OK") << true;
}

// Clearing asks for confirmation; OK deletes the runs, Cancel keeps them, and neither refreshes
// the shown result or the account list.
void TestMainWindow::clearAllLogs() {
    QFETCH(bool, ok);
    Harness h;
    TfrmMain& f = h.frm();
    h.importFiles({h.writeLog("first.log", firstLog())});
    h.selectAllDates();
    f.btnQueryMostTime->click();
    const QStringList accounts = itemsOf(f.cbAccount);
    // Answers the confirmation dialog.
    h.dialogs.confirmAnswers.push_back(ok);
    f.btnClearAllLogs->click();
    QCOMPARE(h.dialogs.shown.back().kind, ScriptedDialogs::Kind::Confirm);
    QCOMPARE(h.dialogs.shown.back().text,
             QStringLiteral("删除后需要重新导入日志数据做分析\r\n确定要删除所有日志吗？"));
    // Cancel leaves firstLog's two runs.
    QCOMPARE(h.scalar("select count(*) from log"), ok ? 0 : 2);
    // The shown result and the account list are left as they were.
    QVERIFY(h.dat().qry.active());
    QCOMPARE(f.dbgQueryResult->model()->rowCount(), 1);
    QCOMPARE(itemsOf(f.cbAccount), accounts);
    QVERIFY(h.dialogs.errors().isEmpty());
}

// Exports twice to the same workbook with a different end date each time, then reads it back with
// python3 and xlrd to check the sheets.
void TestMainWindow::exportWritesWorkbook() {
    if (!QFile::exists("/usr/bin/python3")) QSKIP("no /usr/bin/python3 to read the workbook");
    Harness h;
    TfrmMain& f = h.frm();
    h.importFiles({h.writeLog("first.log", firstLog()), h.writeLog("second.log", secondLog())});
    f.dtEndTime->setDate(QDate(2024, 5, 31));
    f.dtBeginTime->setDate(QDate(2024, 5, 1));
    f.btnQueryMostTime->click();
    // No save answer queued, so the dialog is cancelled and no file is written.
    f.btnExportExcel->click();  // cancelled: nothing written
    QCOMPARE(h.dialogs.shown.back().settings.title, QStringLiteral("请选择要保存到的Excel文件"));
    QVERIFY(QDir(h.dir.path()).entryList({"*.xls"}).isEmpty());

    const QString file = h.path("报告.xls");
    h.dialogs.saveAnswers.push_back(file);
    f.btnExportExcel->click();
    // The pickers as they stand name the second sheet; the dialog proposes the same file.
    f.dtEndTime->setDate(QDate(2024, 6, 2));
    h.dialogs.saveAnswers.push_back(file);
    f.btnExportExcel->click();
    // The save dialog was offered the file chosen last time.
    QCOMPARE(h.dialogs.shown.back().settings.fileName, file);
    QVERIFY2(h.dialogs.errors().isEmpty(), qPrintable(h.dialogs.errors().join('\n')));
    QVERIFY(QFile::exists(file));

    QProcess py;
    // For each sheet prints its name, row and column counts, cells (1,1) and (1,9), and cell (0,0)
    // as repr so an empty value shows as ''.
    py.start("/usr/bin/python3",
             {"-c",
              "import sys, xlrd\n"
              "b = xlrd.open_workbook(sys.argv[1])\n"
              "for s in b.sheets():\n"
              "    print(s.name, s.nrows, s.ncols, s.cell_value(1, 1), s.cell_value(1, 9),"
              " repr(s.cell_value(0, 0)))\n",
              file});
    QVERIFY(py.waitForFinished(30000));
    const QString out = QString::fromUtf8(py.readAllStandardOutput());
    QVERIFY2(py.exitCode() == 0, qPrintable(QString::fromUtf8(py.readAllStandardError())));
    // Ten columns with titles in row 1 from column 1 on, id to normsql, and an empty cell (0,0);
    // four rows fits a first row, the title row and the two fingerprints of May.
    QCOMPARE(out.trimmed().split('\n'),
             QStringList({"Slow_Report_20240501_20240531 4 10 id normsql ''",
                          "Slow_Report_20240501_20240602 4 10 id normsql ''"}));
}

// Exporting must leave the result at the current row, grid and memo included, without the memo
// going through every row.
void TestMainWindow::exportKeepsTheCurrentRow() {
    SLOWLENS_REQUIRE_FILE(fixtureLog(kFirstUbuntu));
    Harness h;
    TfrmMain& f = h.frm();
    h.importFiles({fixtureLog(kFirstUbuntu)});
    h.selectAllDates();
    f.btnQueryMostTime->click();
    store::Query& q = h.dat().qry;
    const int rows = static_cast<int>(q.recordCount());
    QVERIFY(rows > 10);
    const int kept = 3;
    f.dbgQueryResult->selectRow(kept);
    // Counts memo text changes during the export.
    QSignalSpy memoChanges(f.dbmSQL, &QPlainTextEdit::textChanged);
    h.dialogs.saveAnswers.push_back(h.path("out.xls"));
    f.btnExportExcel->click();
    QVERIFY2(h.dialogs.errors().isEmpty(), qPrintable(h.dialogs.errors().join('\n')));
    // The result stays open at the row that was current; grid and memo show it.
    QVERIFY(q.active());
    QCOMPARE(q.recNo(), static_cast<std::size_t>(kept));
    QCOMPARE(f.dbgQueryResult->currentIndex().row(), kept);
    QCOMPARE(f.dbmSQL->fieldName(), QStringLiteral("normsql"));
    QCOMPARE(f.dbmSQL->toPlainText(),
             asShown(f.dbgQueryResult->model()->index(kept, 8).data().toString()));
    // The memo did not lay out the text of every row on the way: on a large
    // result with long statements that takes minutes.
    QVERIFY2(memoChanges.size() <= 2, qPrintable(QString::number(memoChanges.size())));
    // The runs of that row are the ones opened next.
    const QString lastId = f.dbgQueryResult->model()->index(kept, 0).data().toString();
    QString firstRunsOf;
    withDetailWindow([&] { f.btnShowQueryLog->click(); },
                     [&](TfrmLogDetail&) {
                         // Looks up which fingerprint the first shown run belongs to through its
                         // normid.
                         firstRunsOf = QString::number(h.scalar(
                             "select normid from log where id = " +
                             std::to_string(h.dat().qryLog.fieldByName("id").asInteger())));
                     });
    QCOMPARE(firstRunsOf, lastId);
}

// Exporting with no result open must report one error, write no file and keep the window.
void TestMainWindow::exportErrorsReachTheErrorHandler() {
    Harness h;
    h.dialogs.saveAnswers.push_back(h.path("out.xls"));
    h.frm().btnExportExcel->click();  // no result open
    QCOMPARE(h.dialogs.errors().size(), 1);
    QVERIFY(!QFile::exists(h.path("out.xls")));
    QVERIFY(h.frm().isVisible());
}

void TestMainWindow::exportSaysHowManyTextsItCut() {
    Harness h;
    // hex(zeroblob(n)) gives 2n zero digits, so column a holds 40000 x's and column c 34000 y's;
    // both exceed 32767 and are cut, while 'short' is not, so the export counts 2 cells.
    h.dat().queryCount(
        "select replace(hex(zeroblob(20000)), '0', 'x') as a, 'short' as b,"
        " replace(hex(zeroblob(17000)), '0', 'y') as c");
    h.dialogs.saveAnswers.push_back(h.path("long.xls"));
    h.frm().btnExportExcel->click();
    QVERIFY2(h.dialogs.errors().isEmpty(), qPrintable(h.dialogs.errors().join('\n')));
    QVERIFY(QFile::exists(h.path("long.xls")));
    // The count in the message is the 2 cut cells, a and c.
    QCOMPARE(
        h.dialogs.messages(),
        QStringList{QStringLiteral("导出完成，有 2 个单元格的文本超过 32767 个字符，已截断!")});
}

SLOWLENS_UI_TEST_MAIN(TestMainWindow)
#include "tst_main_window.moc"
