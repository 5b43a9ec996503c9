// Reviews in the windows: the review form over rows selected with Ctrl, the
// review columns with 按类别合并, 显示审核 and 隐藏已审核, the pop-up items
// "审核…" and "清空审核…", the question of "清空所有日志" when reviews exist,
// the review state in the comparison window, and the screenshots review.png
// and main-reviews.png.
#include <QDir>
#include <QFileInfo>
#include <QMap>

#include "store/uData.h"
#include "tests/ui/ui_test_support.h"
#include "ui/fCompare.h"
#include "ui/fMain.h"
#include "ui/fReview.h"

using namespace uitest;

namespace {

const QStringList kReviewColumns{"审核状态", "审核备注", "审核人",   "工单",
                                 "审核时间", "首次出现", "最后出现", "新出现"};
const QString kClearQuestion =
    QStringLiteral("删除后需要重新导入日志数据做分析\r\n确定要删除所有日志吗？");
const QString kReviewsKept = QStringLiteral("审核记录会保留；要删除审核记录，请用“清空审核…”。");

// Three statement classes of one fingerprint each; t_orders runs twice.
QByteArray threeClasses() {
    return entry("2024-05-01T10:00:00.000000Z", "app", "localhost", 2.0,
                 "SELECT * FROM t_orders WHERE id = 1;") +
           entry("2024-05-01T10:05:00.000000Z", "app", "localhost", 3.0,
                 "SELECT * FROM t_orders WHERE id = 2;") +
           entry("2024-05-01T11:00:00.000000Z", "app", "localhost", 1.0,
                 "UPDATE t_users SET name = 'a' WHERE id = 7;") +
           entry("2024-05-01T12:00:00.000000Z", "app", "localhost", 0.5,
                 "DELETE FROM t_items WHERE id = 3;");
}

QStringList fieldNames(store::Query& q) {
    QStringList names;
    for (std::size_t c = 0; c < q.fieldCount(); ++c)
        names << QString::fromStdString(q.field(c).name());
    return names;
}

// Every value of a field, in the shown order.
QStringList columnOf(store::Query& q, const char* field) {
    q.fetchAll();
    const auto col = static_cast<std::size_t>(q.fieldByName(field).index());
    QStringList values;
    for (std::size_t row = 0; row < q.recordCount(); ++row) {
        const store::Value& v = q.valueAt(row, col);
        values << (std::holds_alternative<std::string>(v)
                       ? QString::fromStdString(std::get<std::string>(v))
                       : QString());
    }
    return values;
}

// A click on a row of the grid, with Ctrl or Shift as a user adds rows.
void clickRow(DataGrid* grid, int row, Qt::KeyboardModifiers modifiers = {}) {
    const QRect cell = grid->visualRect(grid->model()->index(row, 0));
    QVERIFY2(cell.isValid(), qPrintable(QString::number(row)));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, modifiers, cell.center());
}

// The pop-up menu of the grid opens (its items follow the shown result).
void openMenu(TfrmMain& f) {
    emit f.pmQueryResult->aboutToShow();
}

// What a review form showed before the test filled it.
struct FormSeen {
    int forms = 0;
    QString reviewer, rows, state;
    QStringList states;
};

// The review form's answer: the fields get these values and the form is
// accepted; what it showed first goes to *seen, and the filled-in form to
// the screenshot file, when asked.
void answerReview(ScriptedDialogs& dialogs, store::ReviewState state, const QString& note,
                  const QString& ticket, FormSeen* seen = nullptr, const QString& screenshot = {}) {
    dialogs.formAnswers.push_back([=](QDialog& dialog) {
        auto* form = qobject_cast<TfrmReview*>(&dialog);
        if (!form) return false;
        if (seen) {
            ++seen->forms;
            seen->reviewer = form->edReviewer->text();
            seen->rows = form->lblRows->text();
            seen->state = form->cbState->currentText();
            for (int i = 0; i < form->cbState->count(); ++i)
                seen->states << form->cbState->itemText(i);
        }
        form->setState(state);
        form->memNote->setPlainText(note);
        form->edTicket->setText(ticket);
        if (!screenshot.isEmpty()) {
            form->show();
            if (!QTest::qWaitForWindowExposed(form)) return false;
            if (!form->grab().save(screenshot)) return false;
            form->hide();
        }
        return true;
    });
}

