// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>

namespace sysmender {

// The About panel: the application's icon, name, version, what it does and its licence,
// and for a build with the demonstration profile, what that build recognises. It is an
// ordinary window beside the main one, not a modal dialog, so it never stands between the
// user and closing or quitting.
class AboutPanel : public QDialog {
  Q_OBJECT

 public:
  explicit AboutPanel(QWidget* parent = nullptr);
};

}  // namespace sysmender
