// The table model, grid and memo of data_views.h.
#include "ui/data_views.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMouseEvent>

#include <algorithm>
#include <climits>
#include <exception>
#include <variant>

#include "ui/metric_columns.h"

namespace {

const QString kRowIndicator = QStringLiteral("\u25B6");
// fetchMore asks the query for this many more rows each time the view scrolls to the last shown
// row.
constexpr std::size_t kFetchRows = 1000;  // rows asked for when the view reaches the end

QString qs(const std::string& s) {
    return QString::fromStdString(s);
}

bool isNumber(const store::Value& v) {
    return std::holds_alternative<std::int64_t>(v) || std::holds_alternative<double>(v);
}

// How a column reads: as display_format.h says, except the diagnostic
// columns (metric_columns.h).
store::ColumnKind displayKind(const store::Field& f) {
    // Date-time fields skip the metric lookup; the others use the metric kind when
    // metricColumnKind names one.
    if (!f.isDateTime())
        if (const auto kind = metricColumnKind(f.name())) return *kind;
    return store::columnKind(f.name(), f.isDateTime());
}

// The text of the field at the query's current row (the last row when the
// query stands past its end); empty when there is none.
// Per column, the index of the column saying whether its percentile is
// exact, or -1 (QueryTableModel::exactness_).
std::vector<int> exactnessColumns(const QStringList& names) {
    // Each entry pairs a flag column with the percentile columns it qualifies. Either side may be
    // absent from a given result.
    static const std::pair<const char*, std::vector<const char*>> kFlags[] = {
        {"分位数精确", {"中位用时", "95%用时", "99%用时"}},
        {"基准95%精确", {"基准95%用时"}},
        {"对比95%精确", {"对比95%用时"}},
    };
    // Columns with no flag column in the result keep -1.
    std::vector<int> out(static_cast<std::size_t>(names.size()), -1);
    for (const auto& [flag, columns] : kFlags) {
        const int at = names.indexOf(QString::fromUtf8(flag));
        if (at < 0) continue;
        for (const char* c : columns) {
            const int col = names.indexOf(QString::fromUtf8(c));
            // A flag at index 5 and one of its columns at index 2 give out[2] = 5. data() then
            // reads column 5 of the same row to decide on the "≈" mark.
            if (col >= 0) out[static_cast<std::size_t>(col)] = at;
        }
    }
    return out;
}

QString currentText(store::Query& q, const QString& fieldName) {
    // An empty field name, an inactive query or a query with no rows gives empty text.
    if (fieldName.isEmpty() || !q.active() || q.recordCount() == 0) return {};
    const store::Field* f = q.findField(fieldName.toStdString());
    if (!f) return {};
    const auto col = static_cast<std::size_t>(f->index());
    // When recNo equals recordCount, the query stands past its end, so the last row is read by
    // index instead of through the field.
    try {
        // The field reads the query's copy of its current row.
        const store::Value& v =
            q.recNo() < q.recordCount() ? f->value() : q.valueAt(q.recordCount() - 1, col);
        return qs(store::displayText(v, displayKind(*f)));
    } catch (const std::exception&) {
        return {};  // a row read again (design note 5) and stopped
    }
}

}  // namespace

// Plain columns get an empty tip, so their header shows no tooltip unless metricColumnTip gives
// one.
QString unitTip(store::ColumnKind kind) {
    switch (kind) {
        case store::ColumnKind::Seconds:
            return QStringLiteral("单位：秒（显示六位小数）");
        case store::ColumnKind::Percent:
            return QStringLiteral("单位：百分比（%）");
        case store::ColumnKind::DateTime:
            return QStringLiteral("日期和时间");
        case store::ColumnKind::AverageCount:
            return QStringLiteral("每次执行的平均数（显示两位小数）");
        case store::ColumnKind::Plain:
            break;
    }
    return {};
}

QueryTableModel::QueryTableModel(QObject* parent) : QAbstractTableModel(parent) {}

QueryTableModel::~QueryTableModel() {
    // Unsubscribing here keeps the data source from calling onEvent on a destroyed model.
    if (ds_) ds_->unsubscribe(handle_);
}

void QueryTableModel::setDataSource(store::DataSource* ds) {
    // handle_ belongs to the old source only, so it is dropped before ds_ changes.
    if (ds_) ds_->unsubscribe(handle_);
    ds_ = ds;
    if (ds_) handle_ = ds_->subscribe([this](store::DataEvent e) { onEvent(e); });
    reload();
}

QString QueryTableModel::fieldName(int column) const {
    return column >= 0 && column < names_.size() ? names_[column] : QString();
}

void QueryTableModel::onEvent(store::DataEvent e) {
    // Only a move keeps the model. Any other event resets it, since columns and rows may have
    // changed.
    if (e == store::DataEvent::Moved)
        updateCurrentRow();
    else
        reload();
}

