// The main window (see fMain.h): layout, settings and event handlers.
//
// Design notes:
//  1. The constructor only builds and wires; FormCreate sets dates, caption,
//     font and captions, FormShow fills the account list.  Neither touches
//     the data module before setDataModule().
//  2. Every signal reaches its handler through runHandler(), so an error
//     leaving a handler is shown by the default error handler and the window
//     goes on.
//  3. While an import runs, the controls that would disturb it are disabled
//     (ImportLock), and pending events run at most every 50 ms.
//  4. Closing the window while an import runs stops that import at its next
//     progress step: the rows read so far stay stored, no later file is
//     read, and the program ends without a message.
//  5. No two controls share a place: the first row holds the range, the
//     account and the report options, the second the database and server
//     filters, the export option, "隐藏已审核" and the store's name, the third the
//     diagnostic options (ui/diagnostic_options.h).  The window is never smaller than
//     its design size, where every caption fits.
//  6. An export keeps the grid's current row and says in the status line
//     where it wrote how many rows.
//  7. The result grid selects several rows (Ctrl and Shift): "审核…" writes
//     one review for each selected row's group, per class when the result is
//     grouped by class, else per fingerprint; rows without an id are left
//     out.  The analysis then runs again, so its review columns show it.
//  8. Clearing all logs keeps the reviews (they name their statements by
//     text, analysis/reviews.h note 1); the question says so when there are
//     reviews, and "清空审核…" is the way to delete them.
//  9. Analyses, custom statements, sorts, the runs of a row, exports and
//     the trend chart's load run with the busy line (ui/busy_line.h): the
//     window paints, and "取消" or Esc stops the work, leaving the shown
//     result, the memo and the options' state as they were; the status line
//     says "已取消".
#include "ui/fMain.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QFont>
#include <QResizeEvent>
#include <QScreen>
#include <QShowEvent>

#include <climits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "analysis/statements.h"
#include "base/datetime.h"
#include "base/progress.h"
#include "store/uData.h"
#include "ui/application.h"
#include "ui/explain_action.h"
#include "ui/export_action.h"
#include "ui/fCompare.h"
#include "ui/fLogDetail.h"
#include "ui/fReview.h"
#include "ui/fTeamStore.h"
#include "ui/fTrend.h"
#include "ui/import_report_text.h"
#include "ui/server_options.h"
#include "xls/report_names.h"

namespace {

// The design client size: the minimum window size, the progress bar and the busy line are all
// placed from it.
constexpr QSize kClientSize{820, 446};
constexpr qint64 kEventInterval = 50;  // ms between two event runs during an import

const QString kTitle = QStringLiteral("SlowLens 慢查询日志分析");
const QString kCreditSuffix = QStringLiteral(" - SlowLens 开发组出品");
const QString kMsgEmptyCustom =
    QStringLiteral("请先输入定制查询的SQL语句\r\n查询语句中可以使用表log,account和normsql");
const QString kMsgAnalyseFirst = QStringLiteral("请先分析日志!");
const QString kMsgNoDetailIndex = QStringLiteral("分析结果中没有明细索引信息!");
const QString kMsgConfirmClear =
    QStringLiteral("删除后需要重新导入日志数据做分析\r\n确定要删除所有日志吗？");
const QString kShowQueryLog = QStringLiteral("查看查询日志");
const QString kMsgReviewsKept = QStringLiteral("审核记录会保留；要删除审核记录，请用“清空审核…”。");
const QString kMsgConfirmClearReviews = QStringLiteral("确定要清空所有审核记录吗？");
const QString kMsgNoReviewIds = QStringLiteral("所选的行没有 id，无法审核!");
const QString kMsgCancelled = QStringLiteral("已取消");

store::CivilDate civil(const QDate& d) {
    return {d.year(), d.month(), d.day()};
}

// The date-time value of the day's midnight.
double dateValue(const QDate& d) {
    return static_cast<double>(slowlens::daysFromCivil(d.year(), d.month(), d.day()));
}

// QFile::encodeName gives the local 8-bit file-system form of the name, so a path with Chinese
// characters reaches the import as the file system spells it.
std::string fileArg(const QString& fileName) {
    return QFile::encodeName(fileName).toStdString();
}

// The text with every character of code U+0020 or less cut from both ends.
QString trimControls(const QString& s) {
    // Both ends are cut, so a memo holding only "  \t\r\n" trims to empty and the custom query is
    // refused.
    qsizetype begin = 0, end = s.size();
    while (begin < end && s[begin].unicode() <= 0x20) ++begin;
    while (end > begin && s[end - 1].unicode() <= 0x20) --end;
    return s.mid(begin, end - begin);
}

QDateEdit* makeDatePicker(QWidget* parent) {
    auto* dt = new QDateEdit(parent);
    dt->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    dt->setCalendarPopup(true);
    return dt;
}

QPlainTextEdit* makeEditor(QWidget* parent) {
    auto* ed = new QPlainTextEdit(parent);
    ed->setLineWrapMode(QPlainTextEdit::NoWrap);
    ed->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    ed->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    return ed;
}

// Raised from a progress step to stop an import whose window was closed.
struct ImportStopped {};

}  // namespace

