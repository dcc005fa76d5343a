// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPointer>
#include <QWidget>

#include "app/platform.h"

namespace sysmender {

// The desktop services of a Qt application on a freedesktop desktop (and anywhere Qt
// runs): the desktop's file dialog, the recovery-copy chooser, the file manager over
// D-Bus, the application's one window.
class QtPlatform : public Platform {
 public:
  // Keeps Qt's dialogs from reading or writing the user's shared Qt settings, for the
  // whole process.
  QtPlatform();

  // The window that choosers attach to. Set once the window exists.
  void setWindow(QWidget* window) { window_ = window; }

  bool hasMainWindow() const override;
  void chooseLocation(const ChooserRequest& request, std::function<void(const QUrl&)> picked) override;
  void chooseCopy(const CopyChooserRequest& request, std::function<void(const QUrl&)> picked) override;
  void reveal(const QString& path) override;
  void confirm(const ConfirmRequest& request, std::function<void()> confirmed) override;

 private:
  // Opens the folder holding `path` in whatever the desktop opens folders with; when
  // nothing can, tells the user where the file is, on `window` if there still is one.
  static void openFolderOf(const QString& path, QWidget* window);

  QPointer<QWidget> window_;
};

}  // namespace sysmender
