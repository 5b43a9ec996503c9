// The log detail window: the single runs of one fingerprint (the data
// module's qryLog through dsLog) and the logged statement of the current run.
// Created for one request, shown modally, destroyed when it closes.
#pragma once

#include <QDialog>

#include "ui/anchors.h"
#include "ui/data_views.h"
#include "ui/guarded_events.h"

class Tdat;

class TfrmLogDetail : public GuardedEvents<QDialog> {
    Q_OBJECT
  public:
    explicit TfrmLogDetail(Tdat& dat, QWidget* parent = nullptr);

    // Places the window centred over the given window.
    void centreOver(const QWidget* window);

    DataGrid* dbgQueryResult;
    DataMemo* dbmSQL;

    void FormCreate();
    void dbgQueryResultTitleClick(const QString& fieldName);

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void buildLayout(GridMemoPair& views);

    Tdat& dat_;
    AnchorSet anchors_;
};
