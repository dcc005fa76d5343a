// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/copy_row.h"

#include <chrono>
#include <exception>

#include "app/file_names.h"
#include "base/translation.h"
#include "engine/firmware_engine.h"
#include "engine/recovery_copies.h"

namespace sysmender {

namespace {

// A row for a file beside the target, before anyone has said what it holds.
CopyRow rowFor(const std::filesystem::path& path, std::uintmax_t size, std::chrono::system_clock::time_point modified) {
  CopyRow row;
  row.path = displayPath(path);
  row.size = static_cast<qint64>(size);
  const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(modified.time_since_epoch());
  row.modified = QDateTime::fromMSecsSinceEpoch(since.count(), Qt::UTC);
  return row;
}

}  // namespace

QList<CopyRow> recoveryCopyRows(const FirmwareEngine& engine, const std::filesystem::path& target) {
  QList<CopyRow> rows;
  for (const RecoveryCopy& copy : recoveryCopies(target)) {
    CopyRow row = rowFor(copy.path, copy.size, copy.modified);
    try {
      const Selection found = engine.inspectCopy(target, copy.path);
      row.kind = found.state() == FirmwareState::original ? CopyRow::Kind::original : CopyRow::Kind::updated;
      row.label = QString::fromStdString(found.label());
    } catch (const std::exception& error) {
      // Still a copy of what the user had; the reason says what it is not, and nothing
      // about writing, since describing a copy writes nothing.
      row.kind = CopyRow::Kind::unsupported;
      row.reason = QString::fromStdString(unidentifiedCopyReason(error));
    }
    rows.append(row);
  }
  // What an interrupted write left is shown, so that nobody wonders what the hidden files
  // are, but it is never a choice: the next write of the file removes it.
  for (const Leftover& leftover : leftovers(target)) {
    CopyRow row = rowFor(leftover.path, leftover.size, leftover.modified);
    row.kind = CopyRow::Kind::leftover;
    rows.append(row);
  }
  return rows;
}

// TRANSLATORS: what a recovery copy holds, in the list's "Contents" column.
QString holdsText(const CopyRow& row) {
  switch (row.kind) {
    case CopyRow::Kind::original:
      return _("Original Classic 1.72 system");
    case CopyRow::Kind::updated:
      return _("Updated system");
    case CopyRow::Kind::unsupported:
      return _("Not a supported system");
    case CopyRow::Kind::leftover:
      return _("Leftover of an interrupted write");
  }
  return {};
}

}  // namespace sysmender
