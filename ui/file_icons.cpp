// Icons and type names of the file dialogs (see file_icons.h).
#include "ui/file_icons.h"

#include <QFileInfo>
#include <QIcon>
#include <QMimeDatabase>

namespace {

// The type of a file by its name's ending; never by its contents.
QMimeType typeByName(const QFileInfo& info) {
    return QMimeDatabase().mimeTypeForFile(info.fileName(), QMimeDatabase::MatchExtension);
}

}  // namespace

QIcon NameOnlyIconProvider::icon(const QFileInfo& info) const {
    if (info.isDir()) return icon(QAbstractFileIconProvider::Folder);
    return QIcon::fromTheme(typeByName(info).iconName(), icon(QAbstractFileIconProvider::File));
}

QString NameOnlyIconProvider::type(const QFileInfo& info) const {
    if (info.isDir()) return QFileIconProvider::type(info);
    return typeByName(info).comment();
}
