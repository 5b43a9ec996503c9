// The main window's row of diagnostic options: the check box "显示诊断" (the
// diagnostic columns of analysis/run_metrics.h after the report's own), the
// box "问题视图" that keeps only the groups of one problem, the least rows
// examined per row sent for the view "检查行过多", and a line that says what
// the chosen view shows and why it matters.
//
// Design notes:
//  1. A problem view brings the diagnostic columns with it, whether or not
//     "显示诊断" is ticked: the rows it keeps are explained by them.
//  2. The ratio box is shown only with the view that reads it.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QObject>
#include <QSpinBox>

#include <optional>

#include "analysis/run_metrics.h"
#include "ui/anchors.h"

class StatusLine;

class DiagnosticOptions : public QObject {
    Q_OBJECT
  public:
    // Places the row's controls on parent at design height y.
    DiagnosticOptions(QWidget* parent, AnchorSet& anchors, int y);

    QCheckBox* cbShowDiagnostics;  // 显示诊断
    QLabel* lblProblemView;        // 问题视图
    QComboBox* cbProblemView;      // （无）, then each view's caption
    QSpinBox* seMinRatio;          // rows examined per row sent, for 检查行过多
    StatusLine* lblProblemWhat;    // what the chosen view shows

    // The chosen view with its ratio; nothing for "（无）".
    std::optional<store::ProblemFilter> problem() const;
    // Whether the report takes the diagnostic columns (design note 1).
    bool columnsWanted() const { return cbShowDiagnostics->isChecked() || problem().has_value(); }
    // Chooses a view by its kind, or "（无）" with nothing.
    void choose(std::optional<store::ProblemView> view);

  signals:
    // Another view or ratio was chosen.
    void problemChanged();

  private:
    void showChoice();
};
