// Icons and type names of the file dialogs, judged by a file's name alone.
//
// Design note:
// 1. Qt's own icon provider reads the first bytes of every listed file whose
//    name does not tell its type.  Reading means open() and close(), and a
//    close() drops every POSIX lock this process holds on that file, those
//    of SQLite's connections included.  A dialog showing the store's folder
//    would so drop the locks on log.mdb-shm, and the next program that opens
//    the store takes itself for its only user and resets the shared index
//    under the running import (a bus error, or two writers in one WAL).  The
//    dialogs therefore never read a listed file: this provider looks at
//    names only.
#pragma once

#include <QFileIconProvider>

class NameOnlyIconProvider : public QFileIconProvider {
  public:
    using QFileIconProvider::icon;
    QIcon icon(const QFileInfo& info) const override;
    QString type(const QFileInfo& info) const override;
};
