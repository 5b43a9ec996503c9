// The Qt dialogs and the scripted stand-in of dialogs.h.
#include "ui/dialogs.h"

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>

#include "ui/file_icons.h"

namespace {

// Qt's own dialog with the icon provider that reads no file (file_icons.h,
// design note 1); a platform's dialog may read the files it lists.
void applySettings(QFileDialog& dlg, const FileDialogSettings& s, NameOnlyIconProvider& icons) {
    // Qt's own dialog is forced because only that dialog uses the icon provider set next.
    dlg.setOption(QFileDialog::DontUseNativeDialog, true);
    dlg.setIconProvider(&icons);
    dlg.setWindowTitle(s.title);
    // The main filter comes first, so it is the one selected when the dialog opens.
    dlg.setNameFilters(QStringList{s.filter} + s.moreFilters);
    dlg.setDefaultSuffix(s.defaultSuffix);
    if (!s.fileName.isEmpty()) dlg.selectFile(s.fileName);
}

template <typename T>
T takeFront(std::deque<T>& queue, T cancelled) {
    if (queue.empty()) return cancelled;
    T answer = std::move(queue.front());
    queue.pop_front();
    return answer;
}

QStringList textsOf(const std::vector<ScriptedDialogs::Shown>& shown, ScriptedDialogs::Kind kind) {
    QStringList texts;
    for (const auto& s : shown)
        if (s.kind == kind) texts << s.text;
    return texts;
}

}  // namespace

QStringList QtDialogs::openFiles(QWidget* parent, const FileDialogSettings& settings) {
    // icons is declared before dlg and is therefore destroyed after it, so the provider outlives
    // the dialog that points to it.
    NameOnlyIconProvider icons;
    QFileDialog dlg(parent);
    applySettings(dlg, settings, icons);
    dlg.setAcceptMode(QFileDialog::AcceptOpen);
    dlg.setFileMode(settings.multiSelect ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    dlg.setOption(QFileDialog::ReadOnly, false);
    dlg.setSizeGripEnabled(true);
    if (dlg.exec() != QDialog::Accepted) return {};
    return dlg.selectedFiles();
}

QString QtDialogs::saveFile(QWidget* parent, const FileDialogSettings& settings) {
    NameOnlyIconProvider icons;
    QFileDialog dlg(parent);
    applySettings(dlg, settings, icons);
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    dlg.setFileMode(QFileDialog::AnyFile);
    // Choosing an existing workbook means appending to it: nothing to confirm.
    dlg.setOption(QFileDialog::DontConfirmOverwrite, true);
    // An accepted dialog with no selected file is also treated as cancelled and returns an empty
    // string.
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return {};
    return dlg.selectedFiles().front();
}

bool QtDialogs::confirm(QWidget* parent, const QString& text) {
    QMessageBox box(QMessageBox::Question, QApplication::applicationDisplayName(), text,
                    QMessageBox::Ok | QMessageBox::Cancel, parent);
    // With Ok as the default button, pressing Enter confirms.
    box.setDefaultButton(QMessageBox::Ok);
    return box.exec() == QMessageBox::Ok;
}

void QtDialogs::message(QWidget* parent, const QString& text, MessageKind kind) {
    const auto icon = kind == MessageKind::Error ? QMessageBox::Critical : QMessageBox::NoIcon;
    QMessageBox box(icon, QApplication::applicationDisplayName(), text, QMessageBox::Ok, parent);
    box.exec();
}

bool QtDialogs::runForm(QDialog& form) {
    return form.exec() == QDialog::Accepted;
}

// Every scripted dialog is first recorded in shown, in call order, and then answered from its own
// queue.
QStringList ScriptedDialogs::openFiles(QWidget*, const FileDialogSettings& settings) {
    shown.push_back({Kind::Open, settings.title, settings});
    return takeFront(openAnswers, QStringList{});
}

QString ScriptedDialogs::saveFile(QWidget*, const FileDialogSettings& settings) {
    shown.push_back({Kind::Save, settings.title, settings});
    return takeFront(saveAnswers, QString{});
}

bool ScriptedDialogs::confirm(QWidget*, const QString& text) {
    shown.push_back({Kind::Confirm, text, {}});
    return takeFront(confirmAnswers, false);
}

void ScriptedDialogs::message(QWidget*, const QString& text, MessageKind kind) {
    shown.push_back({kind == MessageKind::Error ? Kind::Error : Kind::Message, text, {}});
}

// With no queued answer, or an empty function, the form counts as rejected. Otherwise the queued
// function may fill in the form and decides whether it was accepted.
bool ScriptedDialogs::runForm(QDialog& form) {
    shown.push_back({Kind::Form, form.windowTitle(), {}});
    const std::function<bool(QDialog&)> answer = takeFront(formAnswers, {});
    return answer && answer(form);
}

// Unlike runForm, an empty queue here means the form is accepted as it is. Options forms are
// recorded in optionsShown, not in shown.
bool ScriptedDialogs::runOptionsForm(QDialog& form) {
    optionsShown << form.windowTitle();
    if (optionsAnswers.empty()) return true;
    const std::function<bool(QDialog&)> answer = takeFront(optionsAnswers, {});
    return answer && answer(form);
}

QStringList ScriptedDialogs::messages() const {
    return textsOf(shown, Kind::Message);
}

QStringList ScriptedDialogs::errors() const {
    return textsOf(shown, Kind::Error);
}

// A count of zero shows nothing; otherwise the number of truncated cells is reported as a plain
// message, without the error icon.
void reportCutCells(Dialogs& dialogs, QWidget* parent, std::size_t cut) {
    if (cut == 0) return;
    dialogs.message(
        parent, QStringLiteral("导出完成，有 %1 个单元格的文本超过 32767 个字符，已截断!").arg(cut),
        MessageKind::Plain);
}
