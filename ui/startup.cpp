// Start-up of the program (see startup.h).
#include "startup.h"

#include "application.h"

Program startUp(Dialogs& dialogs, const std::filesystem::path& dbPath) {
    Program p;
    p.frmMain = std::make_unique<TfrmMain>(dialogs);
    p.dat = std::make_unique<Tdat>(dbPath);
    runHandler([&] { p.dat->DataModuleCreate(); });
    p.frmMain->setDataModule(*p.dat);
    p.frmMain->show();
    return p;
}
