// The log detail window (see fLogDetail.h).
#include "ui/fLogDetail.h"

#include <QFont>
#include <QResizeEvent>

#include "store/uData.h"
#include "ui/application.h"
#include "ui/explain_action.h"

namespace {

// The window's design size without a group; opened for a group it is taller by kPanelHeight, so
// 774×664, and the minimum size and the anchors use that taller size.
constexpr QSize kClientSize{774, 414};
constexpr int kPanelHeight = 250;  // the group's panel under the statement

QFont detailFont() {
    QFont font;
    font.setFamilies({"Tahoma", "DejaVu Sans", "WenQuanYi Micro Hei", "Noto Sans CJK SC"});
    font.setPointSize(8);
    return font;
}

}  // namespace

// Without a group the private constructor gets a null group, so no panel is made and the window
// keeps its 774×414 design size.
TfrmLogDetail::TfrmLogDetail(Tdat& dat, QWidget* parent) : TfrmLogDetail(dat, nullptr, parent) {}

TfrmLogDetail::TfrmLogDetail(Tdat& dat, const RunsGroup& group, QWidget* parent)
    : TfrmLogDetail(dat, &group, parent) {}

TfrmLogDetail::TfrmLogDetail(Tdat& dat, const RunsGroup* group, QWidget* parent)
    : GuardedEvents<QDialog>(parent),
      dat_(dat),
      anchors_(kClientSize + QSize(0, group ? kPanelHeight : 0)) {
    GridMemoPair views(this, QStringLiteral("execsql"));
    dbgQueryResult = views.grid;
    dbmSQL = views.memo;
    const QSize client = kClientSize + QSize(0, group ? kPanelHeight : 0);
    setFont(detailFont());  // before the panel measures its tables
    if (group) {
        panels = new GroupPanels(dat_, *group, this);
        // The panel starts at y 412, below the memo's design bottom of 406, and is 758×244;
        // anchored to the bottom, left and right, it keeps its height and follows the lower edge
        // while the grid above takes the growth.
        anchors_.place(panels, {8, kClientSize.height() - 2, client.width() - 16, kPanelHeight - 6},
                       akLeft | akRight | akBottom);
    }
    buildLayout(views, client);
    views.setDataSource(&dat_.dsLog);
    connect(dbgQueryResult, &DataGrid::titleClicked, this,
            [this](const QString& field) { runHandler([&] { dbgQueryResultTitleClick(field); }); });
    pmRuns = new QMenu(this);
    miExplain = pmRuns->addAction(QStringLiteral("查看执行计划"));
    dbgQueryResult->setContextMenuPolicy(Qt::CustomContextMenu);
    // The position comes in the viewport's coordinates, so it is mapped from the viewport, not
    // from the grid, to place the menu under the pointer.
    connect(dbgQueryResult, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        pmRuns->popup(dbgQueryResult->viewport()->mapToGlobal(pos));
    });
    connect(miExplain, &QAction::triggered, this,
            [this] { runHandler([&] { miExplainClick(); }); });
    // Made after the other children, so it is stacked above them.
    busyLine = new BusyLine(this, BusyLine::Placement::Overlay);
    FormCreate();
}

void TfrmLogDetail::buildLayout(GridMemoPair& views, QSize client) {
    setModal(true);
    setSizeGripEnabled(true);
    setAttribute(Qt::WA_WindowPropagation);
    resize(client);
    setMinimumSize(client);  // the anchored controls need their design room
    // Only the grid is anchored on all four sides and takes every change of size; the memo keeps
    // its 127-pixel height and follows the bottom edge.
    anchors_.place(views.grid, {8, 8, 758, 265}, akLeft | akTop | akRight | akBottom);
    anchors_.place(views.memo, {8, 279, 758, 127}, akLeft | akRight | akBottom);
}

void TfrmLogDetail::FormCreate() {
    setWindowTitle(QStringLiteral("慢查询明细记录"));
}

void TfrmLogDetail::dbgQueryResultTitleClick(const QString& fieldName) {
    // The sort of qryLog by the clicked column runs through the busy line, so the window keeps
    // painting while it works.
    busyLine->run(dat_, [&] { dat_.querySort(dat_.qryLog, fieldName.toStdString()); });
}

void TfrmLogDetail::miExplainClick() {
    store::Query& q = dat_.qryLog;
    // With no active log query, no rows, or no "id" column, the item does nothing and shows no
    // message.
    if (!q.active() || q.recordCount() == 0 || !q.findField("id")) return;
    // After the query has been read past its end, the last row is made current so the id below is
    // read from a real row; with 5 rows that is row 4.
    if (q.eof()) q.moveTo(q.recordCount() - 1);
    store::ExplainRunRequest r;
    // Only the run's id is set; the request's other members keep their defaults.
    r.runId = q.fieldByName("id").asInteger();
    showExplainPlan(this, dat_, applicationDialogs(), r);
}

void TfrmLogDetail::centreOver(const QWidget* window) {
    if (!window) return;
    const QRect over = window->frameGeometry();
    // A frame centred at (500, 400) puts a 774×414 window's top-left corner at (113, 193).
    move(over.center() - QPoint(width() / 2, height() / 2));
}

void TfrmLogDetail::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    anchors_.apply(event->size());
}
