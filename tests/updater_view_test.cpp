// The window's content on the offscreen platform: what each control offers and reads in
// each state of the model, the drop zone, the progress display and the Return key. The
// model runs the real engine on demonstration files; states are reached by real actions.

#include <memory>

#include <QLabel>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QtTest>

#include "app/text_labels.h"
#include "app/updater_model.h"
#include "app/updater_view.h"
#include "app_fixtures.h"

using namespace sysmender;
using namespace sysmender::testing;

namespace {

// A model and its view in a shown top-level window.
struct Window {
  explicit Window(const QString& profile = shippedProfile()) : model(profile, platform), view(model) {
    view.resize(640, 560);
    view.show();
  }

  template <typename T>
  T* child(const char* name) const {
    T* found = view.findChild<T*>(QString::fromLatin1(name));
    if (found == nullptr) qFatal("no child named %s", name);
    return found;
  }
  QPushButton* button(const char* name) const { return child<QPushButton>(name); }
  QWidget* dropZone() const { return child<QWidget>("filePicker"); }

  // The colour the drop zone's outline is painted in, read from the rendered widget.
  QRgb paintedBorder() const {
    const QImage image = dropZone()->grab().toImage();
    return image.pixelColor(image.width() / 2, 0).rgba();
  }

  FakePlatform platform;
  UpdaterModel model;
  UpdaterView view;
};

bool sendDrag(QWidget* target, const QList<QUrl>& urls, bool withUrls = true) {
  QMimeData mime;
  if (withUrls) mime.setUrls(urls);
  mime.setText(QStringLiteral("dragged"));
  QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(target, &enter);
  return enter.isAccepted();
}

// Drops `urls`; returns whether the drop was taken, and the action answered to the source.
std::pair<bool, Qt::DropAction> sendDrop(QWidget* target, const QList<QUrl>& urls, bool withUrls = true) {
  QMimeData mime;
  if (withUrls) mime.setUrls(urls);
  mime.setText(QStringLiteral("dragged"));
  QDropEvent drop(QPointF(10, 10), Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(target, &drop);
  return {drop.isAccepted(), drop.dropAction()};
}

void sendDragLeave(QWidget* target) {
  QDragLeaveEvent leave;
  QCoreApplication::sendEvent(target, &leave);
}

}  // namespace

class UpdaterViewTest : public QObject {
  Q_OBJECT

