// The main window's class grouping and distribution columns, the runs of a
// class, the status line of an empty range and the trend chart window, with
// the screenshots main-classes.png and trend.png.
#include <QApplication>
#include <QChart>
#include <QDir>
#include <QFileInfo>

#include <QTimer>
#include <cstdlib>

#include "store/uData.h"
#include "tests/ui/ui_test_support.h"
#include "ui/fTrend.h"

using namespace uitest;

namespace {

// The titles of the query's current columns in order, so whole report layouts can be compared as
// one list.
QStringList fieldNames(store::Query& q) {
    QStringList names;
    for (std::size_t c = 0; c < q.fieldCount(); ++c)
        names << QString::fromStdString(q.field(c).name());
    return names;
}

// Opens the trend window by the pop-up item and hands it to inspect.
int withTrendWindow(TfrmMain& f, const std::function<void(TfrmTrend&)>& inspect) {
    // The trend window runs modally, so trigger() returns only after it closes. A zero-interval
    // timer fires inside that modal loop, finds the visible TfrmTrend, runs inspect and rejects
    // the window, which ends the loop. The count returned is how often inspect ran, and callers
    // expect 1.
    int seen = 0;
    QTimer poll;
    poll.setInterval(0);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* w = qobject_cast<TfrmTrend*>(QApplication::activeModalWidget());
        if (!w || !w->isVisible()) return;
        ++seen;
        inspect(*w);
        w->reject();
    });
    poll.start();
    f.miShowTrend->trigger();
    poll.stop();
    return seen;
}

// Steps once and reads column 0 of the first row as a 64-bit integer on the data module's own
// connection; nothing checks that a row came back.
std::int64_t datatest_scalar(Tdat& dat, const std::string& sql) {
    store::Statement s(dat.conn, sql);
    s.step();
    return s.columnInt64(0);
}

}  // namespace

class TestClasses : public QObject {
    Q_OBJECT
  private slots:
    void bothBoxesOffKeepTheMainReport();
    void classRowsWithDistributionsAndTheirRuns();
    void emptyRangeSaysWhichDaysAreStored();
    void trendOfStrayTimesSaysWhatItLeftOut();
    void screenshots();
};

void TestClasses::bothBoxesOffKeepTheMainReport() {
    const QString log = fixtureLog("mysql-ubuntu-5.5.53.log");
    SLOWLENS_REQUIRE_FILE(log);
    Harness h;
    h.importFiles({log});
    h.selectAllDates();
    h.frm().btnQueryMostTime->click();
    QCOMPARE(fieldNames(h.dat().qry),
             QStringList({"id", "查询次数", "总用时", "平均用时", "总行数", "平均行数",
                          "总检查行数", "平均检查行数", "normsql"}));
    // The grouped form is told apart by the name slowlens_groups in the statement text, which must
    // be absent here.
    QVERIFY(h.dat().qry.sql().find("slowlens_groups") == std::string::npos);
    QVERIFY(!h.frm().reportOptions->lblStatus->isVisible());
}

