// SPDX-License-Identifier: GPL-3.0-or-later
// sysmender-screenshots OUTDIR [--dark] [--font-points N] [--prefix P] [--openbox]: renders
// the real window in each state of its table as PNG files, for a person to review, in a
// dark palette or at a given application font size when asked (tools/screenshots runs it
// under Xvfb). With --openbox it starts a 1280 by 800 virtual screen with openbox on it
// itself and saves the whole screen, the window manager's frames and the window's place
// included. Each state is reached as a user would reach it, on demonstration files in a
// temporary folder. The texts are in the language the environment chooses, as in the
// program itself.

#include <cstdio>
#include <functional>
#include <memory>

#include <QApplication>
#include <QFileDialog>
#include <QDir>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QElapsedTimer>
#include <QLibraryInfo>
#include <QLocale>
#include <QMainWindow>
#include <QMimeData>
#include <QScreen>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QUuid>
#include <QTranslator>

#include "app/about_panel.h"
#include "app/app_delegate.h"
#include "app/copy_chooser.h"
#include "app/updater_model.h"
#include "app_fixtures.h"
#include "engine/user_language.h"
#include "window_manager_session.h"

using namespace sysmender;
using namespace sysmender::testing;

namespace {

bool waitFor(const std::function<bool()>& done) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > 60000) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

class Shooter {
 public:
  Shooter(QString dir, QString prefix, bool wholeScreen)
      : dir_(std::move(dir)), prefix_(std::move(prefix)), wholeScreen_(wholeScreen) {}

  // Saves the window as it looks now, without letting queued results of the running job in;
  // or the whole screen it is on, as the display shows it.
  bool shoot(QWidget* window, const QString& name) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    const QString path = QDir(dir_).filePath(prefix_ + name + ".png");
    QPixmap picture;
    if (wholeScreen_) {
      // Painted and on the display before the display is read; the window manager places
      // and frames a newly shown window in its own time.
      waitFor([window] { return window->isVisible() && window->frameGeometry() != window->geometry(); });
      // The window manager takes down the frame of a dialog just closed in its own time too.
      QElapsedTimer settle;
      settle.start();
      while (settle.elapsed() < 400) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
      for (QWidget* shown : QApplication::topLevelWidgets()) {
        if (shown->isVisible()) shown->repaint();
      }
      picture = window->screen()->grabWindow(0);
    } else {
      picture = window->grab();
    }
    if (!picture.save(path)) {
      std::fprintf(stderr, "sysmender-screenshots: cannot write %s\n", qPrintable(path));
      return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
  }

 private:
  QString dir_;
  QString prefix_;
  bool wholeScreen_;
};

void hover(QWidget* zone, const QUrl& url, bool leave) {
  QMimeData mime;
  mime.setUrls({url});
  if (leave) {
    QDragLeaveEvent event;
    QCoreApplication::sendEvent(zone, &event);
    return;
  }
  QDragEnterEvent event(QPoint(20, 20), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(zone, &event);
}

}  // namespace

int run(int argc, char** argv, bool wholeScreen);

int main(int argc, char** argv) {
  useUserLanguage(true);
  // The display and its window manager must be there before the application connects.
  std::unique_ptr<WindowManagerSession> session;
  for (int i = 1; i < argc; ++i) {
    if (QByteArrayView(argv[i]) != "--openbox") continue;
    session = std::make_unique<WindowManagerSession>("1280x800x24");
    if (!session->started()) {
      std::fprintf(stderr, "sysmender-screenshots: %s\n", session->failure().c_str());
      return 1;
    }
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
  }
  return run(argc, argv, session != nullptr);
}

