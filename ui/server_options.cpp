// The import options form and the server filter box (see server_options.h).
#include "ui/server_options.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QVBoxLayout>

#include "store/uData.h"

TfrmImportOptions::TfrmImportOptions(int files, const std::vector<std::string>& servers,
                                     QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(QStringLiteral("导入选项"));
    lblFiles = new QLabel(QStringLiteral("将导入%1个文件。留空的项自动确定。").arg(files), this);
    cbServer = new QComboBox(this);
    cbServer->setEditable(true);
    cbServer->setInsertPolicy(QComboBox::NoInsert);
    // The leading empty item is the automatic choice. NoInsert keeps typed names as edit text
    // only, so they never become list entries.
    cbServer->addItem(QString());
    for (const std::string& s : servers) cbServer->addItem(QString::fromStdString(s));
    // Adding items can select one, so the text is reset to empty to start on automatic.
    cbServer->setEditText(QString());
    cbServer->lineEdit()->setPlaceholderText(QStringLiteral("自动（按文件名）"));
    cbServer->setToolTip(QStringLiteral(
        "这些文件的执行记录来自的服务器。留空时：曾导入过的文件沿用上次的服务器，"
        "其余按文件名确定（去掉目录、压缩和轮转后缀及.log，例如db1-slow.log.2.gz为db1-slow）"));
    edTimeZone = new QLineEdit(this);
    edTimeZone->setPlaceholderText(QStringLiteral("自动"));
    edTimeZone->setToolTip(
        QStringLiteral("文件中本地时间所在的时区，例如+08:00或UTC；留空时自动确定"));
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("服务器"), cbServer);
    form->addRow(QStringLiteral("时区"), edTimeZone);
    auto* buttons = new QDialogButtonBox(this);
    btnOk = buttons->addButton(QStringLiteral("导入"), QDialogButtonBox::AcceptRole);
    btnCancel = buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* column = new QVBoxLayout(this);
    column->addWidget(lblFiles);
    column->addLayout(form);
    column->addWidget(buttons);
    setMinimumWidth(360);
}

ImportOptions TfrmImportOptions::options() const {
    // Blanks are trimmed, so a box holding only spaces gives an empty value, meaning automatic.
    return {cbServer->currentText().trimmed().toStdString(),
            edTimeZone->text().trimmed().toStdString()};
}

void fillServerBox(QComboBox* box, Tdat& dat) {
    std::vector<std::string> servers;
    dat.getServers(servers, true);
    // The typed filter is saved before clear() and restored afterwards, so refilling the list does
    // not change the active filter.
    const QString text = box->currentText();
    box->clear();
    for (const std::string& s : servers) box->addItem(QString::fromStdString(s));
    box->setEditText(text);
}

store::ServerFilter serverFilterOf(const QComboBox* box) {
    const QString text = box->currentText().trimmed();
    // Whitespace-only text counts as no filter, the same as an empty box.
    if (text.isEmpty()) return std::nullopt;
    return text.toStdString();
}

bool severalServers(Tdat& dat) {
    std::vector<std::string> servers;
    dat.getServers(servers, false);
    // Two or more distinct entries count as several; zero or one does not.
    return servers.size() >= 2;
}
