// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/last_folder.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace sysmender {
namespace {

constexpr const char* kKey = "choosers/lastFolder";

// A file of the program's own, named explicitly: the user scope of QSettings is pointed
// away on purpose, so that Qt's dialogs keep nothing.
QSettings settings() {
  const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
  return QSettings(folder + QStringLiteral("/sysmender/choosers.conf"), QSettings::IniFormat);
}

}  // namespace

QString lastFolder() {
  const QString folder = settings().value(QLatin1String(kKey)).toString();
  // A stick that is not plugged in now leaves the chooser where it would open anyway.
  if (folder.isEmpty() || !QFileInfo(folder).isDir()) return {};
  return folder;
}

void keepFolderOf(const QString& chosen) {
  const QString folder = QFileInfo(QDir::cleanPath(chosen)).absolutePath();
  if (folder.isEmpty()) return;
  QSettings kept = settings();
  kept.setValue(QLatin1String(kKey), folder);
  // Written now: the program may end by a signal, which skips QSettings' own sync.
  kept.sync();
}

}  // namespace sysmender
