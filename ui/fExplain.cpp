// The plan window (see fExplain.h).
#include "ui/fExplain.h"

#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QSplitter>
#include <QVBoxLayout>

#include "store/explain_text.h"
#include "store/plan_json.h"
#include "store/uData.h"

namespace {

QString qs(const std::string& s) {
    return QString::fromStdString(s);
}

// The kind of mark a JSON member stands for (explain_text.h), by its key.
live::PlanMark::Kind jsonMarkKind(const std::string& key) {
    // Only called for members that markedJsonMember accepted, so every key other than the scan and
    // filesort keys counts as a temporary table.
    if (key == "access_type") return live::PlanMark::FullScan;
    if (key == "filesort" || key == "using_filesort") return live::PlanMark::Filesort;
    return live::PlanMark::Temporary;
}

// The worst mark first: a full scan, a temporary table, a filesort.
int severity(live::PlanMark::Kind k) {
    // The rank picks a grid row's colour in fillGrid; UnusedIndex ranks 0, and since worst starts
    // at 0 and must be exceeded, it never colours a row by itself.
    switch (k) {
        case live::PlanMark::FullScan:
            return 3;
        case live::PlanMark::Temporary:
            return 2;
        case live::PlanMark::Filesort:
            return 1;
        case live::PlanMark::UnusedIndex:
            return 0;
    }
    // Reached only by a value outside the enum's cases.
    return 0;
}

// Adds one member and its children: an object's members by key, an array's items as "[0]", "[1]"…
// only when some item is an object or array; otherwise the value is one line of scalarText, so
// ["a","b"] stays one row while [{…},3] gets a child "[1]" showing 3.
void addJson(QTreeWidgetItem* parent, QTreeWidget* tree, const std::string& key,
             const live::JsonValue& v) {
    // A null parent makes a top-level item of the tree.
    auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(tree);
    item->setText(0, qs(key));
    if (v.kind == live::JsonValue::Object) {
        for (const auto& [k, m] : v.members) addJson(item, tree, k, m);
    } else if (v.kind == live::JsonValue::Array &&
               std::any_of(v.items.begin(), v.items.end(), [](const live::JsonValue& i) {
                   return i.kind == live::JsonValue::Object || i.kind == live::JsonValue::Array;
               })) {
        for (std::size_t i = 0; i < v.items.size(); ++i)
            addJson(item, tree, "[" + std::to_string(i) + "]", v.items[i]);
    } else {
        item->setText(1, qs(v.scalarText()));
        // The tooltip carries the whole value when the column is too narrow for it.
        item->setToolTip(1, qs(v.scalarText()));
    }
    // A marked member is coloured in both columns, also when it is an object or array with
    // children.
    if (live::markedJsonMember(key, v)) {
        const QColor colour = TfrmExplain::markColour(jsonMarkKind(key));
        item->setBackground(0, colour);
        item->setBackground(1, colour);
    }
}

// A mark in the window's words.
QString markText(const live::PlanMark& m) {
    switch (m.kind) {
        case live::PlanMark::FullScan:
            return QStringLiteral("全表扫描（type ALL）");
        case live::PlanMark::Filesort:
            return QStringLiteral("需要文件排序（Using filesort）");
        case live::PlanMark::Temporary:
            return QStringLiteral("需要临时表（Using temporary）");
        case live::PlanMark::UnusedIndex: {
            QStringList names;
            for (const auto& k : m.unusedIndexes) names << qs(k);
            // E.g. unused idx_a and idx_b with nothing used gives "可用的索引 idx_a、idx_b
            // 未被使用（实际使用：无）".
            return QStringLiteral("可用的索引 %1 未被使用（实际使用：%2）")
                .arg(names.join(QStringLiteral("、")),
                     m.usedIndex.empty() ? QStringLiteral("无") : qs(m.usedIndex));
        }
    }
    // Only a kind outside the switch falls back to the mark's own text.
    return qs(m.text);
}

QFont fixedFont() {
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setPointSize(9);
    return f;
}

}  // namespace