void QueryTableModel::reload() {
    beginResetModel();
    rows_ = 0;
    names_.clear();
    kinds_.clear();
    exactness_.clear();
    store::Query* q = ds_ ? &ds_->dataSet() : nullptr;
    if (q && q->active()) {
        // rows_ starts at the rows fetched so far, not the query's full result. fetchMore and
        // showFetchedRows add the rest.
        rows_ = static_cast<int>(q->recordCount());
        for (std::size_t i = 0; i < q->fieldCount(); ++i) {
            names_ << qs(q->field(i).name());
            kinds_.push_back(displayKind(q->field(i)));
        }
        exactness_ = exactnessColumns(names_);
    }
    // currentRow_ is cleared inside the reset, so the row indicator is drawn nowhere until
    // updateCurrentRow sets it after endResetModel.
    currentRow_ = -1;
    endResetModel();
    updateCurrentRow();
}

void QueryTableModel::showFetchedRows() {
    store::Query* q = ds_ ? &ds_->dataSet() : nullptr;
    if (!q || !q->active()) return;
    // The count is clamped to INT_MAX because Qt counts rows in int.
    const int fetched = static_cast<int>(std::min<std::size_t>(q->recordCount(), INT_MAX));
    if (fetched <= rows_) return;
    // The range is inclusive: rows_ 1000 and fetched 2000 insert rows 1000 to 1999.
    beginInsertRows(QModelIndex(), rows_, fetched - 1);
    rows_ = fetched;
    endInsertRows();
}

bool QueryTableModel::canFetchMore(const QModelIndex& parent) const {
    if (parent.isValid() || !ds_) return false;
    const store::Query& q = ds_->dataSet();
    // There is more to show while fetched rows are still hidden or the query has not read its last
    // row.
    return q.active() && (static_cast<std::size_t>(rows_) < q.recordCount() || !q.complete());
}

void QueryTableModel::fetchMore(const QModelIndex& parent) {
    if (parent.isValid() || !ds_) return;
    store::Query& q = ds_->dataSet();
    if (!q.active()) return;
    // The query is asked for more only once every fetched row shows. Otherwise the rows already
    // fetched are shown first.
    if (static_cast<std::size_t>(rows_) >= q.recordCount()) {
        try {
            q.fetchMore(kFetchRows);
        } catch (const std::exception&) {
            // The query ended its rows at the error; the fetched ones stay.
        }
    }
    showFetchedRows();
}

void QueryTableModel::updateCurrentRow() {
    store::Query* q = ds_ ? &ds_->dataSet() : nullptr;
    // A query moved past the shown rows has fetched them, so they are shown before the row
    // indicator points there.
    if (q && q->active() && q->recNo() >= static_cast<std::size_t>(rows_)) showFetchedRows();
    currentRow_ =
        q && q->active() && rows_ > 0 ? std::min(static_cast<int>(q->recNo()), rows_ - 1) : -1;
    emit currentRowChanged(currentRow_);
}

int QueryTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : rows_;
}

int QueryTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(names_.size());
}

QVariant QueryTableModel::data(const QModelIndex& index, int role) const {
    if (!ds_ || !index.isValid() || index.row() >= rows_ || index.column() >= names_.size())
        return {};
    const store::Query& q = ds_->dataSet();
    if (!q.active()) return {};
    const auto row = static_cast<std::size_t>(index.row());
    const auto col = static_cast<std::size_t>(index.column());
    const store::Value* read = nullptr;
    try {
        // valueAt may throw. The cell then shows nothing until the view asks again.
        read = &q.valueAt(row, col);
    } catch (const std::exception&) {
        return {};  // a row read again (design note 5) and stopped: painted when next asked
    }
    const store::Value& v = *read;
    if (role == Qt::DisplayRole) {
        const QString text = qs(store::displayText(v, kinds_[col]));
        // A percentile is marked "≈" only when its flag in the same row is the integer 0. A null
        // flag or an empty value gets no mark.
        if (col < exactness_.size() && exactness_[col] >= 0 && !text.isEmpty()) {
            try {
                const store::Value& flag =
                    q.valueAt(row, static_cast<std::size_t>(exactness_[col]));
                if (const auto* i = std::get_if<std::int64_t>(&flag); i && *i == 0)
                    return QStringLiteral("≈") + text;
            } catch (const std::exception&) {
                // Read again when next asked, as the value.
            }
        }
        return text;
    }
    // Numbers are right-aligned unless the column reads as date and time.
    if (role == Qt::TextAlignmentRole && isNumber(v) && kinds_[col] != store::ColumnKind::DateTime)
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}

QVariant QueryTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role == Qt::ToolTipRole && orientation == Qt::Horizontal && section >= 0 &&
        static_cast<std::size_t>(section) < kinds_.size()) {
        const QString tip = metricColumnTip(names_[section].toStdString());
        // A metric column's own tip wins; other columns fall back to their unit.
        return tip.isEmpty() ? unitTip(kinds_[static_cast<std::size_t>(section)]) : tip;
    }
    if (role != Qt::DisplayRole) return {};
    if (orientation == Qt::Horizontal) return fieldName(section);
    // The vertical header is blank except for the indicator at the query's current row.
    return section == currentRow_ ? kRowIndicator : QString();
}

