// The way from a window to a plan on the live server (see explain_action.h).
#include "ui/explain_action.h"

#include <QApplication>

#include "base/datetime.h"
#include "store/uData.h"
#include "ui/application.h"
#include "ui/dialogs.h"
#include "ui/fExplain.h"
#include "ui/fServerConnection.h"

namespace {

// The wait cursor while the server is asked; restored however it ends.
class WaitCursor {
  public:
    // Qt stacks override cursors, so each constructor's push is matched by one pop in the
    // destructor, also when explainRun throws out of the try block.
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    // Copying is deleted so that one push can never be popped twice.
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

// Builds the run's heading, e.g. run 42 picked as the slowest of fingerprint 7 that took 1.5 s
// gives "执行记录 42（指纹 7 在所选范围内最慢的一次），用时 1.500000 秒", then the execution time when the run has one.
std::string headingOf(const store::ExplainRun& run, const store::ExplainRunRequest& request) {
    std::string h = QStringLiteral("执行记录 %1").arg(run.runId).toStdString();
    if (request.runId)
        h += QStringLiteral("（所选的执行）").toStdString();
    else
        h += QStringLiteral("（%1 %2 在所选范围内最慢的一次）")
                 .arg(request.byClass ? QStringLiteral("类别") : QStringLiteral("指纹"))
                 .arg(request.groupId)
                 .toStdString();
    h += QStringLiteral("，用时 %1 秒").arg(run.queryTime, 0, 'f', 6).toStdString();
    if (run.execTime)
        h += QStringLiteral("，执行于 %1")
                 .arg(QString::fromStdString(slowlens::formatDateTime(*run.execTime)))
                 .toStdString();
    return h;
}

}  // namespace

// The application's own dialogs win; the static QtDialogs answers only when the instance is not a
// SlowLensApplication or its dialogs() is null.
Dialogs& applicationDialogs() {
    static QtDialogs qtDialogs;
    if (auto* app = qobject_cast<SlowLensApplication*>(QCoreApplication::instance()))
        if (Dialogs* d = app->dialogs()) return *d;
    return qtDialogs;
}

void showExplainPlan(QWidget* parent, Tdat& dat, Dialogs& dialogs,
                     const store::ExplainRunRequest& request) {
    store::ExplainRun run;
    try {
        // A refused run ends here with one error box, before the connection form is shown.
        run = dat.chooseExplainRun(request);
    } catch (const std::exception& e) {
        dialogs.message(parent, QString::fromStdString(e.what()), MessageKind::Error);
        return;
    }
    TfrmServerConnection form(dat.databasePath(), true, parent);
    // A cancelled form ends silently, and the connection is remembered only once it was accepted.
    if (!dialogs.runForm(form)) return;
    form.remember();
    live::ExplainResult result;
    try {
        // Scoped inside the try, so the normal cursor is back before an error box appears.
        WaitCursor wait;
        result = dat.explainRun(run, form.address(), form.takePassword());
    } catch (const std::exception& e) {
        dialogs.message(parent, QString::fromStdString(e.what()), MessageKind::Error);
        return;
    }
    TfrmExplain frm(dat, dialogs, std::move(result), {headingOf(run, request)}, parent);
    frm.exec();
}

void editServerConnection(QWidget* parent, Tdat& dat, Dialogs& dialogs) {
    TfrmServerConnection form(dat.databasePath(), false, parent);
    if (dialogs.runForm(form)) form.remember();
}