int run(int argc, char** argv, bool wholeScreen) {
  QApplication application(argc, argv);
  QTranslator qtTexts;
  if (qtTexts.load(QLocale(), QStringLiteral("qtbase"), QStringLiteral("_"),
                   QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    QCoreApplication::installTranslator(&qtTexts);
  }
  QStringList args = QCoreApplication::arguments();
  args.removeFirst();
  bool dark = false;
  qreal points = 0;
  QString prefix;
  QString outDir;
  bool usage = false;
  while (!args.isEmpty()) {
    const QString arg = args.takeFirst();
    if (arg == "--dark") {
      dark = true;
    } else if (arg == "--font-points" && !args.isEmpty()) {
      points = args.takeFirst().toDouble(&usage);
      usage = !usage || points <= 0;
    } else if (arg == "--prefix" && !args.isEmpty()) {
      prefix = args.takeFirst();
    } else if (arg == "--openbox") {
      // taken before the application started
    } else if (outDir.isEmpty() && !arg.startsWith("--")) {
      outDir = arg;
    } else {
      usage = true;
    }
  }
  if (usage || outDir.isEmpty()) {
    std::fprintf(stderr, "usage: sysmender-screenshots OUTDIR [--dark] [--font-points N] [--prefix P] [--openbox]\n");
    return 2;
  }
  if (dark) {
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setPalette(darkPalette());
    if (prefix.isEmpty()) prefix = QStringLiteral("dark-");
  }
  if (points > 0) {
    QFont font = QApplication::font();
    font.setPointSizeF(points);
    QApplication::setFont(font);
  }
  QDir().mkpath(outDir);
  Shooter shooter(outDir, prefix, wholeScreen);
  QTemporaryDir files;
  const QString original = writeDemo(files.path(), DemoKind::systemFolder, false);
  const QString updated = writeDemo(files.path(), DemoKind::hfeImage, true);
  QString deep = files.path();
  for (int level = 0; level < 5; ++level) deep += QStringLiteral("/Sampler Backups %1").arg(2020 + level);
  const QString longPath = writeDemo(deep, DemoKind::imgImage, false);

  bool ok = true;
  {
    AppDelegate app(QDir(files.path()).filePath("missing.json"));
    app.applicationDidFinishLaunching();
    ok &= shooter.shoot(app.window(), "no-engine");
  }

  AppDelegate app(shippedProfile());
  app.applicationDidFinishLaunching();
  QMainWindow* window = app.window();
  UpdaterModel& model = *app.model();
  QWidget* zone = window->findChild<QWidget*>(QStringLiteral("filePicker"));
  const auto idle = [&model] { return !model.busy(); };

  ok &= shooter.shoot(window, "ready");
  app.showAbout();
  if (auto* about = window->findChild<AboutPanel*>()) {
    ok &= shooter.shoot(about, "about");
    about->close();
  } else {
    ok = false;
  }
  hover(zone, QUrl::fromLocalFile(original), false);
  ok &= shooter.shoot(window, "drop-target");
  hover(zone, QUrl::fromLocalFile(original), true);

  model.select(QUrl::fromLocalFile(original));
  ok &= shooter.shoot(window, "checking");
  hover(zone, QUrl::fromLocalFile(original), false);
  ok &= shooter.shoot(window, "checking-drag-refused");
  hover(zone, QUrl::fromLocalFile(original), true);
  ok &= waitFor(idle);
  ok &= shooter.shoot(window, "selected-original");

  // The detail follows its fraction; once it has arrived the window shows the whole step.
  const auto halfway = QObject::connect(&model, &UpdaterModel::statusDetailChanged, [&] {
    if (model.busy() && model.progress() == 0.5) ok &= shooter.shoot(window, "writing");
  });
  model.apply(false);
  ok &= waitFor(idle);
  QObject::disconnect(halfway);
  ok &= shooter.shoot(window, "completed");

  // The recovery-copy chooser over three copies: the one the update left, the one a
  // restore leaves, and one that is no system at all.
  model.apply(true);
  ok &= waitFor(idle);
  ok &= shooter.shoot(window, "restored");
  writeBytes(original + QStringLiteral("/MPC2000.SYS.backup-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(),
             Bytes(3000, 0x5a));
  model.select(QUrl::fromLocalFile(original));
  ok &= waitFor(idle);
  if (auto* recover = window->findChild<QAction*>(QStringLiteral("recoverFromCopy")); recover && recover->isEnabled()) {
    recover->trigger();
    CopyChooser* chooser = nullptr;
    ok &= waitFor([&] { return (chooser = window->findChild<CopyChooser*>()) != nullptr && chooser->listed(); });
    if (chooser != nullptr) {
      ok &= shooter.shoot(chooser, "copy-chooser");
      chooser->reject();
    }
  } else {
    ok = false;
  }

  model.select(QUrl::fromLocalFile(QDir(files.path()).filePath("no such folder")));
  ok &= shooter.shoot(window, "failed");

  // A file the build does not know, as a real sampler's is to a demonstration build.
  const QString unknown = QDir(files.path()).filePath("OTHER.HFE");
  writeBytes(unknown, Bytes(4096, 0x5A));
  model.select(QUrl::fromLocalFile(unknown));
  ok &= waitFor(idle);
  ok &= shooter.shoot(window, "unsupported");

  model.select(QUrl::fromLocalFile(updated));
  ok &= waitFor(idle);
  ok &= shooter.shoot(window, "selected-updated");

  model.select(QUrl::fromLocalFile(longPath));
  ok &= waitFor(idle);
  ok &= shooter.shoot(window, "long-path");

  // The folder chooser, sized to the screen it opens on.
  model.chooseFile();
  QFileDialog* panel = nullptr;
  ok &= waitFor([&] { return (panel = window->findChild<QFileDialog*>()) != nullptr && panel->isVisible(); });
  if (panel != nullptr) {
    ok &= shooter.shoot(panel, "open-panel");
    panel->reject();
  }

  return ok ? 0 : 1;
}