// Disables the controls of actions that would disturb an import, for its span.
class TfrmMain::ImportLock {
  public:
    // Lives only for the loop of one import; the destructor enables the controls again however the
    // loop ends, whether it finishes, is stopped or throws.
    explicit ImportLock(TfrmMain& frm) : frm_(frm) { frm_.setImportRunning(true); }
    ~ImportLock() { frm_.setImportRunning(false); }
    ImportLock(const ImportLock&) = delete;
    ImportLock& operator=(const ImportLock&) = delete;

  private:
    TfrmMain& frm_;
};

// The widgets are created before FormCreate, which sets their captions and sizes the labels; the
// window is centred last, once its size is final.
TfrmMain::TfrmMain(Dialogs& dialogs, QWidget* parent)
    : GuardedEvents<QWidget>(parent), dialogs_(dialogs), anchors_(kClientSize) {
    setWindowTitle(kTitle);
    resize(kClientSize);
    setMinimumSize(kClientSize);  // design note 5
    createButtons();
    createRangeControls();
    createEditors();
    createProgressBar();
    createMenu();
    createDesktopExtras();
    setUpDialogs();
    connectHandlers();
    FormCreate();
    centreOnScreen();
}

void TfrmMain::createButtons() {
    // Each button is anchored to the top-left and keeps its design place and size when the window
    // grows.
    const auto button = [this](const QRect& r) {
        auto* b = new QPushButton(this);
        b->setAutoDefault(false);
        anchors_.place(b, r, akLeft | akTop);
        return b;
    };
    btnOpen = button({8, 8, 131, 25});
    btnClearAllLogs = button({152, 8, 97, 25});
    btnQueryMostTime = button({312, 8, 97, 25});
    btnShowQueryLog = button({448, 9, 97, 25});
    btnQueryCustom = button({591, 8, 97, 25});
    btnExportExcel = button({694, 8, 97, 25});
}

void TfrmMain::createRangeControls() {
    lblStartTime = new QLabel(this);
    lblEndTime = new QLabel(this);
    lblAccount = new QLabel(this);
    dtBeginTime = makeDatePicker(this);
    dtEndTime = makeDatePicker(this);
    cbAccount = new QComboBox(this);
    cbAccount->setEditable(true);
    cbAccount->setInsertPolicy(QComboBox::NoInsert);
    anchors_.place(dtBeginTime, {40, 38, 89, 21}, akLeft | akTop);
    anchors_.place(dtEndTime, {169, 39, 89, 21}, akLeft | akTop);
    anchors_.place(cbAccount, {312, 40, 233, 21}, akLeft | akTop);
    // The report options place their own controls through the same anchor set, so they follow
    // resizes with the rest.
    reportOptions = new ReportOptions(this, anchors_);
    // The database filter: a second row of options, the editor below it.
    lblDatabase = new QLabel(this);
    cbDatabase = new QComboBox(this);
    cbDatabase->setEditable(true);
    cbDatabase->setInsertPolicy(QComboBox::NoInsert);
    anchors_.place(cbDatabase, {56, 65, 120, 21}, akLeft | akTop);
    lblServer = new QLabel(this);
    cbServer = new QComboBox(this);
    cbServer->setEditable(true);
    cbServer->setInsertPolicy(QComboBox::NoInsert);
    cbServer->setToolTip(QStringLiteral("只分析来自此服务器的执行记录；留空为所有服务器"));
    anchors_.place(cbServer, {226, 65, 110, 21}, akLeft | akTop);
}

void TfrmMain::createEditors() {
    memSQL = makeEditor(this);
    anchors_.place(memSQL, {8, 117, 804, 76}, akLeft | akTop | akRight);
    // The memo's field name changes later: "normsql" after an analysis, empty while a custom
    // result is shown.
    GridMemoPair views(this, QStringLiteral("normsql"));
    dbgQueryResult = views.grid;
    dbmSQL = views.memo;
    dbgQueryResult->setSelectionMode(QAbstractItemView::ExtendedSelection);  // design note 7
    anchors_.place(dbgQueryResult, {8, 199, 804, 130}, akLeft | akTop | akRight | akBottom);
    anchors_.place(dbmSQL, {8, 336, 804, 89}, akLeft | akRight | akBottom);
}

void TfrmMain::createProgressBar() {
    pb = new QProgressBar(this);
    pb->setTextVisible(false);
    // With the design height of 446 the bar sits at y 429, 17 pixels high, across the full width.
    anchors_.place(pb, {0, kClientSize.height() - 17, kClientSize.width(), 17},
                   akLeft | akRight | akBottom);
    // Below the memo, over the progress bar and the status line (design note 9).
    busyLine = new BusyLine(this);
    anchors_.place(
        busyLine,
        {0, kClientSize.height() - BusyLine::kHeight, kClientSize.width(), BusyLine::kHeight},
        akLeft | akRight | akBottom);
    connect(busyLine, &BusyLine::cancelled, this,
            [this] { reportOptions->showStatus(kMsgCancelled); });
}