// One colour per kind, used by the tree, the grid, the marks list and the legend, so they all
// match; an unknown kind gets an invalid colour.
QColor TfrmExplain::markColour(live::PlanMark::Kind kind) {
    switch (kind) {
        case live::PlanMark::FullScan:
            return QColor(0xF4, 0xB6, 0xB6);
        case live::PlanMark::Temporary:
            return QColor(0xF9, 0xE0, 0x8C);
        case live::PlanMark::Filesort:
            return QColor(0xF8, 0xC9, 0x8E);
        case live::PlanMark::UnusedIndex:
            return QColor(0xD6, 0xE6, 0xF5);
    }
    return {};
}

TfrmExplain::TfrmExplain(Tdat& dat, Dialogs& dialogs, live::ExplainResult result,
                         std::vector<std::string> heading, QWidget* parent)
    : GuardedEvents<QDialog>(parent),
      dat_(dat),
      dialogs_(dialogs),
      result_(std::move(result)),
      heading_(std::move(heading)) {
    setWindowTitle(QStringLiteral("执行计划"));
    setModal(true);
    setSizeGripEnabled(true);
    lblHeading = new QLabel(this);
    lblHeading->setWordWrap(true);
    lblHeading->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The label shows rich text (<br>, <code>), so every text from the heading and the server is
    // HTML-escaped and cannot turn into markup.
    QString head;
    for (const auto& h : heading_) head += qs(h).toHtmlEscaped() + QStringLiteral("<br>");
    head += QStringLiteral("服务器：%1（%2）　默认数据库：%3<br>语句：<code>%4</code>")
                .arg(qs(result_.server).toHtmlEscaped(), qs(result_.serverVersion).toHtmlEscaped(),
                     result_.database.empty() ? QStringLiteral("（无）")
                                              : qs(result_.database).toHtmlEscaped(),
                     qs(result_.statement).toHtmlEscaped());
    lblHeading->setText(head);

    pcPlan = new QTabWidget(this);
    tvPlan = new QTreeWidget(pcPlan);
    tvPlan->setColumnCount(2);
    tvPlan->setHeaderLabels({QStringLiteral("项目"), QStringLiteral("值")});
    sgPlan = new QTableWidget(pcPlan);
    sgPlan->setEditTriggers(QAbstractItemView::NoEditTriggers);
    sgPlan->verticalHeader()->setVisible(false);
    pcPlan->addTab(tvPlan, QStringLiteral("执行计划（树形，JSON）"));
    pcPlan->addTab(sgPlan, QStringLiteral("执行计划（表格）"));

    lblLegend = new QLabel(this);
    // A legend entry: the kind's colour as a #rrggbb background behind its text.
    auto swatch = [](live::PlanMark::Kind k, const QString& text) {
        return QStringLiteral("<span style=\"background-color:%1\">&nbsp;%2&nbsp;</span>")
            .arg(markColour(k).name(), text);
    };
    lblLegend->setText(QStringLiteral("图例：") +
                       swatch(live::PlanMark::FullScan, QStringLiteral("全表扫描 (type ALL)")) +
                       QStringLiteral("　") +
                       swatch(live::PlanMark::Filesort, QStringLiteral("Using filesort")) +
                       QStringLiteral("　") +
                       swatch(live::PlanMark::Temporary, QStringLiteral("Using temporary")) +
                       QStringLiteral("　") +
                       swatch(live::PlanMark::UnusedIndex, QStringLiteral("可用但未用的索引")));
    lbMarks = new QListWidget(this);
    pcTables = new QTabWidget(this);

    btnCopy = new QPushButton(QStringLiteral("复制"), this);
    btnExportText = new QPushButton(QStringLiteral("导出文本…"), this);
    btnExportExcel = new QPushButton(QStringLiteral("导出Excel…"), this);
    btnClose = new QPushButton(QStringLiteral("关闭"), this);

    // The plan tabs, legend and marks list share the upper pane 3:1; the splitter gives that pane
    // and the table definitions 3:2.
    auto* top = new QWidget(this);
    auto* topLayout = new QVBoxLayout(top);
    topLayout->setContentsMargins(0, 0, 0, 0);
    topLayout->addWidget(pcPlan, 3);
    topLayout->addWidget(lblLegend);
    topLayout->addWidget(lbMarks, 1);
    auto* split = new QSplitter(Qt::Vertical, this);
    split->addWidget(top);
    split->addWidget(pcTables);
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 2);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnCopy);
    buttons->addWidget(btnExportText);
    buttons->addWidget(btnExportExcel);
    buttons->addStretch();
    buttons->addWidget(btnClose);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblHeading);
    layout->addWidget(split, 1);
    layout->addLayout(buttons);

    // fillTree may switch the plan tabs to the table, so it runs after both tabs exist.
    fillTree();
    fillGrid();
    fillMarks();
    fillTables();
    resize(980, 760);

    connect(btnCopy, &QPushButton::clicked, this, [this] { runHandler([&] { btnCopyClick(); }); });
    connect(btnExportText, &QPushButton::clicked, this,
            [this] { runHandler([&] { btnExportTextClick(); }); });
    connect(btnExportExcel, &QPushButton::clicked, this,
            [this] { runHandler([&] { btnExportExcelClick(); }); });
    connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
}