 private slots:
  // One row per state of the window's table. Each state is reached by real gestures; the
  // row says what the window offers there, including what a hovering drag looks like and
  // whether a drop is taken.
  void offersWhatTheStateAllows_data() {
    QTest::addColumn<QString>("state");
    QTest::addColumn<bool>("choose");
    QTest::addColumn<QString>("folderButton");
    QTest::addColumn<bool>("restore");
    QTest::addColumn<bool>("apply");
    QTest::addColumn<bool>("finder");
    QTest::addColumn<QString>("bar");  // "none" or "moving"
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("error");

    QTest::newRow("no engine") << "no engine" << false << "Choose Folder…" << false << false << false << "none"
                               << "Cannot open update data" << true;
    QTest::newRow("ready") << "ready" << true << "Choose Folder…" << false << false << false << "none" << "Ready"
                           << false;
    QTest::newRow("checking") << "checking" << false << "Change Folder…" << false << false << false << "moving"
                              << "Checking file" << false;
    QTest::newRow("checking after a failure") << "checking after failure" << false << "Change Folder…" << false
                                              << false << false << "moving" << "Checking file" << false;
    QTest::newRow("selected, original") << "selected original" << true << "Change Folder…" << false << true << false
                                        << "none" << "Ready to update" << false;
    QTest::newRow("selected, updated") << "selected updated" << true << "Change Folder…" << true << false << false
                                       << "none" << "Update detected" << false;
    QTest::newRow("writing, before the first fraction")
        << "writing" << false << "Change Folder…" << false << false << false << "moving" << "Updating system" << false;
    QTest::newRow("completed") << "completed" << true << "Change Folder…" << true << false << true << "none"
                               << "Update complete" << false;
    QTest::newRow("failed choice after a write") << "failed after write" << true << "Change Folder…" << true << false
                                                 << true << "none" << "Cannot continue" << true;
    QTest::newRow("failed check") << "failed check" << true << "Change Folder…" << false << false << false << "none"
                                  << "Cannot continue" << true;
  }
  void offersWhatTheStateAllows() {
    QFETCH(QString, state);
    QFETCH(bool, choose);
    QFETCH(QString, folderButton);
    QFETCH(bool, restore);
    QFETCH(bool, apply);
    QFETCH(bool, finder);
    QFETCH(QString, bar);
    QFETCH(QString, title);
    QFETCH(bool, error);

    QTemporaryDir dir;
    const QString original = writeDemo(dir.path(), DemoKind::systemFolder, false);
    const QString updated = writeDemo(dir.path(), DemoKind::hfeImage, true);
    const QString other = writeDemo(dir.path() + "/other", DemoKind::hfeImage, false);
    Window w(state == "no engine" ? dir.filePath("missing.json") : shippedProfile());
    UpdaterModel& model = w.model;
    const auto select = [&](const QString& location, bool wait) {
      model.select(QUrl::fromLocalFile(location));
      if (wait) QTRY_VERIFY_WITH_TIMEOUT(!model.busy(), kWorkTimeoutMs);
    };

    if (state == "checking") select(original, false);
    if (state == "checking after failure") {
      select(dir.filePath("nowhere"), false);
      QVERIFY(model.hasError());
      select(original, false);
    }
    if (state == "selected original") select(original, true);
    if (state == "selected updated") select(updated, true);
    if (state == "writing" || state == "completed" || state == "failed after write") {
      select(original, true);
      model.apply(false);
      if (state != "writing") QTRY_VERIFY_WITH_TIMEOUT(!model.busy(), kWorkTimeoutMs);
      if (state == "failed after write") select(dir.filePath("nowhere"), false);
    }
    if (state == "failed check") {
      writeBytes(dir.filePath("strange/MPC2000.SYS"), demo::Random(3).bytes(2000));
      select(dir.filePath("strange"), true);
    }
    QCOMPARE(model.statusTitle(), title);

    QCOMPARE(w.button("chooseImage")->isEnabled(), choose);
    QCOMPARE(w.button("chooseImage")->text(), QStringLiteral("Choose Image…"));
    QCOMPARE(w.button("chooseFolder")->isEnabled(), choose);
    QCOMPARE(w.button("chooseFolder")->text(), folderButton);
    QCOMPARE(w.button("restoreOriginal")->isEnabled(), restore);
    QCOMPARE(w.button("applyUpdate")->isEnabled(), apply);
    QCOMPARE(w.button("showInFinder")->isVisibleTo(&w.view), finder);
    if (finder) QVERIFY(w.button("showInFinder")->isEnabled());

    auto* progress = w.child<QProgressBar>("statusProgress");
    QCOMPARE(progress->isVisibleTo(&w.view), bar != "none");
    if (bar == "moving") QCOMPARE(progress->maximum(), 0);
    QVERIFY(!w.child<QLabel>("statusPercent")->isVisibleTo(&w.view));

    auto* titleLabel = w.child<QLabel>("statusTitle");
    auto* detailLabel = w.child<WrappedLabel>("statusDetail");
    QCOMPARE(titleLabel->text(), title);
    QCOMPARE(detailLabel->text(), model.statusDetail());
    const QPalette& palette = w.view.palette();
    const QColor red = UpdaterView::errorColor(palette);
    QCOMPARE(titleLabel->palette().color(QPalette::WindowText), error ? red : palette.color(QPalette::WindowText));
    QCOMPARE(detailLabel->palette().color(QPalette::WindowText), error ? red : UpdaterView::secondaryColor(palette));

    // A drag hovering over the zone: the accent only where the drop would be taken.
    QCOMPARE(w.paintedBorder(), palette.color(QPalette::Mid).rgba());
    QVERIFY(sendDrag(w.dropZone(), {QUrl::fromLocalFile(other)}));
    QVERIFY(w.view.dropTargeted());
    QCOMPARE(w.paintedBorder(), palette.color(choose ? QPalette::Highlight : QPalette::Mid).rgba());
    const QUrl before = model.fileURL();
    QCOMPARE(sendDrop(w.dropZone(), {QUrl::fromLocalFile(other)}).first, choose);
    QVERIFY(!w.view.dropTargeted());
    if (!choose) {
      QCOMPARE(model.fileURL(), before);
    }
  }

