// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>
#include <QList>
#include <QThreadPool>
#include <QUrl>

#include "app/copy_row.h"
#include "app/platform.h"

class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace sysmender {

class WrappedLabel;

// The chooser made for recovery copies: one row per copy, newest first, with when it was
// written, its size and what it holds, and the full name of the current one under the
// list. It needs no file dialog, so it has no folders to wander into and keeps no
// settings. Arrow keys, Home and End move; Return or a double click chooses; Escape
// cancels. Leftovers of interrupted writes are shown but cannot be chosen.
//
// Child widgets carry object names for tests and accessibility: "chooserMessage",
// "copyList", "copyDetails", "chooseCopy".
//
// GUI thread only.
class CopyChooser : public QDialog {
  Q_OBJECT

 public:
  // Starts reading the copies at once, off the GUI thread; the list fills in when they
  // have been read.
  explicit CopyChooser(const CopyChooserRequest& request, QWidget* parent = nullptr);
  // Waits for the reading, so that it never reports to a chooser that is gone.
  ~CopyChooser() override;

  // Whether the copies have been read and are shown.
  bool listed() const { return listed_; }

  // Chooses the current row if it can be chosen, and closes; otherwise does nothing.
  void accept() override;

 signals:
  // The user chose this copy; emitted once, just before the chooser closes.
  void chosen(const QUrl& copy);

 private:
  void showRows(const QList<CopyRow>& rows, const QString& failure);
  void followCurrent();
  const CopyRow* currentRow() const;
  void fitColumns();

  QString targetName_;
  QList<CopyRow> rows_;
  bool listed_ = false;
  QTreeWidget* list_ = nullptr;
  WrappedLabel* details_ = nullptr;
  QPushButton* choose_ = nullptr;
  QThreadPool reader_;
};

}  // namespace sysmender
