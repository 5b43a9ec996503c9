// The lower panel of the runs window (see group_panels.h).
#include "ui/group_panels.h"

#include <QHeaderView>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "analysis/display_format.h"
#include "analysis/group_breakdown.h"
#include "analysis/log_plans.h"
#include "base/datetime.h"
#include "store/uData.h"

namespace {

// Shown instead of any table when the group yields no plan, including a group whose id is zero.
const QString kNoPlan =
    QStringLiteral("日志中没有执行计划（MariaDB 的 log_slow_verbosity 含 explain 时才有）");
// The background of every cell in a plan row that carries a mark.
const QColor kMarkedRow(255, 214, 214);

QString qs(const std::string& s) {
    return QString::fromStdString(s);
}

QString seconds(double v) {
    // Seconds are formatted as the store's seconds columns are, so these figures read like those
    // of the grids.
    return qs(store::displayText(store::Value{v}, store::ColumnKind::Seconds));
}

// "最慢的运行：第 12 条，2018-02-14 16:18:07，用时 0.000277 秒".
QString planCaption(const store::LogPlan& plan) {
    // A kind of 2 is captioned as the latest run, and every other kind as the slowest. The time is
    // left out when the plan has none.
    QString text = plan.kind == 2 ? QStringLiteral("最近的运行") : QStringLiteral("最慢的运行");
    text += QStringLiteral("：id %1").arg(plan.runId);
    if (plan.exectime) text += QStringLiteral("，") + qs(slowlens::formatDateTime(*plan.exectime));
    text += QStringLiteral("，用时 %1 秒").arg(seconds(plan.queryTime));
    return text;
}

// A read-only table without its own scroll bars: as tall as its rows.
QTableWidget* makeTable(const QStringList& titles, int rows, QWidget* parent) {
    auto* t = new QTableWidget(rows, static_cast<int>(titles.size()), parent);
    t->setHorizontalHeaderLabels(titles);
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    t->setSelectionBehavior(QAbstractItemView::SelectRows);
    t->verticalHeader()->hide();
    // Each row is the font height plus 6 pixels tall, and fitTable adds these heights up.
    t->verticalHeader()->setDefaultSectionSize(t->fontMetrics().height() + 6);
    t->setWordWrap(false);
    return t;
}

QTableWidgetItem* cell(const QString& text, bool number = false) {
    auto* item = new QTableWidgetItem(text);
    if (number) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return item;
}

// Fits the columns to their texts and the height to the rows (design note 1).
void fitTable(QTableWidget* t) {
    t->resizeColumnsToContents();
    t->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The height is the header, two frame widths and every row. With a 24 px header, a 1 px frame
    // and three 20 px rows, that is 86 px before the scroll bar is added.
    int height = t->horizontalHeader()->sizeHint().height() + 2 * t->frameWidth();
    for (int r = 0; r < t->rowCount(); ++r) height += t->rowHeight(r);
    // Room for the horizontal scroll bar of a plan wider than the page.
    height += t->horizontalScrollBar()->sizeHint().height();
    t->setFixedHeight(height);
}

}  // namespace

GroupPanels::GroupPanels(Tdat& dat, const RunsGroup& group, QWidget* parent) : QTabWidget(parent) {
    addTab(makePlanPage(dat, group), QStringLiteral("执行计划"));
    addTab(makeBreakdownPage(dat, group), QStringLiteral("谁在执行"));
}

QWidget* GroupPanels::makePlanPage(Tdat& dat, const RunsGroup& group) {
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(4, 4, 4, 4);
    const std::vector<store::LogPlan> plans =
        group.id ? dat.logPlans(group.by, group.id) : std::vector<store::LogPlan>{};
    if (plans.empty()) {
        lblNoPlan = new QLabel(kNoPlan, page);
        lblNoPlan->setWordWrap(true);
        layout->addWidget(lblNoPlan);
    }
    for (const store::LogPlan& plan : plans) {
        auto* caption = new QLabel(planCaption(plan), page);
        // Column 0 holds the row's mark, so each of the plan's columns shifts one place to the
        // right.
        QStringList titles{QStringLiteral("问题")};
        for (const std::string& c : plan.columns) titles << qs(c);
        auto* table = makeTable(titles, static_cast<int>(plan.rows.size()), page);
        for (std::size_t r = 0; r < plan.rows.size(); ++r) {
            const int row = static_cast<int>(r);
            for (std::size_t c = 0; c < plan.columns.size(); ++c) {
                // A row shorter than the column list gets empty cells rather than reading past its
                // end.
                const QString text = c < plan.rows[r].size() ? qs(plan.rows[r][c]) : QString();
                bool number = false;
                // Text that parses as a number is right-aligned. "12" goes right, while "ALL" and
                // empty text stay left.
                text.toDouble(&number);
                table->setItem(row, static_cast<int>(c) + 1, cell(text, number));
            }
            const std::string mark = r < plan.marks.size() ? plan.marks[r] : std::string();
            table->setItem(row, 0, cell(qs(mark)));
            // Every column has an item by now (0 and 1..columns), so colouring the whole row never
            // meets a missing cell.
            if (!mark.empty())
                for (int c = 0; c < table->columnCount(); ++c)
                    table->item(row, c)->setBackground(kMarkedRow);
        }
        fitTable(table);
        layout->addWidget(caption);
        layout->addWidget(table);
        planCaptions.push_back(caption);
        planTables.push_back(table);
    }
    // The stretch keeps the captions and tables packed at the top of the page.
    layout->addStretch(1);
    scroll->setWidget(page);
    return scroll;
}

QWidget* GroupPanels::makeBreakdownPage(Tdat& dat, const RunsGroup& group) {
    const std::vector<store::BreakdownRow> rows =
        group.id ? dat.groupBreakdown(group.by, group.id, group.range, group.accountId,
                                      group.database, group.server)
                 : std::vector<store::BreakdownRow>{};
    tblBreakdown =
        makeTable({QStringLiteral("维度"), QStringLiteral("名称"), QStringLiteral("查询次数"),
                   QStringLiteral("总用时"), QStringLiteral("时间占比")},
                  static_cast<int>(rows.size()), nullptr);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const store::BreakdownRow& b = rows[i];
        const int r = static_cast<int>(i);
        tblBreakdown->setItem(r, 0, cell(QString::fromUtf8(store::breakdownTitle(b.by))));
        // An empty name is shown as （无） rather than as a blank cell.
        tblBreakdown->setItem(r, 1, cell(b.name.empty() ? QStringLiteral("（无）") : qs(b.name)));
        tblBreakdown->setItem(r, 2, cell(QString::number(b.runs), true));
        tblBreakdown->setItem(r, 3, cell(seconds(b.time), true));
        tblBreakdown->setItem(
            r, 4,
            cell(qs(store::displayText(store::Value{b.share}, store::ColumnKind::Percent)), true));
    }
    tblBreakdown->resizeColumnsToContents();
    // The names take the room the figures leave.
    tblBreakdown->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    return tblBreakdown;
}
