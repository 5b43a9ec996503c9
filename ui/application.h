// The application object: the framework's default error handler lives here.
// An error that leaves an event handler is shown as a message box through the
// dialog seam, and the program goes on.  The program's widgets catch such an
// error in their own event dispatch (guarded_events.h); notify() catches only
// what slips past them, having unwound Qt's dispatch, and counts it.
#pragma once

#include <QApplication>

#include <exception>
#include <functional>

#include "ui/dialogs.h"

class SlowLensApplication : public QApplication {
    Q_OBJECT
  public:
    SlowLensApplication(int& argc, char** argv);

    void setDialogs(Dialogs* dialogs) { dialogs_ = dialogs; }
    Dialogs* dialogs() const { return dialogs_; }

    // Delivers the event; an exception from its handler goes to showException.
    bool notify(QObject* receiver, QEvent* event) override;
    // Errors that reached notify(): none while every widget guards its events.
    int errorsPastHandlers() const { return errorsPastHandlers_; }

    // Shows the error's message (the default error handler).
    void showException(const std::exception& e);
    void showError(const QString& text);

  private:
    Dialogs* dialogs_ = nullptr;
    int errorsPastHandlers_ = 0;
};

// Runs a handler; an exception (of any type) leaving it reaches the default
// error handler of the running SlowLensApplication (or a plain message box
// without one).
void runHandler(const std::function<void()>& handler);