// Returns what the busy line's run returns; callers take false as a cancel and return at once,
// leaving the shown result as it was (design note 9).
bool TfrmMain::busy(const std::function<void()>& work) {
    return busyLine->run(*dat, work);
}

void TfrmMain::createMenu() {
    pmQueryResult = new QMenu(this);
    // Its caption is set in FormCreate, the same text as the button's.
    miShowLogDetail = pmQueryResult->addAction(QString());
    miCompare = pmQueryResult->addAction(QStringLiteral("对比分析"));
    miShowTrend = pmQueryResult->addAction(QStringLiteral("查看趋势图"));
    miExplain = pmQueryResult->addAction(QStringLiteral("查看执行计划"));
    miServerConnection = pmQueryResult->addAction(QStringLiteral("服务器连接…"));
    miTeamStore = pmQueryResult->addAction(QStringLiteral("ClickHouse 团队库…"));
    pmQueryResult->addSeparator();
    miReview = pmQueryResult->addAction(QStringLiteral("审核…"));
    miClearReviews = pmQueryResult->addAction(QStringLiteral("清空审核…"));
    pmQueryResult->addSeparator();
    miRepair = pmQueryResult->addAction(QStringLiteral("修复数据库…"));
    // The menu is popped up from customContextMenuRequested in connectHandlers, not shown by Qt.
    dbgQueryResult->setContextMenuPolicy(Qt::CustomContextMenu);
}

void TfrmMain::createDesktopExtras() {
    cbExportNumbers = new QCheckBox(QStringLiteral("数值写为数字"), this);
    cbExportNumbers->setToolTip(
        QStringLiteral("导出到Excel时把数值和日期写为数字单元格，便于求和与排序；不选时写为文本"));
    anchors_.place(cbExportNumbers, {342, 66, 116, 19}, akLeft | akTop);
    // The store's name has the rest of the database filter's row (design note 5).
    lblStatus = new StatusLine(this);
    anchors_.place(lblStatus, {568, 68, 244, 17}, akLeft | akTop | akRight);
    btnSqlHelp = new SqlHelpButton(this);
    anchors_.place(btnSqlHelp, {792, 8, 20, 25}, akLeft | akTop);
    memSQL->setPlaceholderText(
        QStringLiteral("定制分析的SQL语句，例如：select top 10 * from log where exectime >= "
                       "#2024-05-01#（表、列、日期和函数见右上角的 ? 或按 F1）"));
}

void TfrmMain::setUpDialogs() {
    OpenDialog.title = QStringLiteral("请选择慢查询日志");
    OpenDialog.filter = QStringLiteral("*.log");
    OpenDialog.defaultSuffix = QStringLiteral(".log");
    OpenDialog.multiSelect = true;
    OpenDialog.moreFilters = {QStringLiteral("压缩的日志 (*.gz *.xz *.zst *.bz2)"),
                              QStringLiteral("所有文件 (*)")};
    SaveDialog.title = QStringLiteral("请选择要保存到的Excel文件");
    SaveDialog.filter = QStringLiteral("*.xls");
    SaveDialog.defaultSuffix = QStringLiteral("xls");
}

// Through a pointer to member, each button's click reaches its handler inside runHandler (design
// note 2).
void TfrmMain::connectButton(QPushButton* button, void (TfrmMain::*handler)()) {
    connect(button, &QPushButton::clicked, this,
            [this, handler] { runHandler([&] { (this->*handler)(); }); });
}

