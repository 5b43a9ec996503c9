// The window "ClickHouse 团队库（只读）": the most-time report (per
// fingerprint or per class) and the comparison of a range with the days
// just before it, computed in a ClickHouse team store that `push` filled.
// Nothing is written there, and nothing of it is kept: the password lives in
// its box while the window is open and is never saved.
//
// Design notes:
//  1. The figures come from store::ClickHouseReports, the same code as
//     `report --clickhouse` and `compare --clickhouse`; the rows are written
//     into temporary tables of the local store's connection and shown by a
//     query over them, so sorting by a title works as in the main window.
//  2. A request runs while the window keeps painting: the client's stop
//     check runs the pending events (BusyLine::poll), and "取消" or Esc
//     aborts the request; the shown result stays.
//  3. Every value typed here reaches ClickHouse escaped
//     (analysis/clickhouse_sql.h); the password goes in HTTP Basic
//     authentication only (store/clickhouse_http.h).
//  4. The shown result is closed only once ClickHouse has answered the next
//     request, just before its rows are written into the temporary tables
//     (no statement may read a table being written); a request that fails
//     or is stopped leaves the shown result as it was.
#pragma once

#include <QCheckBox>
#include <QDateEdit>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <memory>

#include "analysis/group_report.h"
#include "engine/engine.h"
#include "store/clickhouse_http.h"
#include "store/clickhouse_report.h"
#include "ui/busy_line.h"
#include "ui/data_views.h"
#include "ui/dialogs.h"
#include "ui/guarded_events.h"

class Tdat;

namespace store {
class TempResult;
}

class TfrmTeamStore : public GuardedEvents<QDialog> {
    Q_OBJECT
  public:
    // begin and end: the range to start with (the main window's).
    TfrmTeamStore(Tdat& dat, Dialogs& dialogs, QDate begin, QDate end, QWidget* parent = nullptr);
    ~TfrmTeamStore() override;

    QLineEdit* edUrl;
    QLineEdit* edDatabase;
    QLineEdit* edUser;
    QLineEdit* edPassword;  // shown as dots, never saved
    QDateEdit* dtBegin;
    QDateEdit* dtEnd;
    QLineEdit* edAccount;
    QLineEdit* edServer;  // empty: every server
    QCheckBox* cbByClass;
    QPushButton* btnReport;
    QPushButton* btnCompare;
    QLabel* lblStatus;
    DataGrid* dbgResult;
    DataMemo* dbmSQL;
    BusyLine* busyLine;

    store::Query qryResult;

    // The most-time report of the range (per class when cbByClass is on).
    void btnReportClick();
    // The range against the same number of days just before it.
    void btnCompareClick();

  private:
    store::ClickHouseAddress address() const;
    store::DayRange range() const;
    store::ClickHouseRequest request() const;
    // Runs work with a client of the typed address (design note 2); false
    // when it was stopped.
    bool withClient(const std::function<void(store::ClickHouseClient&)>& work);
    void showResult(const std::string& sql, const QString& status);
    void closeResult();  // design note 4

    Tdat& dat_;
    Dialogs& dialogs_;
    store::DataSource dsResult_;
    std::unique_ptr<store::TempResult> compared_;
};

// Opens the window over the range begin..end, modal to parent.
void openTeamStore(QWidget* parent, Tdat& dat, Dialogs& dialogs, QDate begin, QDate end);
