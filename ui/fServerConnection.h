// The form "服务器连接": where the live server is (host and port, or a Unix
// socket), the user, the password (asked each time, masked, never kept),
// the default database and whether TLS is required.  The fields but the
// password are remembered per store (QSettings, keyed by the store's path).
#pragma once

#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

#include <filesystem>

#include "store/live_server.h"
#include "ui/guarded_events.h"

class TfrmServerConnection : public GuardedEvents<QDialog> {
    Q_OBJECT
  public:
    // store: the store whose remembered values fill the form; askPassword
    // shows the password field (the menu item's form only keeps the others).
    TfrmServerConnection(const std::filesystem::path& store, bool askPassword,
                         QWidget* parent = nullptr);
    ~TfrmServerConnection() override;

    QLineEdit* edHost;
    QSpinBox* edPort;
    QLineEdit* edSocket;  // when set, host and port are not used
    QLineEdit* edUser;
    QLineEdit* edPassword;  // masked; emptied by takePassword() and when the form goes
    QLineEdit* edDatabase;
    QCheckBox* cbRequireTls;
    QLabel* lblNote;
    QPushButton* btnOk;
    QPushButton* btnCancel;

    live::ServerAddress address() const;
    // The typed password; the field is emptied.
    live::Secret takePassword();
    // Writes every field but the password to the settings of the store.
    void remember() const;

  private:
    void recall();
    std::filesystem::path store_;
};

// The settings group of a store's connection: "liveServer/<hex of its path>".
QString serverSettingsGroup(const std::filesystem::path& store);
