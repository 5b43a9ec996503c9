// The program's main block: the command line (answered without a display),
// the application, the main window, the data module, the message loop.
#include <QLocale>

#include "ui/application.h"
#include "ui/desktop.h"
#include "ui/dialogs.h"
#include "ui/startup.h"

int main(int argc, char** argv) {
    QCoreApplication::setApplicationName(QStringLiteral("slowlens"));
    QCoreApplication::setApplicationVersion(QStringLiteral(SLOWLENS_VERSION));
    checkStartWithoutDisplay(argc, argv);
    SlowLensApplication app(argc, argv);
    installQtTranslations(app, QLocale::system());
    const WindowOptions options = windowOptions(app.arguments());
    const std::optional<std::string>& dbOption = options.db;
    QtDialogs dialogs;
    app.setDialogs(&dialogs);
    std::filesystem::path dbPath = store::chooseStore(store::currentStoreFacts(dbOption)).path;
    runHandler([&] { dbPath = store::locateStore(dbOption).path; });
    Program program = startUp(dialogs, dbPath, options.logs);
    return app.exec();
}
