// Views of a data source of the store: a table model over a store::Query, the
// read-only grid that shows it, the memo that shows one field of the current
// row, and the grid-and-memo pair that both windows use.
//
// Design notes:
//  1. The views keep nothing of the result: the model caches only the shape
//     (row count, field names) between two Opened/Closed/Sorted events, and
//     reads every cell from the query when it is painted.
//  2. The query's current row and the grid's current row are one: selecting
//     a row moves the query (moveTo), and a Moved event selects the row.
//  3. A view subscribes to its data source while bound and unsubscribes when
//     rebound or destroyed, so the data source must outlive the view's binding.
//  4. A move of the current row raises no headerDataChanged: that signal
//     makes the row header measure its sections again, which at every row of
//     a pass over the result (an export) costs seconds.  The grid repaints
//     its row header instead; the indicator is read at paint time.
//  5. The model shows the rows the query has fetched.  When the view reaches
//     the last of them, fetchMore asks the query for the next ones, so a
//     result of any size opens at once and is read as far as it is scrolled;
//     a move of the query past the shown rows (an export) shows the rows it
//     fetched.  An engine error while fetching ends the rows there.  The
//     query keeps only a window of the rows it fetched (engine.h, design
//     note 4): a row scrolled back to outside it is read again when painted
//     (a cell whose re-read fails or is stopped shows empty until the next
//     paint), and the row count stays that of the rows fetched.
//  6. Cells show figures in their display form (analysis/display_format.h): seconds
//     with six decimals, shares with a % sign, the diagnostic columns as
//     metric_columns.h says; a column title's tool tip gives the unit (what a
//     diagnostic column counts).  The values, and so the sorting, stay the
//     query's.
#pragma once

#include <QAbstractTableModel>
#include <QPlainTextEdit>
#include <QStringList>
#include <QTableView>

#include <vector>

#include "analysis/display_format.h"
#include "engine/engine.h"
#include "ui/guarded_events.h"

// The tool tip of a column title: the unit its figures are shown in; empty
// for a plain column.
QString unitTip(store::ColumnKind kind);

// The rows and fields of a data source's query, read-only.
class QueryTableModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    explicit QueryTableModel(QObject* parent = nullptr);
    ~QueryTableModel() override;

    void setDataSource(store::DataSource* ds);
    store::DataSource* dataSource() const { return ds_; }
    // The field shown in a column; empty when there is none.
    QString fieldName(int column) const;
    // The query's current row, or -1 when there is no row.
    int currentRow() const { return currentRow_; }
    // How a column's figures read (analysis/display_format.h); Plain past the end.
    store::ColumnKind columnKindAt(int column) const {
        return column >= 0 && static_cast<std::size_t>(column) < kinds_.size()
                   ? kinds_[static_cast<std::size_t>(column)]
                   : store::ColumnKind::Plain;
    }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // Rows come into the model as the view reaches them (design note 5).
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;

  signals:
    // The query moved to another row, or its result was replaced.
    void currentRowChanged(int row);

  private:
    void onEvent(store::DataEvent e);
    void reload();
    void updateCurrentRow();
    void showFetchedRows();

    store::DataSource* ds_ = nullptr;
    int handle_ = 0;
    int rows_ = 0;
    QStringList names_;
    std::vector<store::ColumnKind> kinds_;
    // Per column, the column saying whether its percentile is exact (the
    // reports' 分位数精确, 基准95%精确, 对比95%精确), or -1; a percentile whose
    // flag is 0 reads "≈" before its figure.
    std::vector<int> exactness_;
    int currentRow_ = -1;
};

// The read-only result grid: row indicator, grid lines, whole-row single
// selection, resizable columns, clickable hot-tracked titles.
class DataGrid : public GuardedEvents<QTableView> {
    Q_OBJECT
  public:
    explicit DataGrid(QWidget* parent = nullptr);

    void setDataSource(store::DataSource* ds) { model_->setDataSource(ds); }
    QueryTableModel* queryModel() const { return model_; }
    // While off, a double click raises nothing (used during an import).
    void setDoubleClickEnabled(bool on) { doubleClickEnabled_ = on; }
    bool doubleClickEnabled() const { return doubleClickEnabled_; }

  signals:
    void titleClicked(const QString& fieldName);
    void gridDoubleClicked();

  protected:
    bool viewportEvent(QEvent* event) override;  // guarded: the cells' events come here
    void mouseDoubleClickEvent(QMouseEvent* event) override;

  private:
    void followQuery(int row);
    // Date-time columns wide enough for a whole date and time, every column
    // for its title.
    void widenColumns();
    void onCurrentChanged(const QModelIndex& current);

    QueryTableModel* model_;
    bool syncing_ = false;
    bool doubleClickEnabled_ = true;
};

// A read-only text view of one field of the data source's current row; an
// empty field name unbinds it (it then shows nothing).
class DataMemo : public GuardedEvents<QPlainTextEdit> {
    Q_OBJECT
  public:
    explicit DataMemo(QWidget* parent = nullptr);
    ~DataMemo() override;

    void setDataSource(store::DataSource* ds);
    store::DataSource* dataSource() const { return ds_; }
    void setFieldName(const QString& name);
    const QString& fieldName() const { return fieldName_; }

  private:
    void refresh();

    store::DataSource* ds_ = nullptr;
    int handle_ = 0;
    QString fieldName_;
};

// Detaches a memo from its data source for the life of the guard and binds
// it again at the end, where it shows the current row.  For a pass over every
// row of a result (an export): bound, the memo would lay out each row's text,
// which on a large result takes minutes.
class MemoDetached {
  public:
    explicit MemoDetached(DataMemo& memo) : memo_(memo), ds_(memo.dataSource()) {
        memo_.setDataSource(nullptr);
    }
    ~MemoDetached() { memo_.setDataSource(ds_); }
    MemoDetached(const MemoDetached&) = delete;
    MemoDetached& operator=(const MemoDetached&) = delete;

  private:
    DataMemo& memo_;
    store::DataSource* ds_;
};

// The grid over a data source and the memo under it, bound together.
struct GridMemoPair {
    GridMemoPair(QWidget* parent, const QString& memoField);
    void setDataSource(store::DataSource* ds);

    DataGrid* grid;
    DataMemo* memo;
};
