// SPDX-License-Identifier: GPL-3.0-or-later
// The real window under a real window manager: openbox on a 1280 by 800 virtual screen,
// which ctest runs at scale factor 2 (640 by 400 points, a laptop's screen as many users
// set it). The offscreen platform draws no frames and places no dialogs, so what depends
// on them is checked here: the window with its frame inside the screen's free area, also
// when a panel takes part of it; the status title in view after every kind of outcome; and
// the recovery-copy chooser and both open panels over the window and on the screen; the
// content without sideways scrolling in any language; and Hide only where a panel could
// bring the window back.

#include <memory>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QUuid>
#include <QtTest>

#include "app/app_delegate.h"
#include "app/copy_chooser.h"
#include "app/text_labels.h"
#include "app/updater_model.h"
#include "app_fixtures.h"
#include "engine/user_language.h"
#include "window_manager_session.h"

using namespace sysmender;
using namespace sysmender::testing;

namespace {

QString describe(const QRect& r) {
  return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

QRect globalRect(const QWidget* widget) { return {widget->mapToGlobal(QPoint(0, 0)), widget->size()}; }

// Whether the window manager has framed `window`: until then its frame is its own edge.
bool framed(const QWidget* window) { return window->frameGeometry() != window->geometry(); }

// The application as the user starts it, shown and framed by the window manager.
struct Launched : AppDelegate {
  explicit Launched(const QString& profilePath) : AppDelegate(profilePath) { applicationDidFinishLaunching(); }
  bool ready() {
    if (!QTest::qWaitForWindowExposed(window())) return false;
    return QTest::qWaitFor([this] { return framed(window()); }, kWorkTimeoutMs);
  }
};

// A panel along the top of the screen, as a desktop's would be: a dock window that
// reserves `height` device pixels, which the window manager takes out of the free area.
struct TopPanel {
  explicit TopPanel(int height) {
    widget.setAttribute(Qt::WA_X11NetWmWindowTypeDock);
    widget.setGeometry(0, 0, 100, 10);
    widget.show();
    const QString id = QString::number(widget.winId());
    // left, right, top, bottom, then the start and end of each edge's strip.
    const QString strut = QStringLiteral("0, 0, %1, 0, 0, 0, 0, 0, 0, 1279, 0, 0").arg(height);
    set = QProcess::execute(QStringLiteral("xprop"), {"-id", id, "-f", "_NET_WM_STRUT_PARTIAL", "32c", "-set",
                                                      "_NET_WM_STRUT_PARTIAL", strut}) == 0;
  }
  QWidget widget;
  bool set = false;
};

}  // namespace

class WindowManagerTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    QVERIFY2(QGuiApplication::primaryScreen()->availableGeometry().width() < 1280,
             "ctest runs this at scale factor 2");
  }

  // The window opens with its frame inside the screen's free area, and is brought back
  // inside it when a panel takes the top of the screen away.
  void frameFitsTheScreen() {
    Launched app(shippedProfile());
    QMainWindow* window = app.window();
    QVERIFY(app.ready());
    const auto fits = [window] {
      return window->screen()->availableGeometry().contains(window->frameGeometry());
    };
    QTRY_VERIFY2_WITH_TIMEOUT(fits(), qPrintable(describe(window->frameGeometry()) + " in " +
                                                 describe(window->screen()->availableGeometry())),
                              kWorkTimeoutMs);
    // The frame is real: openbox draws a title bar above the window.
    QVERIFY(window->geometry().top() > window->frameGeometry().top());

    const QRect before = window->screen()->availableGeometry();
    TopPanel panel(120);
    QVERIFY(panel.set);
    QTRY_VERIFY_WITH_TIMEOUT(window->screen()->availableGeometry().top() > before.top(), kWorkTimeoutMs);
    QTRY_VERIFY2_WITH_TIMEOUT(fits(), qPrintable(describe(window->frameGeometry()) + " in " +
                                                 describe(window->screen()->availableGeometry())),
                              kWorkTimeoutMs);
  }

  // After a check, an update, a restore and a failure, the status title, its sentence,
  // and the buttons are on the screen and not scrolled out of the window, whether the
  // window has the size it opened with or its smallest.
  void statusStaysInView_data() {
    QTest::addColumn<bool>("smallest");
    QTest::newRow("as opened") << false;
    QTest::newRow("smallest") << true;
  }
  void statusStaysInView() {
    QFETCH(bool, smallest);
    QTemporaryDir dir;
    const QString folder = writeDemo(dir.path(), DemoKind::systemFolder, false);
    Launched app(shippedProfile());
    QMainWindow* window = app.window();
    QVERIFY(app.ready());
    if (smallest) {
      window->resize(1, 1);
      QTRY_VERIFY_WITH_TIMEOUT(window->size() == window->minimumSize().expandedTo(window->minimumSizeHint()),
                               kWorkTimeoutMs);
    }
    UpdaterModel& model = *app.model();
    const QRect available = window->screen()->availableGeometry();
    const auto inView = [&](const char* name) -> QString {
      auto* widget = window->findChild<QWidget*>(QLatin1String(name));
      if (widget == nullptr || !widget->isVisible()) return QStringLiteral("%1 is not shown").arg(name);
      QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
      const QRect global = globalRect(widget);
      // Nothing of it hidden by the scrolling column or by the window's edge.
      if (widget->visibleRegion().boundingRect() != widget->rect()) {
        return QStringLiteral("%1 is cut to %2").arg(name, describe(widget->visibleRegion().boundingRect()));
      }
      if (!available.contains(global)) {
        return QStringLiteral("%1 at %2 is off the screen %3").arg(name, describe(global), describe(available));
      }
      return {};
    };
    const auto check = [&](const QString& title) {
      QTRY_VERIFY_WITH_TIMEOUT(!model.busy(), kWorkTimeoutMs);
      QCOMPARE(model.statusTitle(), title);
      for (const char* name : {"statusTitle", "statusDetail", "applyUpdate", "restoreOriginal"}) {
        QTRY_VERIFY2(inView(name).isEmpty(), qPrintable(title + ": " + inView(name)));
      }
    };

    model.select(QUrl::fromLocalFile(folder));
    check(QStringLiteral("Ready to update"));
    if (QTest::currentTestFailed()) return;
    model.apply(false);
    check(QStringLiteral("Update complete"));
    if (QTest::currentTestFailed()) return;
    model.apply(true);
    check(QStringLiteral("Original restored"));
    if (QTest::currentTestFailed()) return;
    // An empty system file with two recovery copies: a failure whose sentence counts them,
    // with the way back offered beside it.
    writeBytes(folder + QStringLiteral("/MPC2000.SYS"), {});
    model.select(QUrl::fromLocalFile(folder));
    check(QStringLiteral("Cannot continue"));
    QTRY_VERIFY2(inView("recoverCopy").isEmpty(), qPrintable(inView("recoverCopy")));
  }

  // The recovery-copy chooser opens over the window, its frame (title bar included)
  // inside the screen's free area, and stays so once its list has widened it.
  // Under the window manager, as an owner starts the program: the control that has the
  // focus shows its ring before any key is pressed, and Return acts on that control.
  void focusShowsAtStart() {
    Launched app(shippedProfile());
    QMainWindow* window = app.window();
    QVERIFY(app.ready());
    QTRY_VERIFY_WITH_TIMEOUT(QApplication::focusWidget() != nullptr, kWorkTimeoutMs);
    QWidget* focused = QApplication::focusWidget();
    QCOMPARE(focused->window(), window);
    const QImage ringed = focused->grab().toImage();
    window->setAttribute(Qt::WA_KeyboardFocusChange, false);
    QVERIFY2(focused->grab().toImage() != ringed, qPrintable(focused->objectName()));
    window->setAttribute(Qt::WA_KeyboardFocusChange);
    QTest::keyClick(focused, Qt::Key_Return);
    QFileDialog* dialog = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((dialog = window->findChild<QFileDialog*>()) != nullptr, kWorkTimeoutMs);
    dialog->reject();
  }

  void chooserOpensOverTheWindow() {
    QTemporaryDir dir;
    const QString folder = writeDemo(dir.path(), DemoKind::systemFolder, false);
    for (int copy = 0; copy < 3; ++copy) {
      writeBytes(folder + QStringLiteral("/MPC2000.SYS.backup-") +
                     QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(),
                 copy == 2 ? Bytes(3000, 0x5a) : demoSystem().original);
    }
    Launched app(shippedProfile());
    QMainWindow* window = app.window();
    QVERIFY(app.ready());
    app.model()->select(QUrl::fromLocalFile(folder));
    QTRY_VERIFY_WITH_TIMEOUT(!app.model()->busy(), kWorkTimeoutMs);
    auto* recover = window->findChild<QAction*>(QStringLiteral("recoverFromCopy"));
    QVERIFY(recover->isEnabled());
    recover->trigger();
    CopyChooser* chooser = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((chooser = window->findChild<CopyChooser*>()) != nullptr && chooser->listed() &&
                                 framed(chooser),
                             kWorkTimeoutMs);
    const QRect available = window->screen()->availableGeometry();
    const auto placed = [&] {
      const QRect frame = chooser->frameGeometry();
      return available.contains(frame) && window->frameGeometry().contains(frame.center());
    };
    QTRY_VERIFY2_WITH_TIMEOUT(placed(), qPrintable(describe(chooser->frameGeometry()) + " over " +
                                                   describe(window->frameGeometry()) + " in " +
                                                   describe(available)),
                              kWorkTimeoutMs);
    chooser->reject();
  }

  // Both open panels (Qt's own here: openbox has no platform theme) open inside the
  // screen's free area, frame included, with every row down to the file types and the
  // buttons on the screen; a panel's usual size is larger than a laptop's screen at
  // scale factor 2.
  void openPanelsFitTheScreen_data() {
    QTest::addColumn<bool>("image");
    QTest::newRow("Choose Folder") << false;
    QTest::newRow("Choose Image") << true;
  }
  void openPanelsFitTheScreen() {
    QFETCH(bool, image);
    Launched app(shippedProfile());
    QMainWindow* window = app.window();
    QVERIFY(app.ready());
    if (image) {
      app.model()->chooseImage();
    } else {
      app.model()->chooseFile();
    }
    QFileDialog* panel = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((panel = window->findChild<QFileDialog*>()) != nullptr && panel->isVisible() &&
                                 framed(panel),
                             kWorkTimeoutMs);
    // Closed however the test ends: a panel left open would hold up every test after it.
    const std::unique_ptr<QFileDialog, void (*)(QFileDialog*)> closing(panel, [](QFileDialog* p) { p->reject(); });
    const QRect available = window->screen()->availableGeometry();
    QTRY_VERIFY2_WITH_TIMEOUT(available.contains(panel->frameGeometry()),
                              qPrintable(describe(panel->frameGeometry()) + " in " + describe(available)),
                              kWorkTimeoutMs);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    auto* buttons = panel->findChild<QDialogButtonBox*>();
    QVERIFY(buttons != nullptr);
    const auto allOnScreen = [&](const QWidget* widget) {
      return widget->isVisible() && widget->visibleRegion().boundingRect() == widget->rect() &&
             available.contains(globalRect(widget));
    };
    for (QAbstractButton* button : buttons->buttons()) {
      QVERIFY2(allOnScreen(button), qPrintable(button->text() + " at " + describe(globalRect(button))));
    }
    auto* types = panel->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
    QVERIFY(types != nullptr);
    QVERIFY2(allOnScreen(types), qPrintable(describe(globalRect(types))));
  }

  // The window as it opens needs no sideways scrolling, and the drop zone's title shows
  // whole: in a language with long words the choose buttons go under the title instead.
  void contentNeedsNoSidewaysScrolling() {
    Launched app(shippedProfile());
    QMainWindow* window = app.window();
    QVERIFY(app.ready());
    auto* content = window->findChild<QScrollArea*>(QStringLiteral("content"));
    QVERIFY(content != nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QTRY_VERIFY2_WITH_TIMEOUT(!content->horizontalScrollBar()->isVisible(),
                              qPrintable(QStringLiteral("the column needs %1, the window is %2 wide")
                                             .arg(content->widget()->minimumSizeHint().width())
                                             .arg(window->width())),
                              kWorkTimeoutMs);
    auto* title = window->findChild<ElidedLabel*>(QStringLiteral("fileName"));
    QVERIFY(title != nullptr);
    QCOMPARE(title->shownText(), title->fullText());
    for (const char* name : {"chooseImage", "chooseFolder"}) {
      auto* button = window->findChild<QPushButton*>(QLatin1String(name));
      QVERIFY2(button->visibleRegion().boundingRect() == button->rect(), name);
    }
  }

  // Hide minimises the window only where something on the screen brings it back: under a
  // bare window manager the menu has no Hide, and Ctrl+H does nothing; once a panel
  // takes its strip of the screen, Hide is there and works.
  void hideOnlyWhereThereIsAWayBack() {
    Launched app(shippedProfile());
    QMainWindow* window = app.window();
    QVERIFY(app.ready());
    auto* hide = window->findChild<QAction*>(QStringLiteral("hideWindow"));
    QVERIFY(hide != nullptr);
    QVERIFY(!hide->isVisible());
    QVERIFY(QTest::qWaitForWindowActive(window));
    QTest::keyClick(window, Qt::Key_H, Qt::ControlModifier);
    QCoreApplication::processEvents();
    QVERIFY(!(window->windowState() & Qt::WindowMinimized));

    TopPanel panel(40);
    QVERIFY(panel.set);
    QTRY_VERIFY_WITH_TIMEOUT(hide->isVisible(), kWorkTimeoutMs);
    hide->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(window->windowState() & Qt::WindowMinimized, kWorkTimeoutMs);
  }
};

// The display and its window manager come first, the application on them after, and they
// go in the opposite order.
int main(int argc, char** argv) {
  useUserLanguage(true);
  WindowManagerSession session("1280x800x24");
  if (!session.started()) {
    std::fprintf(stderr, "app_window_manager_tests: %s\n", session.failure().c_str());
    return 1;
  }
  ::setenv("QT_QPA_PLATFORM", "xcb", 1);
  int status = 0;
  {
    QApplication application(argc, argv);
    WindowManagerTest test;
    status = QTest::qExec(&test, argc, argv);
  }
  return status;
}

#include "app_window_manager_test.moc"
