// The comparison window "对比分析": a baseline range A and a comparison range
// B, the summary of each above a grid of the groups of both ranges (runs,
// times, change, state and review state), the runs of a group in B on a
// double click, and the grid's export to a workbook.  Account, database and
// grouping come from the main window when it opens this one.
#pragma once

#include <QDate>
#include <QDateTimeEdit>
#include <QDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

#include <memory>
#include <optional>
#include <utility>

#include "analysis/group_report.h"
#include "engine/engine.h"
#include "ui/anchors.h"
#include "ui/busy_line.h"
#include "ui/data_views.h"
#include "ui/dialogs.h"
#include "ui/guarded_events.h"

class Tdat;

namespace store {
class TempResult;
struct RangeSummary;
}  // namespace store

// What the main window hands over: its range (becomes B; A is the same
// number of days just before it), account text, database, server filter
// (both ranges) and grouping.
struct CompareOptions {
    QDate begin, end;
    QString account;
    QString database;
    store::ServerFilter server = {};
    bool byClass = false;
};

class TfrmCompare : public GuardedEvents<QDialog> {
    Q_OBJECT
  public:
    TfrmCompare(Tdat& dat, Dialogs& dialogs, const CompareOptions& options,
                QWidget* parent = nullptr);
    ~TfrmCompare() override;

    void centreOver(const QWidget* window);

    QLabel* lblBase;
    QDateTimeEdit* dtBaseBegin;  // the pickers take a day and a minute
    QDateTimeEdit* dtBaseEnd;
    QLabel* lblCurrent;
    QDateTimeEdit* dtBegin;
    QDateTimeEdit* dtEnd;
    QPushButton* btnCompare;
    QPushButton* btnShowQueryLog;
    QPushButton* btnExportExcel;
    QLabel* lblBaseHint;  // an empty base range: says so, offers an earlier one
    QPlainTextEdit* memBaseSummary;
    QPlainTextEdit* memSummary;
    DataGrid* dbgCompare;
    DataMemo* dbmSQL;
    BusyLine* busyLine;  // over the bottom edge during long work (busy_line.h)
    FileDialogSettings SaveDialog;

    // The comparison's result, shown by the grid.
    store::Query qryCompare;

    void btnCompareClick();
    void btnShowQueryLogClick();
    void dbgCompareDblClick();
    void dbgCompareTitleClick(const QString& fieldName);
    void btnExportExcelClick();
    // The link of lblBaseHint: the offered base range, compared at once.
    void useOfferedBase();

  protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void createControls();
    void offerBase(bool baseEmpty);
    void connectHandlers();
    void setRanges();
    void keepOrdered(QDateTimeEdit* begin, QDateTimeEdit* end, bool beginChanged);
    void showRuns(bool withMessages);
    store::DayRange baseRange() const;
    store::DayRange currentRange() const;
    std::optional<int> accountId() const;

    Tdat& dat_;
    Dialogs& dialogs_;
    CompareOptions options_;
    AnchorSet anchors_;
    store::DataSource dsCompare_;
    std::unique_ptr<store::TempResult> table_;
    bool shownOnce_ = false;
    std::optional<std::pair<QDate, QDate>> offeredBase_;
};

// The text of a range's summary box.
QString summaryText(const QString& title, const store::DayRange& range,
                    const store::RangeSummary& s, bool byClass);
