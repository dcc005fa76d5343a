// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>

#include <QObject>
#include <QPointer>
#include <QString>

#include "app/qt_platform.h"

class QAction;
class QMainWindow;

namespace sysmender {

class AboutPanel;
class UpdaterModel;

// The application shell: the one model, the one window with its menu, and the rule that
// neither closing the window nor quitting may cut off a check or a write.
//
// GUI thread only.
class AppDelegate : public QObject {
  Q_OBJECT

 public:
  // `profilePath` is where the update data is looked for; the installed or built layout
  // by default.
  explicit AppDelegate(QString profilePath = QString(), QObject* parent = nullptr);
  ~AppDelegate() override;

  // Builds the model (and with it the engine), the menu and the window, and brings the
  // window up centred and active. Called once, when the event loop is about to run.
  void applicationDidFinishLaunching();

  QMainWindow* window() const { return window_.get(); }
  UpdaterModel* model() const { return model_.get(); }

  // Whether the window may close now: never while the model is busy.
  bool windowShouldClose() const;
  // Whether the application may end now: never while the model is busy.
  bool applicationShouldTerminate() const;

 public slots:
  // Shows the About panel, or brings the open one to the front.
  void showAbout();
  // Minimises the window, where the desktop has a way to bring it back.
  void hide();
  // Ends the application unless the model is busy, in which case nothing happens.
  void terminate();
  // Ends the application now when the model is idle, otherwise as soon as the running job
  // has ended: for requests from outside (a termination signal), which cannot be refused
  // like a click but must not cut off a write either.
  void terminateWhenIdle();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void buildMenu();
  // Whether this desktop shows the user a way back to a minimised window.
  bool canBringBack() const;
  // Offers Hide in the menu only where canBringBack().
  void offerHide();
  void placeWindow();
  void fitMinimumToScreen();
  // Keeps the window's minimum fitted to its screen, and the window on it, as the screen
  // or its free area changes.
  void followScreen();
  // Fits the minimum to the screen's free area, and the window with its frame inside it.
  void fitToScreen();
  // What the window adds around its content: the frame, and the menu bar where it lives
  // in the window.
  QSize frameExtent() const;
  int menuBarHeight() const;

  QString profilePath_;
  QtPlatform platform_;
  // Declared before the window so the window, which observes it, goes first.
  std::unique_ptr<UpdaterModel> model_;
  std::unique_ptr<QMainWindow> window_;
  QPointer<AboutPanel> about_;
  QPointer<QAction> hide_;
  bool terminateWhenIdle_ = false;
  QMetaObject::Connection screenArea_;
  // The frame the window was last fitted with; none until the window manager has drawn it.
  QSize knownFrame_;
};

}  // namespace sysmender
