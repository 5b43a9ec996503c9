// The comparison window (see fCompare.h).
//
// Design notes:
//  1. The window runs the comparison once when first shown and again at each
//     click of "开始对比"; the result lives in the window's own query over a
//     temporary table of the connection, so the main window's result stays.
//  2. A double click or "查看查询日志" opens the runs of the current group
//     in range B (every fingerprint of a class when grouping by class), with
//     the account and database the comparison used.
//  3. The export writes the grid as it stands (its sort order included) to
//     one sheet named after both ranges as the pickers show them.
//  4. The summary boxes hold all their lines.  When the base range holds no
//     run, a line above them says so and offers the period of the same
//     length that ends on the day of the last run before it.
//  5. Each picker takes a day and a minute.  A range from 00:00 of its first
//     day to 23:59 of its last is the range of those whole days, as the main
//     window's; any other range holds the runs from its first minute to the
//     end of its last minute (xx:xx:59.999), both included.
//  6. The grid shows each group's review state in the column 审核状态 after
//     状态; the export writes it too.
//  7. The comparison's reading of the runs, a sort, the runs of a group and
//     the export run with the busy line (busy_line.h): a stop leaves the
//     summaries and the grid as they were.
#include "ui/fCompare.h"

#include <QFile>
#include <QResizeEvent>
#include <QShowEvent>

#include <memory>

#include "analysis/compare.h"
#include "analysis/compare_reviews.h"
#include "analysis/compare_table.h"
#include "analysis/display_format.h"
#include "analysis/statements.h"
#include "base/datetime.h"
#include "store/uData.h"
#include "ui/application.h"
#include "ui/export_action.h"
#include "ui/fLogDetail.h"

namespace {

constexpr QSize kClientSize{900, 560};

const QString kMsgCompareFirst = QStringLiteral("请先对比分析!");

store::CivilDate civil(const QDate& d) {
    return {d.year(), d.month(), d.day()};
}

QString dayText(const store::CivilDate& d) {
    return QDate(d.year, d.month, d.day).toString(QStringLiteral("yyyy-MM-dd"));
}

constexpr double kMinute = 1.0 / 1440;
constexpr double kLastInstant = 0.001 / 86400;  // the last millisecond of a minute
const QTime kLastMinute(23, 59);

// A day-and-minute picker; the end of a range starts at the day's last minute.
QDateTimeEdit* makeDatePicker(QWidget* parent, bool rangeEnd) {
    auto* dt = new QDateTimeEdit(parent);
    dt->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm"));
    dt->setCalendarPopup(true);
    dt->setTime(rangeEnd ? kLastMinute : QTime(0, 0));
    return dt;
}

double dateTimeValue(const QDateTime& t) {
    slowlens::DateTimeParts p;
    p.year = t.date().year();
    p.month = t.date().month();
    p.day = t.date().day();
    p.hour = t.time().hour();
    p.minute = t.time().minute();
    return slowlens::toDateTime(p);
}

// The range of two pickers (design note 5).
store::DayRange pickedRange(const QDateTimeEdit* begin, const QDateTimeEdit* end) {
    store::DayRange r{civil(begin->date()), civil(end->date())};
    const QTime first(begin->time().hour(), begin->time().minute());
    const QTime last(end->time().hour(), end->time().minute());
    if (first != QTime(0, 0) || last != kLastMinute) {
        r.from = dateTimeValue(QDateTime(begin->date(), first));
        r.through = dateTimeValue(QDateTime(end->date(), last)) + kMinute - kLastInstant;
    }
    return r;
}

// A moment of a range to the minute.
QString minuteText(double at) {
    return QString::fromStdString(slowlens::formatDateTime(at).substr(0, 16));
}

// Seconds as the grids show them: six decimals, no noise, no exponent.
QString seconds(double v) {
    return QString::fromStdString(store::displayText(store::Value{v}, store::ColumnKind::Seconds));
}

QString namedTimes(const std::vector<store::NamedTime>& list) {
    QStringList parts;
    for (const auto& n : list)
        parts << QString::fromStdString(n.name.empty() ? "-" : n.name) + " " + seconds(n.time);
    return parts.isEmpty() ? QStringLiteral("-") : parts.join(QStringLiteral("；"));
}

QString dateTimeText(const std::optional<double>& t) {
    return t ? QString::fromStdString(slowlens::formatDateTime(*t)) : QStringLiteral("-");
}

}  // namespace