void TfrmMain::connectHandlers() {
    connectButton(btnOpen, &TfrmMain::btnOpenClick);
    connectButton(btnClearAllLogs, &TfrmMain::btnClearAllLogsClick);
    connectButton(btnQueryMostTime, &TfrmMain::btnQueryMostTimeClick);
    connectButton(btnShowQueryLog, &TfrmMain::btnShowQueryLogClick);
    connectButton(btnQueryCustom, &TfrmMain::btnQueryCustomClick);
    connectButton(btnExportExcel, &TfrmMain::btnExportExcelClick);
    connect(miShowLogDetail, &QAction::triggered, this,
            [this] { runHandler([&] { miShowLogDetailClick(); }); });
    connect(miCompare, &QAction::triggered, this,
            [this] { runHandler([&] { miCompareClick(); }); });
    connect(miShowTrend, &QAction::triggered, this,
            [this] { runHandler([&] { miShowTrendClick(); }); });
    connect(miRepair, &QAction::triggered, this, [this] { runHandler([&] { miRepairClick(); }); });
    connect(miExplain, &QAction::triggered, this,
            [this] { runHandler([&] { miExplainClick(); }); });
    connect(miServerConnection, &QAction::triggered, this,
            [this] { runHandler([&] { miServerConnectionClick(); }); });
    connect(miTeamStore, &QAction::triggered, this, [this] {
        // The team store gets the date range as it stands when the item is chosen.
        runHandler(
            [&] { openTeamStore(this, *dat, dialogs_, dtBeginTime->date(), dtEndTime->date()); });
    });
    connect(miReview, &QAction::triggered, this, [this] { runHandler([&] { miReviewClick(); }); });
    connect(miClearReviews, &QAction::triggered, this,
            [this] { runHandler([&] { miClearReviewsClick(); }); });
    // "审核…" is enabled or disabled afresh each time the menu opens, from the query shown at that
    // moment.
    connect(pmQueryResult, &QMenu::aboutToShow, this,
            [this] { runHandler([&] { updateResultMenu(); }); });
    connect(dbgQueryResult, &DataGrid::gridDoubleClicked, this,
            [this] { runHandler([&] { dbgQueryResultDblClick(); }); });
    connect(dbgQueryResult, &DataGrid::titleClicked, this,
            [this](const QString& field) { runHandler([&] { dbgQueryResultTitleClick(field); }); });
    connect(dbgQueryResult, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        // No menu while an import runs, whichever items the lock disables.
        if (!importRunning_) pmQueryResult->popup(dbgQueryResult->viewport()->mapToGlobal(pos));
    });
    // An offered range sets both dates and runs the analysis again (see showOfferedRange).
    connect(reportOptions, &ReportOptions::rangeOffered, this, [this](QDate first, QDate last) {
        runHandler([&] { showOfferedRange(first, last); });
    });
    connect(reportOptions->diagnostics, &DiagnosticOptions::problemChanged, this,
            [this] { runHandler([&] { problemViewChange(); }); });
    connect(dtBeginTime, &QDateEdit::dateChanged, this,
            [this] { runHandler([&] { dtBeginTimeChange(); }); });
    connect(dtEndTime, &QDateEdit::dateChanged, this,
            [this] { runHandler([&] { dtEndTimeChange(); }); });
}

void TfrmMain::centreOnScreen() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    // Without a primary screen, as on a headless display, the window keeps the place Qt gave it.
    if (!screen) return;
    move(screen->availableGeometry().center() - QPoint(width() / 2, height() / 2));
}

// Must be called before the window is shown: FormShow loads the lists only once the data module is
// set.
void TfrmMain::setDataModule(Tdat& d) {
    dat = &d;
    lblStatus->setStatus(storeStatusText(d.databasePath()));
    dbgQueryResult->setDataSource(&d.dsQry);
    dbmSQL->setDataSource(&d.dsQry);
}

void TfrmMain::FormCreate() {
    dtBeginTime->setDate(QDate::currentDate());
    dtEndTime->setDate(QDate::currentDate());
    // The title becomes kTitle followed by kCreditSuffix, since windowTitle() already holds kTitle
    // from the constructor.
    setWindowTitle(windowTitle() + kCreditSuffix);
    QFont font;
    font.setFamilies({"宋体", "SimSun", "WenQuanYi Micro Hei", "Noto Sans CJK SC"});
    font.setPointSize(9);
    setAttribute(Qt::WA_WindowPropagation);  // the menu and pop-ups take the font too
    setFont(font);
    lblStartTime->setText(QStringLiteral("开始"));
    lblEndTime->setText(QStringLiteral("结束"));
    lblAccount->setText(QStringLiteral("连接账号"));
    lblDatabase->setText(QStringLiteral("数据库"));
    lblServer->setText(QStringLiteral("服务器"));
    btnOpen->setText(QStringLiteral("导入日志"));
    btnQueryMostTime->setText(QStringLiteral("分析日志"));
    btnQueryCustom->setText(QStringLiteral("定制分析"));
    btnExportExcel->setText(QStringLiteral("导出到Excel"));
    btnShowQueryLog->setText(kShowQueryLog);
    miShowLogDetail->setText(kShowQueryLog);
    btnClearAllLogs->setText(QStringLiteral("清空所有日志"));
    // Labels size to their captions at their design places.
    const auto label = [this](QLabel* l, QPoint at) {
        l->adjustSize();
        anchors_.place(l, QRect(at, l->size()), akLeft | akTop);
    };
    label(lblStartTime, {12, 42});
    label(lblEndTime, {135, 42});
    label(lblAccount, {264, 42});
    label(lblDatabase, {12, 69});
    label(lblServer, {182, 69});
}

void TfrmMain::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, such as a restore from minimised; only
    // the program's own show runs FormShow.
    if (!event->spontaneous()) runHandler([&] { FormShow(); });
}

void TfrmMain::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    anchors_.apply(event->size());
}

void TfrmMain::FormShow() {
    if (dat) loadAccounts();
}