  void showsPercentAndBarDuringWrite() {
    QTemporaryDir dir;
    const QString folder = writeDemo(dir.path(), DemoKind::systemFolder, false);
    Window w;
    w.model.select(QUrl::fromLocalFile(folder));
    QTRY_VERIFY_WITH_TIMEOUT(!w.model.busy(), kWorkTimeoutMs);

    // Read the window as each fraction arrives; the view hears of it first.
    auto* percent = w.child<QLabel>("statusPercent");
    auto* progress = w.child<QProgressBar>("statusProgress");
    QStringList seen;
    connect(&w.model, &UpdaterModel::progressChanged, this, [&](double) {
      seen.append(QStringLiteral("%1 %2 %3/%4")
                      .arg(percent->isVisibleTo(&w.view) ? percent->text() : QStringLiteral("-"))
                      .arg(progress->isVisibleTo(&w.view) ? QStringLiteral("bar") : QStringLiteral("no-bar"))
                      .arg(progress->value())
                      .arg(progress->maximum()));
    });
    w.model.apply(false);
    QTRY_VERIFY_WITH_TIMEOUT(!w.model.busy(), kWorkTimeoutMs);
    QCOMPARE(seen, QStringList({"10% bar 100/1000", "30% bar 300/1000", "50% bar 500/1000", "70% bar 700/1000",
                                "100% bar 1000/1000"}));
    QVERIFY(!percent->isVisibleTo(&w.view));
    QVERIFY(!progress->isVisibleTo(&w.view));
  }

  void dropZoneNamesTheLocation() {
    QTemporaryDir dir;
    Window w;
    auto* name = w.child<ElidedLabel>("fileName");
    auto* folder = w.child<ElidedLabel>("folderPath");
    auto* text = w.child<QWidget>("locationText");
    QCOMPARE(name->fullText(), QStringLiteral("Drop a folder or disk image here"));
    QCOMPARE(folder->fullText(), QStringLiteral("Original Classic 1.72 firmware"));
    QCOMPARE(text->toolTip(), QStringLiteral("Drop a folder, IMG or HFE here."));

    // A folder path far wider than the zone.
    QString deep = dir.path();
    for (int level = 0; level < 6; ++level) deep += QStringLiteral("/a-rather-long-folder-name-number-%1").arg(level);
    writeDemo(deep, DemoKind::systemFolder, false);
    const QString chosen = deep + "/original-folder";
    w.model.select(QUrl::fromLocalFile(chosen));
    QCOMPARE(name->fullText(), QStringLiteral("MPC2000.SYS"));
    QCOMPARE(folder->fullText(), chosen);
    QCOMPARE(text->toolTip(), chosen + "/MPC2000.SYS");
    QCOMPARE(name->shownText(), QStringLiteral("MPC2000.SYS"));

    // One line, shortened in the middle: the start and the end of the path stay.
    QTRY_VERIFY(folder->shownText().contains(QChar(0x2026)));
    const QString shown = folder->shownText();
    const QStringList halves = shown.split(QChar(0x2026));
    QCOMPARE(halves.size(), 2);
    QVERIFY2(chosen.startsWith(halves[0]) && chosen.endsWith(halves[1]) && halves[0].size() > 3 &&
                 halves[1].size() > 3,
             qPrintable(shown));
    QVERIFY(folder->width() <= w.dropZone()->width());
    QCOMPARE(folder->height(), folder->fontMetrics().height());

    // Given room, the whole path comes back.
    w.view.resize(3000, 560);
    QTRY_COMPARE(folder->shownText(), chosen);
    QTRY_VERIFY_WITH_TIMEOUT(!w.model.busy(), kWorkTimeoutMs);
  }

