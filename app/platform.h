// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>

#include <QString>
#include <QStringList>
#include <QUrl>

#include "app/copy_row.h"

namespace sysmender {

// What the chooser asks for: a folder, or one file whose name passes the filters.
struct ChooserRequest {
  QString title;
  QString message;
  bool directories = false;  // true: folders only; false: existing files only
  QStringList nameFilters;   // wildcard patterns; empty means every file
  QString filterName;        // what the patterns select, in words
};

// What the recovery-copy chooser shows: its title and message, and how to list the copies.
// `listCopies` reads every copy and may take a while; it is called once, off the GUI
// thread, and may throw, with a sentence for the user.
struct CopyChooserRequest {
  QString title;
  QString message;
  QString targetName;  // the file the copies belong to
  std::function<QList<CopyRow>()> listCopies;
};

// A question the user answers before something is written: a headline, the details, and
// the label of the button that goes ahead. Cancelling is always offered.
struct ConfirmRequest {
  QString title;
  QString text;
  QString details;
  QString acceptLabel;
};

// The desktop services the updater model needs and cannot get from the engine: the
// choosers and a question attached to the window, the file manager, and whether there is
// a window at all. The application implements them with Qt; tests replace them, since none
// of them can be driven without a user.
//
// Every member is called on the GUI thread only.
class Platform {
 public:
  virtual ~Platform() = default;

  // Whether the application has a window a chooser can be attached to.
  virtual bool hasMainWindow() const = 0;

  // Shows the chooser window-modally and returns at once. `picked` runs later on the GUI
  // thread with the one chosen location when the user confirms, and never on cancel.
  virtual void chooseLocation(const ChooserRequest& request,
                              std::function<void(const QUrl&)> picked) = 0;

  // Shows the recovery-copy chooser window-modally and returns at once. `picked` runs later
  // on the GUI thread with the chosen copy when the user confirms, and never on cancel.
  virtual void chooseCopy(const CopyChooserRequest& request, std::function<void(const QUrl&)> picked) = 0;

  // Opens the file manager with `path` selected.
  virtual void reveal(const QString& path) = 0;

  // Asks window-modally and returns at once. `confirmed` runs later on the GUI thread if
  // the user goes ahead, and never on cancel.
  virtual void confirm(const ConfirmRequest& request, std::function<void()> confirmed) = 0;
};

}  // namespace sysmender
