// The read-only ClickHouse team store window (see fTeamStore.h).
#include "ui/fTeamStore.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <utility>

#include "analysis/compare_table.h"
#include "analysis/range_scan.h"
#include "store/busy_work.h"
#include "store/clickhouse_report.h"
#include "store/uData.h"

namespace {

// Builds the store's civil date field by field from the QDate, with no time zone involved;
// 2024-03-05 becomes {2024, 3, 5}.
store::CivilDate civilOf(QDate d) {
    return {d.year(), d.month(), d.day()};
}

// Right-aligned, so each caption sits against the box in the grid column to its right.
QLabel* caption(const QString& text, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return l;
}

}  // namespace

// qryResult is declared before dsResult_, so it is already built on the local store's connection
// when dsResult_ is bound to it.
TfrmTeamStore::TfrmTeamStore(Tdat& dat, Dialogs& dialogs, QDate begin, QDate end, QWidget* parent)
    : GuardedEvents<QDialog>(parent),
      qryResult(dat.conn),
      dat_(dat),
      dialogs_(dialogs),
      dsResult_(qryResult) {
    setWindowTitle(QStringLiteral("ClickHouse 团队库（只读）"));
    resize(980, 620);

    edUrl = new QLineEdit(QStringLiteral("http://127.0.0.1:8123"), this);
    edDatabase = new QLineEdit(QStringLiteral("slowlens"), this);
    edUser = new QLineEdit(QStringLiteral("default"), this);
    edPassword = new QLineEdit(this);
    edPassword->setEchoMode(QLineEdit::Password);
    edPassword->setPlaceholderText(QStringLiteral("不保存"));
    dtBegin = new QDateEdit(begin, this);
    dtEnd = new QDateEdit(end, this);
    for (QDateEdit* d : {dtBegin, dtEnd}) {
        d->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        d->setCalendarPopup(true);
        d->setMaximumWidth(130);
    }
    edAccount = new QLineEdit(this);
    edAccount->setPlaceholderText(QStringLiteral("全部"));
    edServer = new QLineEdit(this);
    edServer->setPlaceholderText(QStringLiteral("全部"));
    cbByClass = new QCheckBox(QStringLiteral("按类别合并"), this);
    btnReport = new QPushButton(QStringLiteral("分析日志"), this);
    btnCompare = new QPushButton(QStringLiteral("对比分析"), this);
    btnCompare->setToolTip(QStringLiteral("所选范围对比其前面同样天数"));
    lblStatus = new QLabel(this);
    lblStatus->setTextInteractionFlags(Qt::TextSelectableByMouse);
    GridMemoPair views(this, QStringLiteral("normsql"));
    dbgResult = views.grid;
    dbmSQL = views.memo;
    views.setDataSource(&dsResult_);
    dbmSQL->setMaximumHeight(110);

    auto* login = new QGridLayout;
    // Two rows of captioned boxes: the login, then what to analyse.
    const std::pair<const char*, QWidget*> boxes[2][4] = {
        {{"地址", edUrl}, {"数据库", edDatabase}, {"用户", edUser}, {"密码", edPassword}},
        {{"开始", dtBegin}, {"结束", dtEnd}, {"连接账号", edAccount}, {"服务器", edServer}}};
    // Each caption goes in column 2*i and its box in column 2*i+1; the password box (row 0, i = 3)
    // lands in column 7.
    for (int row = 0; row < 2; ++row) {
        for (int i = 0; i < 4; ++i) {
            const auto& [title, box] = boxes[row][i];
            login->addWidget(caption(QString::fromUtf8(title), this), row, 2 * i);
            login->addWidget(box, row, 2 * i + 1);
        }
    }
    // Only the box columns stretch: the address box grows most (3), the database box least (1),
    // and the caption columns keep their natural width.
    login->setColumnStretch(1, 3);
    login->setColumnStretch(3, 1);
    login->setColumnStretch(5, 2);
    login->setColumnStretch(7, 2);
    auto* actions = new QHBoxLayout;
    actions->addWidget(cbByClass);
    actions->addWidget(btnReport);
    actions->addWidget(btnCompare);
    actions->addWidget(lblStatus, 1);
    auto* all = new QVBoxLayout(this);
    all->addLayout(login);
    all->addLayout(actions);
    all->addWidget(dbgResult, 1);
    all->addWidget(dbmSQL);
    busyLine = new BusyLine(this, BusyLine::Placement::Overlay);

    connect(btnReport, &QPushButton::clicked, this,
            [this] { runHandler([&] { btnReportClick(); }); });
    connect(btnCompare, &QPushButton::clicked, this,
            [this] { runHandler([&] { btnCompareClick(); }); });
    connect(dbgResult, &DataGrid::titleClicked, this, [this](const QString& field) {
        runHandler([&] {
            // A title click is ignored while no result is open, and also when the clicked title
            // names no field.
            if (!qryResult.active() || field.isEmpty()) return;
            busyLine->run(dat_, [&] { dat_.querySort(qryResult, field.toStdString()); });
        });
    });
}

TfrmTeamStore::~TfrmTeamStore() {
    // The views are children, destroyed after dsResult_: unbound first.
    dbgResult->setDataSource(nullptr);
    dbmSQL->setDataSource(nullptr);
    // The query is closed only after both views are unbound from its data source.
    qryResult.close();
}