QString summaryText(const QString& title, const store::DayRange& range,
                    const store::RangeSummary& s, bool byClass) {
    QString text = range.hasMoments() ? QStringLiteral("%1 %2 至 %3\n")
                                            .arg(title, minuteText(store::rangeBounds(range).first),
                                                 minuteText(store::rangeBounds(range).second))
                                      : QStringLiteral("%1 %2 至 %3（%4 天）\n")
                                            .arg(title, dayText(range.begin), dayText(range.end))
                                            .arg(store::rangeDays(range));
    text += QStringLiteral("查询次数 %1，总用时 %2，%3 %4 个，前10组用时占比 %5\n")
                .arg(s.runs)
                .arg(seconds(s.total), byClass ? QStringLiteral("类别") : QStringLiteral("语句"))
                .arg(s.groups)
                .arg(s.top10Share ? QString::number(*s.top10Share * 100, 'f', 1) + "%"
                                  : QStringLiteral("-"));
    text += QStringLiteral("首次执行 %1，最后执行 %2\n")
                .arg(dateTimeText(s.firstRun), dateTimeText(s.lastRun));
    text += QStringLiteral("账号用时：") + namedTimes(s.topAccounts);
    if (s.hasDatabases) text += QStringLiteral("\n数据库用时：") + namedTimes(s.topDatabases);
    return text;
}

TfrmCompare::TfrmCompare(Tdat& dat, Dialogs& dialogs, const CompareOptions& options,
                         QWidget* parent)
    : GuardedEvents<QDialog>(parent),
      qryCompare(dat.conn),
      dat_(dat),
      dialogs_(dialogs),
      options_(options),
      anchors_(kClientSize),
      dsCompare_(qryCompare) {
    setModal(true);
    setSizeGripEnabled(true);
    setAttribute(Qt::WA_WindowPropagation);
    setWindowTitle(QStringLiteral("对比分析"));
    resize(kClientSize);
    setMinimumSize(kClientSize);  // the anchored controls need their design room
    createControls();
    connectHandlers();
    setRanges();
}

TfrmCompare::~TfrmCompare() {
    dbgCompare->setDataSource(nullptr);
    dbmSQL->setDataSource(nullptr);
    qryCompare.close();
}

void TfrmCompare::createControls() {
    const auto label = [this](const QString& text, QPoint at) {
        auto* l = new QLabel(text, this);
        l->adjustSize();
        anchors_.place(l, QRect(at, l->size()), akLeft | akTop);
        return l;
    };
    const auto picker = [this](const QRect& r, bool rangeEnd) {
        QDateTimeEdit* dt = makeDatePicker(this, rangeEnd);
        anchors_.place(dt, r, akLeft | akTop);
        return dt;
    };
    const auto button = [this](const QString& text, const QRect& r) {
        auto* b = new QPushButton(text, this);
        b->setAutoDefault(false);
        anchors_.place(b, r, akLeft | akTop);
        return b;
    };
    lblBase = label(QStringLiteral("基准"), {8, 12});
    dtBaseBegin = picker({40, 8, 136, 22}, false);
    label(QStringLiteral("至"), {182, 12});
    dtBaseEnd = picker({200, 8, 136, 22}, true);
    lblCurrent = label(QStringLiteral("对比"), {352, 12});
    dtBegin = picker({384, 8, 136, 22}, false);
    label(QStringLiteral("至"), {526, 12});
    dtEnd = picker({544, 8, 136, 22}, true);
    btnCompare = button(QStringLiteral("开始对比"), {688, 7, 90, 25});
    btnShowQueryLog = button(QStringLiteral("查看查询日志"), {786, 7, 106, 25});
    btnExportExcel = button(QStringLiteral("导出到Excel"), {782, 36, 110, 25});
    for (QPlainTextEdit** box : {&memBaseSummary, &memSummary}) {
        *box = new QPlainTextEdit(this);
        (*box)->setReadOnly(true);
    }
    lblBaseHint = new QLabel(this);
    lblBaseHint->setTextFormat(Qt::RichText);
    lblBaseHint->setTextInteractionFlags(Qt::LinksAccessibleByMouse |
                                         Qt::LinksAccessibleByKeyboard);
    lblBaseHint->hide();
    anchors_.place(lblBaseHint, {8, 38, 766, 18}, akLeft | akTop | akRight);
    // Tall enough for every line of a summary (design note 4).
    anchors_.place(memBaseSummary, {8, 66, 438, 118}, akLeft | akTop);
    anchors_.place(memSummary, {454, 66, 438, 118}, akLeft | akTop | akRight);
    GridMemoPair views(this, QStringLiteral("normsql"));
    dbgCompare = views.grid;
    dbmSQL = views.memo;
    anchors_.place(dbgCompare, {8, 190, 884, 264}, akLeft | akTop | akRight | akBottom);
    anchors_.place(dbmSQL, {8, 460, 884, 92}, akLeft | akRight | akBottom);
    views.setDataSource(&dsCompare_);
    busyLine = new BusyLine(this, BusyLine::Placement::Overlay);
    SaveDialog.title = QStringLiteral("请选择要保存到的Excel文件");
    SaveDialog.filter = QStringLiteral("*.xls");
    SaveDialog.defaultSuffix = QStringLiteral("xls");
}

