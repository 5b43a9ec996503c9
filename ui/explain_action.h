// The way from a window to a plan on the live server: the run is picked in
// the store, the form "服务器连接" asks where and as whom (the password each
// time), the plan is asked and shown in the plan window.  Every failure is
// one error message; nothing is sent when the run is refused.
#pragma once

#include "store/explain_run.h"

class Dialogs;
class QWidget;
class Tdat;

// "查看执行计划": the run of `request`, explained and shown modally.
void showExplainPlan(QWidget* parent, Tdat& dat, Dialogs& dialogs,
                     const store::ExplainRunRequest& request);

// "服务器连接…": edits the store's remembered connection (no password).
void editServerConnection(QWidget* parent, Tdat& dat, Dialogs& dialogs);

// The dialogs of the application, or Qt's own when none are set.
Dialogs& applicationDialogs();