// The typed text of each box is saved before clear() and put back after refilling, so a reload
// never drops a filter the user entered.
void TfrmMain::loadAccounts() {
    std::vector<std::string> slAccounts;
    dat->getAccounts(slAccounts, true);
    const QString text = cbAccount->currentText();
    cbAccount->clear();
    for (const std::string& s : slAccounts) cbAccount->addItem(QString::fromStdString(s));
    cbAccount->setEditText(text);
    std::vector<std::string> slDatabases;
    dat->getDatabases(slDatabases, true);
    const QString database = cbDatabase->currentText();
    cbDatabase->clear();
    for (const std::string& s : slDatabases) cbDatabase->addItem(QString::fromStdString(s));
    cbDatabase->setEditText(database);
    fillServerBox(cbServer, *dat);
}

// Only the buttons, the double click and four menu items are switched here; "审核…" follows through
// updateResultMenu, which also checks importRunning_.
void TfrmMain::setImportRunning(bool running) {
    importRunning_ = running;
    for (QPushButton* b : {btnOpen, btnClearAllLogs, btnQueryMostTime, btnShowQueryLog,
                           btnQueryCustom, btnExportExcel})
        b->setEnabled(!running);
    dbgQueryResult->setDoubleClickEnabled(!running);
    miShowLogDetail->setEnabled(!running);
    miCompare->setEnabled(!running);
    miShowTrend->setEnabled(!running);
    miClearReviews->setEnabled(!running);
    updateResultMenu();
}

// Cancelling the file dialog or the options form ends the click before any import starts.
void TfrmMain::btnOpenClick() {
    const QStringList files = dialogs_.openFiles(this, OpenDialog);
    if (files.isEmpty()) return;
    std::vector<std::string> servers;
    dat->getServers(servers, false);
    TfrmImportOptions options(static_cast<int>(files.size()), servers, this);
    if (!dialogs_.runOptionsForm(options)) return;
    importFiles(files, options.options());
}

void TfrmMain::importFiles(const QStringList& files, const ImportOptions& options) {
    reportOptions->clearStatus();
    // Set again for each import, so every progress step of the data module reaches DoProgress on
    // this window.
    dat->OnProgress = [this](TSlowLogImport& sender, int nType, std::int64_t nMax,
                             std::int64_t nPos) { DoProgress(sender, nType, nMax, nPos); };
    // Cleared before each import, so a stop request cannot carry over from an earlier one.
    stopImport_ = false;
    std::vector<FileImportReport> reports;
    try {
        // Inside the try, so the lock's destructor re-enables the controls before either handler
        // runs.
        ImportLock lock(*this);
        for (const QString& file : files)
            reports.push_back(dat->importSlowLog(fileArg(file), false, options));
    } catch (const ImportStopped&) {
        return;  // the window is closed; what was read so far is stored
    } catch (const std::exception& e) {
        // With no file finished the original error goes on unchanged; after two of three files
        // succeed, the message joins the error with the reports of those two.
        if (reports.empty()) throw;
        throw std::runtime_error(
            importFailureText(QString::fromUtf8(e.what()), reports).toStdString());
    }
    // The import may have brought new accounts, databases and servers, so all three boxes are
    // reloaded.
    loadAccounts();
    reportOptions->showStatus(importStatusText(reports));
    const store::StoreZone zone = dat->displayZone();
    // Only a recorded zone's name goes into the report; any other kind passes an empty string.
    const std::string displayZone =
        zone.kind == store::StoreZone::Kind::Recorded ? zone.name : std::string();
    reportOptions->lblStatus->setToolTip(importReportText(reports, displayZone));
    if (importReportNeedsABox(reports))
        dialogs_.message(this, importReportText(reports, displayZone), MessageKind::Plain);
}

void TfrmMain::closeEvent(QCloseEvent* event) {
    // The close goes ahead; the flag is read by the next progress step, which then throws
    // ImportStopped.
    if (importRunning_) stopImport_ = true;
    QWidget::closeEvent(event);
}

void TfrmMain::DoProgress(TSlowLogImport&, int nTag, std::int64_t nMax, std::int64_t nPos) {
    switch (nTag) {
        case slowlens::kProgressStart:
            pb->show();
            // Scales a 64-bit maximum into the bar's int range: nMax 5,000,000,000 gives
            // 5,000,000,000 / 2,147,483,647 = 2, plus 1, a divisor of 3 and a bar maximum of
            // 1,666,666,666.
            progressDivisor_ = nMax > INT_MAX ? nMax / INT_MAX + 1 : 1;
            pb->setMinimum(0);
            pb->setValue(0);
            pb->setMaximum(static_cast<int>(nMax / progressDivisor_));
            QCoreApplication::processEvents();
            sinceEvents_.start();
            break;
        case slowlens::kProgressStep:
            if (pb->isHidden()) {  // after a wait for another writer
                reportOptions->clearStatus();
                pb->show();
            }
            pb->setValue(static_cast<int>(
                std::min(nPos / progressDivisor_, static_cast<std::int64_t>(pb->maximum()))));
            // Before any start step the timer is invalid, so events run at once; after that, at
            // most once per kEventInterval.
            if (!sinceEvents_.isValid() || sinceEvents_.elapsed() >= kEventInterval) {
                QCoreApplication::processEvents();
                sinceEvents_.start();
            }
            // Checked after processEvents, so a close handled during those events stops the import
            // in the same step.
            if (stopImport_) throw ImportStopped{};
            break;
        case slowlens::kProgressEnd:
            pb->hide();
            break;
        // While the import waits, the bar hides and the status line says so; the next step clears
        // the status and shows the bar again.
        case slowlens::kProgressWaiting:
            pb->hide();
            reportOptions->showStatus(importWaitingText(nPos));
            QCoreApplication::processEvents();
            if (stopImport_) throw ImportStopped{};
            break;
        default:
            // An unknown tag returns here, so progressReported is emitted only for the four tags
            // handled above.
            return;
    }
    emit progressReported(nTag, nMax, nPos);
}

