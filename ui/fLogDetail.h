// The log detail window: the single runs of one fingerprint (the data
// module's qryLog through dsLog) and the logged statement of the current run;
// opened for a group, below them the group's plans and who runs it
// (group_panels.h).  Created for one request, shown modally, destroyed when
// it closes.
#pragma once

#include <QAction>
#include <QDialog>
#include <QMenu>

#include "ui/anchors.h"
#include "ui/busy_line.h"
#include "ui/data_views.h"
#include "ui/group_panels.h"
#include "ui/guarded_events.h"

class Tdat;

class TfrmLogDetail : public GuardedEvents<QDialog> {
    Q_OBJECT
  public:
    explicit TfrmLogDetail(Tdat& dat, QWidget* parent = nullptr);
    // The runs of a group: the window is taller by the group's panel.
    TfrmLogDetail(Tdat& dat, const RunsGroup& group, QWidget* parent = nullptr);

    // Places the window centred over the given window.
    void centreOver(const QWidget* window);

    DataGrid* dbgQueryResult;
    DataMemo* dbmSQL;
    GroupPanels* panels = nullptr;  // 执行计划 and 谁在执行; null without a group
    // The grid's pop-up menu, with "查看执行计划": the plan of the current run.
    QMenu* pmRuns;
    QAction* miExplain;
    BusyLine* busyLine;  // over the bottom edge while a sort runs

    void FormCreate();
    void dbgQueryResultTitleClick(const QString& fieldName);
    void miExplainClick();

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    TfrmLogDetail(Tdat& dat, const RunsGroup* group, QWidget* parent);
    void buildLayout(GridMemoPair& views, QSize client);

    Tdat& dat_;
    AnchorSet anchors_;
};
