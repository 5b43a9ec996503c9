// The busy line: long work on the store (an analysis, a custom statement,
// a sort, an export, a chart's load) runs while the window keeps painting;
// after half a second a bar at the bottom of the window says how long it
// has run ("正在执行… 3.2 秒") and offers "取消", which Esc does too.
//
// Design notes:
//  1. The work runs on the window's thread inside a store::BusyWork
//     (store/busy_work.h): every few thousand steps of SQLite, at most
//     every 40 ms, the pending events run, so the windows paint and the
//     cancel button answers.
//  2. Meanwhile the user's input reaches the cancel button only: an
//     application-wide event filter swallows the mouse, wheel, key,
//     shortcut, context-menu, touch, tablet and drop events of every other
//     widget, so no other work can start on the store's connection (the
//     engine would refuse it: Connection::requireIdle).  Esc anywhere, and
//     closing a window, ask for the stop.
//  3. A stop leaves the window as it was: the data module keeps the shown
//     result and its statement (store/uData.h, design note 7); cancelled()
//     tells the window, which says "已取消" in its status line, never in a
//     message box.
//  4. Work started inside other work runs as part of it: one line, one
//     stop for both.
//  5. A window with a place for the line (the main window, under its memo)
//     places it itself.  In another window the line lies over the bottom
//     edge while the work runs (over the memo's scroll bar in the runs and
//     comparison windows) and, with no status line there, says "已取消"
//     for three seconds after a stop.
#pragma once

#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include <functional>

class Tdat;

class BusyLine : public QWidget {
    Q_OBJECT
  public:
    // Milliseconds of work before the line shows, and between two runs of
    // the pending events.
    static constexpr qint64 kShowAfter = 500;
    static constexpr qint64 kEventInterval = 40;
    static constexpr int kHeight = 21;
    static constexpr int kOutcomeShown = 3000;  // ms "已取消" stays on an overlay

    // Placed: the window places the line (kHeight high); Overlay: over the
    // window's bottom edge (design note 5).
    enum class Placement { Placed, Overlay };

    explicit BusyLine(QWidget* window, Placement placement = Placement::Placed);

    // Runs work (design notes 1 and 4).  Returns true when it ended, false
    // when it was stopped (after cancelled()); other errors pass through.
    bool run(Tdat& dat, const std::function<void()>& work);
    bool running() const { return running_; }
    // For work that waits outside SQLite (a request to a server) inside
    // run(): does what SQLite's steps do (shows the line, runs the pending
    // events) and returns true when the stop was asked.
    bool poll() { return running_ && onSteps(); }
    // Asks the work under way to stop (the button and Esc do).
    void requestStop();

    QLabel* lblElapsed;      // "正在执行… 3.2 秒"
    QPushButton* btnCancel;  // "取消"

  signals:
    void cancelled();  // the work stopped at the user's request

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    bool onSteps();  // BusyWork's callback: true asks for the stop
    void showElapsed();
    bool forCancelButton(QObject* watched) const;
    void placeOverlay();
    void showLine();

    QElapsedTimer since_;
    qint64 lastEvents_ = 0;
    Placement placement_;
    bool running_ = false;
    bool cursorSet_ = false;  // the line shows, with the busy cursor
    bool stopAsked_ = false;
};