void TfrmMain::miRepairClick() {
    if (!dialogs_.confirm(this, QStringLiteral("按执行记录重建数据库内部的表、索引、触发器和汇总，"
                                               "执行记录本身不变。继续吗？")))
        return;
    // The repair may rebuild the account, database and server data, so the boxes are reloaded
    // before the report.
    const store::RepairReport r = dat->RepairStore();
    loadAccounts();
    QString text = QStringLiteral("数据库已修复");
    if (!r.recreated.empty()) {
        QStringList names;
        for (const std::string& n : r.recreated) names << QString::fromStdString(n);
        text += QStringLiteral("，重建了：") + names.join(QStringLiteral("、"));
    }
    // A second sentence joins the report only when the records of imported files were lost.
    if (r.fileRecordsLost)
        text += QStringLiteral("。已导入文件的记录丢失了：再次导入这些文件会重复存储其执行记录");
    dialogs_.message(this, text, MessageKind::Plain);
}

void TfrmMain::btnClearAllLogsClick() {
    QString question = kMsgConfirmClear;
    if (dat->anyReview()) question += QStringLiteral("\r\n") + kMsgReviewsKept;  // design note 8
    if (dialogs_.confirm(this, question)) dat->DeleteAllLogs();
}

void TfrmMain::btnQueryMostTimeClick() {
    runAnalysis();
}

bool TfrmMain::runAnalysis() {
    if (dat->changedElsewhere()) loadAccounts();  // another program imported or cleared
    std::optional<int> accountId;
    // An empty account box means no account filter; otherwise the name is looked up to an id.
    if (!cbAccount->currentText().isEmpty())
        accountId = dat->getAccountID(cbAccount->currentText().toStdString());
    const store::DayRange range{civil(dtBeginTime->date()), civil(dtEndTime->date())};
    const std::string database = cbDatabase->currentText().toStdString();
    const store::ServerFilter server = serverFilterOf(cbServer);
    // The memo's field is cleared while the query is replaced and restored if the work is
    // cancelled.
    const QString memoField = dbmSQL->fieldName();
    std::optional<std::string> grouped;
    if (!busy([&] {
            grouped = reportOptions->reportSQL(*dat, range, accountId, database, server);
            dbmSQL->setFieldName(QString());
            // When the report options build a grouped statement it is run as given; otherwise the
            // default most-time analysis runs with the same filters.
            if (grouped)
                dat->queryCount(*grouped);
            else
                dat->queryMostTime({range.begin, range.end, accountId, database, server});
        })) {
        dbmSQL->setFieldName(memoField);  // design note 9
        return false;
    }
    // Only after success does the memo show "normsql" and customShown_ turn false, so
    // problemViewChange runs analyses again but not custom results.
    dbmSQL->setFieldName(QStringLiteral("normsql"));
    customShown_ = false;
    // The options are told whether the shown result is grouped by class.
    reportOptions->analysisShown(*dat, grouped && reportOptions->cbByClass->isChecked());
    return true;
}

void TfrmMain::btnQueryCustomClick() {
    if (trimControls(memSQL->toPlainText()).isEmpty()) {
        dialogs_.message(this, kMsgEmptyCustom, MessageKind::Plain);
        return;
    }
    const auto shown = [this] {
        dbmSQL->setFieldName(QString());
        reportOptions->customShown();
        customShown_ = true;
    };
    // A failed statement still switches to the custom state before the error goes on to
    // runHandler; a cancel returns without switching.
    try {
        if (!busy([&] { dat->queryCount(memSQL->toPlainText().toStdString()); })) return;
    } catch (...) {
        shown();  // a failed statement leaves the custom state, its grid empty
        throw;
    }
    shown();
}

void TfrmMain::btnShowQueryLogClick() {
    showRuns(true);
}

void TfrmMain::dbgQueryResultDblClick() {
    // Ignored while an import has disabled double clicks, and without messages, unlike the button.
    if (dbgQueryResult->doubleClickEnabled()) showRuns(false);
}

void TfrmMain::miShowLogDetailClick() {
    // click() runs the button's own handler through runHandler, so the menu item and the button
    // take one path, with messages.
    btnShowQueryLog->click();
}

