// The window's servers: the import options form "导入选项" after the files
// are chosen, the server named in the import's report, and the box "服务器"
// filtering the analysis and the runs.
#include <QScrollBar>
#include <QtTest>

#include "store/uData.h"
#include "tests/ui/ui_test_support.h"
#include "ui/server_options.h"

using namespace uitest;

// Each slot builds its own Harness, so the servers, runs and queued dialog answers of one test
// never reach the other.
class TestServers : public QObject {
    Q_OBJECT
  private slots:
    void importFormNamesTheServer();
    void serverBoxFiltersTheAnalysisAndTheRuns();
};

namespace {

// Builds a MySQL 5.7 slow log of `runs` entries one second apart from 10:00:00 on 2024-05-01, the
// i-th taking 1+i seconds and selecting id i from `table`; log(3, "orders") gives runs of 1, 2 and
// 3 s at seconds 00, 01 and 02.
QByteArray log(int runs, const char* table) {
    QByteArray text = "/usr/sbin/mysqld, Version: 5.7.12-log. started with:\n";
    for (int i = 0; i < runs; ++i)
        text += entry(QStringLiteral("2024-05-01T10:00:%1Z").arg(i, 2, 10, QChar('0')).toUtf8(),
                      "app", "h", 1 + i,
                      QStringLiteral("select * from %1 where id = %2;")
                          .arg(QString::fromUtf8(table))
                          .arg(i)
                          .toUtf8());
    return text;
}

// Answers the next import options form with a server and a zone.
void answerForm(Harness& h, const QString& server, const QString& zone = {}) {
    // Answers are queued, and each import that shows the options form takes the next one, so queue
    // one per such import. Returning true accepts the form, and false cancels it. The cast to a
    // reference throws std::bad_cast if another kind of dialog arrives.
    h.dialogs.optionsAnswers.push_back([server, zone](QDialog& d) {
        auto& form = dynamic_cast<TfrmImportOptions&>(d);
        form.cbServer->setEditText(server);
        form.edTimeZone->setText(zone);
        return true;
    });
}

}  // namespace

void TestServers::importFormNamesTheServer() {
    Harness h;
    const QString east = h.writeLog("east.log", log(3, "orders"));
    // The server is given with spaces around it, and the report below names "db-east" without
    // them.
    answerForm(h, QStringLiteral(" db-east "), QStringLiteral("+08:00"));
    h.importFiles({east});
    QCOMPARE(h.dialogs.optionsShown, QStringList{QStringLiteral("导入选项")});
    // The zone the store saves in is read back from the store, so the expected tool tip does not
    // depend on the machine's zone.
    const QString display = QString::fromStdString(h.dat().displayZone().name);
    QCOMPARE(
        h.frm().reportOptions->lblStatus->toolTip(),
        QStringLiteral("east.log：新增3条记录；本地时间按时区+08:00读取，按%1保存；服务器db-east")
            .arg(display));
    // Cancelled: nothing imported.
    h.dialogs.optionsAnswers.push_back([](QDialog&) { return false; });
    // This answer returns false, so the file is not imported and the count stays at the 3 runs of
    // east.log.
    h.importFiles({h.writeLog("west-slow.log.1", log(2, "people"))});
    QCOMPARE(h.scalar("select count(*) from log"), 3);
    // Left as it stands: the server of the file's name.
    h.importFiles({h.path("west-slow.log.1")});
    QCOMPARE(h.frm().reportOptions->lblStatus->toolTip(),
             QStringLiteral("west-slow.log.1：新增2条记录"));
    QCOMPARE(h.scalar("select count(*) from log l join server s on s.id = l.serverid"
                      " where s.name = 'west-slow'"),
             2);

    // The form itself, as the user sees it.
    std::vector<std::string> servers;
    h.dat().getServers(servers, false);
    // The list holds the two stored servers, and the combo adds an empty first item; it starts on
    // that item, which leaves the chosen server empty.
    TfrmImportOptions form(2, servers);
    QCOMPARE(form.cbServer->count(), 3);  // empty, db-east, west-slow
    QCOMPARE(form.cbServer->currentText(), QString());
    QCOMPARE(form.options().server, std::string());
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QVERIFY(form.grab().save(screenshotPath("import-options.png")));
}

