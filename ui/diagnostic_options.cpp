// The main window's row of diagnostic options (see diagnostic_options.h).
#include "ui/diagnostic_options.h"

#include "ui/desktop.h"

namespace {

// The upper bound of the ratio box; its lower bound is 1 and it starts at 100.
constexpr int kMaxRatio = 1000000000;

}  // namespace

DiagnosticOptions::DiagnosticOptions(QWidget* parent, AnchorSet& anchors, int y) : QObject(parent) {
    cbShowDiagnostics = new QCheckBox(QStringLiteral("显示诊断"), parent);
    cbShowDiagnostics->setToolTip(
        QStringLiteral("在分析结果后面加上诊断列：全表扫描、临时表、文件排序等的占比，"
                       "每发送行检查行数、错误、被杀、锁时间占比和日志中其他数值的总计与平均"));
    lblProblemView = new QLabel(QStringLiteral("问题视图"), parent);
    cbProblemView = new QComboBox(parent);
    cbProblemView->addItem(QStringLiteral("（无）"));
    for (const store::ProblemViewInfo& v : store::problemViews()) {
        // Each view's item holds its kind as int data and, just below, its explanation in the tool
        // tip role. "（无）" has no data, which problem() reads as no view.
        cbProblemView->addItem(QString::fromUtf8(v.caption), static_cast<int>(v.view));
        cbProblemView->setItemData(cbProblemView->count() - 1, QString::fromUtf8(v.whatZh),
                                   Qt::ToolTipRole);
    }
    cbProblemView->setToolTip(QStringLiteral("只显示有某种问题的语句（同时显示诊断列）"));
    seMinRatio = new QSpinBox(parent);
    seMinRatio->setRange(1, kMaxRatio);
    seMinRatio->setValue(100);
    seMinRatio->setPrefix(QStringLiteral("> "));
    seMinRatio->setToolTip(QStringLiteral("每发送行检查行数大于此值的语句"));
    seMinRatio->setKeyboardTracking(false);  // one change when the typing ends
    lblProblemWhat = new StatusLine(parent);
    lblProblemView->adjustSize();
    anchors.place(cbShowDiagnostics, {8, y + 1, 84, 19}, akLeft | akTop);
    anchors.place(lblProblemView, QRect(QPoint(100, y + 3), lblProblemView->size()),
                  akLeft | akTop);
    anchors.place(cbProblemView, {156, y, 112, 21}, akLeft | akTop);
    anchors.place(seMinRatio, {274, y, 94, 21}, akLeft | akTop);
    anchors.place(lblProblemWhat, {376, y + 2, 436, 17}, akLeft | akTop | akRight);
    // showChoice runs before the signal, so listeners already see the ratio box and explanation
    // line of the new choice.
    connect(cbProblemView, &QComboBox::currentIndexChanged, this, [this] {
        showChoice();
        emit problemChanged();
    });
    // A changed ratio is announced only while the view that reads it is chosen; with any other
    // view it changes nothing shown.
    connect(seMinRatio, &QSpinBox::valueChanged, this, [this] {
        if (problem() && problem()->view == store::ProblemView::ExaminedRatio)
            emit problemChanged();
    });
    showChoice();
}

// An invalid item data means "（无）" is chosen. The ratio is copied for every view.
std::optional<store::ProblemFilter> DiagnosticOptions::problem() const {
    const QVariant data = cbProblemView->currentData();
    if (!data.isValid()) return std::nullopt;
    store::ProblemFilter f;
    f.view = static_cast<store::ProblemView>(data.toInt());
    f.minRatio = seMinRatio->value();
    return f;
}

// A kind that is not in the list leaves the choice as it was. Choosing the current item again
// emits nothing, because Qt signals only a changed index.
void DiagnosticOptions::choose(std::optional<store::ProblemView> view) {
    if (!view) return cbProblemView->setCurrentIndex(0);
    const int i = cbProblemView->findData(static_cast<int>(*view));
    if (i >= 0) cbProblemView->setCurrentIndex(i);
}

void DiagnosticOptions::showChoice() {
    const std::optional<store::ProblemFilter> p = problem();
    // The explanation comes from the chosen item's tool tip role and is empty for "（无）".
    seMinRatio->setVisible(p && p->view == store::ProblemView::ExaminedRatio);
    lblProblemWhat->setStatus(p ? cbProblemView->currentData(Qt::ToolTipRole).toString()
                                : QString());
}
