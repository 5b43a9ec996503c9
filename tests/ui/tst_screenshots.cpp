// Renders both windows, with a log imported and an analysis shown, to
// screenshots/main.png and screenshots/detail.png in the build folder, for a
// reviewer to look at.
#include <QDir>
#include <QPixmap>

#include "uData.h"
#include "ui_test_support.h"

using namespace uitest;

namespace {

QString screenshotPath(const QString& name) {
    const QString dir = QStringLiteral(SLOWLENS_BINARY_DIR "/screenshots");
    QDir().mkpath(dir);
    return dir + "/" + name;
}

// True when every character of the text has a glyph in the widget's font.
bool rendersInFont(const QWidget* w, const QString& text) {
    const QFontMetrics fm(w->font());
    for (const QChar ch : text)
        if (!fm.inFont(ch)) return false;
    return true;
}

}  // namespace

class TestScreenshots : public QObject {
    Q_OBJECT
  private slots:
    void rendersBothWindows();
};

void TestScreenshots::rendersBothWindows() {
    const QString log = fixtureLog("mysql-ubuntu-5.5.53.log");
    SLOWLENS_REQUIRE_FILE(log);
    Harness h;
    TfrmMain& f = h.frm();
    h.importFiles({log});
    h.selectAllDates();
    f.btnQueryMostTime->click();
    f.memSQL->setPlainText(
        "select a.account, count(*) from log l\n"
        "  left join account a on a.id = l.accountid group by a.account");
    f.dbgQueryResult->selectRow(1);
    QVERIFY(h.dialogs.errors().isEmpty());
    for (const QWidget* w : f.findChildren<QWidget*>())
        if (const auto* b = qobject_cast<const QPushButton*>(w))
            QVERIFY2(rendersInFont(b, b->text()), qPrintable(b->text()));

    const QString mainPng = screenshotPath("main.png");
    QVERIFY(f.grab().save(mainPng));
    QVERIFY(QFileInfo(mainPng).size() > 0);

    QString detailPng;
    const int opened = withDetailWindow([&] { f.btnShowQueryLog->click(); },
                                        [&](TfrmLogDetail& w) {
                                            detailPng = screenshotPath("detail.png");
                                            QVERIFY(w.grab().save(detailPng));
                                        });
    QCOMPARE(opened, 1);
    QVERIFY(QFileInfo(detailPng).size() > 0);
    qInfo("screenshots: %s, %s", qPrintable(mainPng), qPrintable(detailPng));
}

SLOWLENS_UI_TEST_MAIN(TestScreenshots)
#include "tst_screenshots.moc"
