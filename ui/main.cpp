// The program's main block: the application, the main window, the data
// module, the message loop.
#include "application.h"
#include "dialogs.h"
#include "startup.h"

int main(int argc, char** argv) {
    SlowLensApplication app(argc, argv);
    QtDialogs dialogs;
    app.setDialogs(&dialogs);
    Program program = startUp(dialogs, defaultDatabasePath());
    return app.exec();
}