// Runs action; the modal comparison window it opens is handed to inspect
// and then closed.  Returns how many opened.
int withCompareWindow(const std::function<void()>& action,
                      const std::function<void(TfrmCompare&)>& inspect) {
    return uitest::withModalWindow<TfrmCompare>(action, inspect);
}

// A review of a state alone.
store::ReviewInput stateOnly(store::ReviewState state) {
    store::ReviewInput input;
    input.state = state;
    return input;
}

// The window over threeClasses(), its range the whole calendar.
void importThreeClasses(Harness& h) {
    h.importFiles({h.writeLog("three.log", threeClasses())});
    h.selectAllDates();
}

}  // namespace

class TestReviews : public QObject {
    Q_OBJECT
  private slots:
    void reviewsTheSelectedClassRows();
    void reviewFormCancelledDisabledOrWithoutIds();
    void clearAllLogsNamesTheKeptReviews_data();
    void clearAllLogsNamesTheKeptReviews();
    void clearReviewsAsksFirst_data();
    void clearReviewsAsksFirst();
    void comparisonShowsTheReviewState();
    void screenshots();
};

// 按类别合并 with two rows selected by click and Ctrl+click: one review per
// class, shown in the columns when the analysis runs again; 隐藏已审核 hides
// them; 显示审核 alone shows the columns per fingerprint; every box off is
// the plain most-time report.
void TestReviews::reviewsTheSelectedClassRows() {
    Harness h;
    TfrmMain& f = h.frm();
    importThreeClasses(h);
    QCOMPARE(f.reportOptions->cbShowReviews->text(), QStringLiteral("显示审核"));
    QCOMPARE(f.reportOptions->cbUnreviewedOnly->text(), QStringLiteral("隐藏已审核"));
    QCOMPARE(f.miReview->text(), QStringLiteral("审核…"));
    QCOMPARE(f.miClearReviews->text(), QStringLiteral("清空审核…"));
    f.reportOptions->cbByClass->setChecked(true);
    f.btnQueryMostTime->click();
    store::Query& q = h.dat().qry;
    QCOMPARE(q.recordCount(), std::size_t{3});
    const QStringList names = fieldNames(q);
    QCOMPARE(names.mid(names.indexOf("审核状态")), kReviewColumns);
    QCOMPARE(columnOf(q, "审核状态"), QStringList({"未审核", "未审核", "未审核"}));
    const QStringList texts = columnOf(q, "normsql");

    clickRow(f.dbgQueryResult, 0);
    clickRow(f.dbgQueryResult, 1, Qt::ControlModifier);
    QCOMPARE(f.dbgQueryResult->selectionModel()->selectedRows().size(), 2);
    openMenu(f);
    QVERIFY(f.miReview->isEnabled());
    FormSeen seen;
    answerReview(h.dialogs, store::ReviewState::NeedsFix, QStringLiteral("缺少索引\n按 id 查"),
                 QStringLiteral("DBA-42"), &seen);
    f.miReview->trigger();
    QVERIFY2(h.dialogs.errors().isEmpty(), qPrintable(h.dialogs.errors().join('\n')));
    QCOMPARE(seen.forms, 1);
    QCOMPARE(h.dialogs.shown.back().kind, ScriptedDialogs::Kind::Form);
    QCOMPARE(h.dialogs.shown.back().text, QStringLiteral("审核"));
    QCOMPARE(seen.reviewer, QString::fromStdString(Tdat::loginName()));
    QVERIFY2(seen.rows.contains(QStringLiteral("2 行")), qPrintable(seen.rows));
    QCOMPARE(seen.states,
             QStringList({"未审核", "正常", "需优化", "已提交工单", "已修复", "需复查"}));

    // The analysis ran again: both classes 需优化, the third untouched.
    QCOMPARE(columnOf(q, "normsql"), texts);
    QCOMPARE(columnOf(q, "审核状态"), QStringList({"需优化", "需优化", "未审核"}));
    QCOMPARE(columnOf(q, "审核备注"),
             QStringList({"缺少索引\n按 id 查", "缺少索引\n按 id 查", ""}));
    QCOMPARE(columnOf(q, "工单"), QStringList({"DBA-42", "DBA-42", ""}));
    QCOMPARE(columnOf(q, "审核人").first(), QString::fromStdString(Tdat::loginName()));
    const std::vector<store::Review> stored = h.dat().reviews();
    QCOMPARE(stored.size(), std::size_t{2});
    for (const store::Review& r : stored) QVERIFY(r.kind == store::ReviewKind::Class);

    // 隐藏已审核: what still asks for a look.
    f.reportOptions->cbUnreviewedOnly->setChecked(true);
    f.btnQueryMostTime->click();
    QCOMPARE(columnOf(q, "normsql"), QStringList{texts.last()});
    QCOMPARE(columnOf(q, "审核状态"), QStringList{"未审核"});

    // 显示审核 alone: per fingerprint, each showing its class's review.
    f.reportOptions->cbUnreviewedOnly->setChecked(false);
    f.reportOptions->cbByClass->setChecked(false);
    f.reportOptions->cbShowReviews->setChecked(true);
    f.btnQueryMostTime->click();
    QVERIFY(!f.reportOptions->resultByClass());
    QCOMPARE(fieldNames(q).mid(fieldNames(q).indexOf("审核状态")), kReviewColumns);
    QStringList states = columnOf(q, "审核状态");
    states.sort();
    QCOMPARE(states, QStringList({"未审核", "需优化", "需优化"}));

    // Every box off: the plain most-time report, as before.
    f.reportOptions->cbShowReviews->setChecked(false);
    f.btnQueryMostTime->click();
    QCOMPARE(fieldNames(q), QStringList({"id", "查询次数", "总用时", "平均用时", "总行数",
                                         "平均行数", "总检查行数", "平均检查行数", "normsql"}));
    QVERIFY(q.sql().find("slowlens_groups") == std::string::npos);
    QVERIFY(h.dialogs.errors().isEmpty());
}

