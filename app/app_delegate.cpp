// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/app_delegate.h"

#include <QApplication>
#include <QCloseEvent>
#include <QIcon>
#include <QLayout>
#include <QMainWindow>
#include <QMenuBar>
#include <QScreen>
#include <QSessionManager>
#include <QShortcut>
#include <QWindow>

#include "app/about_panel.h"
#include "app/ui_text.h"
#include "app/updater_model.h"
#include "app/updater_view.h"
#include "app/window_placement.h"

namespace sysmender {

AppDelegate::AppDelegate(QString profilePath, QObject* parent)
    : QObject(parent),
      profilePath_(profilePath.isNull() ? UpdaterModel::shippedProfilePath() : std::move(profilePath)) {}

AppDelegate::~AppDelegate() {
  if (window_) window_->removeEventFilter(this);
}

void AppDelegate::applicationDidFinishLaunching() {
  // The engine is built here, synchronously: the profile file is a few KiB and the window
  // has nothing to show until it is known whether the update data is usable.
  model_ = std::make_unique<UpdaterModel>(profilePath_, platform_);

  QIcon icon;
  for (int size : {48, 64, 128, 256}) icon.addFile(QStringLiteral(":/sysmender/sysmender-%1.png").arg(size));
  QApplication::setWindowIcon(icon);

  window_ = std::make_unique<QMainWindow>();
  window_->setWindowTitle(QStringLiteral("ZAZ2000 Adadozo"));
  window_->setCentralWidget(new UpdaterView(*model_));
  window_->installEventFilter(this);
  platform_.setWindow(window_.get());
  buildMenu();

  placeWindow();
  window_->show();
  window_->raise();
  window_->activateWindow();
  // Return and Space act at once on the control that has the focus when the window opens;
  // its focus ring shows from the start, as after a Tab, so that what they do is seen.
  window_->setAttribute(Qt::WA_KeyboardFocusChange);
  followScreen();

  // A job that ends with a termination request pending ends the application; the request
  // is acted on from the event loop, after the model has finished reporting the result.
  connect(model_.get(), &UpdaterModel::busyChanged, this, [this](bool busy) {
    if (!busy && terminateWhenIdle_) QMetaObject::invokeMethod(this, &AppDelegate::terminate, Qt::QueuedConnection);
  });

#ifndef QT_NO_SESSIONMANAGER
  // Logging out asks every application first; a busy one says no rather than be killed
  // halfway through replacing a file.
  connect(qApp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager& manager) {
    if (!applicationShouldTerminate() && manager.allowsInteraction()) manager.cancel();
  });
#endif
}

void AppDelegate::buildMenu() {
  QMenuBar* bar = window_->menuBar();
  // Alt+S opens it by its title, and F10 as in GNOME and KDE programs.
  QMenu* menu = bar->addMenu(QStringLiteral("&Sysmender"));
  auto* f10 = new QShortcut(QKeySequence(Qt::Key_F10), window_.get());
  f10->setObjectName(QStringLiteral("openMenu"));
  connect(f10, &QShortcut::activated, bar, [bar, menu] {
    bar->setActiveAction(menu->menuAction());
    // Opened from the keyboard, it starts on its first item, as with Alt+S.
    if (!menu->actions().isEmpty()) menu->setActiveAction(menu->actions().front());
  });

  QAction* about = menu->addAction(_("About Sysmender"), this, &AppDelegate::showAbout);
  about->setMenuRole(QAction::AboutRole);
  menu->addSeparator();
  // The window's two choosers, with the keys every program opens files with.
  QAction* chooseFolder = menu->addAction(_("Choose Folder…"), model_.get(), &UpdaterModel::chooseFile);
  chooseFolder->setObjectName(QStringLiteral("chooseFolderAction"));
  chooseFolder->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
  QAction* chooseImage = menu->addAction(_("Choose Image…"), model_.get(), &UpdaterModel::chooseImage);
  chooseImage->setObjectName(QStringLiteral("chooseImageAction"));
  chooseImage->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O));
  QAction* recover =
      menu->addAction(_("Recover from a Copy…"), model_.get(), &UpdaterModel::chooseRecoveryCopy);
  recover->setObjectName(QStringLiteral("recoverFromCopy"));
  const auto follow = [this, recover, chooseFolder, chooseImage] {
    recover->setEnabled(model_->canRecover());
    chooseFolder->setEnabled(model_->canChoose());
    chooseImage->setEnabled(model_->canChoose());
  };
  connect(model_.get(), &UpdaterModel::busyChanged, recover, follow);
  connect(model_.get(), &UpdaterModel::fileURLChanged, recover, follow);
  connect(model_.get(), &UpdaterModel::recoveryCopyCountChanged, recover, follow);
  follow();
  menu->addSeparator();
  hide_ = menu->addAction(_("Hide Sysmender"), this, &AppDelegate::hide);
  hide_->setObjectName(QStringLiteral("hideWindow"));
  hide_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_H));
  QAction* quit = menu->addAction(_("Quit Sysmender"), this, &AppDelegate::terminate);
  quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
  quit->setMenuRole(QAction::QuitRole);
  // The shortcuts belong to the application, not to the main window alone: they work the
  // same while the About panel has the focus.
  for (QAction* action : {hide_.data(), quit}) action->setShortcutContext(Qt::ApplicationShortcut);
  offerHide();
}

