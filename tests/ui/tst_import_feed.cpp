// The window's side of importing as logs are fed: the report of what each
// file added, the status line, and the database box filtering the analysis.
#include <QtTest>

#include "store/uData.h"
#include "tests/ui/ui_test_support.h"

using namespace uitest;

// Qt Test class whose private slots run as test functions, each on its own Harness, so no test
// sees another's imported rows.
class TestImportFeed : public QObject {
    Q_OBJECT
  private slots:
    void reportSaysWhatEachFileAdded();
    void databaseBoxFiltersTheAnalysisAndTheRuns();
};

namespace {

// Three runs of one account: the first sets database shop, the second has no use line and the test
// below expects it under shop too, the third sets hr. The two shop runs share one statement,
// giving one fingerprint with two runs in shop and one with one run in hr.
QByteArray twoDatabases() {
    return "/usr/sbin/mysqld, Version: 5.5.53-log. started with:\n" +
           entry("2024-05-01T10:00:00Z", "a", "h", 2, "use shop;\nselect * from orders;") +
           entry("2024-05-01T10:00:01Z", "a", "h", 3, "select * from orders;") +
           entry("2024-05-01T10:00:02Z", "a", "h", 5, "use hr;\nselect * from people;");
}

}  // namespace

// A first import of one new file reports only in the status line. Importing the same file again
// with a non-log file brings one message with a line per file, in the order given.
void TestImportFeed::reportSaysWhatEachFileAdded() {
    Harness h;
    const QString log = h.writeLog("slow.log", twoDatabases());
    // Its content has no slow-log header line, so the import rejects the file instead of reading
    // it.
    const QString readme = h.writeLog("README", "SlowLens\n");
    h.importFiles({log});
    QVERIFY(h.dialogs.messages().isEmpty());  // one new file: the status line says it
    QCOMPARE(h.frm().reportOptions->lblStatus->text(), QStringLiteral("导入完成：新增3条记录"));
    QVERIFY(h.frm().reportOptions->lblStatus->isVisible());
    h.importFiles({log, readme});
    QCOMPARE(h.dialogs.messages().size(), 1);
    QCOMPARE(h.dialogs.messages().front(),
             QStringLiteral("slow.log：没有新内容（此前已导入3条记录）\r\n"
                            "README：不是慢查询日志（前64 KiB中没有MySQL、MariaDB或Percona"
                            "慢查询日志的头行），未导入"));
    // The repeated file and the rejected file add nothing, so the status line counts 0.
    QCOMPARE(h.frm().reportOptions->lblStatus->text(), QStringLiteral("导入完成：新增0条记录"));
    // Still 3: re-importing the same file stored no duplicate runs.
    QCOMPARE(h.scalar("select count(*) from log"), 3);
}

// Runs the analysis for each database text under every option combination and checks the
// fingerprint count and, where set, the runs of the first row.
void TestImportFeed::databaseBoxFiltersTheAnalysisAndTheRuns() {
    Harness h;
    TfrmMain& f = h.frm();
    h.importFiles({h.writeLog("slow.log", twoDatabases())});
    QCOMPARE(f.lblDatabase->text(), QStringLiteral("数据库"));
    QCOMPARE(f.cbDatabase->count(), 3);  // empty, hr, shop
    // Both pickers on the day of the entries so the date range holds all three runs.
    f.dtBeginTime->setDate(QDate(2024, 5, 1));
    f.dtEndTime->setDate(QDate(2024, 5, 1));
    // Each case: the database text, the expected fingerprints, and the runs of the first row, or
    // -1 to skip the detail window. The empty text mixes both groups, so its first row could be
    // either; an unknown name yields nothing to open.
    const struct {
        const char* database;
        int fingerprints;
        int runsOfFirst;
    } cases[] = {{"", 2, -1}, {"shop", 1, 2}, {"hr", 1, 1}, {"nowhere", 0, -1}};
    // Every combination of 按类别合并 and 显示分布 filters alike (regression
    // 2026-12-13: both used to refuse a database).
    for (const int options : {0, 1, 2, 3}) {
        // Bit 0 sets 按类别合并 and bit 1 sets 显示分布, so the values 0 to 3 cover all four combinations.
        f.reportOptions->cbByClass->setChecked((options & 1) != 0);
        f.reportOptions->cbShowDist->setChecked((options & 2) != 0);
        for (const auto& c : cases) {
            // Edit text rather than an item, so "nowhere", which is not in the list, is still
            // taken as a filter and gives 0 rows.
            f.cbDatabase->setEditText(QString::fromUtf8(c.database));
            f.btnQueryMostTime->click();
            QVERIFY2(h.dialogs.messages().isEmpty(), qPrintable(h.dialogs.messages().join('\n')));
            QCOMPARE(h.dat().qry.recordCount(), c.fingerprints);
            if (c.runsOfFirst < 0) continue;
            int runs = -1;
            // The second callback runs while the detail window is up, so qryLog holds the runs of
            // the current first row.
            withDetailWindow([&] { f.btnShowQueryLog->click(); },
                             [&](TfrmLogDetail&) { runs = h.dat().qryLog.recordCount(); });
            QCOMPARE(runs, c.runsOfFirst);
        }
    }
}

SLOWLENS_UI_TEST_MAIN(TestImportFeed)
#include "tst_import_feed.moc"