// A cancelled form saves nothing; a result without the field id disables
// the item; a custom result's rows without an id are left out and its ids
// are fingerprints; one row's form starts from its own review.
void TestReviews::reviewFormCancelledDisabledOrWithoutIds() {
    Harness h;
    TfrmMain& f = h.frm();
    importThreeClasses(h);
    openMenu(f);
    QVERIFY(!f.miReview->isEnabled());  // nothing shown yet

    f.btnQueryMostTime->click();
    clickRow(f.dbgQueryResult, 0);
    openMenu(f);
    QVERIFY(f.miReview->isEnabled());
    f.miReview->trigger();  // no answer queued: the form is cancelled
    QCOMPARE(h.dialogs.shown.back().kind, ScriptedDialogs::Kind::Form);
    QVERIFY(!h.dat().anyReview());

    f.memSQL->setPlainText("select count(*) as n from log");
    f.btnQueryCustom->click();
    openMenu(f);
    QVERIFY(!f.miReview->isEnabled());

    f.memSQL->setPlainText(
        "select case when id = 1 then id end as id, normsql from normsql order by id desc");
    f.btnQueryCustom->click();
    QCOMPARE(h.dat().qry.recordCount(), std::size_t{3});
    openMenu(f);
    QVERIFY(f.miReview->isEnabled());
    f.dbgQueryResult->selectAll();
    FormSeen seen;
    answerReview(h.dialogs, store::ReviewState::Ticket, QStringLiteral("见工单"),
                 QStringLiteral("OPS-7"), &seen);
    f.miReview->trigger();
    QVERIFY2(h.dialogs.errors().isEmpty(), qPrintable(h.dialogs.errors().join('\n')));
    QVERIFY2(seen.rows.contains(QStringLiteral("1 行")), qPrintable(seen.rows));
    QCOMPARE(h.dat().reviews().size(), std::size_t{1});
    const auto own = h.dat().findReview(store::ReviewKind::Fingerprint, 1);
    QVERIFY(own && own->kind == store::ReviewKind::Fingerprint);
    QCOMPARE(own->state, store::ReviewState::Ticket);
    QCOMPARE(own->ticket, std::string("OPS-7"));
    QCOMPARE(h.dat().qry.recordCount(), std::size_t{3});  // the custom statement ran again

    // Only rows without an id: nothing to review, and the form does not open.
    const std::size_t forms = h.dialogs.shown.size();
    f.dbgQueryResult->clearSelection();
    clickRow(f.dbgQueryResult, 2);
    f.miReview->trigger();
    QCOMPARE(h.dialogs.shown.size(), forms + 1);
    QCOMPARE(h.dialogs.shown.back().kind, ScriptedDialogs::Kind::Message);

    // One row with a review of its own: the form starts from it.
    clickRow(f.dbgQueryResult, 0);
    FormSeen again;
    answerReview(h.dialogs, store::ReviewState::Fixed, QStringLiteral("已加索引"), QString(),
                 &again);
    f.miReview->trigger();
    QCOMPARE(again.state, QStringLiteral("已提交工单"));
    QCOMPARE(h.dat().findReview(store::ReviewKind::Fingerprint, 1)->state,
             store::ReviewState::Fixed);
    QVERIFY(h.dialogs.errors().isEmpty());
}

