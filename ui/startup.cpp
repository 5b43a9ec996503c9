// Start-up of the program (see startup.h).
#include "ui/startup.h"

#include <QTimer>

#include "ui/application.h"

Program startUp(Dialogs& dialogs, const std::filesystem::path& dbPath, const QStringList& logs) {
    Program p;
    p.frmMain = std::make_unique<TfrmMain>(dialogs);
    p.dat = std::make_unique<Tdat>(dbPath);
    runHandler([&] { p.dat->DataModuleCreate(); });
    p.frmMain->setDataModule(*p.dat);
    p.frmMain->show();
    // The import is queued only when there are logs and the data module is connected.
    if (!logs.isEmpty() && p.dat->conn.connected()) {
        TfrmMain* frm = p.frmMain.get();
        // A zero-delay single shot runs the import once the event loop starts. The raw window
        // pointer survives moving p out, and frm as context drops the call if the window goes
        // first.
        QTimer::singleShot(0, frm, [frm, logs] { runHandler([&] { frm->importFiles(logs); }); });
    }
    return p;
}
