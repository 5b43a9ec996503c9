// Guarded event dispatch for the program's widgets: an error leaving one of
// a widget's event handlers is caught in the widget's own event(), before it
// could unwind Qt's dispatch (QApplication::notify, which is built without
// unwinding support and would leak the event's copy), and shown by the
// default error handler as before.
#pragma once

#include <QEvent>

#include "ui/application.h"

// Runs dispatch(); an error leaving it is shown (runHandler) and the event
// counts as handled.
template <class F>
bool guardedDispatch(F&& dispatch) {
    bool handled = true;
    runHandler([&] { handled = dispatch(); });
    return handled;
}

// Base adds the guard to event(); a scroll area also guards viewportEvent().
template <class Base>
class GuardedEvents : public Base {
  public:
    using Base::Base;

  protected:
    bool event(QEvent* e) override {
        return guardedDispatch([&] { return Base::event(e); });
    }
};
