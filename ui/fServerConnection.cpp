// The form "服务器连接" (see fServerConnection.h).
#include "ui/fServerConnection.h"

#include <QCryptographicHash>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QSettings>
#include <QVBoxLayout>

#include <memory>

namespace {

// The settings file: ~/.config/slowlens/slowlens.ini (XDG_CONFIG_HOME).
std::unique_ptr<QSettings> openSettings() {
    // Each call opens a new QSettings on the same user-scope INI file. recall() and remember()
    // both drop it on return.
    return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                       QStringLiteral("slowlens"), QStringLiteral("slowlens"));
}

// Zeroes the field's text where Qt lets us, then empties it.
void clearSecret(QLineEdit* edit) {
    QString text = edit->text();
    // The copy is overwritten with nulls and set back before clear(), so the last text the field
    // held is the zeroed one.
    text.fill(QChar(u'\0'));
    edit->setText(text);
    edit->clear();
}

}  // namespace

QString serverSettingsGroup(const std::filesystem::path& store) {
    // The SHA-1 hex of the store path's UTF-8 bytes is a fixed-length key with no slashes, which
    // QSettings would read as group separators. The same path always gives the same group, but
    // another spelling of the same store gives a different one.
    const QByteArray path = QString::fromStdString(store.string()).toUtf8();
    return QStringLiteral("liveServer/") +
           QString::fromLatin1(QCryptographicHash::hash(path, QCryptographicHash::Sha1).toHex());
}

TfrmServerConnection::TfrmServerConnection(const std::filesystem::path& store, bool askPassword,
                                           QWidget* parent)
    : GuardedEvents<QDialog>(parent), store_(store) {
    setWindowTitle(QStringLiteral("服务器连接"));
    setModal(true);
    edHost = new QLineEdit(this);
    edHost->setPlaceholderText(QStringLiteral("localhost"));
    edPort = new QSpinBox(this);
    edPort->setRange(1, 65535);
    // 3306 is only the starting value; recall() below replaces it with the stored port.
    edPort->setValue(3306);
    edSocket = new QLineEdit(this);
    edSocket->setPlaceholderText(QStringLiteral("/run/mysqld/mysqld.sock（填写后不用主机和端口）"));
    edUser = new QLineEdit(this);
    edPassword = new QLineEdit(this);
    edPassword->setEchoMode(QLineEdit::Password);
    edPassword->setPlaceholderText(QStringLiteral("每次连接时输入，不会保存"));
    edDatabase = new QLineEdit(this);
    edDatabase->setPlaceholderText(QStringLiteral("执行记录未知数据库时使用"));
    cbRequireTls = new QCheckBox(QStringLiteral("要求TLS加密连接"), this);
    lblNote = new QLabel(
        QStringLiteral(
            "只发送 EXPLAIN 和 SHOW 语句，在（只读）事务中执行并回滚；连接和读取超时 5 秒。"),
        this);
    lblNote->setWordWrap(true);
    btnOk = new QPushButton(askPassword ? QStringLiteral("连接") : QStringLiteral("确定"), this);
    btnOk->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("取消"), this);

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("主机："), edHost);
    form->addRow(QStringLiteral("端口："), edPort);
    form->addRow(QStringLiteral("套接字："), edSocket);
    form->addRow(QStringLiteral("用户："), edUser);
    form->addRow(QStringLiteral("密码："), edPassword);
    form->addRow(QStringLiteral("默认数据库："), edDatabase);
    form->addRow(QString(), cbRequireTls);
    // When askPassword is false, the form only edits the remembered address. The password is asked
    // for later, when a plan is shown.
    if (!askPassword) {
        edPassword->setEnabled(false);
        edPassword->setPlaceholderText(QStringLiteral("查看执行计划时输入"));
    }
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(lblNote);
    layout->addLayout(buttons);
    setMinimumWidth(420);
    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    // recall() must run after every field exists because it fills all of them.
    recall();
    // If a user is already remembered, focus goes straight to the password, the one field still
    // empty.
    if (askPassword && !edUser->text().isEmpty()) edPassword->setFocus();
}

TfrmServerConnection::~TfrmServerConnection() {
    // The field is wiped again here in case takePassword() was never called.
    clearSecret(edPassword);
}

live::ServerAddress TfrmServerConnection::address() const {
    live::ServerAddress a;
    a.socket = edSocket->text().trimmed().toStdString();
    // If a socket is given, host and port keep the defaults of ServerAddress, so the socket is
    // used on its own.
    if (a.socket.empty()) {
        a.host = edHost->text().trimmed().toStdString();
        a.port = static_cast<unsigned>(edPort->value());
    }
    a.user = edUser->text().trimmed().toStdString();
    a.database = edDatabase->text().trimmed().toStdString();
    a.requireTls = cbRequireTls->isChecked();
    return a;
}

live::Secret TfrmServerConnection::takePassword() {
    QByteArray bytes = edPassword->text().toUtf8();
    live::Secret secret(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    // The UTF-8 copy is zeroed once the Secret has its bytes. The field is emptied too, so a
    // second call returns an empty password.
    bytes.fill('\0');
    clearSecret(edPassword);
    return secret;
}

// The password is never written. Only the address fields go into the group, along with the
// readable store path, since the group name is a hash that cannot be turned back into it.
void TfrmServerConnection::remember() const {
    const auto settings = openSettings();
    QSettings& s = *settings;
    s.beginGroup(serverSettingsGroup(store_));
    s.setValue(QStringLiteral("store"), QString::fromStdString(store_.string()));
    s.setValue(QStringLiteral("host"), edHost->text().trimmed());
    s.setValue(QStringLiteral("port"), edPort->value());
    s.setValue(QStringLiteral("socket"), edSocket->text().trimmed());
    s.setValue(QStringLiteral("user"), edUser->text().trimmed());
    s.setValue(QStringLiteral("database"), edDatabase->text().trimmed());
    s.setValue(QStringLiteral("requireTls"), cbRequireTls->isChecked());
    s.endGroup();
    // sync() writes the file now instead of when the settings object is destroyed.
    s.sync();
}

void TfrmServerConnection::recall() {
    const auto settings = openSettings();
    QSettings& s = *settings;
    s.beginGroup(serverSettingsGroup(store_));
    // Keys that are missing read as empty text, port 3306 and TLS off. The stored "store" value is
    // not read back.
    edHost->setText(s.value(QStringLiteral("host")).toString());
    edPort->setValue(s.value(QStringLiteral("port"), 3306).toInt());
    edSocket->setText(s.value(QStringLiteral("socket")).toString());
    edUser->setText(s.value(QStringLiteral("user")).toString());
    edDatabase->setText(s.value(QStringLiteral("database")).toString());
    cbRequireTls->setChecked(s.value(QStringLiteral("requireTls"), false).toBool());
    s.endGroup();
}
