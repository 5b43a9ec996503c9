// The main window's report options: the check boxes "按类别合并" (one row per
// statement class), "显示分布" (the distribution columns), "显示审核" (the
// review columns, analysis/review_columns.h) and "隐藏已审核" (only the groups
// that still ask for a look), the row of diagnostic options
// (diagnostic_options.h), the analysis they choose, the runs statement of a
// row of the shown result, and a status line that says when the range holds
// no run.
//
// Design notes:
//  1. With every box off the window runs the most-time statement as it
//     always has; reportSQL() then gives nothing.  Any box on runs the group
//     report: "显示审核" alone is the report per fingerprint with the review
//     columns.
//  2. What a row's id means belongs to the result shown, not to the boxes:
//     the grouping is remembered when an analysis runs, so ticking a box
//     afterwards does not change whose runs a double click opens.
//  3. When the range holds no run, the status line names the stored span
//     and offers the link "显示这些日期", which asks for that span as range.
//  4. The review columns come with "按类别合并" (reviews are mostly made per
//     class), with "显示审核", and with "隐藏已审核", which filters on them.
//  5. The diagnostic columns ("显示诊断" or a problem view) follow the
//     columns the other boxes ask for; with every other box off they follow
//     the most-time analysis's columns.  An empty result under a problem view
//     says that no statement has the problem, unless the range holds no run
//     at all (design note 3).
#pragma once

#include <QCheckBox>
#include <QDate>
#include <QLabel>
#include <QObject>

#include <optional>
#include <string>

#include "analysis/group_report.h"
#include "ui/anchors.h"
#include "ui/diagnostic_options.h"

class Tdat;

class ReportOptions : public QObject {
    Q_OBJECT
  public:
    ReportOptions(QWidget* parent, AnchorSet& anchors);

    QCheckBox* cbByClass;
    QCheckBox* cbShowDist;
    QCheckBox* cbShowReviews;        // 显示审核
    QCheckBox* cbUnreviewedOnly;     // 隐藏已审核
    QLabel* lblStatus;               // over the progress bar's place; hidden when empty
    DiagnosticOptions* diagnostics;  // 显示诊断, 问题视图 (the third row of options)

    // The statement of the analysis the boxes ask for (it fills a temporary
    // table first), or nothing when all are off (design notes 1 and 5).
    std::optional<std::string> reportSQL(Tdat& dat, const store::DayRange& range,
                                         std::optional<int> accountId, const std::string& database,
                                         const store::ServerFilter& server = {});

    // After an analysis: remembers its grouping and, when the result is
    // empty, says so with the first and last day stored.
    void analysisShown(Tdat& dat, bool byClass);
    // After a custom analysis: its ids are fingerprint ids, no status.
    void customShown();

    // Hides the status line (an import starts: the progress bar's turn).
    void clearStatus() { setStatus({}); }
    // Shows text on the status line (an import ended: what it added).
    void showStatus(const QString& text) { setStatus(text); }

    bool resultByClass() const { return resultByClass_; }
    // Whether the boxes ask for the review columns (design note 4).
    bool reviewColumns() const;
    // The runs statement of group id of the shown result; with withServers
    // the server of each run as its last column 服务器.
    std::string runsSQL(const store::DayRange& range, std::optional<int> accountId, int id,
                        const std::string& database, const store::ServerFilter& server = {},
                        bool withServers = false) const;

  signals:
    // The link of the status line asks for the stored span as range.
    void rangeOffered(QDate first, QDate last);

  private:
    void setStatus(const QString& text, Qt::TextFormat format = Qt::PlainText);
    QDate offeredFirst_, offeredLast_;
    bool resultByClass_ = false;
    std::optional<store::ProblemFilter> shownProblem_;  // the view of the shown result
    store::DayRange shownRange_;                        // and its range
};
