// The trend chart window of one group (fingerprint or class): runs and total
// query time per bucket (a second up to a day, after the span of the runs;
// store/trend.h) across the range, and a histogram of its query times by
// decade from 1 µs to 1000 s.  Its pop-up
// menu saves the charts as a PNG picture.
#pragma once

#include <QAction>
#include <QDialog>
#include <QLabel>
#include <QMenu>

#include "analysis/trend.h"
#include "ui/dialogs.h"
#include "ui/guarded_events.h"

class Tdat;
class QChartView;
class QChart;

class TfrmTrend : public GuardedEvents<QDialog> {
    Q_OBJECT
  public:
    // Reads the group's runs at once (store::loadTrend); text is the group's
    // statement text for the caption line.
    TfrmTrend(Tdat& dat, const store::TrendRequest& request, const QString& text, Dialogs& dialogs,
              QWidget* parent = nullptr);

    void centreOver(const QWidget* window);
    // Saves both charts as one PNG picture; true when written.
    bool savePng(const QString& fileName);
    void miSavePngClick();

    const store::Trend& trend() const { return trend_; }
    QChart* timeChart() const;
    QChart* histogramChart() const;
    QMenu* pmChart;
    QAction* miSavePng;

  private:
    QString timeChartTitle() const;
    void buildTimeChart();
    void buildHistogram();

    store::Trend trend_;
    Dialogs& dialogs_;
    QLabel* lblText;
    QChartView* timeView_;
    QChartView* histogramView_;
    FileDialogSettings saveDialog_;
};