void TestClasses::classRowsWithDistributionsAndTheirRuns() {
    const QString log = fixtureLog("mysql-ubuntu-5.5.53.log");
    SLOWLENS_REQUIRE_FILE(log);
    Harness h;
    TfrmMain& f = h.frm();
    h.importFiles({log});
    h.selectAllDates();
    QCOMPARE(f.reportOptions->cbByClass->text(), QStringLiteral("按类别合并"));
    QCOMPARE(f.reportOptions->cbShowDist->text(), QStringLiteral("显示分布"));
    // With both boxes on, each row is one class, so the row count must equal the number of
    // distinct classid values in normsql.
    f.reportOptions->cbByClass->setChecked(true);
    f.reportOptions->cbShowDist->setChecked(true);
    f.btnQueryMostTime->click();
    store::Query& q = h.dat().qry;
    const QStringList names = fieldNames(q);
    for (const char* title :
         {"最大用时", "95%用时", "锁表用时", "时间占比", "首次执行", "最后执行"})
        QVERIFY2(names.contains(QString::fromUtf8(title)), title);
    // The review columns follow the report's own, which end with normsql.
    const qsizetype reviews = names.indexOf(QStringLiteral("审核状态"));
    // indexOf gives -1 when the title is missing, so reviews > 0 checks both that the column is
    // there and that something comes before it.
    QVERIFY(reviews > 0);
    QCOMPARE(names.at(reviews - 1), QStringLiteral("normsql"));
    QCOMPARE(names.last(), QStringLiteral("新出现"));
    const std::int64_t classes =
        datatest_scalar(h.dat(), "select count(distinct classid) from normsql");
    QCOMPARE(static_cast<std::int64_t>(q.recordCount()), classes);

    // The row with the most runs: its runs window holds every run of the class.
    f.dbgQueryResultTitleClick(QStringLiteral("查询次数"));
    f.dbgQueryResult->selectRow(0);
    const int classId = q.fieldByName("id").asInteger();
    const std::int64_t runs = q.fieldByName("查询次数").asInt64();
    std::size_t shown = 0;
    // The runs window's row count is taken from qryLog while the window is open; the 1 is how many
    // times that inspection ran.
    QCOMPARE(withDetailWindow([&] { f.btnShowQueryLog->click(); },
                              [&](TfrmLogDetail&) { shown = h.dat().qryLog.recordCount(); }),
             1);
    QCOMPARE(static_cast<std::int64_t>(shown), runs);
    // An independent count by a join: the runs of every statement whose class is this id must
    // equal the row's runs.
    QCOMPARE(datatest_scalar(h.dat(),
                             "select count(*) from log l join normsql n on n.id = "
                             "l.normid where n.classid = " +
                                 std::to_string(classId)),
             runs);
    f.dbgQueryResultTitleClick(QStringLiteral("95%用时"));  // sorting works on the new columns
    // A first click on a title sorts that column descending, so the sort text is the title
    // followed by DESC.
    QCOMPARE(QString::fromStdString(q.sort()), QStringLiteral("95%用时 DESC"));
    QVERIFY(h.dialogs.errors().isEmpty());

    // Sorting by runs again puts the busiest class back in row 0, so the trend's histogram bars
    // must add up to the same runs.
    f.dbgQueryResultTitleClick(QStringLiteral("查询次数"));
    f.dbgQueryResult->selectRow(0);
    QCOMPARE(withTrendWindow(f,
                             [&](TfrmTrend& w) {
                                 std::int64_t bars = 0;
                                 for (auto n : w.trend().histogram) bars += n;
                                 QCOMPARE(bars, runs);
                                 QVERIFY(!w.timeChart()->series().isEmpty());
                             }),
             1);
    QVERIFY(h.dialogs.errors().isEmpty());
}

void TestClasses::emptyRangeSaysWhichDaysAreStored() {
    const QString log = fixtureLog("mysql-ubuntu-5.5.53.log");
    SLOWLENS_REQUIRE_FILE(log);
    Harness h;
    h.importFiles({log});
    // A two-day range for which the report returns no rows, so the status line must say there are
    // no runs and name the stored span.
    h.frm().dtBeginTime->setDate(QDate(2001, 1, 1));
    h.frm().dtEndTime->setDate(QDate(2001, 1, 2));
    h.frm().reportOptions->cbByClass->setChecked(true);
    h.frm().btnQueryMostTime->click();
    QCOMPARE(h.dat().qry.recordCount(), 0u);
    QVERIFY(h.frm().reportOptions->lblStatus->isVisible());
    QVERIFY(h.frm().reportOptions->lblStatus->text().contains(QStringLiteral("没有执行记录")));
    QVERIFY(
        h.frm().reportOptions->lblStatus->text().contains(QStringLiteral("已存储的执行记录从")));
    // Importing the same file again replaces the status text with the import's outcome, which
    // begins with 导入完成.
    h.importFiles({log});  // the status line then says what the import added
    QVERIFY(!h.frm().reportOptions->lblStatus->text().contains(QStringLiteral("没有执行记录")));
    QVERIFY(h.frm().reportOptions->lblStatus->text().startsWith(QStringLiteral("导入完成")));
}

