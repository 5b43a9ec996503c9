// Renders both windows, with a log imported and an analysis shown, to
// screenshots/main.png and screenshots/detail.png in the build folder, and
// the trend of a log of 43 seconds to trend-short.png, for a reviewer to
// look at.
#include <QDir>
#include <QPixmap>

#include <QChart>
#include <QDateTimeAxis>
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QLineSeries>

#include "store/uData.h"
#include "tests/ui/ui_test_support.h"
#include "ui/fTrend.h"

using namespace uitest;

namespace {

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
    void rendersTheTrendOfAShortLog();
};

// A log of 43 seconds in a day's range: second buckets, a line with points
// over the runs, whole-number count ticks.
void TestScreenshots::rendersTheTrendOfAShortLog() {
    Harness h;
    QByteArray log;
    const double times[] = {0.000008, 0.2, 1.5, 0.03, 0.004, 2.5, 0.7, 0.05, 0.0009, 0.12};
    for (int i = 0; i < 10; ++i)
        log += entry(qPrintable(QStringLiteral("2024-05-01T10:00:%1.000000Z")
                                    .arg(i * 43 / 9, 2, 10, QLatin1Char('0'))),
                     "app", "localhost", times[i], "select * from t where id = 1;");
    h.importFiles({h.writeLog("short.log", log)});
    store::TrendRequest r;
    r.id = 1;
    r.range = store::DayRange{{2024, 5, 1}, {2024, 5, 1}};
    TfrmTrend w(h.dat(), r, QStringLiteral("select * from t where id = ?"), h.dialogs);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QCOMPARE(w.trend().unit, store::BucketUnit::Second);
    QVERIFY(w.timeChart()->title().startsWith(QStringLiteral("每秒")));
    const auto* runs = qobject_cast<QLineSeries*>(w.timeChart()->series().front());
    QVERIFY(runs && runs->count() >= 10);
    const auto* x = qobject_cast<QDateTimeAxis*>(w.timeChart()->axes(Qt::Horizontal).front());
    QVERIFY(x->min().secsTo(x->max()) >= 43);
    QVERIFY(x->min().secsTo(x->max()) < 120);
    // The axis titles read whole, not cut to an ellipsis.
    QStringList texts;
    for (QGraphicsItem* item : w.timeChart()->scene()->items())
        if (const auto* t = dynamic_cast<const QGraphicsTextItem*>(item)) texts << t->toPlainText();
    QVERIFY2(texts.contains(QStringLiteral("次数")), qPrintable(texts.join(QLatin1Char('|'))));
    QVERIFY2(texts.contains(QStringLiteral("总用时（秒）")),
             qPrintable(texts.join(QLatin1Char('|'))));
    const QString png = screenshotPath("trend-short.png");
    QVERIFY(w.savePng(png));
    qInfo("screenshot: %s", qPrintable(png));
}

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
