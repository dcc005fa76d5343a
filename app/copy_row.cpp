// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/copy_row.h"

#include <algorithm>
#include <chrono>
#include <utility>
#include <vector>

#include "app/file_names.h"
#include "base/translation.h"
#include "engine/firmware_engine.h"
#include "engine/leftovers.h"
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
  // The copies beside the file and, while the engine keeps them elsewhere, those in that
  // folder, where each is the copy of the same name there: newest first across both.
  std::vector<std::pair<RecoveryCopy, std::filesystem::path>> found;
  for (RecoveryCopy& copy : recoveryCopies(target)) found.emplace_back(std::move(copy), target);
  if (!engine.copyFolder().empty()) {
    const std::filesystem::path elsewhere = engine.copyFolder() / target.filename();
    for (RecoveryCopy& copy : recoveryCopies(elsewhere)) found.emplace_back(std::move(copy), elsewhere);
    std::stable_sort(found.begin(), found.end(),
                     [](const auto& a, const auto& b) { return a.first.modified > b.first.modified; });
  }
  for (const auto& [copy, owner] : found) {
    CopyRow row = rowFor(copy.path, copy.size, copy.modified);
    const CopyContents contents = engine.copyContents(owner, copy.path);
    switch (contents.kind) {
      case CopyContents::Kind::system:
        row.kind = contents.selection->state() == FirmwareState::original ? CopyRow::Kind::original
                                                                          : CopyRow::Kind::updated;
        row.label = QString::fromStdString(contents.selection->label());
        break;
      // Still a copy of what the user had; the sentence says what it is, and nothing
      // about writing, since describing a copy writes nothing.
      case CopyContents::Kind::unsupported:
        row.kind = CopyRow::Kind::unsupported;
        break;
      case CopyContents::Kind::unreadable:
        row.kind = CopyRow::Kind::unreadable;
        break;
      case CopyContents::Kind::empty:
        row.kind = CopyRow::Kind::empty;
        break;
    }
    if (!contents.selection) row.reason = QString::fromStdString(copyProblem(contents));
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
    case CopyRow::Kind::unreadable:
      return _("Cannot be read now");
    case CopyRow::Kind::empty:
      return _("Empty file");
    case CopyRow::Kind::leftover:
      return _("Leftover of an interrupted write");
  }
  return {};
}

}  // namespace sysmender
