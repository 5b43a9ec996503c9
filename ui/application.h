// The application object: the framework's default error handler lives here.
// An error that leaves an event handler is shown as a message box through the
// dialog seam, and the program goes on.
#pragma once

#include <QApplication>

#include <exception>
#include <functional>

#include "dialogs.h"

class SlowLensApplication : public QApplication {
    Q_OBJECT
  public:
    SlowLensApplication(int& argc, char** argv);

    void setDialogs(Dialogs* dialogs) { dialogs_ = dialogs; }
    Dialogs* dialogs() const { return dialogs_; }

    // Delivers the event; an exception from its handler goes to showException.
    bool notify(QObject* receiver, QEvent* event) override;

    // Shows the error's message (the default error handler).
    void showException(const std::exception& e);
    void showError(const QString& text);

  private:
    Dialogs* dialogs_ = nullptr;
};

// Runs a handler; an exception leaving it reaches the default error handler
// of the running SlowLensApplication (or a plain message box without one).
void runHandler(const std::function<void()>& handler);
