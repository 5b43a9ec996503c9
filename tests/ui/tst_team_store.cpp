// The read-only ClickHouse team store window "ClickHouse 团队库（只读）",
// opened from the result grid's menu, over a private ClickHouse server the
// test starts: the most-time report per fingerprint and per class, the
// comparison with the days before, sorting by a title, and a refused login.
#include <QtTest>

#include "store/clickhouse_http.h"
#include "store/uData.h"
#include "tests/support/clickhouse_server.h"
#include "tests/ui/ui_test_support.h"
#include "ui/fMain.h"
#include "ui/fTeamStore.h"

using namespace uitest;

class TestTeamStore : public QObject {
    Q_OBJECT
  private slots:
    void reportsAndComparisonComeFromClickHouse();
};

namespace {

// Two days: orders three times on the first, once on the second (2 s);
// people once, then twice.
QByteArray twoDays() {
    QByteArray text = "/usr/sbin/mysqld, Version: 5.7.12-log. started with:\n";
    text += entry("2024-05-01T10:00:00Z", "app", "h", 1, "select * from orders where id = 1;");
    text += entry("2024-05-01T10:00:01Z", "app", "h", 1, "select * from orders where id = 2;");
    text += entry("2024-05-01T10:00:02Z", "app", "h", 1, "select * from orders where id = 3;");
    text += entry("2024-05-01T10:00:03Z", "app", "h", 0.5, "select name from people where id = 1;");
    text += entry("2024-05-02T10:00:00Z", "app", "h", 2, "select * from orders where id = 4;");
    text +=
        entry("2024-05-02T10:00:01Z", "web", "h", 0.25, "select name from people where id = 2;");
    text +=
        entry("2024-05-02T10:00:02Z", "web", "h", 0.25, "select name from people where id = 3;");
    return text;
}

// The row of the result whose statement holds `part`; -1 when none does.
int rowHolding(store::Query& q, const char* part) {
    for (std::size_t i = 0; i < q.recordCount(); ++i) {
        q.moveTo(i);
        if (q.fieldByName("normsql").asString().find(part) != std::string::npos)
            return static_cast<int>(i);
    }
    return -1;
}

}  // namespace

void TestTeamStore::reportsAndComparisonComeFromClickHouse() {
    if (!testdb::clickhouseInstalled()) {
        if (fixtures::underCI()) QFAIL("clickhouse-server is not installed");
        QSKIP("clickhouse-server is not installed (bash scripts/deps.sh)");
    }
    testdb::ClickHouseServer server;
    Harness h;
    h.importFiles({h.writeLog("db1-slow.log", twoDays())});
    QCOMPARE(h.scalar("select count(*) from log"), 7);
    {
        store::ClickHouseClient client({server.url(), "team_ui", "default", ""});
        QCOMPARE(h.dat().pushToClickHouse(client).runs, 7);
    }
    int opened = withModalWindow<TfrmTeamStore>(
        [&] { h.frm().miTeamStore->trigger(); },
        [&](TfrmTeamStore& w) {
            QCOMPARE(w.windowTitle(), QStringLiteral("ClickHouse 团队库（只读）"));
            QCOMPARE(w.edPassword->echoMode(), QLineEdit::Password);
            w.edUrl->setText(QString::fromStdString(server.url()));
            w.edDatabase->setText(QStringLiteral("team_ui"));
            w.dtBegin->setDate(QDate(2024, 5, 2));
            w.dtEnd->setDate(QDate(2024, 5, 2));

            // The second day per fingerprint, the costliest first.
            w.btnReport->click();
            store::Query& q = w.qryResult;
            QVERIFY(q.active());
            QCOMPARE(q.recordCount(), std::size_t{2});
            q.moveTo(0);
            QVERIFY(q.fieldByName("normsql").asString().find("orders") != std::string::npos);
            QCOMPARE(q.fieldByName("查询次数").asInt64(), 1);
            QCOMPARE(q.fieldByName("总用时").asFloat(), 2.0);
            const int people = rowHolding(q, "people");
            QVERIFY(people >= 0);
            QCOMPARE(q.fieldByName("查询次数").asInt64(), 2);
            QCOMPARE(q.fieldByName("总用时").asFloat(), 0.5);
            QVERIFY(w.lblStatus->text().contains(QStringLiteral("2 行")));

            // One account, then one server that no run has.
            w.edAccount->setText(QStringLiteral("web@h"));
            w.btnReport->click();
            QCOMPARE(q.recordCount(), std::size_t{1});
            w.edAccount->clear();
            w.edServer->setText(QStringLiteral("db2"));
            w.btnReport->click();
            QCOMPARE(q.recordCount(), std::size_t{0});
            w.edServer->setText(QStringLiteral("db1-slow"));
            w.btnReport->click();
            QCOMPARE(q.recordCount(), std::size_t{2});

            // Sorting by a title, as in the main window: descending first.
            emit w.dbgResult->titleClicked(QStringLiteral("总用时"));
            q.moveTo(0);
            QCOMPARE(q.fieldByName("总用时").asFloat(), 2.0);
            emit w.dbgResult->titleClicked(QStringLiteral("总用时"));
            q.moveTo(0);
            QCOMPARE(q.fieldByName("总用时").asFloat(), 0.5);

            // The second day against the first.
            w.btnCompare->click();
            QCOMPARE(q.recordCount(), std::size_t{2});
            const int orders = rowHolding(q, "orders");
            QVERIFY(orders >= 0);
            QVERIFY(w.lblStatus->text().contains(QStringLiteral("2024-05-01 至 2024-05-01")));
            QVERIFY(h.dialogs.errors().isEmpty());
            w.resize(980, 560);
            QVERIFY(w.grab().save(screenshotPath(QStringLiteral("team-store.png"))));

            // Per class.
            w.cbByClass->setChecked(true);
            w.btnReport->click();
            QVERIFY(q.recordCount() >= 1);

            // A refused password says so, without the password; the result stays.
            w.edUser->setText(QString::fromUtf8(testdb::kTeamUser));
            w.edPassword->setText(QStringLiteral("not-the-password"));
            const std::size_t shown = q.recordCount();
            w.btnReport->click();
            QCOMPARE(h.dialogs.errors().size(), 1);
            const QString error = h.dialogs.errors().front();
            QVERIFY2(error.contains(QStringLiteral("refused the login of user 'team'")),
                     qPrintable(error));
            QVERIFY(!error.contains(QStringLiteral("not-the-password")));
            QCOMPARE(q.recordCount(), shown);
        });
    QCOMPARE(opened, 1);
}

SLOWLENS_UI_TEST_MAIN(TestTeamStore)
#include "tst_team_store.moc"
