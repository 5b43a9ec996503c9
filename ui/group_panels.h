// The lower panel of the runs window for one group (a fingerprint or a
// class): "执行计划", the plans MariaDB wrote into the log for it
// (analysis/log_plans.h), and "谁在执行", its top accounts, databases and
// client hosts (analysis/group_breakdown.h).
//
// Design notes:
//  1. Each plan is a caption line and a table of its rows as written, after
//     the extra column "问题" (first, so a plan wider than the page still
//     shows it); a row with a mark has a light red background.
//     The tables show all their rows at once; the page scrolls.
//  2. A group without plans shows one line that says when a log has them.
//  3. The panel reads the store once, when it is made; the runs window
//     lives for one request.
#pragma once

#include <QLabel>
#include <QTabWidget>
#include <QTableWidget>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "analysis/group_report.h"

class Tdat;

// The group whose runs a runs window shows, with the filter of its runs.
struct RunsGroup {
    store::GroupBy by = store::GroupBy::Fingerprint;
    std::int64_t id = 0;
    std::optional<store::DayRange> range;
    std::optional<int> accountId;
    std::string database;
    store::ServerFilter server = {};
};

class GroupPanels : public QTabWidget {
    Q_OBJECT
  public:
    GroupPanels(Tdat& dat, const RunsGroup& group, QWidget* parent = nullptr);

    std::vector<QLabel*> planCaptions;      // one per plan
    std::vector<QTableWidget*> planTables;  // one per plan
    QLabel* lblNoPlan = nullptr;            // design note 2; null when there are plans
    QTableWidget* tblBreakdown = nullptr;   // 维度, 名称, 查询次数, 总用时, 时间占比

  private:
    QWidget* makePlanPage(Tdat& dat, const RunsGroup& group);
    QWidget* makeBreakdownPage(Tdat& dat, const RunsGroup& group);
};
