// The window's desktop additions (see desktop.h).
#include "ui/desktop.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <QFontDatabase>
#include <QLibraryInfo>
#include <QPlainTextEdit>
#include <QResizeEvent>
#include <QTranslator>
#include <QVBoxLayout>

#include <cstdio>
#include <cstdlib>

#include "sql/sql_reference.h"

namespace {

// Used both as the help window's title and as the start of the help button's tool tip, so the two
// always read the same.
const QString kSqlHelpTitle = QStringLiteral("定制分析的SQL语句");

}  // namespace

// A non-Chinese locale returns false before any translator exists. The translator is parented to
// app, so the application deletes it. When loading fails it is deleted here instead, so no empty
// translator stays with the application. The result is then whatever installTranslator reports.
bool installQtTranslations(QCoreApplication& app, const QLocale& locale) {
    if (locale.language() != QLocale::Chinese) return false;
    auto* translator = new QTranslator(&app);
    if (!translator->load(locale, QStringLiteral("qt"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}

// QCommandLineParser::process answers --help, --version and a wrong command line by printing and
// ending the process, so a return means the line was valid. Log paths are made absolute here, so
// they still name the same files if the working directory changes; the --db value is kept as
// given.
WindowOptions windowOptions(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("SlowLens: MySQL slow-query log analyser.\n"
                       "The database is the file in SLOWLENS_DB, else log.mdb beside the\n"
                       "program when its folder is writable and it is not installed, else\n"
                       "$XDG_DATA_HOME/slowlens/log.mdb (~/.local/share/slowlens)."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOption({QStringLiteral("db"), QStringLiteral("Use FILE as the database."),
                      QStringLiteral("FILE")});
    parser.addPositionalArgument(QStringLiteral("LOG"),
                                 QStringLiteral("Slow-query logs to import when the window opens."),
                                 QStringLiteral("[LOG...]"));
    parser.process(arguments);
    WindowOptions options;
    if (parser.isSet(QStringLiteral("db")))
        options.db = parser.value(QStringLiteral("db")).toStdString();
    for (const QString& log : parser.positionalArguments())
        options.logs << QFileInfo(log).absoluteFilePath();
    return options;
}

// Parses the whole command line, so --help or a wrong option passed here also ends the process.
std::optional<std::string> windowDbOption(const QStringList& arguments) {
    return windowOptions(arguments).db;
}

// A -platform argument wins over QT_QPA_PLATFORM; if -platform is the last argument, the variable
// is used. Only the part before ':' is compared, so "xcb:opt" counts as "xcb". xcb needs DISPLAY,
// and any name starting with "wayland" needs WAYLAND_DISPLAY. Any other named platform is taken to
// need neither, and with no platform named either variable is enough.
bool displayFound(const QStringList& arguments) {
    const qsizetype at = arguments.indexOf(QStringLiteral("-platform"));
    QString platform = at >= 0 && at + 1 < arguments.size()
                           ? arguments[at + 1]
                           : QString::fromLocal8Bit(qgetenv("QT_QPA_PLATFORM"));
    platform = platform.section(QLatin1Char(':'), 0, 0);
    const bool x11 = !qEnvironmentVariableIsEmpty("DISPLAY");
    const bool wayland = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    if (platform == QStringLiteral("xcb")) return x11;
    if (platform.startsWith(QStringLiteral("wayland"))) return wayland;
    return !platform.isEmpty() || x11 || wayland;
}

QString noDisplayText() {
    return QStringLiteral(
        "slowlens: no display found (DISPLAY and WAYLAND_DISPLAY are not set), and the\n"
        "window needs one. Without a display, slowlens-cli imports and analyses the same\n"
        "logs and database: see 'slowlens-cli --help'. To see the window on a remote\n"
        "machine, log in with 'ssh -X'.\n");
}

// The probe application is destroyed when the block ends, before the window's QApplication is
// created, because only one application object may exist at a time. windowOptions runs only for
// its side effect: help, version and command-line errors end the process before the display check.
void checkStartWithoutDisplay(int argc, char** argv) {
    QStringList arguments;
    {
        // A core application reads the command line; it needs no display.
        QCoreApplication probe(argc, argv);
        arguments = QCoreApplication::arguments();
        windowOptions(arguments);
    }
    if (displayFound(arguments)) return;
    std::fputs(noDisplayText().toLocal8Bit().constData(), stderr);
    std::exit(1);
}

QString storeStatusText(const std::filesystem::path& path) {
    return QStringLiteral("数据库：") + QString::fromStdString(path.string());
}

StatusLine::StatusLine(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
}

// The whole text is kept in full_ so that elide can shorten it again from the original at every
// new width; the tool tip always shows the whole text.
void StatusLine::setStatus(const QString& text) {
    full_ = text;
    setToolTip(text);
    elide();
}

// The base handler runs first, so width() already holds the new size when the text is elided.
void StatusLine::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    elide();
}

// Eliding the middle keeps both the start and the end of the text, for example a store path's
// first folder and its file name.
void StatusLine::elide() {
    setText(fontMetrics().elidedText(full_, Qt::ElideMiddle, width()));
}

SqlHelpWindow::SqlHelpWindow(QWidget* parent) : QDialog(parent) {
    setWindowTitle(kSqlHelpTitle);
    auto* view = new QPlainTextEdit(this);
    // The object name is how text() finds this view later, without keeping a member for it.
    view->setObjectName(QStringLiteral("memHelp"));
    view->setReadOnly(true);
    view->setLineWrapMode(QPlainTextEdit::NoWrap);
    // A fixed-width font with no wrapping keeps the reference's columns lined up.
    view->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    view->setPlainText(QString::fromStdString(store::sqlReference(true)));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(view);
    resize(760, 560);
}

QString SqlHelpWindow::text() const {
    return findChild<QPlainTextEdit*>(QStringLiteral("memHelp"))->toPlainText();
}

SqlHelpButton::SqlHelpButton(QWidget* parent) : QToolButton(parent) {
    setText(QStringLiteral("?"));
    setToolTip(kSqlHelpTitle + QStringLiteral("：表、列、日期和函数 (F1)"));
    // The standard help key sequence triggers a click, which is why the tool tip names F1.
    setShortcut(QKeySequence::HelpContents);
    connect(this, &QToolButton::clicked, this, &SqlHelpButton::showHelp);
}

// The window is created on the first click only and parented to this button's top-level window,
// which destroys it. Later clicks show, raise and activate the same window, so it keeps its size
// and scroll position.
void SqlHelpButton::showHelp() {
    if (!window_) window_ = new SqlHelpWindow(window());
    window_->show();
    window_->raise();
    window_->activateWindow();
}