void TfrmMain::showRuns(bool withMessages) {
    store::Query& q = dat->qry;
    if (!q.active()) {
        if (withMessages) dialogs_.message(this, kMsgAnalyseFirst, MessageKind::Plain);
        return;
    }
    if (!q.findField("normsql")) {
        if (withMessages) dialogs_.message(this, kMsgNoDetailIndex, MessageKind::Plain);
        return;
    }
    // Past the end (after an export) the last row is the current one.
    if (q.recordCount() > 0 && q.eof()) q.moveTo(q.recordCount() - 1);
    store::Field& id = q.fieldByName("id");
    // No rows or a null id give group id 0.
    const int normId = q.recordCount() == 0 || id.isNull() ? 0 : id.asInteger();
    std::optional<int> accountId;
    if (!cbAccount->currentText().isEmpty())
        accountId = dat->getAccountID(cbAccount->currentText().toStdString());
    const store::DayRange range{civil(dtBeginTime->date()), civil(dtEndTime->date())};
    const std::string database = cbDatabase->currentText().toStdString();
    RunsGroup group;
    group.by = reportOptions->resultByClass() ? store::GroupBy::Class : store::GroupBy::Fingerprint;
    group.id = normId;
    group.range = range;
    group.accountId = accountId;
    group.database = database;
    group.server = serverFilterOf(cbServer);
    std::unique_ptr<TfrmLogDetail> frm;  // its panels read the group's figures
    // The detail window is built inside the busy work, so loading its panels can be cancelled; on
    // a cancel the unique_ptr destroys it unshown.
    if (!busy([&] {
            dat->queryLog(reportOptions->runsSQL(range, accountId, normId, database, group.server,
                                                 severalServers(*dat)));
            frm = std::make_unique<TfrmLogDetail>(*dat, group);
        }))
        return;
    frm->centreOver(this);
    // Shown modally; the window is destroyed when exec returns and frm goes out of scope.
    frm->exec();
}

void TfrmMain::dbgQueryResultTitleClick(const QString& fieldName) {
    busy([&] { dat->querySort(dat->qry, fieldName.toStdString()); });
}

void TfrmMain::showOfferedRange(const QDate& first, const QDate& last) {
    // The change handlers keep begin ≤ end at each step, but the last setDate wins, so when first
    // ≤ last both dates end up exactly as offered.
    dtEndTime->setDate(last);
    dtBeginTime->setDate(first);
    // click() runs the analysis through the button's handler, with the new range.
    btnQueryMostTime->click();
}

void TfrmMain::problemViewChange() {
    // A shown analysis follows the view at once; a custom result stays.
    if (dat && dat->qry.active() && !customShown_ && !importRunning_) runShownAgain();
}

void TfrmMain::dtBeginTimeChange() {
    // Keeps the range non-empty: moving the begin to 06-12 while the end is 06-10 moves the end to
    // 06-12 too.
    if (dtEndTime->date() < dtBeginTime->date()) dtEndTime->setDate(dtBeginTime->date());
}

void TfrmMain::dtEndTimeChange() {
    if (dtEndTime->date() < dtBeginTime->date()) dtBeginTime->setDate(dtEndTime->date());
}

void TfrmMain::btnExportExcelClick() {
    const QString file = dialogs_.saveFile(this, SaveDialog);
    if (file.isEmpty()) return;
    // Kept, so the next save dialog starts from the last file written.
    SaveDialog.fileName = file;
    const std::string title =
        xls::reportTitle(dateValue(dtBeginTime->date()), dateValue(dtEndTime->date()));
    GridExport e;
    if (!busy([&] {
            e = exportGrid(*dat, dat->qry, *dbmSQL, file, title, cbExportNumbers->isChecked());
        }))
        return;
    reportOptions->showStatus(exportedText(e));  // design note 6
    // After the status line, a note follows on any cells cut during the export.
    reportCutCells(dialogs_, this, e.cutCells);
}

void TfrmMain::miShowTrendClick() {
    store::Query& q = dat->qry;
    if (!q.active() || !q.findField("normsql") || q.recordCount() == 0) {
        dialogs_.message(this, kMsgAnalyseFirst, MessageKind::Plain);
        return;
    }
    // Past the end, as after an export, the last row is made current before its id and text are
    // read.
    if (q.eof()) q.moveTo(q.recordCount() - 1);
    store::TrendRequest r;
    r.by = reportOptions->resultByClass() ? store::GroupBy::Class : store::GroupBy::Fingerprint;
    // A null id is sent as 0.
    r.id = q.fieldByName("id").isNull() ? 0 : q.fieldByName("id").asInteger();
    r.range = store::DayRange{civil(dtBeginTime->date()), civil(dtEndTime->date())};
    if (!cbAccount->currentText().isEmpty())
        r.accountId = dat->getAccountID(cbAccount->currentText().toStdString());
    r.database = cbDatabase->currentText().toStdString();
    r.server = serverFilterOf(cbServer);
    const QString text = QString::fromStdString(q.fieldByName("normsql").asString());
    std::unique_ptr<TfrmTrend> frm;
    if (!busy([&] { frm = std::make_unique<TfrmTrend>(*dat, r, text, dialogs_); })) return;
    frm->centreOver(this);
    frm->exec();
}