void TfrmExplain::fillTree() {
    tvPlan->clear();
    // Without a JSON plan the tree holds the server's refusal and the table tab is shown instead.
    if (!result_.jsonPlan) {
        auto* item = new QTreeWidgetItem(tvPlan);
        item->setText(0, QStringLiteral("服务器未给出JSON执行计划"));
        item->setText(1, qs(result_.jsonRefusal));
        pcPlan->setCurrentWidget(sgPlan);
        return;
    }
    // A plan that fails to parse becomes one item with the error and the raw text, rather than
    // failing the window.
    try {
        const live::JsonValue plan = live::parseJson(*result_.jsonPlan);
        for (const auto& [k, m] : plan.members) addJson(nullptr, tvPlan, k, m);
    } catch (const std::exception& e) {
        auto* item = new QTreeWidgetItem(tvPlan);
        item->setText(0, qs(e.what()));
        item->setText(1, qs(*result_.jsonPlan));
    }
    tvPlan->expandAll();
    tvPlan->resizeColumnToContents(0);
}

void TfrmExplain::fillGrid() {
    const live::ResultGrid& g = result_.grid;
    sgPlan->setColumnCount(static_cast<int>(g.columns.size()));
    sgPlan->setRowCount(static_cast<int>(g.rows.size()));
    QStringList titles;
    for (const auto& c : g.columns) titles << qs(c);
    sgPlan->setHorizontalHeaderLabels(titles);
    for (std::size_t r = 0; r < g.rows.size(); ++r) {
        // Each row gathers all its marks: every one adds a tooltip line in the marks' order, and
        // the most severe picks the colour; a row with Filesort (1) and FullScan (3) gets the full
        // scan's colour and two tooltip lines.
        int worst = 0;
        QColor colour;
        QString tip;
        for (const auto& m : result_.marks) {
            if (m.row != r) continue;
            tip += (tip.isEmpty() ? QString() : QStringLiteral("\n")) + markText(m);
            if (severity(m.kind) > worst) {
                worst = severity(m.kind);
                colour = markColour(m.kind);
            }
        }
        for (std::size_t c = 0; c < g.rows[r].size(); ++c) {
            auto* cell =
                new QTableWidgetItem(g.rows[r][c] ? qs(*g.rows[r][c]) : QStringLiteral("NULL"));
            if (worst > 0) cell->setBackground(colour);
            if (!tip.isEmpty()) cell->setToolTip(tip);
            sgPlan->setItem(static_cast<int>(r), static_cast<int>(c), cell);
        }
    }
    sgPlan->resizeColumnsToContents();
}

