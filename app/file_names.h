// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>

#include <QByteArray>
#include <QFile>
#include <QString>

namespace sysmender {

// File names travel as the bytes the file system holds, so a name that is not valid
// UTF-8 still reaches the engine and comes back unchanged.
inline std::filesystem::path nativePath(const QString& path) {
  return std::filesystem::path(QFile::encodeName(path).toStdString());
}

inline QString displayPath(const std::filesystem::path& path) {
  return QFile::decodeName(QByteArray::fromStdString(path.native()));
}

}  // namespace sysmender