void TfrmCompare::connectHandlers() {
    const auto wire = [this](QPushButton* b, void (TfrmCompare::*handler)()) {
        connect(b, &QPushButton::clicked, this,
                [this, handler] { runHandler([&] { (this->*handler)(); }); });
    };
    wire(btnCompare, &TfrmCompare::btnCompareClick);
    wire(btnShowQueryLog, &TfrmCompare::btnShowQueryLogClick);
    wire(btnExportExcel, &TfrmCompare::btnExportExcelClick);
    connect(dbgCompare, &DataGrid::gridDoubleClicked, this,
            [this] { runHandler([&] { dbgCompareDblClick(); }); });
    connect(dbgCompare, &DataGrid::titleClicked, this,
            [this](const QString& field) { runHandler([&] { dbgCompareTitleClick(field); }); });
    const auto order = [this](QDateTimeEdit* begin, QDateTimeEdit* end) {
        connect(begin, &QDateTimeEdit::dateTimeChanged, this,
                [=, this] { keepOrdered(begin, end, true); });
        connect(end, &QDateTimeEdit::dateTimeChanged, this,
                [=, this] { keepOrdered(begin, end, false); });
    };
    order(dtBaseBegin, dtBaseEnd);
    order(dtBegin, dtEnd);
    connect(lblBaseHint, &QLabel::linkActivated, this,
            [this] { runHandler([&] { useOfferedBase(); }); });
}

void TfrmCompare::setRanges() {
    const QDate begin = options_.begin, end = std::max(options_.begin, options_.end);
    const qint64 days = begin.daysTo(end) + 1;
    dtBegin->setDate(begin);
    dtEnd->setDate(end);
    dtBaseBegin->setDate(begin.addDays(-days));
    dtBaseEnd->setDate(begin.addDays(-1));
}

void TfrmCompare::keepOrdered(QDateTimeEdit* begin, QDateTimeEdit* end, bool beginChanged) {
    if (end->dateTime() >= begin->dateTime()) return;
    QDateTimeEdit* moved = beginChanged ? end : begin;
    const QDateTimeEdit* kept = beginChanged ? begin : end;
    moved->setDate(kept->date());
    if (end->dateTime() < begin->dateTime()) moved->setTime(kept->time());
}

store::DayRange TfrmCompare::baseRange() const {
    return pickedRange(dtBaseBegin, dtBaseEnd);
}

store::DayRange TfrmCompare::currentRange() const {
    return pickedRange(dtBegin, dtEnd);
}

std::optional<int> TfrmCompare::accountId() const {
    if (options_.account.isEmpty()) return std::nullopt;
    return dat_.getAccountID(options_.account.toStdString());
}

void TfrmCompare::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (shownOnce_ || event->spontaneous()) return;
    shownOnce_ = true;
    runHandler([&] { btnCompareClick(); });
}

void TfrmCompare::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    anchors_.apply(event->size());
}

void TfrmCompare::btnCompareClick() {
    const store::DayRange a = baseRange(), b = currentRange();
    store::RunFilter filter{accountId(), options_.database.toStdString(), options_.server};
    store::ComparisonReport report;
    if (!busyLine->run(dat_,
                       [&] { report = dat_.compareWithSummaries(a, b, filter, options_.byClass); }))
        return;  // design note 7
    memBaseSummary->setPlainText(
        summaryText(QStringLiteral("基准"), a, report.a, options_.byClass));
    memSummary->setPlainText(summaryText(QStringLiteral("对比"), b, report.b, options_.byClass));
    offerBase(report.a.runs == 0);
    dbmSQL->setFieldName(QString());
    qryCompare.close();
    if (!table_) table_ = dat_.tempResult("slowlens_compare");
    store::fillComparison(*table_, report.rows, store::rangeDays(a), store::rangeDays(b));
    // The review state of each row, read now (compare_reviews.h).
    qryCompare.setSQL(store::comparisonWithReviewsSQL(
        *table_, options_.byClass ? store::ReviewKind::Class : store::ReviewKind::Fingerprint));
    qryCompare.open();
    dbmSQL->setFieldName(QStringLiteral("normsql"));
}

