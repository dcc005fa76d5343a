#include "app/app_delegate.h"

#include <QApplication>
#include <QCloseEvent>
#include <QIcon>
#include <QMainWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QScreen>
#include <QSessionManager>

#include "app/updater_model.h"
#include "app/updater_view.h"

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

  // The content area opens at 640 by 560; the menu bar, where it lives in the window,
  // comes on top of that.
  const int menuHeight = window_->menuBar()->isNativeMenuBar() ? 0 : window_->menuBar()->sizeHint().height();
  window_->resize(640, 560 + menuHeight);
  if (const QScreen* screen = window_->screen()) {
    QRect frame(QPoint(), window_->size());
    frame.moveCenter(screen->availableGeometry().center());
    window_->move(frame.topLeft());
  }
  window_->show();
  window_->raise();
  window_->activateWindow();

#ifndef QT_NO_SESSIONMANAGER
  // Logging out asks every application first; a busy one says no rather than be killed
  // halfway through replacing a file.
  connect(qApp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager& manager) {
    if (!applicationShouldTerminate() && manager.allowsInteraction()) manager.cancel();
  });
#endif
}

void AppDelegate::buildMenu() {
  QMenu* menu = window_->menuBar()->addMenu(QStringLiteral("Sysmender"));

  QAction* about = menu->addAction(QStringLiteral("About Sysmender"), this, &AppDelegate::showAbout);
  about->setMenuRole(QAction::AboutRole);
  menu->addSeparator();
  QAction* hide = menu->addAction(QStringLiteral("Hide Sysmender"), this, &AppDelegate::hide);
  hide->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_H));
  QAction* quit = menu->addAction(QStringLiteral("Quit Sysmender"), this, &AppDelegate::terminate);
  quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
  quit->setMenuRole(QAction::QuitRole);
}

bool AppDelegate::windowShouldClose() const { return !model_->busy(); }

bool AppDelegate::applicationShouldTerminate() const { return !model_ || !model_->busy(); }

void AppDelegate::showAbout() {
  auto* box = new QMessageBox(window_.get());
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowTitle(QStringLiteral("About Sysmender"));
  box->setTextFormat(Qt::RichText);
  box->setText(QStringLiteral("<h3>Sysmender</h3><p>Version %1</p>").arg(QStringLiteral(SYSMENDER_VERSION)));
  box->setInformativeText(QStringLiteral("Updates the ZAZ2000 Adadozo system file MPC2000.SYS in place, "
                                         "and keeps a recovery copy beside it."));
  box->setIconPixmap(QApplication::windowIcon().pixmap(64, 64));
  box->setStandardButtons(QMessageBox::Ok);
  box->open();
}

void AppDelegate::hide() {
  if (window_) window_->showMinimized();
}

void AppDelegate::terminate() {
  if (!applicationShouldTerminate()) return;
  // Every way out passes the window's close, which asks windowShouldClose once more.
  if (window_ && !window_->close()) return;
  QCoreApplication::quit();
}

bool AppDelegate::eventFilter(QObject* watched, QEvent* event) {
  if (watched == window_.get() && event->type() == QEvent::Close && !windowShouldClose()) {
    event->ignore();
    return true;
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace sysmender
