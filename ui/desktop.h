// What the window adds to the main window on a Linux desktop: the status
// line naming the store, the help for statements of one's own, Qt's own
// translations for the standard dialogs, and the program's command line,
// which works without a display.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QLocale>
#include <QStringList>
#include <QToolButton>

#include <filesystem>
#include <optional>
#include <string>

class QCoreApplication;

// Loads Qt's own translation (standard buttons, file dialogs) for a Chinese
// locale; the program's texts are Chinese already.  True when one was
// loaded; the translator belongs to app.
bool installQtTranslations(QCoreApplication& app, const QLocale& locale);

// The window's command line: [--db FILE] [LOG...].  The logs are imported
// when the window opens, as the import button would.
struct WindowOptions {
    std::optional<std::string> db;
    QStringList logs;
};

// Reads the window's command line; prints help or an error and ends the
// process as QCommandLineParser does.
WindowOptions windowOptions(const QStringList& arguments);
// The --db option of the window's command line alone.
std::optional<std::string> windowDbOption(const QStringList& arguments);

// Whether Qt will find a display for the window: a platform of its own in
// QT_QPA_PLATFORM or -platform (offscreen, vnc, ...), else DISPLAY for X11
// or WAYLAND_DISPLAY for Wayland.
bool displayFound(const QStringList& arguments);

// What the window says when it finds no display.
QString noDisplayText();

// Reads the command line before any window exists: --help, --version and a
// wrong command line are answered (without a display) and end the process;
// without a display the text of noDisplayText() ends it with status 1.
// Returns when the window may start.
void checkStartWithoutDisplay(int argc, char** argv);

// The text of the status line for the store at path.
QString storeStatusText(const std::filesystem::path& path);

// A one-line label that shows its whole text as a tool tip and elides the
// middle when the text is wider than the label.
class StatusLine : public QLabel {
    Q_OBJECT
  public:
    explicit StatusLine(QWidget* parent = nullptr);
    void setStatus(const QString& text);
    QString status() const { return full_; }

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void elide();
    QString full_;
};

// The non-modal window with the reference for custom statements.
class SqlHelpWindow : public QDialog {
    Q_OBJECT
  public:
    explicit SqlHelpWindow(QWidget* parent = nullptr);
    QString text() const;
};

// The "?" button that opens (or raises) the SqlHelpWindow.
class SqlHelpButton : public QToolButton {
    Q_OBJECT
  public:
    explicit SqlHelpButton(QWidget* parent);
    SqlHelpWindow* helpWindow() const { return window_; }

  private:
    void showHelp();
    SqlHelpWindow* window_ = nullptr;
};