void TfrmExplain::fillMarks() {
    lbMarks->clear();
    if (result_.marks.empty()) {
        // With no marks the list holds one uncoloured line saying so.
        lbMarks->addItem(QStringLiteral("没有全表扫描、filesort、临时表或未用的索引。"));
        return;
    }
    for (const auto& m : result_.marks) {
        // m.row counts from 0; the list counts from 1, so row 0 shows as "第 1 行".
        auto* item = new QListWidgetItem(QStringLiteral("第 %1 行（%2）：%3")
                                             .arg(static_cast<int>(m.row) + 1)
                                             .arg(qs(m.table), markText(m)),
                                         lbMarks);
        item->setBackground(markColour(m.kind));
    }
}

void TfrmExplain::fillTables() {
    while (pcTables->count() > 0) delete pcTables->widget(0);
    for (const auto& t : result_.tables) {
        auto* text = new QPlainTextEdit(pcTables);
        text->setReadOnly(true);
        text->setFont(fixedFont());
        text->setLineWrapMode(QPlainTextEdit::NoWrap);
        QString body;
        // A table whose definition could not be read shows only its error.
        if (!t.error.empty()) {
            body = qs(t.error);
        } else {
            if (t.rowEstimate) body += QStringLiteral("估计行数：%1\n\n").arg(qs(*t.rowEstimate));
            body += qs(t.createText) + QStringLiteral("\n\n索引：\n");
            const auto indexes = live::summarizeIndexes(t.indexes);
            if (indexes.empty()) body += QStringLiteral("  （无）\n");
            for (const auto& i : indexes)
                body += QStringLiteral("  ") + qs(live::indexLine(i)) + "\n";
        }
        text->setPlainText(body);
        // The tab is named database.table, or just the table when no database is known.
        const std::string name = (t.database.empty() ? "" : t.database + ".") + t.table;
        pcTables->addTab(text, QStringLiteral("表 %1").arg(qs(name)));
    }
    // Without tables one placeholder tab keeps the pane from being empty.
    if (result_.tables.empty()) {
        auto* text = new QPlainTextEdit(QStringLiteral("执行计划中没有可显示定义的表。"), pcTables);
        text->setReadOnly(true);
        pcTables->addTab(text, QStringLiteral("表"));
    }
}

// The same text, heading included, for the clipboard and the text export.
QString TfrmExplain::planText() const {
    return qs(live::explainText(result_, heading_));
}

void TfrmExplain::btnCopyClick() {
    QApplication::clipboard()->setText(planText());
}

void TfrmExplain::btnExportTextClick() {
    FileDialogSettings s;
    s.title = QStringLiteral("请选择要保存到的文本文件");
    s.filter = QStringLiteral("*.txt");
    s.defaultSuffix = QStringLiteral("txt");
    s.fileName = QStringLiteral("执行计划.txt");
    const QString file = dialogs_.saveFile(this, s);
    if (file.isEmpty()) return;
    // The confirmation follows only when exportPlanText returns; if it throws, no message box is
    // shown.
    dat_.exportPlanText(planText().toStdString(), file.toStdString());
    dialogs_.message(this, QStringLiteral("执行计划已导出到 %1").arg(file), MessageKind::Plain);
}

void TfrmExplain::btnExportExcelClick() {
    FileDialogSettings s;
    s.title = QStringLiteral("请选择要保存到的Excel文件");
    s.filter = QStringLiteral("*.xls");
    s.defaultSuffix = QStringLiteral("xls");
    const QString file = dialogs_.saveFile(this, s);
    if (file.isEmpty()) return;
    // One sheet named "ExplainPlan"; texts cut at a cell's limit are reported first, then the
    // confirmation is shown.
    const std::size_t cut = dat_.exportPlanXLS(result_, file.toStdString(), "ExplainPlan");
    reportCutCells(dialogs_, this, cut);
    dialogs_.message(this, QStringLiteral("执行计划已导出到 %1").arg(file), MessageKind::Plain);
}
