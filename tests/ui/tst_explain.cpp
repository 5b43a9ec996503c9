// The plan on the live server from the windows: 查看执行计划 on a row of the
// main grid and of the runs window, the form 服务器连接 answered through the
// scripted dialogs, the plan window with its marked rows, legend and table
// definitions (screenshot explain.png), a refused text, and the password in
// no file of the store's folder nor of the settings folder.
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <filesystem>
#include <memory>

#include "store/uData.h"
#include "tests/support/explain_server.h"
#include "tests/ui/ui_test_support.h"
#include "ui/fExplain.h"
#include "ui/fMain.h"
#include "ui/fServerConnection.h"

namespace {

using namespace uitest;

const char* const kPassword = "Ui-pw-27182818";

}  // namespace

class TestExplain : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void cleanupTestCase();
    void planWindowFromTheMainGrid();
    void runsWindowExplainsTheCurrentRun();
    void aRefusedTextIsOneMessage();
    void theConnectionItemRemembersAllButThePassword();

  private:
    // A program over a fresh store holding the server's runs and the
    // hand-written ones; the most-time analysis shown.
    std::unique_ptr<Harness> started();
    // Selects the row of the main grid whose fingerprint starts with text.
    bool selectGroup(Harness& h, const QString& text);
    // Answers the next form 服务器连接 as the shop's user with the password.
    void answerConnection(Harness& h, const QString& password = QString::fromLatin1(kPassword));

    QTemporaryDir home_;
    std::unique_ptr<testdb::MariaDbServer> server_;
    QString handLog_;
    QString serverLog_;
};

void TestExplain::initTestCase() {
    // The settings of the windows go to a folder of the test's own.
    qputenv("HOME", home_.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home_.path() + "/.config").toUtf8());
    if (!testdb::mariadbInstalled()) {
        if (fixtures::underCI()) QFAIL("mariadb-server is not installed");
        QSKIP("mariadb-server is not installed (bash scripts/deps.sh)");
    }
    server_ = std::make_unique<testdb::MariaDbServer>();
    const auto r = server_->run(explaintest::workload());
    QVERIFY2(r.status == 0, r.err.c_str());
    // The log is taken before the user is made: the server logs the text of
    // its password, which must not reach the store.
    serverLog_ = home_.filePath("server.log");
    QVERIFY(QFile::copy(QString::fromStdString(server_->slowLog().string()), serverLog_));
    const auto u = server_->run(std::string("create user 'shopapp'@'localhost' identified by '") +
                                kPassword + "'; grant select on shop.* to 'shopapp'@'localhost';");
    QVERIFY2(u.status == 0, u.err.c_str());
    handLog_ = home_.filePath("hand.log");
    testfiles::writeFile(handLog_.toStdString(), explaintest::handWrittenLog());
}

void TestExplain::cleanupTestCase() {
    server_.reset();
}

std::unique_ptr<Harness> TestExplain::started() {
    auto h = std::make_unique<Harness>();
    h->importFiles({serverLog_, handLog_});
    h->selectAllDates();
    h->frm().btnQueryMostTime->click();
    return h;
}

bool TestExplain::selectGroup(Harness& h, const QString& text) {
    store::Query& q = h.dat().qry;
    for (std::int64_t i = 0; i < static_cast<std::int64_t>(q.recordCount()); ++i) {
        q.moveTo(i);
        if (QString::fromStdString(q.fieldByName("normsql").asString()).startsWith(text)) {
            h.frm().dbgQueryResult->selectRow(static_cast<int>(i));
            return true;
        }
    }
    return false;
}

void TestExplain::answerConnection(Harness& h, const QString& password) {
    const QString socket = QString::fromStdString(server_->socket());
    h.dialogs.formAnswers.push_back([socket, password](QDialog& dialog) {
        auto* form = qobject_cast<TfrmServerConnection*>(&dialog);
        if (!form || form->windowTitle() != QStringLiteral("服务器连接")) return false;
        form->edSocket->setText(socket);
        form->edUser->setText(QStringLiteral("shopapp"));
        form->edPassword->setText(password);
        form->edDatabase->setText(QStringLiteral("shop"));
        // The form as the user fills it (the password masked).
        form->adjustSize();
        form->grab().save(screenshotPath(QStringLiteral("server_connection.png")));
        return form->edPassword->echoMode() == QLineEdit::Password;
    });
}

