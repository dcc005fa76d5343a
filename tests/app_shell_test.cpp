// The application shell and its desktop services on the offscreen platform: the window and
// its menu, the refusal to close or quit while work runs, the chooser built from the
// model's request, and the reveal in the file manager over a private session bus.

#include <algorithm>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDesktopServices>
#include <QFileDialog>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QtTest>

#include "app/app_delegate.h"
#include "app/qt_platform.h"
#include "app/updater_model.h"
#include "app/updater_view.h"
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

class AppShellTest : public QObject {
  Q_OBJECT

 private slots:
  void opensWindowWithMenu() {
    AppDelegate app(shippedProfile());
    app.applicationDidFinishLaunching();
    QMainWindow* window = app.window();
    QVERIFY(QTest::qWaitForWindowExposed(window));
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
      items.append(action->isSeparator() ? QStringLiteral("---")
                                         : action->text() + " [" + action->shortcut().toString() + "]");
    }
    QCOMPARE(items, QStringList({"About Sysmender []", "---", "Hide Sysmender [Ctrl+H]", "Quit Sysmender [Ctrl+Q]"}));

    menu->actions()[0]->trigger();
    auto* about = window->findChild<QMessageBox*>();
    QVERIFY(about != nullptr);
    QCOMPARE(about->windowTitle(), QStringLiteral("About Sysmender"));
    QVERIFY(about->text().contains(QStringLiteral("Sysmender")));
    QVERIFY(about->text().contains(QStringLiteral("Version 1.0")));
    QVERIFY(!about->iconPixmap().isNull());
    about->close();

    menu->actions()[2]->trigger();
    QVERIFY(window->windowState() & Qt::WindowMinimized);
  }

  void opensWithoutUpdateData() {
    QTemporaryDir dir;
    AppDelegate app(dir.filePath("firmware_patch.json"));
    app.applicationDidFinishLaunching();
    QVERIFY(QTest::qWaitForWindowExposed(app.window()));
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
    AppDelegate app(shippedProfile());
    app.applicationDidFinishLaunching();
    QMainWindow* window = app.window();
    QVERIFY(QTest::qWaitForWindowExposed(window));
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
    AppDelegate app(shippedProfile());
    app.applicationDidFinishLaunching();
    QVERIFY(QTest::qWaitForWindowExposed(app.window()));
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
      QCOMPARE(dialog->testOption(QFileDialog::ShowDirsOnly), directories);
      if (!directories) QVERIFY(dialog->nameFilters().front().contains(QStringLiteral("*.[hH][fF][eE]")));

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
  }
};

QTEST_MAIN(AppShellTest)
#include "app_shell_test.moc"