void TestServers::serverBoxFiltersTheAnalysisAndTheRuns() {
    Harness h;
    TfrmMain& f = h.frm();
    answerForm(h, QStringLiteral("db-east"));
    h.importFiles({h.writeLog("east.log", log(3, "orders"))});
    answerForm(h, QStringLiteral("db-west"));
    h.importFiles({h.writeLog("west.log", log(2, "orders"))});
    QCOMPARE(f.lblServer->text(), QStringLiteral("服务器"));
    // Item 0 is empty and stands for every server, followed by one item per stored server.
    QCOMPARE(f.cbServer->count(), 3);  // every server, db-east, db-west
    QCOMPARE(f.cbServer->itemText(0), QString());
    // All five runs of both logs fall on 2024-05-01.
    f.dtBeginTime->setDate(QDate(2024, 5, 1));
    f.dtEndTime->setDate(QDate(2024, 5, 1));
    const struct {
        const char* server;
        int runs;
    } cases[] = {{"", 5}, {"db-east", 3}, {"DB-WEST", 2}, {"nowhere", 0}};
    // Modes 0, 1 and 2 are plain, by class and with distribution; every case runs in each mode.
    for (const int options : {0, 1, 2}) {
        f.reportOptions->cbByClass->setChecked(options == 1);
        f.reportOptions->cbShowDist->setChecked(options == 2);
        for (const auto& c : cases) {
            f.cbServer->setEditText(QString::fromUtf8(c.server));
            f.btnQueryMostTime->click();
            QVERIFY2(h.dialogs.messages().isEmpty(), qPrintable(h.dialogs.messages().join('\n')));
            // All runs differ only in the id, so the analysis has exactly one row whenever any run
            // passes the filter.
            QCOMPARE(h.dat().qry.recordCount(), c.runs > 0 ? 1 : 0);
            if (c.runs == 0) continue;
            QStringList servers;
            // Starts at -1 so that a detail window that never opens fails the comparison below.
            int runs = -1;
            withDetailWindow([&] { f.btnShowQueryLog->click(); },
                             [&](TfrmLogDetail& w) {
                                 runs = h.dat().qryLog.recordCount();
                                 QAbstractItemModel* m = w.dbgQueryResult->model();
                                 // The server is the last column of the runs grid.
                                 const int last = m->columnCount() - 1;
                                 QCOMPARE(m->headerData(last, Qt::Horizontal).toString(),
                                          QStringLiteral("服务器"));
                                 for (int r = 0; r < m->rowCount(); ++r)
                                     if (!servers.contains(m->index(r, last).data().toString()))
                                         servers << m->index(r, last).data().toString();
                                 // The screenshot is taken once, in plain mode with every server
                                 // shown.
                                 if (options == 0 && c.runs == 5) {
                                     // Scrolled to the server column, at the right end.
                                     QScrollBar* bar = w.dbgQueryResult->horizontalScrollBar();
                                     bar->setValue(bar->maximum());
                                     QVERIFY(w.grab().save(screenshotPath("runs-servers.png")));
                                 }
                             });
            QCOMPARE(runs, c.runs);
            // Only the unfiltered case shows both servers among its runs.
            QCOMPARE(servers.size(), c.runs == 5 ? 2 : 1);
        }
    }
    // Leaves the box on db-east, so the main window's screenshot shows a filtered analysis.
    f.cbServer->setEditText(QStringLiteral("db-east"));
    f.btnQueryMostTime->click();
    QCOMPARE(h.dat().qry.recordCount(), 1);
    QVERIFY(f.grab().save(screenshotPath("main-servers.png")));
}

SLOWLENS_UI_TEST_MAIN(TestServers)
#include "tst_servers.moc"
