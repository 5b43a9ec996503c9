// The window's pieces for the servers of the stored runs: the import options
// form "导入选项" (the server and the time zone of the chosen files), and
// the main window's server filter box "服务器".
//
// Design notes:
//  1. Both boxes of the form start empty, which means automatic: the server
//     an earlier import of the file gave, else the one its name gives
//     (store/server_names.h); the zone is left to the import the same way.
//  2. The filter box lists the stored servers after an empty entry, which
//     means every server; its text is the filter (case ignored).
#pragma once

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <string>
#include <vector>

#include "analysis/server_filter.h"
#include "store/import_report.h"

class Tdat;

class TfrmImportOptions : public QDialog {
    Q_OBJECT
  public:
    // files: how many files were chosen (the form says so); servers: the
    // stored servers the box offers.
    TfrmImportOptions(int files, const std::vector<std::string>& servers,
                      QWidget* parent = nullptr);

    QLabel* lblFiles;
    QComboBox* cbServer;    // 服务器: empty for automatic
    QLineEdit* edTimeZone;  // 时区: empty for automatic
    QPushButton* btnOk;
    QPushButton* btnCancel;

    // What the boxes say, blanks at either end dropped.
    ImportOptions options() const;
};

// Fills the filter box with the stored servers after an empty entry,
// keeping its text (note 2).
void fillServerBox(QComboBox* box, Tdat& dat);

// The filter the box's text asks for: nothing when empty (every server).
store::ServerFilter serverFilterOf(const QComboBox* box);

// True when the store names two servers or more: the runs then show theirs.
bool severalServers(Tdat& dat);