void TestReviews::clearAllLogsNamesTheKeptReviews_data() {
    QTest::addColumn<bool>("withReview");
    QTest::newRow("no reviews") << false;
    QTest::newRow("reviews") << true;
}

// The question names the kept reviews only when there are some; the
// reviews outlive the clearing.
void TestReviews::clearAllLogsNamesTheKeptReviews() {
    QFETCH(bool, withReview);
    Harness h;
    TfrmMain& f = h.frm();
    importThreeClasses(h);
    if (withReview)
        h.dat().saveReview(store::ReviewKind::Class, 1, stateOnly(store::ReviewState::Ok));
    h.dialogs.confirmAnswers.push_back(true);
    f.btnClearAllLogs->click();
    QCOMPARE(h.dialogs.shown.back().kind, ScriptedDialogs::Kind::Confirm);
    QCOMPARE(h.dialogs.shown.back().text,
             withReview ? kClearQuestion + "\r\n" + kReviewsKept : kClearQuestion);
    QCOMPARE(h.scalar("select count(*) from log"), 0);
    QCOMPARE(h.dat().anyReview(), withReview);
    QVERIFY(h.dialogs.errors().isEmpty());
}

void TestReviews::clearReviewsAsksFirst_data() {
    QTest::addColumn<bool>("ok");
    QTest::newRow("Cancel") << false;
    QTest::newRow("OK") << true;
}

// "清空审核…" asks; OK deletes every review and the shown columns say so.
void TestReviews::clearReviewsAsksFirst() {
    QFETCH(bool, ok);
    Harness h;
    TfrmMain& f = h.frm();
    importThreeClasses(h);
    f.reportOptions->cbByClass->setChecked(true);
    h.dat().saveReview(store::ReviewKind::Class, 1, stateOnly(store::ReviewState::NeedsFix));
    f.btnQueryMostTime->click();
    QVERIFY(columnOf(h.dat().qry, "审核状态").contains(QStringLiteral("需优化")));
    h.dialogs.confirmAnswers.push_back(ok);
    openMenu(f);
    QVERIFY(f.miClearReviews->isEnabled());
    f.miClearReviews->trigger();
    QCOMPARE(h.dialogs.shown.back().kind, ScriptedDialogs::Kind::Confirm);
    QCOMPARE(h.dialogs.shown.back().text, QStringLiteral("确定要清空所有审核记录吗？"));
    QCOMPARE(h.dat().anyReview(), !ok);
    QCOMPARE(columnOf(h.dat().qry, "审核状态").contains(QStringLiteral("需优化")), !ok);
    QCOMPARE(h.scalar("select count(*) from log"), 4);  // the logs stay
    QVERIFY(h.dialogs.errors().isEmpty());
}

