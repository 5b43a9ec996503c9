// The busy line of a window (see busy_line.h).
#include "ui/busy_line.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QTimer>

#include "store/busy_work.h"
#include "store/uData.h"

namespace {

// Input that the filter keeps from every widget but the cancel button
// (design note 2).
bool isInput(QEvent::Type type) {
    // During run() the filter swallows only these types. Paint, resize and close events still
    // pass, so the windows keep drawing and can be closed.
    switch (type) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::Wheel:
        case QEvent::ContextMenu:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TabletPress:
        case QEvent::TabletMove:
        case QEvent::TabletRelease:
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop:
        case QEvent::InputMethod:
        case QEvent::NativeGesture:
        case QEvent::Gesture:
            return true;
        default:
            return false;
    }
}

}  // namespace

BusyLine::BusyLine(QWidget* window, Placement placement) : QWidget(window), placement_(placement) {
    lblElapsed = new QLabel(this);
    btnCancel = new QPushButton(QStringLiteral("取消"), this);
    btnCancel->setAutoDefault(false);
    btnCancel->setFocusPolicy(Qt::NoFocus);    // Esc stops; the focus stays where it was
    // The button is kHeight - 2 = 19 pixels high. With the layout's 1-pixel top and bottom
    // margins, it fits the 21-pixel line exactly.
    btnCancel->setFixedSize(72, kHeight - 2);  // inside the line, its frame whole
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 1, 6, 1);
    layout->addWidget(lblElapsed, 1);
    layout->addWidget(btnCancel);
    setAutoFillBackground(true);  // covers what lies under the bottom line
    hide();
    connect(btnCancel, &QPushButton::clicked, this, [this] { requestStop(); });
}

void BusyLine::requestStop() {
    if (running_) stopAsked_ = true;
}

bool BusyLine::run(Tdat& dat, const std::function<void()>& work) {
    // Nested work runs directly inside the outer BusyWork, whose callback already polls. A
    // Cancelled thrown here unwinds to the outer run's catch, so this call reports only success.
    if (running_) {  // design note 4
        work();
        return true;
    }
    // This hides an overlay still saying "已取消" from an earlier stop.
    hide();  // the outcome of earlier work
    bool stopped = false;
    {
        running_ = true;
        stopAsked_ = false;
        lastEvents_ = 0;
        since_.start();
        qApp->installEventFilter(this);
        // Undoes the busy state however the work ends.
        struct Ending {
            BusyLine& line;
            ~Ending() {
                qApp->removeEventFilter(&line);
                line.hide();
                if (line.cursorSet_) QApplication::restoreOverrideCursor();
                line.cursorSet_ = false;
                line.running_ = false;
            }
        } ending{*this};
        // BusyWork calls onSteps while SQLite steps. A true result ends in store::Cancelled; other
        // exceptions pass on after Ending has run.
        try {
            store::BusyWork busy(dat, [this] { return onSteps(); });
            busy.run(work);
        } catch (const store::Cancelled&) {
            stopped = true;
        }
    }
    if (!stopped) return true;
    if (placement_ == Placement::Overlay) {  // design note 5
        lblElapsed->setText(QStringLiteral("已取消"));
        btnCancel->hide();
        placeOverlay();
        raise();
        show();
        // If new work has started within the three seconds, the line is that work's, so the timer
        // leaves it shown.
        QTimer::singleShot(kOutcomeShown, this, [this] {
            if (!running_) hide();
        });
    }
    // This is emitted after Ending has cleared running_, so a handler sees running() false and can
    // start new work.
    emit cancelled();
    return false;
}

void BusyLine::placeOverlay() {
    if (placement_ != Placement::Overlay || !parentWidget()) return;
    const QSize window = parentWidget()->size();
    // The line covers the bottom kHeight rows at full width: an 800×600 window gives (0, 579, 800,
    // 21).
    setGeometry(0, window.height() - kHeight, window.width(), kHeight);
}

void BusyLine::showLine() {
    QApplication::setOverrideCursor(Qt::BusyCursor);
    cursorSet_ = true;
    btnCancel->show();
    placeOverlay();
    raise();
    show();
}

bool BusyLine::onSteps() {
    const qint64 now = since_.elapsed();
    // Within 40 ms of the last event run, this only reports the flag, which keeps the per-step
    // callback cheap.
    if (now - lastEvents_ < kEventInterval) return stopAsked_;
    // cursorSet_ also marks the line as shown, so showLine runs once, at the first poll at or
    // after 500 ms.
    if (now >= kShowAfter && !cursorSet_) showLine();
    if (cursorSet_) showElapsed();
    // Clicks on the cancel button and Esc are handled in here, and may set stopAsked_ before it is
    // returned.
    QCoreApplication::processEvents();
    // The time is taken after processEvents, so time spent running events does not shorten the
    // next interval.
    lastEvents_ = since_.elapsed();
    return stopAsked_;
}

void BusyLine::showElapsed() {
    // 3240 ms reads as "3.2".
    const double seconds = static_cast<double>(since_.elapsed()) / 1000.0;
    lblElapsed->setText(QStringLiteral("正在执行… %1 秒").arg(seconds, 0, 'f', 1));
}

bool BusyLine::forCancelButton(QObject* watched) const {
    auto* w = qobject_cast<QWidget*>(watched);
    // Children of the button count as the button too.
    return w && (w == btnCancel || btnCancel->isAncestorOf(w));
}

bool BusyLine::eventFilter(QObject* watched, QEvent* event) {
    if (!running_) return false;
    const QEvent::Type type = event->type();
    // A resize of the owning window re-places the overlay. Resize is not input, so it then passes
    // through.
    if (type == QEvent::Resize && watched == parentWidget()) placeOverlay();
    // Closing any window asks for the stop but is not swallowed, so the close itself goes ahead.
    if (type == QEvent::Close && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->isWindow()) {
        requestStop();
        return false;
    }
    if (!isInput(type)) return false;
    // A window's own events become its widgets' events: those are filtered.
    if (!watched->isWidgetType() && type != QEvent::Shortcut) return false;
    if (type == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        requestStop();
        return true;
    }
    if (forCancelButton(watched)) return false;
    // Accepting ShortcutOverride makes Qt deliver the key as a KeyPress instead of firing a
    // shortcut. That KeyPress then lands here and is swallowed, or stops the work if it is Esc.
    if (type == QEvent::ShortcutOverride) event->accept();  // no shortcut fires: the key comes here
    return true;
}