// Times far beyond the calendar, and the years 1 and 9999: the chart has few
// buckets, several days each, and its title says what it could not draw.
void TestClasses::trendOfStrayTimesSaysWhatItLeftOut() {
    const QString log = fixtureLog("mysql-ubuntu-5.5.53.log");
    SLOWLENS_REQUIRE_FILE(log);
    Harness h;
    h.importFiles({log});
    Tdat& dat = h.dat();
    // Takes the statement of the first stored run: its existing runs and one new run get the two
    // edge times, and one new run gets 1e300, the only one counted as out of span.
    const std::int64_t id = datatest_scalar(dat, "select normid from log order by id limit 1");
    const std::int64_t runs =
        datatest_scalar(dat, "select count(*) from log where normid = " + std::to_string(id));
    QVERIFY(runs >= 1);
    dat.conn.exec("update log set exectime = -693592.5 where normid = " + std::to_string(id));
    dat.conn.exec("insert into log (normid, exectime, querytime) values (" + std::to_string(id) +
                  ", 2958465.5, 1), (" + std::to_string(id) + ", 1e300, 1)");
    // Built directly rather than through the menu, grouping by fingerprint on this id; the checks
    // read its computed trend and chart, so it is never shown.
    TfrmTrend w(dat, {store::GroupBy::Fingerprint, static_cast<int>(id), {}, {}}, QString(),
                h.dialogs);
    QCOMPARE(w.trend().outOfSpan, std::int64_t{1});
    // Covering the whole calendar widens each bucket to several days so that the count stays
    // within kMaxBuckets; the title then states that width.
    QVERIFY(static_cast<std::int64_t>(w.trend().buckets.size()) <= store::kMaxBuckets);
    QVERIFY(w.timeChart()->title().contains(QStringLiteral("未画出")));
    QVERIFY(w.timeChart()->title().contains(QStringLiteral("每 %1 天").arg(w.trend().bucketDays)));
}

// Class grouping with distributions and the chart of the busiest class, on a
// generated log of three days, as main-classes.png and trend.png.
void TestClasses::screenshots() {
    const QString generator = QStringLiteral(SLOWLENS_SHARED_DIR "/bench/gen-slowlog");
    SLOWLENS_REQUIRE_FILE(generator);
    // Skips when the generator or the interpreter is absent; std::system returns 0 only when the
    // generator succeeds.
    if (!QFileInfo::exists("/usr/bin/python3")) QSKIP("no /usr/bin/python3");
    Harness h;
    TfrmMain& f = h.frm();
    const QString log = h.path("generated.log");
    const QString cmd =
        QStringLiteral("/usr/bin/python3 '%1' --entries 3000 --days 3 --format mixed -o '%2'")
            .arg(generator, log);
    QCOMPARE(std::system(cmd.toLocal8Bit().constData()), 0);
    h.importFiles({log});
    h.selectAllDates();
    f.reportOptions->cbByClass->setChecked(true);
    f.reportOptions->cbShowDist->setChecked(true);
    f.btnQueryMostTime->click();
    f.dbgQueryResultTitleClick(QStringLiteral("总用时"));
    f.dbgQueryResult->selectRow(0);
    // A fixed 1900 by 560 size gives the screenshot the same shape on every run.
    f.resize(1900, 560);
    QVERIFY(f.grab().save(screenshotPath("main-classes.png")));
    QCOMPARE(
        withTrendWindow(f, [&](TfrmTrend& w) { QVERIFY(w.savePng(screenshotPath("trend.png"))); }),
        1);
    QVERIFY(h.dialogs.errors().isEmpty());
}

SLOWLENS_UI_TEST_MAIN(TestClasses)
#include "tst_classes.moc"