// The comparison window's column 审核状态 follows 状态, per fingerprint or
// per class as the main window groups: a fingerprint's own review, else its
// class's.
void TestReviews::comparisonShowsTheReviewState() {
    Harness h;
    TfrmMain& f = h.frm();
    // t_new: two IN lists of different length, two fingerprints of one class.
    h.importFiles({h.writeLog(
        "p.log",
        entry("150301 10:00:00", "app", "h", 1.0, "select * from t_old where id = 1") +
            entry("150303 10:00:00", "app", "h", 4.0, "select * from t_new where id in (1, 2)") +
            entry("150303 11:00:00", "app", "h", 2.0,
                  "select * from t_new where id in (1, 2, 3)"))});
    f.dtBeginTime->setDate(QDate(2015, 3, 3));
    f.dtEndTime->setDate(QDate(2015, 3, 4));
    const auto normOf = [&](int seconds) {
        return h.scalar("select normid from log where querytime = " + std::to_string(seconds));
    };
    const auto classOf = [&](int seconds) {
        return h.scalar(
            "select n.classid from log l join normsql n on n.id = l.normid"
            " where l.querytime = " +
            std::to_string(seconds));
    };
    QCOMPARE(classOf(4), classOf(2));
    h.dat().saveReview(store::ReviewKind::Fingerprint, normOf(4),
                       stateOnly(store::ReviewState::Fixed));
    h.dat().saveReview(store::ReviewKind::Class, classOf(1), stateOnly(store::ReviewState::Ok));
    for (const bool byClass : {false, true}) {
        f.reportOptions->cbByClass->setChecked(byClass);
        QStringList titles;
        QMap<qint64, QString> states;
        const int opened = withCompareWindow(
            [&] { f.miCompare->trigger(); },
            [&](TfrmCompare& w) {
                store::Query& q = w.qryCompare;
                titles = fieldNames(q);
                for (q.first(); !q.eof(); q.next())
                    states[q.fieldByName("id").asInt64()] =
                        QString::fromStdString(q.fieldByName("审核状态").asString());
            });
        QCOMPARE(opened, 1);
        QCOMPARE(titles.indexOf("审核状态"), titles.indexOf("状态") + 1);
        QMap<qint64, QString> expected;
        if (byClass) {
            expected[classOf(1)] = QStringLiteral("正常");
            expected[classOf(4)] = QStringLiteral("未审核");
        } else {
            expected[normOf(1)] = QStringLiteral("正常");
            expected[normOf(4)] = QStringLiteral("已修复");
            expected[normOf(2)] = QStringLiteral("未审核");
        }
        QCOMPARE(states, expected);
    }
    QVERIFY(h.dialogs.errors().isEmpty());
}

// The filled-in form as review.png, and the main window with the review
// columns of two reviewed classes as main-reviews.png.
void TestReviews::screenshots() {
    Harness h;
    TfrmMain& f = h.frm();
    importThreeClasses(h);
    f.reportOptions->cbByClass->setChecked(true);
    f.reportOptions->cbShowReviews->setChecked(true);
    f.btnQueryMostTime->click();
    clickRow(f.dbgQueryResult, 0);
    clickRow(f.dbgQueryResult, 1, Qt::ShiftModifier);
    const QString reviewPng = screenshotPath("review.png");
    QFile::remove(reviewPng);
    answerReview(h.dialogs, store::ReviewState::NeedsFix,
                 QStringLiteral("缺少索引：t_orders.id 上没有索引，全表扫描约 120 万行"),
                 QStringLiteral("DBA-1024"), nullptr, reviewPng);
    openMenu(f);
    f.miReview->trigger();
    QVERIFY(QFileInfo(reviewPng).size() > 0);
    QVERIFY2(h.dialogs.errors().isEmpty(), qPrintable(h.dialogs.errors().join('\n')));

    // Wide enough for every column at the width of its contents.
    f.resize(1700, 520);
    f.dbgQueryResult->resizeColumnsToContents();
    QTest::qWait(20);
    const QString mainPng = screenshotPath("main-reviews.png");
    QVERIFY(f.grab().save(mainPng));
    QVERIFY(QFileInfo(mainPng).size() > 0);
    qInfo("screenshots: %s, %s", qPrintable(reviewPng), qPrintable(mainPng));
}

SLOWLENS_UI_TEST_MAIN(TestReviews)
#include "tst_reviews.moc"
