// Shared pieces of the window tests: the application with its error handler,
// a started program over a fresh database in a temporary folder, the shared
// fixture logs, small logs written on the spot, and catching the modal
// detail window.
#pragma once

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

#include "ui/application.h"
#include "ui/dialogs.h"
#include "ui/fLogDetail.h"
#include "ui/startup.h"

#include "tests/support/fixtures.h"

namespace uitest {

inline SlowLensApplication* app() {
    return qobject_cast<SlowLensApplication*>(QCoreApplication::instance());
}

// Where a test saves the screenshot of a window: build/screenshots/NAME.
inline QString screenshotPath(const QString& name) {
    const QString dir = QStringLiteral(SLOWLENS_BINARY_DIR "/screenshots");
    QDir().mkpath(dir);
    return dir + "/" + name;
}

inline QString fixtureLog(const QString& name) {
    return QStringLiteral(SLOWLENS_SHARED_DIR "/fixtures/slowlogs/") + name;
}

// A started program over log.mdb in its own temporary folder; the scripted
// dialogs answer for the user and serve the error handler too.
class Harness {
  public:
    Harness() {
        app()->setDialogs(&dialogs);
        program = startUp(dialogs, dbPath());
        QVERIFY(QTest::qWaitForWindowExposed(program.frmMain.get()));
    }
    ~Harness() {
        program = Program{};
        app()->setDialogs(nullptr);
    }
    Harness(const Harness&) = delete;
    Harness& operator=(const Harness&) = delete;

    std::filesystem::path dbPath() const {
        return std::filesystem::path(dir.path().toStdString()) / "log.mdb";
    }
    QString path(const QString& name) const { return dir.filePath(name); }
    TfrmMain& frm() { return *program.frmMain; }
    Tdat& dat() { return *program.dat; }

    // Imports the files through the import button, as if chosen in the dialog.
    void importFiles(const QStringList& files) {
        dialogs.openAnswers.push_back(files);
        frm().btnOpen->click();
    }
    // A whole range and every account.
    void selectAllDates() {
        frm().dtBeginTime->setDate(QDate(2000, 1, 1));
        frm().dtEndTime->setDate(QDate(2037, 12, 31));
    }
    // One number from the database.
    std::int64_t scalar(const std::string& sql) {
        store::Query q(dat().conn);
        q.setSQL(sql);
        q.open();
        return q.field(0).asInt64();
    }
    // Writes a small log into the temporary folder.
    QString writeLog(const QString& name, const QByteArray& text) const {
        QFile f(path(name));
        if (!f.open(QIODevice::WriteOnly)) qFatal("cannot write %s", qPrintable(path(name)));
        f.write(text);
        return f.fileName();
    }

    QTemporaryDir dir;
    ScriptedDialogs dialogs;
    Program program;
};

// Runs action; each modal detail window that it opens is handed to inspect
// and then closed.  Returns how many opened.
inline int withDetailWindow(const std::function<void()>& action,
                            const std::function<void(TfrmLogDetail&)>& inspect) {
    int seen = 0;
    QTimer poll;
    poll.setInterval(0);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* w = qobject_cast<TfrmLogDetail*>(QApplication::activeModalWidget());
        if (!w || !w->isVisible()) return;
        ++seen;
        inspect(*w);
        w->reject();
    });
    poll.start();
    action();
    poll.stop();
    return seen;
}

// One entry of a slow log, in the MySQL 5.7 form.
inline QByteArray entry(const char* time, const char* user, const char* host, double queryTime,
                        const char* sql) {
    return QStringLiteral(
               "# Time: %1\n# User@Host: %2[%2] @ %3 []\n# Query_time: %4  Lock_time: 0.000100 "
               "Rows_sent: 1  Rows_examined: 10\n%5\n")
        .arg(QString::fromUtf8(time), QString::fromUtf8(user), QString::fromUtf8(host))
        .arg(queryTime, 0, 'f', 6)
        .arg(QString::fromUtf8(sql))
        .toUtf8();
}

// Runs action; the modal window of type Window that it opens is handed to
// inspect and then closed (rejected).  Returns how many such windows opened.
template <typename Window>
int withModalWindow(const std::function<void()>& action,
                    const std::function<void(Window&)>& inspect) {
    int seen = 0;
    bool inside = false;
    QTimer poll;
    poll.setInterval(0);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* w = qobject_cast<Window*>(QApplication::activeModalWidget());
        if (inside || !w || !w->isVisible()) return;
        inside = true;
        ++seen;
        inspect(*w);
        w->reject();
        inside = false;
    });
    poll.start();
    action();
    poll.stop();
    return seen;
}

}  // namespace uitest

// Leaves the test when a shared fixture is missing: a counted skip on a
// developer's machine, a failure under CI (tests/support/fixtures.h).
#define SLOWLENS_REQUIRE_FILE(file)                                                       \
    do {                                                                                  \
        const QString required_ = (file);                                                 \
        if (!QFile::exists(required_)) {                                                  \
            const std::string words_ = ::fixtures::missingWords(required_.toStdString()); \
            if (::fixtures::underCI()) QFAIL(words_.c_str());                             \
            ::fixtures::countSkip(required_.toStdString());                               \
            QSKIP(words_.c_str());                                                        \
        }                                                                                 \
    } while (0)

// main() of a window test: the program's own application object, headless
// unless a platform is asked for.
#define SLOWLENS_UI_TEST_MAIN(TestClass)                    \
    int main(int argc, char** argv) {                       \
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) \
            qputenv("QT_QPA_PLATFORM", "offscreen");        \
        SlowLensApplication app(argc, argv);                \
        TestClass tc;                                       \
        return QTest::qExec(&tc, argc, argv);               \
    }