bool AppDelegate::canBringBack() const {
  // A Wayland compositor always has its own way back to a minimised window (an overview,
  // a dock). Under X11, a minimised window comes back through a panel or a dock, which
  // reserves its strip of the screen; a bare window manager without one shows nothing to
  // click, and the window would be lost to the user.
  if (QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) return true;
  const QScreen* screen = window_ ? window_->screen() : QGuiApplication::primaryScreen();
  return screen != nullptr && screen->availableGeometry() != screen->geometry();
}

void AppDelegate::offerHide() {
  if (!hide_) return;
  const bool offered = canBringBack();
  hide_->setVisible(offered);
  hide_->setEnabled(offered);
}

void AppDelegate::placeWindow() {
  fitMinimumToScreen();
  // The content area opens at 640 by 560, or larger where the desktop's font needs more
  // room; the menu bar, where it lives in the window, comes on top of that.
  QSize size = window_->centralWidget()->sizeHint() + QSize(0, menuBarHeight());
  const QScreen* screen = window_->screen();
  if (screen == nullptr) {
    window_->resize(size);
    return;
  }
  // Never larger than the screen's free area unless the minimum size forces it; then the
  // top-left corner stays on the screen, with the title bar.
  const QRect available = screen->availableGeometry();
  size = size.boundedTo(available.size() - frameExtent()).expandedTo(window_->minimumSizeHint());
  window_->resize(size);
  window_->move(placedFrame(size + frameExtent(), available));
}

void AppDelegate::fitMinimumToScreen() {
  const QScreen* screen = window_->screen();
  if (screen == nullptr) return;
  // On a screen too small for the usual minimum (a laptop at scale factor 2 has about 960
  // by 500 points for windows) the minimum shrinks to what is there, so that the whole
  // window, its button bar included, fits on the screen.
  const QSize room = screen->availableGeometry().size() - frameExtent() - QSize(0, menuBarHeight());
  static_cast<UpdaterView*>(window_->centralWidget())->setRoom(room);
  // The window takes its new minimum from its layout now, not at the next event.
  window_->layout()->activate();
}

QSize AppDelegate::frameExtent() const {
  // Known once the window is on the screen; before, the frame is taken as none.
  return window_->frameGeometry().size() - window_->geometry().size();
}

int AppDelegate::menuBarHeight() const {
  return window_->menuBar()->isNativeMenuBar() ? 0 : window_->menuBar()->sizeHint().height();
}

void AppDelegate::followScreen() {
  QWindow* handle = window_->windowHandle();
  if (handle == nullptr) return;
  connect(handle, &QWindow::screenChanged, this, [this](QScreen* screen) {
    disconnect(screenArea_);
    if (screen != nullptr) {
      screenArea_ = connect(screen, &QScreen::availableGeometryChanged, this, &AppDelegate::fitToScreen);
    }
    fitToScreen();
  });
  if (QScreen* screen = handle->screen()) {
    screenArea_ = connect(screen, &QScreen::availableGeometryChanged, this, &AppDelegate::fitToScreen);
  }
  fitToScreen();
}

void AppDelegate::fitToScreen() {
  // A panel that comes or goes changes the free area, and with it the way back.
  offerHide();
  knownFrame_ = frameExtent();
  fitMinimumToScreen();
  // A window larger than its screen's free area, frame included, is brought inside it, as
  // it was placed. One the user has maximised is the window manager's to fit.
  if (window_->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)) return;
  const QRect available = window_->screen()->availableGeometry();
  if (!available.contains(window_->frameGeometry())) {
    const QSize size = window_->size().boundedTo(available.size() - knownFrame_).expandedTo(window_->minimumSizeHint());
    window_->resize(size);
    window_->move(placedFrame(size + knownFrame_, available));
  }
}

bool AppDelegate::windowShouldClose() const { return !model_->busy(); }

bool AppDelegate::applicationShouldTerminate() const { return !model_ || !model_->busy(); }

void AppDelegate::showAbout() {
  if (!about_) {
    // Parented to the window, so it stays in front of it and goes with it.
    about_ = new AboutPanel(window_.get());
    about_->setAttribute(Qt::WA_DeleteOnClose);
    keepOverWindow(about_);
  }
  about_->show();
  about_->raise();
  about_->activateWindow();
}

void AppDelegate::hide() {
  if (window_ && canBringBack()) window_->showMinimized();
}

void AppDelegate::terminate() {
  if (!applicationShouldTerminate()) return;
  // Every way out passes the window's close, which asks windowShouldClose once more.
  if (window_ && !window_->close()) return;
  QCoreApplication::quit();
}

void AppDelegate::terminateWhenIdle() {
  if (applicationShouldTerminate()) {
    terminate();
  } else {
    terminateWhenIdle_ = true;
  }
}

bool AppDelegate::eventFilter(QObject* watched, QEvent* event) {
  // The window is placed before the window manager has framed it, and the frame it then
  // draws (a title bar, borders) can take the window's bottom edge off the screen: the
  // window is fitted again once the frame is known, and whenever it changes.
  if (watched == window_.get() && (event->type() == QEvent::Move || event->type() == QEvent::Resize) &&
      window_->isVisible() && frameExtent() != knownFrame_) {
    fitToScreen();
  }
  if (watched == window_.get() && event->type() == QEvent::Close) {
    if (!windowShouldClose()) {
      event->ignore();
      return true;
    }
    // The panel would otherwise keep the application running without its window.
    if (about_) about_->close();
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace sysmender
