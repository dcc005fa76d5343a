// SPDX-License-Identifier: GPL-3.0-or-later
// The application shell and its desktop services on the offscreen platform: the window and
// its menu, the refusal to close or quit while work runs, the chooser built from the
// model's request, and the reveal in the file manager over a private session bus.

#include <signal.h>

#include <algorithm>

#include <QAbstractItemView>
#include <QAccessible>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDesktopServices>
#include <QFileDialog>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStandardPaths>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QUuid>
#include <QtTest>

#include "app/about_panel.h"
#include "app/app_delegate.h"
#include "app/launch_options.h"
#include "app/qt_platform.h"
#include "app/termination_signals.h"
#include "app/window_placement.h"
#include "app/updater_model.h"
#include "app/updater_view.h"
#include "firmware/profile_note.h"
#include "app_fixtures.h"

using namespace sysmender;
using namespace sysmender::testing;

// Stands in for a file manager on the session bus.
class FakeFileManager : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

 public slots:
  void ShowItems(const QStringList& uris, const QString& startupId) {
    Q_UNUSED(startupId);
    shown.append(uris);
  }

 public:
  QStringList shown;
};

// Receives what would otherwise open in the desktop's default application.
class UrlCatcher : public QObject {
  Q_OBJECT

 public slots:
  void open(const QUrl& url) { opened.append(url); }

 public:
  QList<QUrl> opened;
};

// Whether closing has left the application without a visible window, which is when it
// quits on its own. (Qt announces the last window only from a running event loop.)
bool noWindowLeft() {
  const QWindowList windows = QGuiApplication::topLevelWindows();
  return std::none_of(windows.begin(), windows.end(), [](const QWindow* w) { return w->isVisible(); });
}

// The entry named `name` among those `view` shows, or an invalid index.
QModelIndex shownEntry(const QAbstractItemView* view, const QString& name) {
  const QAbstractItemModel* model = view->model();
  for (int row = 0; row < model->rowCount(view->rootIndex()); ++row) {
    const QModelIndex index = model->index(row, 0, view->rootIndex());
    if (index.data().toString() == name) return index;
  }
  return {};
}

// Whether process `pid` has a handler for signal `number`, as /proc tells it.
bool catchesSignal(qint64 pid, int number) {
  QFile status(QStringLiteral("/proc/%1/status").arg(pid));
  if (!status.open(QIODevice::ReadOnly)) return false;
  for (const QByteArray& line : status.readAll().split('\n')) {
    if (line.startsWith("SigCgt:")) return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (number - 1)) & 1;
  }
  return false;
}

// The application as the user starts it: launched, with its window and menu.
struct Launched : AppDelegate {
  explicit Launched(const QString& profilePath) : AppDelegate(profilePath) { applicationDidFinishLaunching(); }
  bool exposed() const { return QTest::qWaitForWindowExposed(window()); }
};

class AppShellTest : public QObject {
  Q_OBJECT

 private slots:
  void opensWindowWithMenu() {
    Launched app(shippedProfile());
    QMainWindow* window = app.window();
    QVERIFY(app.exposed());
    QCOMPARE(window->windowTitle(), QStringLiteral("ZAZ2000 Adadozo"));
    QVERIFY(qobject_cast<UpdaterView*>(window->centralWidget()) != nullptr);
    QCOMPARE(window->centralWidget()->size(), QSize(640, 560));
    QVERIFY(!QApplication::windowIcon().isNull());

    // Centred up to the frame, which the platform adds around the window once it is placed.
    const QPoint offCentre = window->frameGeometry().center() - window->screen()->availableGeometry().center();
    QVERIFY2(qAbs(offCentre.x()) <= 3 && qAbs(offCentre.y()) <= 3,
             qPrintable(QStringLiteral("%1,%2").arg(offCentre.x()).arg(offCentre.y())));

    window->resize(200, 200);
    QTRY_COMPARE(window->centralWidget()->size(), QSize(600, 520));

    const QList<QAction*> menus = window->menuBar()->actions();
    QCOMPARE(menus.size(), 1);
    QMenu* menu = menus.front()->menu();
    QVERIFY(menu != nullptr);
    QStringList items;
    for (QAction* action : menu->actions()) {
      if (!action->isVisible()) continue;
      items.append(action->isSeparator() ? QStringLiteral("---")
                                         : action->text() + " [" + action->shortcut().toString() + "]");
    }
    // No Hide: nothing on this screen (no panel, no dock) would bring the window back.
    QCOMPARE(items, QStringList({"About Sysmender []", "---", "Choose Folder… [Ctrl+O]", "Choose Image… [Ctrl+Shift+O]",
                                 "Recover from a Copy… []", "---", "Quit Sysmender [Ctrl+Q]"}));

    menu->actions()[0]->trigger();
    auto* about = window->findChild<AboutPanel*>();
    QVERIFY(about != nullptr);
    QVERIFY(QTest::qWaitForWindowExposed(about));
    QCOMPARE(about->windowTitle(), QStringLiteral("About Sysmender"));
    QCOMPARE(about->findChild<QLabel*>("aboutName")->text(), QStringLiteral("Sysmender"));
    QCOMPARE(about->findChild<QLabel*>("aboutVersion")->text(), QStringLiteral("Version 1.0"));
    QVERIFY(!about->findChild<QLabel*>("aboutIcon")->pixmap().isNull());
    // A readable measure, not a narrow column: the description takes at most three lines.
    auto* text = about->findChild<QLabel*>("aboutText");
    QVERIFY(text->width() >= 40 * text->fontMetrics().averageCharWidth());
    QVERIFY2(text->height() <= 3 * text->fontMetrics().lineSpacing(), qPrintable(QString::number(text->height())));
    QVERIFY(about->findChild<QLabel*>("aboutLicence")->text().contains("GNU General Public License, version 3"));
    // Only a build with the demonstration profile says it recognises nothing else.
    auto* note = about->findChild<QLabel*>("aboutProfileNote");
    if (!ProfileNote::demonstration) {
      QVERIFY(note == nullptr);
    } else {
      QVERIFY(note != nullptr && note->isVisible());
      QVERIFY(note->text().contains("demonstration") && note->text().contains("sysmender-samples"));
    }
    about->close();

    // Ctrl+H does nothing either.
    QTest::keyClick(window, Qt::Key_H, Qt::ControlModifier);
    QVERIFY(!(window->windowState() & Qt::WindowMinimized));
  }

