// The application object and its default error handler.
#include "ui/application.h"

#include <QMessageBox>

SlowLensApplication::SlowLensApplication(int& argc, char** argv) : QApplication(argc, argv) {
    // No display name of its own: Qt would append it to every window title,
    // and the main window's caption names the program already.
    setApplicationName("SlowLens");
    setDesktopFileName("slowlens");
}

bool SlowLensApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        ++errorsPastHandlers_;
        showException(e);
    } catch (...) {
        ++errorsPastHandlers_;
        showError(QStringLiteral("Unknown error"));
    }
    return false;
}

void SlowLensApplication::showException(const std::exception& e) {
    showError(QString::fromUtf8(e.what()));
}

void SlowLensApplication::showError(const QString& text) {
    if (dialogs_) {
        dialogs_->message(activeWindow(), text, MessageKind::Error);
        return;
    }
    QMessageBox::critical(activeWindow(), applicationDisplayName(), text);
}

namespace {

void showHandlerError(const QString& text) {
    if (auto* app = qobject_cast<SlowLensApplication*>(QCoreApplication::instance()))
        app->showError(text);
    else
        QMessageBox::critical(nullptr, QString(), text);
}

}  // namespace

void runHandler(const std::function<void()>& handler) {
    try {
        handler();
    } catch (const std::exception& e) {
        showHandlerError(QString::fromUtf8(e.what()));
    } catch (...) {
        showHandlerError(QStringLiteral("Unknown error"));
    }
}
