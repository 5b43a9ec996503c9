// Start-up of the program: the main window first, then the data module
// (whose connect error is shown and does not stop the start), then the
// binding of the window's views and the first show.
#pragma once

#include <QStringList>

#include <filesystem>
#include <memory>

#include "store/uData.h"
#include "ui/dialogs.h"
#include "ui/fMain.h"

// The main window and the data module of one run of the program.  The
// window goes first when the program ends: its views are bound to the
// module's data sources.
struct Program {
    std::unique_ptr<TfrmMain> frmMain;
    std::unique_ptr<Tdat> dat;

    Program() = default;
    Program(Program&&) = default;
    Program& operator=(Program&&) = default;
    ~Program() { frmMain.reset(); }
};

// Creates frmMain, then dat over dbPath (connected), binds and shows the
// window.  Needs a running SlowLensApplication for its error messages.
// The logs, when given, are imported once the event loop runs, as if chosen
// with the import button.
Program startUp(Dialogs& dialogs, const std::filesystem::path& dbPath,
                const QStringList& logs = {});