  // At start Return acts on the control that has the focus, and that control shows its
  // focus ring from the start, as after a Tab: what Return will do is seen.
  void focusShowsAtStart() {
    Launched app(shippedProfile());
    QMainWindow* window = app.window();
    QVERIFY(app.exposed());
    QVERIFY(QTest::qWaitForWindowActive(window));
    QWidget* focused = QApplication::focusWidget();
    QVERIFY2(focused != nullptr, qPrintable(window->focusWidget() ? window->focusWidget()->objectName() : QStringLiteral("none")));
    QVERIFY(focused->isVisible() && focused->isEnabled());
    QVERIFY(focused->objectName() == QStringLiteral("filePicker") || qobject_cast<QPushButton*>(focused) != nullptr);
    QVERIFY(window->testAttribute(Qt::WA_KeyboardFocusChange));
    // The ring is drawn: the button's pixels differ from those of the same button
    // without the focus.
    const QImage ringed = focused->grab().toImage();
    window->setAttribute(Qt::WA_KeyboardFocusChange, false);
    const QImage plain = focused->grab().toImage();
    QVERIFY(ringed != plain);
    // Keys go to the focus widget, as the window system delivers them.
    QTest::keyClick(focused, Qt::Key_Return);
    QFileDialog* dialog = nullptr;
    QTRY_VERIFY((dialog = window->findChild<QFileDialog*>()) != nullptr);
    // The drop zone and the folder button open the folder chooser, the image button the other.
    const bool folder = focused->objectName() == QStringLiteral("filePicker") ||
                        focused->objectName() == QStringLiteral("chooseFolder");
    QCOMPARE(dialog->fileMode(), folder ? QFileDialog::Directory : QFileDialog::ExistingFile);
    dialog->reject();
  }

