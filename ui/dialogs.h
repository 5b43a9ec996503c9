// The window's way to the user's dialogs: file open and save, the OK/Cancel
// confirmation, message boxes and the program's own small forms (the review
// form) go through one small interface, so that a test can answer them and
// read what was shown.
#pragma once

#include <cstddef>

#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <vector>

class QDialog;
class QWidget;

// What a file dialog asks; the save dialog's fileName is the name proposed.
struct FileDialogSettings {
    QString title;
    QString filter;           // the first entry, e.g. "*.log"
    QStringList moreFilters;  // further entries, e.g. "所有文件 (*)"
    QString defaultSuffix;    // added when a typed name has none
    bool multiSelect = false;
    QString fileName;
};

enum class MessageKind { Plain, Error };

// After an export: tells how many cell texts were cut at a worksheet cell's
// limit; says nothing when none was.
class Dialogs;
void reportCutCells(Dialogs& dialogs, QWidget* parent, std::size_t cut);

class Dialogs {
  public:
    virtual ~Dialogs() = default;
    // The chosen files in the dialog's order; empty when cancelled.
    virtual QStringList openFiles(QWidget* parent, const FileDialogSettings& settings) = 0;
    // The chosen file; empty when cancelled.
    virtual QString saveFile(QWidget* parent, const FileDialogSettings& settings) = 0;
    // Question icon, OK and Cancel; true for OK.
    virtual bool confirm(QWidget* parent, const QString& text) = 0;
    // A modal box with one OK button.
    virtual void message(QWidget* parent, const QString& text, MessageKind kind) = 0;
    // Shows a form of the program modally; true when the user accepted it,
    // whose fields then hold the answer.
    virtual bool runForm(QDialog& form) = 0;
    // Shows a form of options whose fields start at their defaults (the
    // import options): as runForm.
    virtual bool runOptionsForm(QDialog& form) { return runForm(form); }
};

// The real dialogs of Qt.
class QtDialogs : public Dialogs {
  public:
    QStringList openFiles(QWidget* parent, const FileDialogSettings& settings) override;
    QString saveFile(QWidget* parent, const FileDialogSettings& settings) override;
    bool confirm(QWidget* parent, const QString& text) override;
    void message(QWidget* parent, const QString& text, MessageKind kind) override;
    bool runForm(QDialog& form) override;
};

// Answers from queues filled beforehand (an empty queue answers Cancel) and
// records every dialog that was asked for.  A form is answered by a function
// that fills it (it is not shown) and returns whether to accept it.
class ScriptedDialogs : public Dialogs {
  public:
    enum class Kind { Open, Save, Confirm, Message, Error, Form };
    struct Shown {
        Kind kind;
        QString text;  // the title of a file dialog or a form, else the box's text
        FileDialogSettings settings;
    };

    std::deque<QStringList> openAnswers;
    std::deque<QString> saveAnswers;
    std::deque<bool> confirmAnswers;
    std::deque<std::function<bool(QDialog&)>> formAnswers;
    // Answers of the options forms; an empty queue accepts the form as it
    // stands (its defaults), so that a script need not answer it.  They are
    // listed in optionsShown (their titles), not in shown.
    std::deque<std::function<bool(QDialog&)>> optionsAnswers;
    QStringList optionsShown;
    std::vector<Shown> shown;

    QStringList openFiles(QWidget* parent, const FileDialogSettings& settings) override;
    QString saveFile(QWidget* parent, const FileDialogSettings& settings) override;
    bool confirm(QWidget* parent, const QString& text) override;
    void message(QWidget* parent, const QString& text, MessageKind kind) override;
    bool runForm(QDialog& form) override;
    bool runOptionsForm(QDialog& form) override;

    // The texts of the message boxes (plain and error) shown so far.
    QStringList messages() const;
    QStringList errors() const;
};
