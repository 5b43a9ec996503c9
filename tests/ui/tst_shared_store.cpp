// The window's store shared with other programs: the file dialog keeps the
// store's locks, an import of the window goes on while other programs open
// the same store over and over, logs named on the window's command line are
// imported at start, and the lists follow another program's import.
#include <QtTest>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFileDialog>
#include <QLineEdit>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "store/uData.h"
#include "tests/support/child_process.h"
#include "tests/support/store_check.h"
#include "tests/support/test_files.h"
#include "tests/ui/ui_test_support.h"

extern char** environ;

using namespace uitest;
namespace fs = std::filesystem;

class TestSharedStore : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase();
    void fileDialogKeepsTheStoreLocks();
    void importGoesOnWhileOtherProgramsOpenTheStore();
    void logsOnTheCommandLineAreImportedAtStart();
    void listsFollowAnotherProgramsImport();
    void storeFilesAreNeitherLogsNorWorkbooks();
    void repairFromTheMenuRebuildsWhatAStatementDropped();

  private:
    testfiles::TempDir logs_{"slowlens-shared-logs"};
    fs::path bigLog_, smallLog_;
};

namespace {

const std::string kCli = SLOWLENS_BINARY_DIR "/bin/slowlens-cli";
const std::string kGenerator = SLOWLENS_SHARED_DIR "/bench/gen-slowlog";
constexpr int kBigRuns = 150000;
constexpr int kSmallRuns = 20000;

// Runs argv with no input and its output thrown away; the exit status, or
// -1 when it did not exit normally.
int runQuietly(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// Whether another process sees a lock of this one on the byte of the
// WAL index that tells SQLite whether others use the store (its "dead man
// switch", byte 128 of the -shm file).  Asked from a forked child, since a
// process never sees its own locks.
bool othersSeeTheStoreInUse(const fs::path& store) {
    const std::string shm = store.string() + "-shm";
    const pid_t pid = fork();
    if (pid == 0) {
        const int fd = ::open(shm.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) _exit(2);
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        lock.l_start = 128;
        lock.l_len = 1;
        if (::fcntl(fd, F_GETLK, &lock) != 0) _exit(3);
        _exit(lock.l_type == F_UNLCK ? 1 : 0);
    }
    int status = 0;
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

// Answers the next file dialog the way a user does: it shows folder for a
// while (listing its files, the store's among them), then takes file, or
// is cancelled when file is empty.
void answerFileDialog(const QString& folder, const QString& file) {
    auto* poll = new QTimer;
    poll->setInterval(20);
    QObject::connect(poll, &QTimer::timeout, [poll, folder, file] {
        auto* dlg = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dlg || !dlg->isVisible()) return;
        poll->stop();
        poll->deleteLater();
        dlg->setDirectory(folder);
        QTest::qWait(800);  // the dialog lists the folder and fetches each file's type
        if (file.isEmpty()) {
            dlg->reject();
            return;
        }
        // Typed, as selectFile() leaves a focused name box as it is.
        auto* name = dlg->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        QVERIFY(name);
        name->setText(QFileInfo(file).fileName());
        QMetaObject::invokeMethod(dlg, "accept");
    });
    poll->start();
}

// Qt's file dialogs; the messages are kept for the test instead of shown,
// and the import options form is taken as it opens (automatic server and
// zone).
class RealFileDialogs : public QtDialogs {
  public:
    bool runOptionsForm(QDialog&) override { return true; }
    void message(QWidget*, const QString& text, MessageKind kind) override {
        (kind == MessageKind::Error ? errors : messages) << text;
    }
    QStringList messages, errors;
};

// Other programs that open the store over and over until stopped: the
// stock sqlite3 shell, the command line's sql and report, and (once) an
// import of another file.
class OtherPrograms {
  public:
    OtherPrograms(const fs::path& store, const fs::path& otherLog) {
        const std::string db = store.string();
        thread_ = std::thread([this, db, otherLog] {
            const std::vector<std::vector<std::string>> readers = {
                {"/usr/bin/sqlite3", db, "select count(*) from logfile"},
                {kCli, "--db", db, "sql", "select count(*) from log"},
                {kCli, "--db", db, "report"},
            };
            std::thread importer([this, db, otherLog] {
                importStatus_ = runQuietly({kCli, "--db", db, "import", otherLog.string()});
            });
            for (std::size_t i = 0; !stop_; ++i) {
                runQuietly(readers[i % readers.size()]);
                ++opened_;
            }
            importer.join();
        });
    }
    ~OtherPrograms() { stop(); }
    OtherPrograms(const OtherPrograms&) = delete;
    OtherPrograms& operator=(const OtherPrograms&) = delete;

    void stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    int opened() const { return opened_; }
    int importStatus() const { return importStatus_; }

  private:
    std::atomic<bool> stop_{false};
    std::atomic<int> opened_{0};
    std::atomic<int> importStatus_{-1};
    std::thread thread_;
};

bool reserveLeftBeside(const fs::path& store) {
    for (const auto& item : fs::directory_iterator(store.parent_path()))
        if (item.path().filename().string().find("-reserve-") != std::string::npos) return true;
    return false;
}

}  // namespace

void TestSharedStore::initTestCase() {
    SLOWLENS_REQUIRE_FILE(QString::fromStdString(kGenerator));
    QVERIFY(fs::exists(kCli));
    bigLog_ = logs_ / "db1-slow.log";
    smallLog_ = logs_ / "db2-slow.log";
    QCOMPARE(runQuietly({kGenerator, "--entries", std::to_string(kBigRuns), "--seed", "7",
                         "--format", "mysql57", "-o", bigLog_.string()}),
             0);
    QCOMPARE(runQuietly({kGenerator, "--entries", std::to_string(kSmallRuns), "--seed", "8",
                         "--format", "mysql57", "-o", smallLog_.string()}),
             0);
}

void TestSharedStore::fileDialogKeepsTheStoreLocks() {
    Harness h;
    QtDialogs real;
    h.scalar("select count(*) from log");  // the WAL index is in use
    QVERIFY(othersSeeTheStoreInUse(h.dbPath()));
    answerFileDialog(h.dir.path(), QString());
    QVERIFY(real.openFiles(&h.frm(),
                           {QStringLiteral("导入日志"), QStringLiteral("*.log"), {}, {}, true, {}})
                .isEmpty());
    // Regression: listing the folder read log.mdb-shm to guess its type, and
    // closing that descriptor dropped the locks of the store's connection.
    QVERIFY(othersSeeTheStoreInUse(h.dbPath()));
}

void TestSharedStore::importGoesOnWhileOtherProgramsOpenTheStore() {
    for (int round = 0; round < 3; ++round) {
        testfiles::TempDir dir("slowlens-shared");
        const fs::path store = dir / "X.mdb";
        const fs::path big = dir / "db1-slow.log", small = dir / "db2-slow.log";
        fs::copy_file(bigLog_, big);
        fs::copy_file(smallLog_, small);
        RealFileDialogs real;
        app()->setDialogs(&real);
        {
            Program program = startUp(real, store);
            QVERIFY(QTest::qWaitForWindowExposed(program.frmMain.get()));
            OtherPrograms others(store, small);
            answerFileDialog(QString::fromStdString(dir.path().string()),
                             QString::fromStdString(big.string()));
            program.frmMain->btnOpen->click();
            others.stop();
            QVERIFY2(real.errors.isEmpty(), qPrintable(real.errors.join('\n')));
            QCOMPARE(program.frmMain->reportOptions->lblStatus->text(),
                     QStringLiteral("导入完成：新增%1条记录").arg(kBigRuns));
            QVERIFY(others.opened() > 0);
            QCOMPARE(others.importStatus(), 0);
            store::Query q(program.dat->conn);
            q.setSQL("select count(*) from log");
            q.open();
            QCOMPARE(q.field(0).asInt64(), std::int64_t{kBigRuns + kSmallRuns});
        }
        app()->setDialogs(nullptr);
        const auto findings = storecheck::problems(store);
        QVERIFY2(findings.empty(), storecheck::joined(findings).c_str());
        QVERIFY(!reserveLeftBeside(store));
    }
}

void TestSharedStore::logsOnTheCommandLineAreImportedAtStart() {
    const WindowOptions options = windowOptions(
        {QStringLiteral("slowlens"), QStringLiteral("--db"), QStringLiteral("/tmp/a.mdb"),
         QString::fromStdString(smallLog_.string()), QStringLiteral("relative.log")});
    QCOMPARE(options.db, std::optional<std::string>("/tmp/a.mdb"));
    QCOMPARE(options.logs, (QStringList{QString::fromStdString(smallLog_.string()),
                                        QDir::current().absoluteFilePath("relative.log")}));
    testfiles::TempDir dir("slowlens-shared");
    ScriptedDialogs dialogs;
    app()->setDialogs(&dialogs);
    {
        Program program =
            startUp(dialogs, dir / "log.mdb", {QString::fromStdString(smallLog_.string())});
        QTRY_COMPARE_WITH_TIMEOUT(program.frmMain->reportOptions->lblStatus->text(),
                                  QStringLiteral("导入完成：新增%1条记录").arg(kSmallRuns), 60000);
        for (const auto& shown : dialogs.shown)  // no error, no file dialog
            QVERIFY2(shown.kind == ScriptedDialogs::Kind::Message, qPrintable(shown.text));
    }
    app()->setDialogs(nullptr);
}

void TestSharedStore::listsFollowAnotherProgramsImport() {
    Harness h;
    const int before = h.frm().cbAccount->count();
    QCOMPARE(
        testfiles::runChild({kCli, "--db", h.dbPath().string(), "import",
                             std::string(SLOWLENS_SHARED_DIR) + "/fixtures/slowlogs/mysql5.7.log"},
                            "", h.dir.path().toStdString())
            .status,
        0);
    h.frm().btnQueryMostTime->click();
    QVERIFY2(h.dialogs.messages().isEmpty(), qPrintable(h.dialogs.messages().join('\n')));
    QVERIFY(h.frm().cbAccount->count() > before);
    QVERIFY(h.frm().cbDatabase->count() > 0);
}

void TestSharedStore::storeFilesAreNeitherLogsNorWorkbooks() {
    Harness h;
    h.scalar("select count(*) from log");
    const fs::path store = h.dbPath();
    fs::create_symlink(store, h.dir.path().toStdString() + "/link.log");
    for (const std::string& name :
         {store.string(), store.string() + "-shm", h.dir.path().toStdString() + "/link.log"}) {
        const FileImportReport r = h.dat().importSlowLog(name);
        QCOMPARE(r.outcome, ImportOutcome::Refused);
        QVERIFY(r.refusal.find(kStoreFileRefusal) != std::string::npos);
    }
    h.dat().queryCount("select * from account");
    QVERIFY_THROWS_EXCEPTION(
        std::runtime_error,
        h.dat().ExportXLS(h.dat().qry, nullptr, store.string(), "t", false, true));
    QVERIFY(othersSeeTheStoreInUse(store));
    const auto findings = storecheck::problems(store, false);
    QVERIFY2(findings.empty(), storecheck::joined(findings).c_str());
}

void TestSharedStore::repairFromTheMenuRebuildsWhatAStatementDropped() {
    Harness h;
    h.importFiles({QString::fromStdString(smallLog_.string())});
    const std::int64_t runs = h.scalar("select count(*) from log");
    QCOMPARE(runs, std::int64_t{kSmallRuns});
    h.dat().queryCount("drop table logsummary");  // the user's own statement
    h.dialogs.confirmAnswers.push_back(false);
    h.frm().miRepair->trigger();
    QCOMPARE(h.scalar("select count(*) from sqlite_schema where name = 'logsummary'"), 0);
    h.dialogs.confirmAnswers.push_back(true);
    h.frm().miRepair->trigger();
    QVERIFY2(h.dialogs.errors().isEmpty(), qPrintable(h.dialogs.errors().join('\n')));
    QVERIFY(h.dialogs.messages().last().startsWith(QStringLiteral("数据库已修复，重建了：")));
    QVERIFY(h.dialogs.messages().last().contains(QStringLiteral("logsummary")));
    QCOMPARE(h.scalar("select sum(runs) from logsummary"), runs);
    QCOMPARE(h.scalar("select count(*) from log"), runs);
    const auto findings = storecheck::problems(h.dbPath());
    QVERIFY2(findings.empty(), storecheck::joined(findings).c_str());
}

SLOWLENS_UI_TEST_MAIN(TestSharedStore)
#include "tst_shared_store.moc"
