// The main window: import of slow logs with a progress bar, the date range
// and account of an analysis, the most-time and custom analyses with their
// diagnostic columns and problem views, the runs of a fingerprint, sorting
// by a column title, export to a workbook, reviews of the selected rows and
// clearing all logs or all reviews.  It keeps no result of its own:
// everything lives in the data module, which the window reaches through
// setDataModule().
#pragma once

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QElapsedTimer>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QWidget>

#include <cstdint>
#include <functional>

#include "store/import_report.h"
#include "ui/anchors.h"
#include "ui/busy_line.h"
#include "ui/data_views.h"
#include "ui/desktop.h"
#include "ui/dialogs.h"
#include "ui/guarded_events.h"
#include "ui/report_options.h"

class Tdat;
class TSlowLogImport;

class TfrmMain : public GuardedEvents<QWidget> {
    Q_OBJECT
  public:
    explicit TfrmMain(Dialogs& dialogs, QWidget* parent = nullptr);

    // Binds the grid and memo to the data module's dsQry; the handlers use it.
    void setDataModule(Tdat& d);
    Tdat* dataModule() const { return dat; }

    // Progress of an import (the data module's OnProgress): 0 a file starts,
    // 1 a step, 2 a file ends.
    void DoProgress(TSlowLogImport& Sender, int nTag, std::int64_t nMax, std::int64_t nPos);

    // Components.
    QPushButton* btnOpen;
    QPushButton* btnClearAllLogs;
    QPushButton* btnQueryMostTime;
    QPushButton* btnShowQueryLog;
    QPushButton* btnQueryCustom;
    QPushButton* btnExportExcel;
    QCheckBox* cbExportNumbers;  // "数值写为数字": the export writes number cells
    QLabel* lblStartTime;
    QDateEdit* dtBeginTime;
    QLabel* lblEndTime;
    QDateEdit* dtEndTime;
    QLabel* lblAccount;
    QComboBox* cbAccount;
    QLabel* lblDatabase;
    QComboBox* cbDatabase;  // database filter; empty text means all databases
    QLabel* lblServer;
    QComboBox* cbServer;  // server filter; empty text means all servers (server_options.h)
    QPlainTextEdit* memSQL;
    DataGrid* dbgQueryResult;
    DataMemo* dbmSQL;
    QProgressBar* pb;
    // The bottom line during long work: elapsed time and "取消" (busy_line.h).
    BusyLine* busyLine;
    QMenu* pmQueryResult;
    QAction* miShowLogDetail;
    QAction* miCompare;       // opens the comparison window "对比分析"
    QAction* miShowTrend;     // the trend chart of the current row
    QAction* miReview;        // "审核…": the review form for the selected rows
    QAction* miClearReviews;  // "清空审核…": deletes every review
    QAction* miRepair;        // rebuilds the store's internal tables from its runs
    // "查看执行计划": the plan of the row's slowest run on the live server;
    // "服务器连接…": that server, remembered per store.
    QAction* miExplain;
    QAction* miServerConnection;
    QAction* miTeamStore;  // "ClickHouse 团队库…": the read-only team store window
    ReportOptions* reportOptions;  // 按类别合并, 显示分布, 显示诊断, 问题视图 and the status line
    FileDialogSettings OpenDialog;
    FileDialogSettings SaveDialog;
    StatusLine* lblStatus;      // names the store in use, right of the database filter
    SqlHelpButton* btnSqlHelp;  // "?": the reference for custom statements

    // Event handlers; an error leaves them for the default error handler.
    void FormCreate();
    void FormShow();
    void btnOpenClick();
    // Imports the files as the import button does, with its progress and
    // messages (also the logs named on the window's command line).
    void importFiles(const QStringList& files, const ImportOptions& options = {});
    void btnClearAllLogsClick();
    void btnQueryMostTimeClick();
    void btnQueryCustomClick();
    void btnShowQueryLogClick();
    void dbgQueryResultDblClick();
    void miShowLogDetailClick();
    void dbgQueryResultTitleClick(const QString& fieldName);
    // The link of an empty result: the range becomes the stored span and
    // the analysis runs again.
    void showOfferedRange(const QDate& first, const QDate& last);
    // Another problem view or ratio: a shown analysis runs again under it.
    void problemViewChange();
    void dtBeginTimeChange();
    void dtEndTimeChange();
    void btnExportExcelClick();
    void miCompareClick();
    void miShowTrendClick();
    void miRepairClick();
    void miReviewClick();
    void miClearReviewsClick();
    void miExplainClick();
    void miServerConnectionClick();
    // Enables the items of the grid's pop-up menu for the shown result:
    // "审核…" needs its field "id".  Runs as the menu opens.
    void updateResultMenu();

    // True while an import runs (its controls are disabled meanwhile).
    bool importRunning() const { return importRunning_; }

  signals:
    // Raised after DoProgress has acted on a report.
    void progressReported(int nTag, qint64 nMax, qint64 nPos);

  protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    class ImportLock;

    void createButtons();
    void createRangeControls();
    void createEditors();
    void createProgressBar();
    void createMenu();
    void createDesktopExtras();
    void setUpDialogs();
    void connectHandlers();
    void connectButton(QPushButton* button, void (TfrmMain::*handler)());
    void centreOnScreen();
    void loadAccounts();
    void showRuns(bool withMessages);
    void setImportRunning(bool running);
    // Runs work on the store with the busy line; false when it was cancelled.
    bool busy(const std::function<void()>& work);
    // The analysis of the options; false when it was cancelled.
    bool runAnalysis();
    // Runs the shown analysis (or custom statement) again, keeping its sort
    // and current row where it can: after a change of reviews.
    void runShownAgain();

    Dialogs& dialogs_;
    Tdat* dat = nullptr;
    AnchorSet anchors_;
    QElapsedTimer sinceEvents_;
    std::int64_t progressDivisor_ = 1;
    bool importRunning_ = false;
    bool stopImport_ = false;   // the window was closed while an import ran
    bool customShown_ = false;  // the shown result is a custom statement's
};