Qt::ItemFlags QueryTableModel::flags(const QModelIndex& index) const {
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

DataGrid::DataGrid(QWidget* parent)
    : GuardedEvents<QTableView>(parent), model_(new QueryTableModel(this)) {
    setModel(model_);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setShowGrid(true);
    // Qt's sorting stays off; a header click emits titleClicked with the field name instead.
    setSortingEnabled(false);  // the title click sorts the query itself
    setWordWrap(false);
    horizontalHeader()->setSectionsClickable(true);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setAttribute(Qt::WA_Hover);  // hot-tracked titles
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    // The vertical header is kept wide enough for the row indicator.
    verticalHeader()->setMinimumWidth(fontMetrics().horizontalAdvance(kRowIndicator) + 8);
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this,
            [this](int section) { emit titleClicked(model_->fieldName(section)); });
    connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) { onCurrentChanged(current); });
    // After each reset, columns are widened to their new titles and kinds.
    connect(model_, &QAbstractItemModel::modelReset, this, [this] { widenColumns(); });
    connect(model_, &QueryTableModel::currentRowChanged, this, [this](int row) {
        verticalHeader()->viewport()->update();  // the row indicator moved
        followQuery(row);
    });
}

bool DataGrid::viewportEvent(QEvent* event) {
    // Viewport events such as paint and mouse input run through guardedDispatch. An exception
    // there, for example from data(), is handled in the grid's own dispatch.
    return guardedDispatch([&] { return QTableView::viewportEvent(event); });
}

void DataGrid::mouseDoubleClickEvent(QMouseEvent* event) {
    QTableView::mouseDoubleClickEvent(event);
    // The base handler runs first. The signal fires only for the left button and only while
    // enabled.
    if (doubleClickEnabled_ && event->button() == Qt::LeftButton) emit gridDoubleClicked();
}

void DataGrid::widenColumns() {
    const int wide =
        fontMetrics().horizontalAdvance(QStringLiteral("2000-00-00 00:00:00.000000")) + 12;
    const QFontMetrics titles(horizontalHeader()->font());
    for (int c = 0; c < model_->columnCount(); ++c) {
        int need = titles.horizontalAdvance(model_->fieldName(c)) + 16;
        if (model_->columnKindAt(c) == store::ColumnKind::DateTime) need = std::max(need, wide);
        // Columns are only ever widened, so a width the user dragged wider stays.
        if (columnWidth(c) < need) setColumnWidth(c, need);
    }
}

void DataGrid::followQuery(int row) {
    // syncing_ breaks the loop between the two directions. setCurrentIndex triggers
    // onCurrentChanged, which must not move the query back.
    if (row < 0 || syncing_) return;
    syncing_ = true;
    // The current column is kept; with no current index (column -1), column 0 is used.
    const int column = std::max(currentIndex().column(), 0);
    const QModelIndex index = model_->index(row, column);
    selectionModel()->setCurrentIndex(
        index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    scrollTo(index);
    syncing_ = false;
}

void DataGrid::onCurrentChanged(const QModelIndex& current) {
    if (syncing_ || !current.isValid() || !model_->dataSource()) return;
    store::Query& q = model_->dataSource()->dataSet();
    // Nothing happens when the selected row is already the query's current row.
    if (!q.active() || current.row() == model_->currentRow()) return;
    syncing_ = true;
    // moveTo sends a Moved event, which reaches followQuery through the model. followQuery returns
    // at once because syncing_ is still set.
    q.moveTo(static_cast<std::size_t>(current.row()));
    syncing_ = false;
}

DataMemo::DataMemo(QWidget* parent) : GuardedEvents<QPlainTextEdit>(parent) {
    setReadOnly(true);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
}

DataMemo::~DataMemo() {
    if (ds_) ds_->unsubscribe(handle_);
}

void DataMemo::setDataSource(store::DataSource* ds) {
    if (ds_) ds_->unsubscribe(handle_);
    ds_ = ds;
    // The memo refreshes on every event, moves included, since its text follows the current row.
    if (ds_) handle_ = ds_->subscribe([this](store::DataEvent) { refresh(); });
    refresh();
}

void DataMemo::setFieldName(const QString& name) {
    fieldName_ = name;
    refresh();
}

void DataMemo::refresh() {
    const QString text = ds_ ? currentText(ds_->dataSet(), fieldName_) : QString();
    // setPlainText replaces the document and loses the scroll position, so it is skipped when the
    // text is unchanged.
    if (text != toPlainText()) setPlainText(text);
}

GridMemoPair::GridMemoPair(QWidget* parent, const QString& memoField)
    : grid(new DataGrid(parent)), memo(new DataMemo(parent)) {
    // The field is set before any data source, so this first refresh shows empty text.
    memo->setFieldName(memoField);
}

void GridMemoPair::setDataSource(store::DataSource* ds) {
    // Grid and memo subscribe separately, and each drops its own subscription when its source
    // changes.
    grid->setDataSource(ds);
    memo->setDataSource(ds);
}
