// The plan window "执行计划": the plan of one logged run as the live server
// gave it — the JSON plan as a tree (or the traditional plan alone when the
// server has no JSON), the traditional grid with its marked rows coloured
// and a legend, the marks and notes, and each table's definition, indexes
// and row estimate.  Copy puts the whole as text on the clipboard; export
// writes it as text, or the grid to a workbook.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTreeWidget>

#include <string>
#include <vector>

#include "store/live_explain.h"
#include "ui/dialogs.h"
#include "ui/guarded_events.h"

class Tdat;

class TfrmExplain : public GuardedEvents<QDialog> {
    Q_OBJECT
  public:
    // heading: the lines that say which run this is (first line of the text).
    TfrmExplain(Tdat& dat, Dialogs& dialogs, live::ExplainResult result,
                std::vector<std::string> heading, QWidget* parent = nullptr);

    QLabel* lblHeading;
    QTabWidget* pcPlan;    // 树形 / 表格
    QTreeWidget* tvPlan;   // the JSON plan; empty without one
    QTableWidget* sgPlan;  // the traditional grid
    QLabel* lblLegend;
    QListWidget* lbMarks;  // the marks and notes, one a line
    QTabWidget* pcTables;  // one page per table: its definition and indexes
    QPushButton* btnCopy;
    QPushButton* btnExportText;
    QPushButton* btnExportExcel;
    QPushButton* btnClose;

    // The whole plan as text (store/explain_text.h).
    QString planText() const;
    void btnCopyClick();
    void btnExportTextClick();
    void btnExportExcelClick();
    const live::ExplainResult& result() const { return result_; }

    // Background colours of the marks: full scan, filesort, temporary table.
    static QColor markColour(live::PlanMark::Kind kind);

  private:
    void fillTree();
    void fillGrid();
    void fillMarks();
    void fillTables();

    Tdat& dat_;
    Dialogs& dialogs_;
    live::ExplainResult result_;
    std::vector<std::string> heading_;
};