void TestExplain::planWindowFromTheMainGrid() {
    auto h = started();
    QVERIFY(selectGroup(*h, QStringLiteral("select price, count(*) from item group by")));
    answerConnection(*h);
    bool checked = false;
    const int seen = withModalWindow<TfrmExplain>(
        [&] { h->frm().miExplain->trigger(); },
        [&](TfrmExplain& w) {
            QVERIFY(QTest::qWaitForWindowExposed(&w));
            // The tree: the full scan and the temporary table are coloured.
            const auto all = w.tvPlan->findItems(QStringLiteral("access_type"),
                                                 Qt::MatchRecursive | Qt::MatchExactly);
            QCOMPARE(all.size(), 1);
            QCOMPARE(all[0]->text(1), QStringLiteral("ALL"));
            QCOMPARE(all[0]->background(0).color(),
                     TfrmExplain::markColour(live::PlanMark::FullScan));
            QVERIFY(!w.tvPlan
                         ->findItems(QStringLiteral("temporary_table"),
                                     Qt::MatchRecursive | Qt::MatchExactly)
                         .isEmpty());
            // The grid: its one row coloured as a full scan.
            QCOMPARE(w.sgPlan->rowCount(), 1);
            QCOMPARE(w.sgPlan->item(0, 0)->background().color(),
                     TfrmExplain::markColour(live::PlanMark::FullScan));
            QVERIFY(w.lbMarks->count() >= 3);  // full scan, filesort, temporary
            QCOMPARE(w.pcTables->count(), 1);
            QCOMPARE(w.pcTables->tabText(0), QStringLiteral("表 item"));
            auto* def = qobject_cast<QPlainTextEdit*>(w.pcTables->widget(0));
            QVERIFY(def && def->toPlainText().contains(QStringLiteral("CREATE TABLE `item`")));
            QVERIFY(w.planText().contains(QStringLiteral("access_type: ALL  <-- !")));
            QVERIFY(w.lblLegend->text().contains(QStringLiteral("全表扫描")));
            // Export: the text and the workbook.
            h->dialogs.saveAnswers.push_back(h->path(QStringLiteral("plan.txt")));
            w.btnExportText->click();
            h->dialogs.saveAnswers.push_back(h->path(QStringLiteral("plan.xls")));
            w.btnExportExcel->click();
            QVERIFY(w.grab().save(screenshotPath(QStringLiteral("explain.png"))));
            checked = true;
        });
    QCOMPARE(seen, 1);
    QVERIFY(checked);
    QVERIFY2(h->dialogs.errors().isEmpty(), qPrintable(h->dialogs.errors().join("\n")));
    QVERIFY(QFile::exists(h->path(QStringLiteral("plan.txt"))));
    QVERIFY(QFile::exists(h->path(QStringLiteral("plan.xls"))));

    // The connection is remembered for the store, the password nowhere.
    QSettings settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("slowlens"),
                       QStringLiteral("slowlens"));
    QVERIFY(settings.fileName().startsWith(home_.path()));
    settings.beginGroup(serverSettingsGroup(h->dbPath()));
    QCOMPARE(settings.value(QStringLiteral("user")).toString(), QStringLiteral("shopapp"));
    settings.endGroup();
    h->dat().conn.exec("PRAGMA wal_checkpoint(TRUNCATE)");
    const std::string folder = h->dir.path().toStdString();
    const auto holding = explaintest::filesHolding(folder, kPassword);
    QVERIFY2(holding.empty(), holding.empty() ? "" : holding[0].c_str());
    QVERIFY(explaintest::filesHolding(home_.path().toStdString(), kPassword).empty());
}

void TestExplain::runsWindowExplainsTheCurrentRun() {
    auto h = started();
    QVERIFY(selectGroup(*h, QStringLiteral("select * from item where id =")));
    answerConnection(*h);
    int plans = 0;
    const int runs = withDetailWindow([&] { h->frm().miShowLogDetail->trigger(); },
                                      [&](TfrmLogDetail& w) {
                                          w.dbgQueryResult->selectRow(0);
                                          plans = withModalWindow<TfrmExplain>(
                                              [&] { w.miExplain->trigger(); },
                                              [&](TfrmExplain& p) {
                                                  QCOMPARE(p.sgPlan->rowCount(), 1);
                                                  QCOMPARE(p.sgPlan->item(0, 3)->text(),
                                                           QStringLiteral("const"));
                                              });
                                      });
    QCOMPARE(runs, 1);
    QCOMPARE(plans, 1);
    QVERIFY2(h->dialogs.errors().isEmpty(), qPrintable(h->dialogs.errors().join("\n")));
}

void TestExplain::aRefusedTextIsOneMessage() {
    auto h = started();
    QVERIFY(selectGroup(*h, QStringLiteral("SELECT N; DROP TABLE t")));
    const int seen =
        withModalWindow<TfrmExplain>([&] { h->frm().miExplain->trigger(); }, [](TfrmExplain&) {});
    QCOMPARE(seen, 0);
    QCOMPARE(h->dialogs.formAnswers.size(), std::size_t{0});  // no form was asked for
    QCOMPARE(h->dialogs.errors().size(), 1);
    QVERIFY(h->dialogs.errors()[0].contains(QStringLiteral("second statement")));
    QCOMPARE(server_->run("select count(*) from shop.t").status, 0);

    // A wrong password: one message, without it.
    QVERIFY(selectGroup(*h, QStringLiteral("select * from item where id =")));
    answerConnection(*h, QStringLiteral("Not-the-pw-1"));
    h->frm().miExplain->trigger();
    QCOMPARE(h->dialogs.errors().size(), 2);
    QVERIFY(h->dialogs.errors()[1].contains(QStringLiteral("Access denied")));
    QVERIFY(!h->dialogs.errors()[1].contains(QStringLiteral("Not-the-pw-1")));
}

void TestExplain::theConnectionItemRemembersAllButThePassword() {
    auto h = started();
    h->dialogs.formAnswers.push_back([](QDialog& dialog) {
        auto* form = qobject_cast<TfrmServerConnection*>(&dialog);
        if (!form || form->edPassword->isEnabled()) return false;
        form->edHost->setText(QStringLiteral("db.example"));
        form->edPort->setValue(3307);
        form->edSocket->clear();
        form->edUser->setText(QStringLiteral("dba"));
        form->cbRequireTls->setChecked(true);
        return true;
    });
    h->frm().miServerConnection->trigger();
    TfrmServerConnection again(h->dbPath(), true);
    QCOMPARE(again.edHost->text(), QStringLiteral("db.example"));
    QCOMPARE(again.edPort->value(), 3307);
    QCOMPARE(again.edUser->text(), QStringLiteral("dba"));
    QVERIFY(again.cbRequireTls->isChecked());
    QVERIFY(again.edPassword->text().isEmpty());
    const live::ServerAddress a = again.address();
    QCOMPARE(QString::fromStdString(a.host), QStringLiteral("db.example"));
    QCOMPARE(a.port, 3307u);
    QVERIFY(a.requireTls);
}

SLOWLENS_UI_TEST_MAIN(TestExplain)
#include "tst_explain.moc"