void TfrmCompare::offerBase(bool baseEmpty) {
    offeredBase_.reset();
    std::optional<double> before;
    if (baseEmpty) {
        // The last run before the base range, with the comparison's filter.
        before =
            dat_.lastRunBefore(store::rangeBounds(baseRange()).first,
                               {accountId(), options_.database.toStdString(), options_.server});
    }
    if (!before) {
        lblBaseHint->setVisible(baseEmpty);
        lblBaseHint->setText(QStringLiteral("基准时段内没有执行记录，之前也没有。"));
        return;
    }
    // The period as long as the base that ends on the day of that run.
    const store::CivilDate last = store::civilDate(*before);
    const QDate end(last.year, last.month, last.day);
    const QDate begin = end.addDays(-dtBaseBegin->date().daysTo(dtBaseEnd->date()));
    offeredBase_ = {begin, end};
    lblBaseHint->setText(QStringLiteral("基准时段内没有执行记录；之前最近的执行记录在 %1。"
                                        "<a href=\"base\">改用 %2 至 %3 作为基准</a>")
                             .arg(end.toString(QStringLiteral("yyyy-MM-dd")),
                                  begin.toString(QStringLiteral("yyyy-MM-dd")),
                                  end.toString(QStringLiteral("yyyy-MM-dd"))));
    lblBaseHint->show();
}

void TfrmCompare::useOfferedBase() {
    if (!offeredBase_) return;
    const auto [begin, end] = *offeredBase_;
    dtBaseBegin->setDate(begin);
    dtBaseEnd->setDate(end);
    btnCompareClick();
}

void TfrmCompare::btnShowQueryLogClick() {
    showRuns(true);
}

void TfrmCompare::dbgCompareDblClick() {
    showRuns(false);
}

void TfrmCompare::showRuns(bool withMessages) {
    if (!qryCompare.active()) {
        if (withMessages) dialogs_.message(this, kMsgCompareFirst, MessageKind::Plain);
        return;
    }
    if (qryCompare.recordCount() > 0 && qryCompare.eof())
        qryCompare.moveTo(qryCompare.recordCount() - 1);
    store::Field& id = qryCompare.fieldByName("id");
    const std::int64_t groupId = qryCompare.recordCount() == 0 || id.isNull() ? 0 : id.asInt64();
    RunsGroup group;
    group.by = options_.byClass ? store::GroupBy::Class : store::GroupBy::Fingerprint;
    group.id = groupId;
    group.range = currentRange();
    group.accountId = accountId();
    group.database = options_.database.toStdString();
    group.server = options_.server;
    std::unique_ptr<TfrmLogDetail> frm;  // its panels read the group's figures
    if (!busyLine->run(dat_, [&] {
            dat_.queryLog(store::groupRunsSQL(currentRange(), group.accountId, group.database,
                                              options_.byClass, groupId, group.server));
            frm = std::make_unique<TfrmLogDetail>(dat_, group);
        }))
        return;
    frm->centreOver(this);
    frm->exec();
}

void TfrmCompare::dbgCompareTitleClick(const QString& fieldName) {
    busyLine->run(dat_, [&] { dat_.querySort(qryCompare, fieldName.toStdString()); });
}

void TfrmCompare::btnExportExcelClick() {
    if (!qryCompare.active()) {
        dialogs_.message(this, kMsgCompareFirst, MessageKind::Plain);
        return;
    }
    const QString file = dialogs_.saveFile(this, SaveDialog);
    if (file.isEmpty()) return;
    SaveDialog.fileName = file;
    GridExport e;
    if (!busyLine->run(dat_, [&] {
            e = exportGrid(dat_, qryCompare, *dbmSQL, file,
                           store::compareTitle(baseRange(), currentRange()), false);
        }))
        return;
    reportCutCells(dialogs_, this, e.cutCells);
}

void TfrmCompare::centreOver(const QWidget* window) {
    if (!window) return;
    const QRect over = window->frameGeometry();
    move(over.center() - QPoint(width() / 2, height() / 2));
}
