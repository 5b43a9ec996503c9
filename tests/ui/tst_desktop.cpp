// The window on a Linux desktop: its caption shown once, Qt's Chinese texts
// for standard buttons, the import dialog's filters, the status line naming
// the store, the help for custom statements and the --db option.
#include <QCoreApplication>
#include <QDir>
#include <QLocale>
#include <QPlainTextEdit>
#include <QTranslator>

#include "tests/ui/ui_test_support.h"
#include "ui/desktop.h"

using uitest::Harness;

class TestDesktop : public QObject {
    Q_OBJECT
  private slots:
    void captionIsNotFollowedByADisplayName();
    void chineseLocaleLoadsQtsOwnTranslation();
    void importDialogAlsoOffersCompressedLogsAndAllFiles();
    void statusLineNamesTheStore();
    void helpButtonShowsTheSqlReference();
    void dbOptionOfTheWindow();
};

void TestDesktop::captionIsNotFollowedByADisplayName() {
    // Qt appends an explicitly set display name to every window title on
    // Linux; unset, the display name follows the application name.
    const QString name = QCoreApplication::applicationName();
    QCoreApplication::setApplicationName(QStringLiteral("renamed-for-test"));
    QCOMPARE(QGuiApplication::applicationDisplayName(), QStringLiteral("renamed-for-test"));
    // Restores the name so later tests see the original.
    QCoreApplication::setApplicationName(name);
    QCOMPARE(QGuiApplication::desktopFileName(), QStringLiteral("slowlens"));
}

void TestDesktop::chineseLocaleLoadsQtsOwnTranslation() {
    // An English locale installs no translation and returns false, so Qt's texts stay in English.
    QVERIFY(!installQtTranslations(*QCoreApplication::instance(), QLocale(QLocale::English)));
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Cancel"));
    // Chinese depends on Qt's translation files being installed. Without them the test is skipped
    // instead of failing.
    if (!installQtTranslations(*QCoreApplication::instance(),
                               QLocale(QLocale::Chinese, QLocale::China)))
        QSKIP("Qt's Chinese translation is not installed (qt6-translations-l10n)");
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("取消"));
    QCOMPARE(QCoreApplication::translate("QFileDialog", "Open"), QStringLiteral("打开"));
    // Removes every translator that is a child of the application, so later tests read
    // untranslated texts.
    for (auto* t : QCoreApplication::instance()->findChildren<QTranslator*>())
        QCoreApplication::removeTranslator(t);
}

void TestDesktop::importDialogAlsoOffersCompressedLogsAndAllFiles() {
    Harness h;
    // No answer is queued, so the dialog helper records the settings of the cancelled open dialog.
    h.frm().btnOpen->click();  // cancelled
    QCOMPARE(h.dialogs.shown.size(), size_t{1});
    const FileDialogSettings& s = h.dialogs.shown.front().settings;
    QCOMPARE(s.filter, QStringLiteral("*.log"));
    QCOMPARE(s.moreFilters.size(), 2);
    // The first extra filter lists the compressed formats, and the second matches any file.
    for (const char* pattern : {"*.gz", "*.xz", "*.zst", "*.bz2"})
        QVERIFY2(s.moreFilters[0].contains(QLatin1String(pattern)), pattern);
    QVERIFY(s.moreFilters[1].endsWith(QStringLiteral("(*)")));
}

void TestDesktop::statusLineNamesTheStore() {
    Harness h;
    const QString path = QString::fromStdString(h.dbPath().string());
    // The label text and its tool tip both hold the full store path after the prefix.
    QCOMPARE(h.frm().lblStatus->status(), QStringLiteral("数据库：") + path);
    QCOMPARE(h.frm().lblStatus->toolTip(), QStringLiteral("数据库：") + path);
    QVERIFY(h.frm().lblStatus->isVisible());
    // Too long for the label: the middle is elided, both ends stay.
    h.frm().lblStatus->setStatus(QStringLiteral("数据库：/") + QString(300, QLatin1Char('x')) +
                                 QStringLiteral("/log.mdb"));
    QVERIFY(h.frm().lblStatus->text().endsWith(QStringLiteral("log.mdb")));
    QVERIFY(h.frm().lblStatus->text().contains(QChar(0x2026)));
}

void TestDesktop::helpButtonShowsTheSqlReference() {
    Harness h;
    // The SQL editor's placeholder shows the #date# literal form.
    QVERIFY(h.frm().memSQL->placeholderText().contains(QStringLiteral("#2024-05-01#")));
    h.frm().btnSqlHelp->click();
    SqlHelpWindow* help = h.frm().btnSqlHelp->helpWindow();
    QVERIFY(help);
    QVERIFY(help->isVisible());
    QVERIFY(!help->isModal());
    // The help names the fields, the date literal and the date functions a custom statement can
    // use.
    for (const char* word : {"log_iso", "normsql", "#2024-05-01#", "year(d)", "dateadd(i, n, d)"})
        QVERIFY2(help->text().contains(QLatin1String(word)), word);
    // Saving an image does not create folders, so the screenshots folder is made first.
    QDir().mkpath(QStringLiteral(SLOWLENS_BINARY_DIR "/screenshots"));
    QVERIFY(help->grab().save(QStringLiteral(SLOWLENS_BINARY_DIR "/screenshots/sql-help.png")));
    h.frm().btnSqlHelp->click();  // a second click raises the same window
    QCOMPARE(h.frm().btnSqlHelp->helpWindow(), help);
}

void TestDesktop::dbOptionOfTheWindow() {
    const QString exe = QStringLiteral("slowlens");
    // Without --db there is no value. The option takes its path either as the next argument or
    // after an equals sign.
    QVERIFY(!windowDbOption({exe}));
    QVERIFY(windowDbOption({exe, QStringLiteral("--db"), QStringLiteral("/tmp/a.mdb")}) ==
            std::optional<std::string>("/tmp/a.mdb"));
    QVERIFY(windowDbOption({exe, QStringLiteral("--db=/tmp/b.mdb")}) ==
            std::optional<std::string>("/tmp/b.mdb"));
}

SLOWLENS_UI_TEST_MAIN(TestDesktop)
#include "tst_desktop.moc"