  void dropZoneTakesOneLocalFile_data() {
    QTest::addColumn<QString>("dragged");
    QTest::addColumn<bool>("hovers");
    QTest::addColumn<bool>("taken");
    QTest::newRow("one folder") << "one" << true << true;
    QTest::newRow("two files") << "two" << true << false;
    QTest::newRow("web address") << "web" << true << false;
    QTest::newRow("text without locations") << "text" << false << false;
  }
  void dropZoneTakesOneLocalFile() {
    QFETCH(QString, dragged);
    QFETCH(bool, hovers);
    QFETCH(bool, taken);
    QTemporaryDir dir;
    const QUrl a = QUrl::fromLocalFile(writeDemo(dir.path(), DemoKind::systemFolder, false));
    const QUrl b = QUrl::fromLocalFile(writeDemo(dir.path(), DemoKind::hfeImage, false));
    QList<QUrl> urls = {a};
    if (dragged == "two") urls = {a, b};
    if (dragged == "web") urls = {QUrl("https://example.com/FLOPPY.HFE")};
    const bool withUrls = dragged != "text";

    Window w;
    QCOMPARE(sendDrag(w.dropZone(), urls, withUrls), hovers);
    QCOMPARE(w.view.dropTargeted(), hovers);
    sendDragLeave(w.dropZone());
    QVERIFY(!w.view.dropTargeted());

    // Qt delivers a drop only to the widget that took the drag's entry.
    sendDrag(w.dropZone(), urls, withUrls);
    const auto [accepted, action] = sendDrop(w.dropZone(), urls, withUrls);
    QCOMPARE(accepted, taken);
    if (taken) {
      // The source is told "copy" even when it offered a move: the file must stay.
      QCOMPARE(action, Qt::CopyAction);
      QTRY_COMPARE_WITH_TIMEOUT(w.model.statusTitle(), QStringLiteral("Ready to update"), kWorkTimeoutMs);
      QCOMPARE(w.model.fileURL(), QUrl::fromLocalFile(a.toLocalFile() + "/MPC2000.SYS"));
    } else {
      QCoreApplication::processEvents();
      QVERIFY(w.model.fileURL().isEmpty());
      QCOMPARE(w.model.statusTitle(), QStringLiteral("Ready"));
    }
  }

  // Return is the window's default action: "Apply Update", and only while it is enabled,
  // wherever the focus is.
  void returnPressesApplyOnlyWhenEnabled_data() {
    QTest::addColumn<QString>("state");
    QTest::addColumn<bool>("starts");
    QTest::newRow("nothing selected") << "ready" << false;
    QTest::newRow("original selected") << "original" << true;
    QTest::newRow("updated selected") << "updated" << false;
  }
  void returnPressesApplyOnlyWhenEnabled() {
    QFETCH(QString, state);
    QFETCH(bool, starts);
    QTemporaryDir dir;
    Window w;
    if (state != "ready") {
      w.model.select(QUrl::fromLocalFile(writeDemo(dir.path(), DemoKind::hfeImage, state == "updated")));
      QTRY_VERIFY_WITH_TIMEOUT(!w.model.busy(), kWorkTimeoutMs);
    }
    const QString before = w.model.statusTitle();
    QTest::keyClick(w.button("chooseImage"), Qt::Key_Return);
    QTest::keyClick(w.child<QScrollArea>("content"), Qt::Key_Enter);
    QCOMPARE(w.model.busy(), starts);
    QCOMPARE(w.model.statusTitle(), starts ? QStringLiteral("Updating system") : before);
    QTRY_VERIFY_WITH_TIMEOUT(!w.model.busy(), kWorkTimeoutMs);
  }

  // However small the window, the buttons stay in view and the column scrolls instead.
  void keepsButtonsVisibleWhenSmall() {
    QTemporaryDir dir;
    Window w;
    // A long failure sentence makes the column taller than the window.
    w.model.select(QUrl::fromLocalFile(dir.filePath(QString(200, QChar('x')) + "/" + QString(200, QChar('y')))));
    QVERIFY(w.model.hasError());
    w.view.resize(300, 200);
    QCOMPARE(w.view.size(), QSize(600, 520));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);

    QPushButton* apply = w.button("applyUpdate");
    const QRect inView(apply->mapTo(&w.view, QPoint(0, 0)), apply->size());
    QVERIFY2(w.view.rect().contains(inView), qPrintable(QStringLiteral("%1,%2").arg(inView.bottom()).arg(w.view.height())));
    QTRY_VERIFY(w.child<QScrollArea>("content")->verticalScrollBar()->maximum() > 0);
  }
};

QTEST_MAIN(UpdaterViewTest)
#include "updater_view_test.moc"