  // Ctrl+O opens the folder chooser and Ctrl+Shift+O the image chooser, wherever the focus
  // is in the window, and neither while a check runs.
  void keysOpenTheChoosers() {
    Launched app(shippedProfile());
    QMainWindow* window = app.window();
    QVERIFY(app.exposed());
    QVERIFY(QTest::qWaitForWindowActive(window));
    const auto openChooser = [window](int modifiers) -> QFileDialog* {
      QTest::keyClick(window, Qt::Key_O, Qt::KeyboardModifiers(modifiers));
      QFileDialog* dialog = nullptr;
      const bool open = QTest::qWaitFor(
          [&] { return (dialog = window->findChild<QFileDialog*>()) != nullptr && dialog->isVisible(); }, kWorkTimeoutMs);
      return open ? dialog : nullptr;
    };
    QFileDialog* folder = openChooser(Qt::ControlModifier);
    QVERIFY(folder != nullptr);
    QCOMPARE(folder->fileMode(), QFileDialog::Directory);
    folder->reject();
    QTRY_VERIFY(window->findChild<QFileDialog*>() == nullptr);
    // The offscreen platform hands the activation back to no window by itself.
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window));
    QFileDialog* image = openChooser(Qt::ControlModifier | Qt::ShiftModifier);
    QVERIFY(image != nullptr);
    QCOMPARE(image->fileMode(), QFileDialog::ExistingFile);
    image->reject();
  }

  // The menu by keyboard: F10 opens it, as in GNOME and KDE programs, and so does Alt+S
  // by its title, which reads "Sysmender" on screen and to a screen reader.
  void keyboardOpensTheMenu_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::newRow("F10") << int(Qt::Key_F10) << int(Qt::NoModifier);
    QTest::newRow("Alt+S") << int(Qt::Key_S) << int(Qt::AltModifier);
  }
  void keyboardOpensTheMenu() {
    QFETCH(int, key);
    QFETCH(int, modifiers);
    Launched app(shippedProfile());
    QVERIFY(app.exposed());
    QAction* title = app.window()->menuBar()->actions().front();
    QCOMPARE(title->text(), QStringLiteral("&Sysmender"));
    QCOMPARE(QAccessible::queryAccessibleInterface(app.window()->menuBar())->child(0)->text(QAccessible::Name),
             QStringLiteral("Sysmender"));
    QMenu* menu = title->menu();
    QVERIFY(!menu->isVisible());
    QTest::keyClick(app.window()->centralWidget(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QTRY_VERIFY(menu->isVisible());
    QCOMPARE(menu->activeAction(), menu->actions().front());
    QTest::keyClick(menu, Qt::Key_Escape);
    QTRY_VERIFY(!menu->isVisible());
  }

  void opensWithoutUpdateData() {
    QTemporaryDir dir;
    Launched app(dir.filePath("firmware_patch.json"));
    QVERIFY(app.exposed());
    auto* view = app.window()->centralWidget();
    QCOMPARE(view->findChild<QLabel*>("statusTitle")->text(), QStringLiteral("Cannot open update data"));
    QCOMPARE(app.model()->statusDetail(), QStringLiteral("Update data is missing. Extract the application again."));
    QVERIFY(!view->findChild<QPushButton*>("chooseImage")->isEnabled());
    QVERIFY(!view->findChild<QPushButton*>("chooseFolder")->isEnabled());
    QVERIFY(app.applicationShouldTerminate());
  }

  // Neither the close button nor Quit may cut off a check or a write; once it is done,
  // either one ends the application by closing its last window.
  void refusesCloseAndQuitWhileBusy() {
    QTemporaryDir dir;
    const QString folder = writeDemo(dir.path(), DemoKind::systemFolder, false);
    Launched app(shippedProfile());
    QMainWindow* window = app.window();
    QVERIFY(app.exposed());
    QAction* quit = window->menuBar()->actions().front()->menu()->actions().last();
    for (const bool writing : {false, true}) {
      app.model()->select(QUrl::fromLocalFile(folder));
      if (writing) {
        QTRY_VERIFY_WITH_TIMEOUT(!app.model()->busy(), kWorkTimeoutMs);
        app.model()->apply(false);
      }
      QVERIFY(app.model()->busy());
      QVERIFY(!window->close());
      quit->trigger();
      QVERIFY(window->isVisible());
      QVERIFY(!app.applicationShouldTerminate());
      QTRY_VERIFY_WITH_TIMEOUT(!app.model()->busy(), kWorkTimeoutMs);
    }
    QCOMPARE(app.model()->statusTitle(), QStringLiteral("Update complete"));

    QVERIFY(app.applicationShouldTerminate());
    quit->trigger();
    QVERIFY(!window->isVisible());
    QVERIFY(noWindowLeft());
  }

  void closingWhenIdleEndsTheApplication() {
    Launched app(shippedProfile());
    QVERIFY(app.exposed());
    QVERIFY(QGuiApplication::quitOnLastWindowClosed());
    QVERIFY(app.window()->close());
    QVERIFY(noWindowLeft());
  }

  // The Qt chooser carries the model's request: title, message, what may be chosen, and
  // hands back what the user confirms, and nothing on cancel.
  void chooserCarriesTheRequest_data() {
    QTest::addColumn<bool>("directories");
    QTest::newRow("folder") << true;
    QTest::newRow("image") << false;
  }
  void chooserCarriesTheRequest() {
    QFETCH(bool, directories);
    QTemporaryDir dir;
    const QString image = writeDemo(dir.path(), DemoKind::hfeImage, false);
    const QString target = directories ? dir.path() : image;
    const QString systemFolder = writeDemo(dir.path(), DemoKind::systemFolder, false);

    QWidget window;
    QtPlatform platform;
    QVERIFY(!platform.hasMainWindow());
    platform.setWindow(&window);
    QVERIFY(!platform.hasMainWindow());
    window.show();
    QVERIFY(platform.hasMainWindow());

    ChooserRequest request;
    request.title = QStringLiteral("Title of the chooser");
    request.message = QStringLiteral("What the chooser is for.");
    request.directories = directories;
    if (!directories) request.nameFilters = {QStringLiteral("*.[hH][fF][eE]")};

    for (const bool confirm : {false, true}) {
      QList<QUrl> picked;
      platform.chooseLocation(request, [&picked](const QUrl& url) { picked.append(url); });
      QFileDialog* dialog = nullptr;
      QTRY_VERIFY((dialog = window.findChild<QFileDialog*>()) != nullptr);
      QVERIFY(dialog->isVisible());
      QCOMPARE(dialog->windowModality(), Qt::WindowModal);
      QCOMPARE(dialog->windowTitle(), request.title);
      auto* message = dialog->findChild<QLabel*>(QStringLiteral("chooserMessage"));
      QVERIFY(message != nullptr);
      QCOMPARE(message->text(), request.message);
      QVERIFY(message->isVisible());
      QCOMPARE(dialog->fileMode(), directories ? QFileDialog::Directory : QFileDialog::ExistingFile);
      // The desktop's own dialog wherever the platform has one (none on this test platform).
      QVERIFY(!dialog->testOption(QFileDialog::DontUseNativeDialog));
      QVERIFY(!dialog->testOption(QFileDialog::ShowDirsOnly));
      if (!directories) QVERIFY(dialog->nameFilters().front().contains(QStringLiteral("*.[hH][fF][eE]")));
      if (directories && !confirm) {
        // The folder's files are listed, so the user sees the system file before choosing
        // its folder, but none of them can be chosen.
        dialog->setDirectory(QFileInfo(systemFolder).absoluteFilePath());
        auto* list = dialog->findChild<QAbstractItemView*>(QStringLiteral("listView"));
        QVERIFY(list != nullptr);
        QModelIndex file;
        QTRY_VERIFY((file = shownEntry(list, QStringLiteral("MPC2000.SYS"))).isValid());
        QVERIFY(!(list->model()->flags(file) & Qt::ItemIsEnabled));
        QVERIFY(!(list->model()->flags(file) & Qt::ItemIsSelectable));
      }

      if (confirm) {
        dialog->setDirectory(QFileInfo(target).path());
        dialog->selectFile(target);
        static_cast<QDialog*>(dialog)->accept();  // as the dialog's own Open button does
        QCOMPARE(picked, QList<QUrl>{QUrl::fromLocalFile(target)});
      } else {
        static_cast<QDialog*>(dialog)->reject();
        QVERIFY(picked.isEmpty());
      }
      QTRY_VERIFY(window.findChild<QFileDialog*>() == nullptr);
    }
  }

  // Both choosers open in the folder the user last chose a location from, in this run and
  // the next, as kept in the desktop's settings; once that folder is gone (a stick
  // unplugged) they open where they would anyway. The settings are a temporary folder's.
  void choosersOpenInTheFolderUsedLast() {
    QTemporaryDir config;
    const QByteArray before = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    const auto restore = qScopeGuard([&before] { qputenv("XDG_CONFIG_HOME", before); });
    QTemporaryDir dir;
    const QString stick = dir.path() + QStringLiteral("/stick");
    QVERIFY(QDir().mkpath(stick));
    const QString image = writeDemo(stick, DemoKind::hfeImage, false);
    const QString holder = QDir::cleanPath(QFileInfo(image).path());

    QWidget window;
    window.show();
    const auto opened = [&window](QtPlatform& platform, bool directories, const QString& choose) {
      ChooserRequest request;
      request.directories = directories;
      QString shown;
      platform.chooseLocation(request, [](const QUrl&) {});
      QFileDialog* dialog = nullptr;
      if (!QTest::qWaitFor([&] { return (dialog = window.findChild<QFileDialog*>()) != nullptr; }, kWorkTimeoutMs)) {
        return QStringLiteral("no chooser");
      }
      shown = QDir::cleanPath(dialog->directory().absolutePath());
      if (choose.isEmpty()) {
        static_cast<QDialog*>(dialog)->reject();
      } else {
        dialog->setDirectory(QFileInfo(choose).path());
        dialog->selectFile(choose);
        static_cast<QDialog*>(dialog)->accept();
      }
      if (!QTest::qWaitFor([&] { return window.findChild<QFileDialog*>() == nullptr; }, kWorkTimeoutMs)) {
        QTest::qFail("the chooser never closed", __FILE__, __LINE__);
      }
      return shown;
    };
    {
      QtPlatform platform;
      platform.setWindow(&window);
      QVERIFY(opened(platform, false, image) != holder);
      QCOMPARE(opened(platform, true, QString()), holder);
      QCOMPARE(opened(platform, false, QString()), holder);
    }
    QVERIFY(QFileInfo::exists(config.path() + QStringLiteral("/sysmender/choosers.conf")));
    {
      // The next run, and a folder chosen: the one that holds it is kept.
      QtPlatform platform;
      platform.setWindow(&window);
      QCOMPARE(opened(platform, true, holder), holder);
      QCOMPARE(opened(platform, false, QString()), QDir::cleanPath(stick));
      QVERIFY(QDir(stick).removeRecursively());
      QVERIFY(opened(platform, false, QString()) != QDir::cleanPath(stick));
    }
  }

  // The image chooser, the folder chooser and the copy chooser, each opened from the real
  // window and cancelled, leave the Qt settings that every Qt program of the user shares
  // (QtProject.conf) as they were: absent stays absent. ctest runs this with a home of its
  // own, so the file is that home's.
  void choosersLeaveTheUserSettingsAlone() {
    const QFileInfo settings(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                             QStringLiteral("/QtProject.conf"));
    const auto state = [&settings] {
      QFileInfo now(settings);
      now.refresh();
      return now.exists() ? QStringLiteral("%1 bytes, %2").arg(now.size()).arg(now.lastModified().toMSecsSinceEpoch())
                          : QStringLiteral("absent");
    };
    const QString before = state();

    QTemporaryDir dir;
    const QString folder = writeDemo(dir.path(), DemoKind::systemFolder, false);
    writeBytes(folder + QStringLiteral("/MPC2000.SYS.backup-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(),
               demoSystem().original);
    {
      Launched app(shippedProfile());
      QVERIFY(app.exposed());
      app.model()->select(QUrl::fromLocalFile(folder));
      QTRY_VERIFY_WITH_TIMEOUT(!app.model()->busy(), kWorkTimeoutMs);
      for (const char* button : {"chooseImage", "chooseFolder"}) {
        app.window()->findChild<QPushButton*>(QLatin1String(button))->click();
        QFileDialog* dialog = nullptr;
        QTRY_VERIFY((dialog = app.window()->findChild<QFileDialog*>()) != nullptr);
        dialog->reject();
        QTRY_VERIFY(app.window()->findChild<QFileDialog*>() == nullptr);
      }
      auto* recover = app.window()->findChild<QAction*>(QStringLiteral("recoverFromCopy"));
      QVERIFY(recover->isEnabled());
      recover->trigger();
      QDialog* chooser = nullptr;
      QTRY_VERIFY((chooser = app.window()->findChild<QDialog*>(QStringLiteral("copyChooser"))) != nullptr);
      QTest::keyClick(chooser, Qt::Key_Escape);
      QTRY_VERIFY(app.window()->findChild<QDialog*>(QStringLiteral("copyChooser")) == nullptr);
      QVERIFY(app.window()->close());
    }
    QCOMPARE(state(), before);
  }

  // A location of 100,000 characters, given at start as a user might paste it: the
  // window shows what became of it, the failure naming all of it included, with the whole
  // sentence for a screen reader, and quits when asked. (Laying out such a sentence once
  // took a search to the end of the path for every line; the test's time limit is what
  // would catch a return of that.)
  void veryLongLocationIsShownAndQuits_data() {
    QTest::addColumn<QString>("form");
    QTest::newRow("one long name") << "name";
    QTest::newRow("deep folders") << "folders";
    QTest::newRow("dot segments to a real folder") << "dots";
    QTest::newRow("parent segments to a real folder") << "parents";
  }
  void veryLongLocationIsShownAndQuits() {
    QFETCH(QString, form);
    QTemporaryDir dir;
    const QString folder = writeDemo(dir.path(), DemoKind::systemFolder, false);
    QString location = dir.path() + QLatin1Char('/');
    // Pieces up to the length, then a character that changes nothing where it falls.
    const auto fill = [&location](const QString& piece, const QString& tail) {
      while (location.size() + piece.size() + tail.size() <= 100000) location += piece;
      location += QString(100000 - location.size() - tail.size(), piece.back()) + tail;
    };
    if (form == "name") fill(QStringLiteral("x"), QString());
    if (form == "folders") fill(QStringLiteral("Sampler Backups/"), QStringLiteral("DISK.IMG"));
    const QString real = QFileInfo(folder).fileName();
    if (form == "dots") fill(QStringLiteral("./"), real);
    if (form == "parents") fill(real + QStringLiteral("/../"), real);
    QCOMPARE(location.size(), 100000);

    Launched app(shippedProfile());
    QVERIFY(app.exposed());
    QVERIFY(openAtLaunch(*app.model(), location, dir.path()));
    QTRY_VERIFY_WITH_TIMEOUT(!app.model()->busy() && app.model()->statusTitle() != QStringLiteral("Ready"),
                             kWorkTimeoutMs);
    auto* detail = app.window()->findChild<QWidget*>(QStringLiteral("statusDetail"));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QVERIFY(!app.window()->grab().isNull());
    QCOMPARE(QAccessible::queryAccessibleInterface(detail)->text(QAccessible::Name), app.model()->statusDetail());
    if (form == "dots" || form == "parents") {
      QCOMPARE(app.model()->statusTitle(), QStringLiteral("Ready to update"));
      QCOMPARE(QFileInfo(app.model()->fileURL().toLocalFile()), QFileInfo(folder + QStringLiteral("/MPC2000.SYS")));
    } else {
      QVERIFY(app.model()->hasError());
    }
    app.terminate();
    QVERIFY(!app.window()->isVisible());
  }

  // The file manager is asked over D-Bus to show the file; when none answers, the folder
  // holding it is opened instead.
  void revealsThroughFileManagerOrFolder() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) QSKIP("no session bus; ctest runs this under dbus-run-session");
    if (bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.FileManager1"))) {
      QSKIP("a real file manager owns the name on this bus");
    }
    QTemporaryDir dir;
    const QString path = dir.filePath("My Disk é.IMG");
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open");
    QtPlatform platform;

    FakeFileManager manager;
    QVERIFY(bus.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &manager,
                               QDBusConnection::ExportAllSlots));
    QVERIFY(bus.registerService(QStringLiteral("org.freedesktop.FileManager1")));
    platform.reveal(path);
    QTRY_COMPARE(manager.shown, QStringList(QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded)));
    QVERIFY(manager.shown.front().startsWith(QStringLiteral("file:///")));
    QVERIFY(catcher.opened.isEmpty());

    bus.unregisterService(QStringLiteral("org.freedesktop.FileManager1"));
    bus.unregisterObject(QStringLiteral("/org/freedesktop/FileManager1"));
    platform.reveal(path);
    QTRY_COMPARE(catcher.opened, QList<QUrl>{QUrl::fromLocalFile(dir.path())});
    QCOMPARE(manager.shown.size(), 1);
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));

    // Nothing can open folders on this test platform: the user is told where the file is.
    QWidget window;
    window.show();
    platform.setWindow(&window);
    platform.reveal(path);
    QMessageBox* told = nullptr;
    QTRY_VERIFY((told = window.findChild<QMessageBox*>(QStringLiteral("revealFailure"))) != nullptr);
    QVERIFY(told->isVisible());
    QCOMPARE(told->windowTitle(), QStringLiteral("Show in File Manager"));
    QCOMPARE(told->text(), QStringLiteral("No file manager could be opened to show the file."));
    QCOMPARE(told->informativeText(), path);
    told->accept();
  }

  // About is a panel beside the window, one at a time: asking again brings the same one
  // forward. It never keeps the user from closing or quitting while idle, and never lets
  // them while busy, with the keyboard shortcut pressed in the panel itself.
  void aboutPanelLeavesCloseAndQuitToTheModel() {
    QTemporaryDir dir;
    const QString folder = writeDemo(dir.path(), DemoKind::systemFolder, false);
    Launched app(shippedProfile());
    QMainWindow* window = app.window();
    QVERIFY(app.exposed());
    QAction* about = window->menuBar()->actions().front()->menu()->actions().front();

    about->trigger();
    about->trigger();
    QCOMPARE(window->findChildren<AboutPanel*>().size(), 1);
    AboutPanel* panel = window->findChild<AboutPanel*>();
    QVERIFY(QTest::qWaitForWindowExposed(panel));
    QVERIFY(!panel->isModal());
    QCOMPARE(panel->windowModality(), Qt::NonModal);
    QVERIFY(QApplication::activeModalWidget() == nullptr);

    app.model()->select(QUrl::fromLocalFile(folder));
    QVERIFY(app.model()->busy());
    QVERIFY(!window->close());
    QTest::keyClick(panel, Qt::Key_Q, Qt::ControlModifier);
    QVERIFY(window->isVisible());
    QVERIFY(panel->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(!app.model()->busy(), kWorkTimeoutMs);

    QTest::keyClick(panel, Qt::Key_Q, Qt::ControlModifier);
    QVERIFY(!window->isVisible());
    QVERIFY(noWindowLeft());

    // The close button while the panel is open, with a fresh window.
    Launched again(shippedProfile());
    QVERIFY(again.exposed());
    again.showAbout();
    QVERIFY(again.window()->close());
    QVERIFY(noWindowLeft());
  }

  // SIGTERM and SIGINT end the application at once while it is idle. While a check or a
  // write runs they are held: the job finishes, its result is shown, and then the
  // application ends.
  void terminationSignalsWaitForTheJob_data() {
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("job");  // "none", "check" or "write"
    QTest::addColumn<QString>("endTitle");
    for (const int number : {SIGTERM, SIGINT}) {
      const QByteArray name = number == SIGTERM ? "SIGTERM" : "SIGINT";
      QTest::newRow(name + " idle") << number << "none" << "Ready";
      QTest::newRow(name + " while checking") << number << "check" << "Ready to update";
      QTest::newRow(name + " while writing") << number << "write" << "Update complete";
    }
  }
  void terminationSignalsWaitForTheJob() {
    QFETCH(int, number);
    QFETCH(QString, job);
    QFETCH(QString, endTitle);
    QTemporaryDir dir;
    const QString folder = writeDemo(dir.path(), DemoKind::systemFolder, false);
    Launched app(shippedProfile());
    QMainWindow* window = app.window();
    QVERIFY(app.exposed());
    TerminationSignals termination;
    connect(&termination, &TerminationSignals::received, &app, &AppDelegate::terminateWhenIdle);

    if (job != "none") app.model()->select(QUrl::fromLocalFile(folder));
    if (job == "write") {
      QTRY_VERIFY_WITH_TIMEOUT(!app.model()->busy(), kWorkTimeoutMs);
      app.model()->apply(false);
    }
    QCOMPARE(app.model()->busy(), job != "none");
    QVERIFY(::raise(number) == 0);

    if (job != "none") {
      // Handle the signal now, before the event loop can bring the job's result: the
      // notifier is told its pipe is readable, as the event loop would tell it.
      QEvent readable(QEvent::SockAct);
      QCoreApplication::sendEvent(termination.findChild<QSocketNotifier*>(), &readable);
      QVERIFY(app.model()->busy());
      QVERIFY(window->isVisible());
    }
    QTRY_VERIFY_WITH_TIMEOUT(!window->isVisible(), kWorkTimeoutMs);
    QVERIFY(!app.model()->busy());
    QCOMPARE(app.model()->statusTitle(), endTitle);
    QVERIFY(noWindowLeft());
    if (job == "write") QCOMPARE(readBytes(folder + "/MPC2000.SYS"), demoSystem().updated);
  }

  // The window opens inside the screen's free area, centred. Where the usual minimum
  // (600 by 520 and the window's frame and menu bar) does not fit, as on a 1920 by 1080
  // or a 1280 by 800 screen at scale factor 2, the minimum shrinks to the screen: even at
  // its smallest the whole window, its button bar included, stays on the screen, and the
  // column scrolls. Where it fits, the minimum stays 600 by 520.
  void placesTheWindowOnTheScreen() {
    QTemporaryDir dir;
    Launched app(shippedProfile());
    QMainWindow* window = app.window();
    QVERIFY(app.exposed());
    // A long failure makes the column taller than any of these screens.
    app.model()->select(QUrl::fromLocalFile(dir.filePath(QStringLiteral("missing word ").repeated(60).trimmed())));
    const QRect available = window->screen()->availableGeometry();
    auto* bar = window->findChild<QWidget*>(QStringLiteral("buttonBar"));
    auto* view = qobject_cast<UpdaterView*>(window->centralWidget());
    const auto where = [&] {
      const QRect frame = window->frameGeometry();
      const QRect buttons(bar->mapToGlobal(QPoint(0, 0)), bar->size());
      return QStringLiteral("frame %1,%2 %3x%4, button bar to %5,%6, in %7x%8")
          .arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height())
          .arg(buttons.right()).arg(buttons.bottom()).arg(available.width()).arg(available.height());
    };
    const auto onScreen = [&] {
      QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
      return available.contains(window->frameGeometry()) &&
             available.contains(QRect(bar->mapToGlobal(QPoint(0, 0)), bar->size()));
    };
    QVERIFY2(onScreen(), qPrintable(where()));

    window->resize(1, 1);
    QTRY_VERIFY2(window->size() == window->minimumSize().expandedTo(window->minimumSizeHint()), qPrintable(where()));
    QVERIFY2(onScreen(), qPrintable(where()));
    QTRY_VERIFY(window->findChild<QScrollArea*>(QStringLiteral("content"))->verticalScrollBar()->maximum() > 0);
    const int menu = window->menuBar()->isNativeMenuBar() ? 0 : window->menuBar()->height();
    const bool roomy = available.height() >= UpdaterView::kMinimumHeight + menu + 40;
    if (roomy) QCOMPARE(view->minimumSize(), QSize(600, 520));
    if (!roomy) QVERIFY(view->minimumHeight() < 520);
  }

  void placementKeepsTheTitleBarOnScreen_data() {
    QTest::addColumn<QSize>("frame");
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QPoint>("placed");
    QTest::newRow("fits: centred") << QSize(640, 560) << QRect(0, 0, 1280, 800) << QPoint(320, 120);
    QTest::newRow("fits below a top panel") << QSize(640, 560) << QRect(0, 32, 1280, 768) << QPoint(320, 136);
    QTest::newRow("taller than the screen") << QSize(600, 560) << QRect(0, 0, 640, 400) << QPoint(20, 0);
    QTest::newRow("wider than the screen") << QSize(700, 300) << QRect(0, 0, 640, 400) << QPoint(0, 50);
    QTest::newRow("larger, on a second screen") << QSize(700, 560) << QRect(1280, 24, 640, 376)
                                                << QPoint(1280, 24);
  }
  void placementKeepsTheTitleBarOnScreen() {
    QFETCH(QSize, frame);
    QFETCH(QRect, available);
    QFETCH(QPoint, placed);
    QCOMPARE(placedFrame(frame, available), placed);
  }

  // "Recover from a Copy…" follows the model: off with nothing selected or no copy, on
  // once the checked file has a copy, off again while a check or write runs.
  void recoverItemFollowsTheModel() {
    QTemporaryDir dir;
    const QString folder = writeDemo(dir.path(), DemoKind::systemFolder, false);
    Launched app(shippedProfile());
    QVERIFY(app.exposed());
    auto* recover = app.window()->findChild<QAction*>(QStringLiteral("recoverFromCopy"));
    QVERIFY(recover != nullptr);
    QCOMPARE(recover->text(), QStringLiteral("Recover from a Copy…"));
    QVERIFY(!recover->isEnabled());

    UpdaterModel& model = *app.model();
    model.select(QUrl::fromLocalFile(folder));
    QTRY_VERIFY_WITH_TIMEOUT(!model.busy(), kWorkTimeoutMs);
    QVERIFY(!recover->isEnabled());  // no copy yet
    model.apply(false);
    QVERIFY(!recover->isEnabled());  // writing
    QTRY_VERIFY_WITH_TIMEOUT(!model.busy(), kWorkTimeoutMs);
    QVERIFY(recover->isEnabled());
    model.select(QUrl::fromLocalFile(folder));
    QVERIFY(!recover->isEnabled());  // checking
    QTRY_VERIFY_WITH_TIMEOUT(!model.busy(), kWorkTimeoutMs);
    QVERIFY(recover->isEnabled());
  }

  // The question before a recovery: the request's texts, Cancel as the default answer,
  // and the go-ahead only from the named button.
  void confirmationAsksBeforeWriting() {
    QWidget window;
    window.show();
    QtPlatform platform;
    platform.setWindow(&window);
    const ConfirmRequest request{QStringLiteral("Title"), QStringLiteral("Put it back?"),
                                 QStringLiteral("What it holds."), QStringLiteral("Recover")};
    for (const bool goAhead : {false, true}) {
      int confirmed = 0;
      platform.confirm(request, [&confirmed] { ++confirmed; });
      QMessageBox* box = nullptr;
      QTRY_VERIFY((box = window.findChild<QMessageBox*>(QStringLiteral("confirmation"))) != nullptr);
      QCOMPARE(box->windowModality(), Qt::WindowModal);
      QCOMPARE(box->windowTitle(), request.title);
      QCOMPARE(box->text(), request.text);
      QCOMPARE(box->informativeText(), request.details);
      QCOMPARE(box->defaultButton(), box->button(QMessageBox::Cancel));
      QAbstractButton* accept = nullptr;
      for (QAbstractButton* button : box->buttons()) {
        if (button->text() == request.acceptLabel) accept = button;
      }
      QVERIFY(accept != nullptr);
      QTest::mouseClick(goAhead ? accept : box->button(QMessageBox::Cancel), Qt::LeftButton);
      QCOMPARE(confirmed, goAhead ? 1 : 0);
      QTRY_VERIFY(window.findChild<QMessageBox*>(QStringLiteral("confirmation")) == nullptr);
    }
  }

  // The program itself: SIGTERM or SIGINT while it sits idle ends it through its own exit,
  // with status 0, rather than by the signal.
  void programEndsNormallyOnSignal_data() {
    QTest::addColumn<int>("number");
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGINT") << SIGINT;
  }
  void programEndsNormallyOnSignal() {
    QFETCH(int, number);
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    program.setProcessEnvironment(environment);
    program.start(QCoreApplication::applicationDirPath() + QStringLiteral("/sysmender"), {});
    QVERIFY(program.waitForStarted(kWorkTimeoutMs));
    // Once the kernel lists the signal as caught, the program's handler is in place.
    QTRY_VERIFY_WITH_TIMEOUT(catchesSignal(program.processId(), number), kWorkTimeoutMs);
    QCOMPARE(::kill(static_cast<pid_t>(program.processId()), number), 0);
    QVERIFY(program.waitForFinished(kWorkTimeoutMs));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
  }
};

QTEST_MAIN(AppShellTest)
#include "app_shell_test.moc"