void TfrmMain::miExplainClick() {
    store::Query& q = dat->qry;
    // A custom result is refused like a missing analysis, even when it has an "id" column.
    if (customShown_ || !q.active() || !q.findField("id") || q.recordCount() == 0) {
        dialogs_.message(this, kMsgAnalyseFirst, MessageKind::Plain);
        return;
    }
    if (q.eof()) q.moveTo(q.recordCount() - 1);
    store::ExplainRunRequest r;
    r.byClass = reportOptions->resultByClass();
    r.groupId = q.fieldByName("id").isNull() ? 0 : q.fieldByName("id").asInteger();
    r.range = store::DayRange{civil(dtBeginTime->date()), civil(dtEndTime->date())};
    if (!cbAccount->currentText().isEmpty())
        r.accountId = dat->getAccountID(cbAccount->currentText().toStdString());
    r.database = cbDatabase->currentText().toStdString();
    r.server = serverFilterOf(cbServer);
    // The request names the current row's group, grouped as the shown result is, within the range,
    // account, database and server of the controls.
    showExplainPlan(this, *dat, dialogs_, r);
}

void TfrmMain::miServerConnectionClick() {
    editServerConnection(this, *dat, dialogs_);
}

void TfrmMain::miCompareClick() {
    CompareOptions options;
    options.begin = dtBeginTime->date();
    options.end = dtEndTime->date();
    options.account = cbAccount->currentText();
    options.server = serverFilterOf(cbServer);
    // Takes the checkbox's state, not how the shown result is grouped.
    options.byClass = reportOptions->cbByClass->isChecked();
    TfrmCompare frm(*dat, dialogs_, options);
    frm.centreOver(this);
    frm.exec();
}

void TfrmMain::updateResultMenu() {
    // Reviews need the shown result to have an "id" column; without a data module or an active
    // query the item is disabled.
    const bool ids = dat && dat->qry.active() && dat->qry.findField("id");
    miReview->setEnabled(!importRunning_ && ids);
}

void TfrmMain::miReviewClick() {
    store::Query& q = dat->qry;
    if (!q.active() || q.recordCount() == 0) {
        dialogs_.message(this, kMsgAnalyseFirst, MessageKind::Plain);
        return;
    }
    if (!q.findField("id")) return;  // the item is disabled then
    const std::vector<std::int64_t> ids = selectedGroupIds(*dbgQueryResult);
    if (ids.empty()) {
        dialogs_.message(this, kMsgNoReviewIds, MessageKind::Plain);
        return;
    }
    const store::ReviewKind kind =
        reportOptions->resultByClass() ? store::ReviewKind::Class : store::ReviewKind::Fingerprint;
    // The form is told the login name and how many groups the review will cover.
    TfrmReview frm(QString::fromStdString(Tdat::loginName()), static_cast<int>(ids.size()), this);
    if (ids.size() == 1) {
        // One group: its own review to start from.
        const std::optional<store::Review> earlier = dat->findReview(kind, ids.front());
        // An earlier review prefills the form only when exactly one group is selected and its kind
        // matches the current grouping.
        if (earlier && earlier->kind == kind) frm.showReview(*earlier);
    }
    if (!dialogs_.runForm(frm)) return;
    store::ReviewInput input = frm.input();
    input.at = slowlens::localNow();  // one time for every row
    for (std::int64_t id : ids) dat->saveReview(kind, id, input);
    // Run again so the review columns show the new reviews (design note 7).
    runShownAgain();
}

void TfrmMain::miClearReviewsClick() {
    if (!dialogs_.confirm(this, kMsgConfirmClearReviews)) return;
    dat->clearReviews();
    // Run again only when the shown result has a review-status column to update.
    if (dat->qry.active() && dat->qry.findField("审核状态")) runShownAgain();
}

void TfrmMain::runShownAgain() {
    store::Query& q = dat->qry;
    if (!q.active()) return;
    // The sort, row and statement are saved first, because running again replaces the query.
    const std::string sort = q.sort();
    const std::size_t row = q.recNo();
    const std::string sql = q.sql();
    // A custom result reruns the same statement; an analysis reruns from the controls as they
    // stand now; after a cancel or an inactive query the old sort and row are not restored.
    if (!(customShown_ ? busy([&] { dat->queryCount(sql); }) : runAnalysis()) || !q.active())
        return;
    busy([&] {
        const std::string field = store::parseSort(sort).field;
        // The old sort comes back only when its field is still among the columns.
        if (!field.empty() && q.findField(field)) q.setSort(sort);
        // The row is clamped to the new size: row 12 with 8 rows now becomes row 7.
        if (q.recordCount() > 0) q.moveTo(std::min(row, q.recordCount() - 1));
    });
}
