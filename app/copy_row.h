// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <functional>

#include <QDateTime>
#include <QList>
#include <QString>

namespace sysmender {

class FirmwareEngine;

// One file beside the selected one that the user may want back, as the copy chooser lists
// it: when it was written, how large it is, and what it holds.
struct CopyRow {
  enum class Kind {
    original,     // the original system, as the engine identifies it
    updated,      // the updated system
    unsupported,  // readable, but not a system the engine knows; it can still be put back
    unreadable,   // cannot be read now (held by another program, not readable to this user); it may be good
    empty,        // 0 bytes: nothing to put back; listed, never chosen
    leftover,     // what an interrupted write left behind; listed, never chosen
  };

  Kind kind = Kind::unsupported;
  QString path;        // absolute
  qint64 size = 0;     // bytes
  QDateTime modified;  // UTC
  QString label;       // the engine's name for the form (for original and updated)
  QString reason;      // for a copy without an identified system, the sentence that says what it is

  bool choosable() const { return kind != Kind::leftover && kind != Kind::empty; }
};

// The recovery copies of `target`, newest first, each identified by the engine. Reads
// every copy: call it off the GUI thread. Throws what the engine's listing throws when the
// folder cannot be read; a copy without an identified system is a row of kind
// unsupported, unreadable or empty, with its reason.
QList<CopyRow> recoveryCopyRows(const FirmwareEngine& engine, const std::filesystem::path& target);

// What a row holds, in the few words of the chooser's column.
QString holdsText(const CopyRow& row);

}  // namespace sysmender