store::ClickHouseAddress TfrmTeamStore::address() const {
    store::ClickHouseAddress a;
    a.url = edUrl->text().trimmed().toStdString();
    a.database = edDatabase->text().trimmed().toStdString();
    a.user = edUser->text().trimmed().toStdString();
    // The other fields are trimmed, but the password is taken as typed. A blank user becomes
    // "default".
    if (a.user.empty()) a.user = "default";
    a.password = edPassword->text().toStdString();
    return a;
}

store::DayRange TfrmTeamStore::range() const {
    store::DayRange r;
    // Taking min and max of the two boxes means a begin typed after the end swaps the two dates
    // instead of giving an empty range; 2024-03-10 and 2024-03-01 give 03-01..03-10.
    r.begin = civilOf(std::min(dtBegin->date(), dtEnd->date()));
    r.end = civilOf(std::max(dtBegin->date(), dtEnd->date()));
    return r;
}

store::ClickHouseRequest TfrmTeamStore::request() const {
    store::ClickHouseRequest r;
    r.by = cbByClass->isChecked() ? store::GroupBy::Class : store::GroupBy::Fingerprint;
    r.range = range();
    r.account = edAccount->text().trimmed().toStdString();
    // The account is passed even when blank. The server is set only when something is typed, so a
    // blank box leaves it unset.
    if (!edServer->text().trimmed().isEmpty()) r.server = edServer->text().trimmed().toStdString();
    return r;
}

bool TfrmTeamStore::withClient(const std::function<void(store::ClickHouseClient&)>& work) {
    // A new client is built from the boxes on each call, so edits to the address, user or password
    // apply on the next click.
    store::ClickHouseClient client(address());
    client.setTimeouts(10, 0);
    client.setStopCheck([this] { return busyLine->poll(); });
    // The result is that of busyLine->run; when it is false, the caller returns before touching
    // the shown result.
    return busyLine->run(dat_, [&] { work(client); });
}

void TfrmTeamStore::showResult(const std::string& sql, const QString& status) {
    closeResult();
    qryResult.setSQL(sql);
    qryResult.open();
    // Every row is fetched so that recordCount is complete. The status text's %1 is then filled
    // with that count.
    qryResult.fetchAll();  // the count for the status line
    lblStatus->setText(status.arg(qryResult.recordCount()));
    // The tooltip records the address and database the shown rows came from, read from the boxes
    // as they are now.
    lblStatus->setToolTip(edUrl->text().trimmed() + QStringLiteral(" / ") +
                          edDatabase->text().trimmed());
}

void TfrmTeamStore::closeResult() {
    // The memo's field is cleared before the query closes. Both click handlers set it to normsql
    // again after showResult.
    dbmSQL->setFieldName(QString());
    qryResult.close();
}

void TfrmTeamStore::btnReportClick() {
    const store::ClickHouseRequest r = request();
    std::string sql;
    if (!withClient([&](store::ClickHouseClient& client) {
            store::ClickHouseReports reports(client);
            // closeResult is handed in as a callback, so the shown result stays open until the
            // report is ready (design note 4).
            sql = reports.prepareReport(dat_.conn, r, false, [this] { closeResult(); });
        }))
        return;
    // The report's SQL gets a descending order on 总用时, so the most costly groups come first.
    showResult(sql + "\r\n order by 总用时 desc", cbByClass->isChecked()
                                                      ? QStringLiteral("最耗时的类别：%1 行")
                                                      : QStringLiteral("最耗时的语句：%1 行"));
    dbmSQL->setFieldName(QStringLiteral("normsql"));
}

void TfrmTeamStore::btnCompareClick() {
    const store::ClickHouseRequest r = request();
    const store::DayRange current = *r.range;
    // The base period has the same number of days and ends the day before the range. With days = 3
    // and a range starting 2024-03-08, the base is 2024-03-05..2024-03-07.
    const int days = store::rangeDays(current);
    const QDate first = std::min(dtBegin->date(), dtEnd->date());
    store::DayRange base;
    base.begin = civilOf(first.addDays(-days));
    base.end = civilOf(first.addDays(-1));
    std::vector<store::ComparedGroup> rows;
    if (!withClient([&](store::ClickHouseClient& client) {
            store::ClickHouseReports reports(client);
            rows = reports.compare(base, current, r);
        }))
        return;
    closeResult();
    // The temporary table is made on the first compare and reused by every later one in this
    // window.
    if (!compared_) compared_ = dat_.tempResult("slowlens_teamcompare");
    store::fillComparison(*compared_, rows, days, days);
    showResult(
        compared_->selectSQL(false),
        QStringLiteral("对比 %1 至 %2：%3 行")
            .arg(first.addDays(-days).toString(QStringLiteral("yyyy-MM-dd")),
                 first.addDays(-1).toString(QStringLiteral("yyyy-MM-dd")), QStringLiteral("%1")));
    dbmSQL->setFieldName(QStringLiteral("normsql"));
}

void openTeamStore(QWidget* parent, Tdat& dat, Dialogs& dialogs, QDate begin, QDate end) {
    // The window lives on the stack and exec blocks until it closes, so the typed password goes
    // with it.
    TfrmTeamStore frm(dat, dialogs, begin, end, parent);
    frm.exec();
}
