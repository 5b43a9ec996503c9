// The review form and the ids of the selected rows (see fReview.h).
#include "ui/fReview.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <optional>
#include <set>
#include <variant>

#include "ui/data_views.h"

TfrmReview::TfrmReview(const QString& reviewer, int rows, QWidget* parent)
    : GuardedEvents<QDialog>(parent) {
    setModal(true);
    setWindowTitle(QStringLiteral("审核"));
    // WA_WindowPropagation passes the parent's font and palette on to this dialog.
    setAttribute(Qt::WA_WindowPropagation);
    cbState = new QComboBox(this);
    // Each item carries its state as int user data, so setState() and input() find the state by
    // value rather than by combo position.
    for (store::ReviewState s : store::reviewStates())
        cbState->addItem(QString::fromUtf8(store::reviewStateText(s)), static_cast<int>(s));
    memNote = new QPlainTextEdit(this);
    // Tab moves on to the reviewer field instead of typing a tab into the note.
    memNote->setTabChangesFocus(true);
    // Room for four lines of text plus 12 pixels of frame and margin.
    memNote->setMinimumHeight(memNote->fontMetrics().lineSpacing() * 4 + 12);
    edReviewer = new QLineEdit(reviewer, this);
    edTicket = new QLineEdit(this);
    lblRows = new QLabel(QStringLiteral("将应用于所选的 %1 行").arg(rows), this);
    btnOk = new QPushButton(QStringLiteral("确定"), this);
    btnCancel = new QPushButton(QStringLiteral("取消"), this);
    btnOk->setDefault(true);
    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("审核状态"), cbState);
    form->addRow(QStringLiteral("审核备注"), memNote);
    form->addRow(QStringLiteral("审核人"), edReviewer);
    form->addRow(QStringLiteral("工单"), edTicket);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(lblRows, 1);
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons);
    // The width is fixed at 420 and the height follows the layout's sizeHint(), so the four rows
    // are never squeezed.
    resize(420, sizeHint().height());
}

void TfrmReview::setState(store::ReviewState state) {
    const int at = cbState->findData(static_cast<int>(state));
    // findData() returns -1 for a state that has no item; the current choice then stays as it was.
    if (at >= 0) cbState->setCurrentIndex(at);
}

void TfrmReview::showReview(const store::Review& review) {
    setState(review.state);
    memNote->setPlainText(QString::fromStdString(review.note));
    edTicket->setText(QString::fromStdString(review.ticket));
}

store::ReviewInput TfrmReview::input() const {
    store::ReviewInput in;
    // This reverses the cast used when the items were added, so the value comes back as the same
    // ReviewState.
    in.state = static_cast<store::ReviewState>(cbState->currentData().toInt());
    in.note = memNote->toPlainText().toStdString();
    in.reviewer = edReviewer->text().trimmed().toStdString();
    in.ticket = edTicket->text().trimmed().toStdString();
    return in;
}

namespace {

// The whole number a cell holds, if it holds one.
std::optional<std::int64_t> wholeNumber(const store::Value& v) {
    // An integer cell is taken as it stands.
    if (const auto* i = std::get_if<std::int64_t>(&v)) return *i;
    // A double counts only if it is finite and has no fraction, and its size stays well inside
    // int64's range so the cast is exact: 42.0 gives 42, while 42.5, NaN and infinity give
    // nothing.
    if (const auto* d = std::get_if<double>(&v);
        d && std::isfinite(*d) && std::trunc(*d) == *d && std::fabs(*d) < 9.0e15)
        return static_cast<std::int64_t>(*d);
    return std::nullopt;
}

}  // namespace

std::vector<std::int64_t> selectedGroupIds(const DataGrid& grid) {
    const QueryTableModel* model = grid.queryModel();
    // A grid with no data source, an inactive query or a result without "id" all give an empty
    // list, and the caller gets no ids.
    if (!model->dataSource()) return {};
    store::Query& q = model->dataSource()->dataSet();
    const store::Field* idField = q.active() ? q.findField("id") : nullptr;
    if (!idField) return {};
    std::vector<int> rows;
    for (const QModelIndex& index : grid.selectionModel()->selectedRows())
        rows.push_back(index.row());
    // With nothing selected, the current row stands in, unless there is none (-1).
    if (rows.empty() && model->currentRow() >= 0) rows.push_back(model->currentRow());
    // selectedRows() follows the order of selection, so sorting gives row order. For rows 5 and 2
    // holding ids 9 and 7, the result is [7, 9].
    std::sort(rows.begin(), rows.end());
    std::vector<std::int64_t> ids;
    std::set<std::int64_t> seen;
    const auto col = static_cast<std::size_t>(idField->index());
    for (int row : rows) {
        // A row index outside the query's records is skipped, not read.
        if (row < 0 || static_cast<std::size_t>(row) >= q.recordCount()) continue;
        const auto id = wholeNumber(q.valueAt(static_cast<std::size_t>(row), col));
        // The set keeps only the first row for each id: rows 2 and 5 that both hold 7 give [7].
        if (id && seen.insert(*id).second) ids.push_back(*id);
    }
    return ids;
}
