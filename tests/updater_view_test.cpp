// SPDX-License-Identifier: GPL-3.0-or-later
// The window's content on the offscreen platform: what each control offers and reads in
// each state of the model, the drop zone, the progress display and the Return key. The
// model runs the real engine on demonstration files; states are reached by real actions.

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include <QAccessible>
#include <QLabel>
#include <QMimeData>
#include <QProcess>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QUuid>
#include <QtTest>

#include "app/contrast.h"
#include "app/text_labels.h"
#include "app/updater_model.h"
#include "app/updater_view.h"
#include "app_fixtures.h"
#include "firmware/profile_note.h"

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

QString focusName() {
  const QWidget* focus = QApplication::focusWidget();
  return focus != nullptr ? focus->objectName() : QString();
}

// Presses Tab in the focused widget, or in `window` when nothing has the focus.
void pressTab(QWidget* window) {
  QWidget* focus = QApplication::focusWidget();
  QTest::keyClick(focus != nullptr ? focus : window, Qt::Key_Tab);
}

// The object names of the focus stops, in the order Tab visits them, once round.
QStringList tabChain(QWidget* window) {
  QStringList chain;
  if (QApplication::focusWidget() == nullptr) pressTab(window);
  for (QString name = focusName(); !name.isEmpty() && !chain.contains(name); name = focusName()) {
    chain.append(name);
    pressTab(window);
  }
  return chain;
}

// Moves the focus with Tab, as a user would, until `name` has it.
bool tabTo(QWidget* window, const QString& name) {
  for (int stop = 0; stop < 12; ++stop) {
    if (focusName() == name) return true;
    pressTab(window);
  }
  return focusName() == name;
}

QString accessibleName(QWidget* widget) {
  QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
  return face != nullptr ? face->text(QAccessible::Name) : QString();
}

// Reaches the window state named by `state` with real gestures on files below `dir`:
// "ready", "original", "updated", "completed".
void reach(UpdaterModel& model, const QString& dir, const QString& state) {
  if (state == "ready") return;
  model.select(QUrl::fromLocalFile(writeDemo(dir, DemoKind::hfeImage, state == "updated")));
  QTRY_VERIFY_WITH_TIMEOUT(!model.busy(), kWorkTimeoutMs);
  if (state == "completed") {
    model.apply(false);
    QTRY_VERIFY_WITH_TIMEOUT(!model.busy(), kWorkTimeoutMs);
  }
}

// Rows for a check made in the light palette and in the dark one.
void addPaletteRows() {
  QTest::addColumn<bool>("dark");
  QTest::newRow("light") << false;
  QTest::newRow("dark") << true;
}

// Sets the application's font for as long as it lives, as a desktop font setting would.
struct ApplicationFont {
  explicit ApplicationFont(qreal points) : saved(QApplication::font()) {
    QFont font = saved;
    font.setPointSizeF(points);
    QApplication::setFont(font);
    QCoreApplication::processEvents();
  }
  ~ApplicationFont() {
    QApplication::setFont(saved);
    QCoreApplication::processEvents();
  }
  QFont saved;
};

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
    // An image alone leaves the folder still to be chosen.
    QTest::newRow("selected, updated") << "selected updated" << true << "Choose Folder…" << true << false << false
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
    QCOMPARE(w.button("showInFileManager")->isVisibleTo(&w.view), finder);
    QCOMPARE(w.button("showInFileManager")->text(), QStringLiteral("Show in File Manager"));
    if (finder) QVERIFY(w.button("showInFileManager")->isEnabled());
    // No state here has recovery copies counted in its status.
    QVERIFY(!w.button("recoverCopy")->isVisibleTo(&w.view));
    // A demonstration build says so under the title in every state, and no other build.
    auto* note = w.view.findChild<QLabel*>(QStringLiteral("demonstrationNote"));
    QCOMPARE(note != nullptr && note->isVisibleTo(&w.view), ProfileNote::demonstration);
    if (note != nullptr) {
      QCOMPARE(note->text(),
               QStringLiteral("This demonstration build recognises only the files that sysmender-samples makes."));
    }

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

  // Where the status counts recovery copies of a file that cannot be used (empty, or gone
  // from its folder), "Recover from a Copy…" stands under it and opens the copy chooser.
  // A usable file's copies are left to the menu, and the button goes while a check runs.
  void recoverOfferedByTheStatus_data() {
    QTest::addColumn<QString>("file");  // what MPC2000.SYS is: "empty", "gone", "supported", "strange"
    QTest::addColumn<bool>("copy");
    QTest::addColumn<bool>("offered");
    QTest::newRow("empty, with a copy") << "empty" << true << true;
    QTest::newRow("gone, with a copy") << "gone" << true << true;
    QTest::newRow("supported, with a copy") << "supported" << true << false;
    QTest::newRow("not a system, no copy") << "strange" << false << false;
  }
  void recoverOfferedByTheStatus() {
    QFETCH(QString, file);
    QFETCH(bool, copy);
    QFETCH(bool, offered);
    QTemporaryDir dir;
    const QString folder = dir.filePath("disk");
    QDir().mkpath(folder);
    if (file == "empty") writeBytes(folder + "/MPC2000.SYS", {});
    if (file == "supported") writeBytes(folder + "/MPC2000.SYS", demoSystem().original);
    if (file == "strange") writeBytes(folder + "/MPC2000.SYS", Bytes(3000, 0x5a));
    if (copy) {
      writeBytes(folder + "/MPC2000.SYS.backup-" + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(),
                 demoSystem().original);
    }
    Window w;
    w.model.select(QUrl::fromLocalFile(folder));
    QTRY_VERIFY_WITH_TIMEOUT(!w.model.busy(), kWorkTimeoutMs);
    QCOMPARE(w.model.hasError(), file != "supported");
    QPushButton* recover = w.button("recoverCopy");
    QCOMPARE(recover->isVisibleTo(&w.view), offered);
    if (!offered) return;
    QCOMPARE(recover->text(), QStringLiteral("Recover from a Copy…"));
    QVERIFY(recover->isEnabled());
    QTest::mouseClick(recover, Qt::LeftButton);
    QCOMPARE(w.platform.copyRequests.size(), 1);
    QCOMPARE(w.platform.copyRequests.front().targetName, QStringLiteral("MPC2000.SYS"));

    // Mended by hand and checked again: gone while the check runs, and after it.
    writeBytes(folder + "/MPC2000.SYS", demoSystem().original);
    w.model.select(QUrl::fromLocalFile(folder));
    QVERIFY(w.model.busy());
    QVERIFY(!recover->isVisibleTo(&w.view));
    QTRY_VERIFY_WITH_TIMEOUT(!w.model.busy(), kWorkTimeoutMs);
    QVERIFY(!recover->isVisibleTo(&w.view));
  }

  // After a write the volume had no room for, the status offers a folder for the copy: the
  // button stands under the status, in the tab order, opens the folder chooser, and goes
  // once the write runs with the copy there. A real small tmpfs makes the refusal.
  void copyFolderOfferedAfterNoRoom() {
    QTemporaryDir volume;
    QTemporaryDir elsewhere;
    const auto page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    const auto pages = [page](std::uint64_t bytes) { return (bytes + page - 1) / page; };
    const std::uint64_t size = (pages(demoSystem().original.size()) + pages(demoSystem().updated.size()) + 2) * page;
    const std::string options = "size=" + std::to_string(size);
    if (::mount("tmpfs", volume.path().toLocal8Bit().constData(), "tmpfs", 0, options.c_str()) != 0) {
      QSKIP(qPrintable(QStringLiteral("a tmpfs cannot be mounted here: ") + std::strerror(errno)));
    }
    const auto unmount = qScopeGuard([&] { ::umount2(volume.path().toLocal8Bit().constData(), MNT_DETACH); });
    writeBytes(volume.filePath("MPC2000.SYS"), demoSystem().original);

    Window w;
    QVERIFY(QTest::qWaitForWindowActive(&w.view));
    QPushButton* offer = w.button("copyFolder");
    w.model.select(QUrl::fromLocalFile(volume.path()));
    QTRY_VERIFY_WITH_TIMEOUT(!w.model.busy(), kWorkTimeoutMs);
    QVERIFY(!offer->isVisibleTo(&w.view));
    w.model.apply(false);
    QTRY_VERIFY_WITH_TIMEOUT(!w.model.busy(), kWorkTimeoutMs);
    QVERIFY(w.model.hasError());
    QVERIFY(offer->isVisibleTo(&w.view));
    QCOMPARE(offer->text(), QStringLiteral("Keep the Copy in Another Folder…"));
    QCOMPARE(tabChain(&w.view),
             QStringList({"filePicker", "chooseImage", "chooseFolder", "copyFolder", "applyUpdate"}));

    QTest::mouseClick(offer, Qt::LeftButton);
    QCOMPARE(w.platform.requests.size(), 1);
    QVERIFY(w.platform.requests.front().directories);
    w.platform.pick(QUrl::fromLocalFile(elsewhere.path()));
    QVERIFY(!offer->isVisibleTo(&w.view));
    QTRY_VERIFY_WITH_TIMEOUT(!w.model.busy(), kWorkTimeoutMs);
    QVERIFY2(!w.model.hasError(), qPrintable(w.model.statusDetail()));
    QVERIFY2(w.child<WrappedLabel>("statusDetail")->text().contains(elsewhere.path()),
             qPrintable(w.child<WrappedLabel>("statusDetail")->text()));
    QVERIFY(!offer->isVisibleTo(&w.view));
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
    QVERIFY(folder->height() < 2 * folder->fontMetrics().lineSpacing());

    // Given room, the whole path comes back.
    w.view.resize(3000, 560);
    QTRY_COMPARE(folder->shownText(), chosen);
    QTRY_VERIFY_WITH_TIMEOUT(!w.model.busy(), kWorkTimeoutMs);
  }

  // The location lines draw every glyph whole: an underscore hangs below the baseline,
  // in some fonts lower than the font's own descent, and a ring stands above a capital.
  // The line's ink reaches as high and as low as the same text drawn with room to spare,
  // and the underscore's columns carry ink.
  void locationLinesShowEveryGlyph_data() {
    QTest::addColumn<QString>("folder");
    QTest::newRow("underscore") << "gui-fr_FR";
    QTest::newRow("descenders and a ring") << "Sampler_Backups gjÅ";
  }
  void locationLinesShowEveryGlyph() {
    QFETCH(QString, folder);
    QTemporaryDir dir;
    Window w;
    const QString chosen = writeDemo(dir.filePath(folder), DemoKind::hfeImage, false);
    w.model.select(QUrl::fromLocalFile(chosen));
    QTRY_VERIFY_WITH_TIMEOUT(!w.model.busy(), kWorkTimeoutMs);
    // Room for the whole path, wherever the temporary folder lies.
    w.view.resize(3000, 560);
    for (const char* name : {"folderPath", "fileName"}) {
      auto* line = w.child<ElidedLabel>(name);
      QTRY_COMPARE(line->shownText(), line->fullText());
      const QImage shown = line->grab().toImage();
      const QColor background = shown.pixelColor(0, 0);
      const auto inked = [&background](const QImage& image, int x, int y) {
        return contrastRatio(image.pixelColor(x, y), background) > 1.5;
      };
      // The rows with ink, top to bottom.
      const auto inkRows = [&](const QImage& image, int fromX, int toX) {
        int top = -1, bottom = -1;
        for (int y = 0; y < image.height(); ++y) {
          for (int x = fromX; x < toX; ++x) {
            if (!inked(image, x, y)) continue;
            if (top < 0) top = y;
            bottom = y;
            break;
          }
        }
        return std::pair(top, bottom);
      };
      // The same text with room to spare above and below.
      const qreal dpr = shown.devicePixelRatio();
      QImage spacious((QSizeF(shown.width() / dpr, 4 * line->fontMetrics().height()) * dpr).toSize(), QImage::Format_ARGB32);
      spacious.setDevicePixelRatio(dpr);
      spacious.fill(background);
      {
        QPainter painter(&spacious);
        painter.setFont(line->font());
        painter.setPen(line->palette().color(QPalette::WindowText));
        painter.drawText(QPointF(line->contentsRect().left(), 2 * line->fontMetrics().height()), line->shownText());
      }
      const auto [top, bottom] = inkRows(shown, 0, shown.width());
      const auto [wantTop, wantBottom] = inkRows(spacious, 0, spacious.width());
      QVERIFY2(top >= 0 && bottom - top >= wantBottom - wantTop,
               qPrintable(QStringLiteral("%1: ink %2..%3 of %4 rows, wanted %5 rows")
                              .arg(name).arg(top).arg(bottom).arg(shown.height()).arg(wantBottom - wantTop + 1)));
      const qsizetype underscore = line->shownText().indexOf(QLatin1Char('_'));
      if (underscore < 0) continue;
      const QFontMetricsF metrics(line->font());
      const qreal from = line->contentsRect().left() + metrics.horizontalAdvance(line->shownText().left(underscore));
      const qreal to = from + metrics.horizontalAdvance(QLatin1Char('_'));
      // Clear of the neighbours' edges; only the underscore draws there.
      const auto [low, lowest] = inkRows(shown, qCeil((from + 1) * dpr), qFloor((to - 1) * dpr));
      QVERIFY2(low >= 0 && low > top, qPrintable(QStringLiteral("%1: underscore at %2..%3").arg(name).arg(low).arg(lowest)));
    }
  }

  // A refused choice after a good one leaves the earlier file selected, and the window
  // says so in both places a user looks: the card marks it, and the failure ends by
  // naming it. Apply then writes exactly that file.
  void refusedChoiceNamesWhatStaysSelected() {
    QTemporaryDir dir;
    const QString folder = writeDemo(dir.path(), DemoKind::systemFolder, false);
    QVERIFY(QDir(dir.path()).mkdir("empty"));
    Window w;
    auto* mark = w.child<QLabel>("keptSelection");
    w.model.select(QUrl::fromLocalFile(folder));
    QTRY_VERIFY_WITH_TIMEOUT(!w.model.busy(), kWorkTimeoutMs);
    QVERIFY(!mark->isVisibleTo(&w.view));

    sendDrag(w.dropZone(), {QUrl::fromLocalFile(dir.filePath("empty"))});
    QVERIFY(sendDrop(w.dropZone(), {QUrl::fromLocalFile(dir.filePath("empty"))}).first);
    QTRY_COMPARE_WITH_TIMEOUT(w.model.statusTitle(), QStringLiteral("Cannot continue"), kWorkTimeoutMs);
    QCOMPARE(w.child<WrappedLabel>("statusDetail")->text(),
             QStringLiteral("The selected folder must contain exactly one MPC2000.SYS. "
                            "MPC2000.SYS in original-folder stays selected."));
    QCOMPARE(w.child<ElidedLabel>("fileName")->fullText(), QStringLiteral("MPC2000.SYS"));
    QCOMPARE(w.child<ElidedLabel>("folderPath")->fullText(), folder);
    QVERIFY(mark->isVisibleTo(&w.view));
    QCOMPARE(mark->text(), QStringLiteral("Still selected"));
    QVERIFY(w.dropZone()->accessibleDescription().startsWith(QStringLiteral("Still selected")));

    QVERIFY(w.button("applyUpdate")->isEnabled());
    QTest::mouseClick(w.button("applyUpdate"), Qt::LeftButton);
    QVERIFY(!mark->isVisibleTo(&w.view));
    QTRY_VERIFY_WITH_TIMEOUT(!w.model.busy(), kWorkTimeoutMs);
    QCOMPARE(w.model.statusTitle(), QStringLiteral("Update complete"));
    QCOMPARE(readBytes(folder + "/MPC2000.SYS"), demoSystem().updated);
  }

  // The system file itself, dropped, stands for its folder: the file in it is selected,
  // and the folder counts as chosen.
  void droppedSystemFileStandsForItsFolder() {
    QTemporaryDir dir;
    const QString system = writeDemo(dir.path(), DemoKind::systemFolder, false) + "/MPC2000.SYS";
    Window w;
    sendDrag(w.dropZone(), {QUrl::fromLocalFile(system)});
    QVERIFY(sendDrop(w.dropZone(), {QUrl::fromLocalFile(system)}).first);
    QTRY_COMPARE_WITH_TIMEOUT(w.model.statusTitle(), QStringLiteral("Ready to update"), kWorkTimeoutMs);
    QCOMPARE(w.model.fileURL(), QUrl::fromLocalFile(system));
    QCOMPARE(w.button("chooseFolder")->text(), QStringLiteral("Change Folder…"));
    QVERIFY(w.button("applyUpdate")->isEnabled());
  }

  // A file this user may not change is said to be read-only as soon as it is checked,
  // with the reason, and no write is offered, not even by Return. The question is the
  // system's: an ordinary user is refused what a superuser may do, so run as root the
  // test runs each row again as an ordinary user, and checks on its own account that a
  // file without write bits stays writable for root.
  void readOnlyIsSaidAtCheckTime_data() {
    QTest::addColumn<bool>("updated");
    QTest::addColumn<int>("fileMode");
    QTest::addColumn<int>("folderMode");
    QTest::addColumn<QString>("reason");  // empty: writable
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("next");  // what the owner can do, said last
    QTest::addColumn<bool>("asRoot");
    const QString file = QStringLiteral("FLOPPY.HFE is read-only: its permissions do not let you change it.");
    const QString folder =
        QStringLiteral("FLOPPY.HFE is read-only: its folder does not let you create the recovery copy there.");
    const QString fileTitle = QStringLiteral("File is read-only");
    const QString folderTitle = QStringLiteral("Folder is read-only");
    const QString askForTheFile = QStringLiteral(
        "To update it, ask whoever owns it for the right to change it, or copy it to a folder of your own and choose "
        "the copy.");
    const QString askForTheFolder = QStringLiteral(
        "To update it, ask whoever owns the folder for the right to create files in it, or copy the file to a folder "
        "of your own and choose the copy.");
    QTest::newRow("original without write bits") << false << 0444 << 0755 << file << fileTitle << askForTheFile << false;
    QTest::newRow("updated without write bits") << true << 0444 << 0755 << file << fileTitle << askForTheFile << false;
    QTest::newRow("original in a folder without write bits")
        << false << 0644 << 0555 << folder << folderTitle << askForTheFolder << false;
    QTest::newRow("original without write bits, for root")
        << false << 0444 << 0555 << QString() << QString() << QString() << true;
  }
  void readOnlyIsSaidAtCheckTime() {
    QFETCH(bool, updated);
    QFETCH(int, fileMode);
    QFETCH(int, folderMode);
    QFETCH(QString, reason);
    QFETCH(QString, title);
    QFETCH(QString, next);
    QFETCH(bool, asRoot);
    const bool root = ::geteuid() == 0;
    if (asRoot && !root) QSKIP("only a superuser can be judged as one");
    if (root && !asRoot) {
      QProcess ordinary;
      ordinary.setProcessChannelMode(QProcess::MergedChannels);
      ordinary.start(QStringLiteral("setpriv"),
                     {"--reuid=65534", "--regid=65534", "--clear-groups", QCoreApplication::applicationFilePath(),
                      QStringLiteral("readOnlyIsSaidAtCheckTime:") + QString::fromUtf8(QTest::currentDataTag())});
      QVERIFY(ordinary.waitForFinished(kWorkTimeoutMs));
      const QString said = QString::fromLocal8Bit(ordinary.readAll());
      QVERIFY2(ordinary.exitStatus() == QProcess::NormalExit && ordinary.exitCode() == 0, qPrintable(said));
      QVERIFY2(said.contains("PASS   : UpdaterViewTest::readOnlyIsSaidAtCheckTime"), qPrintable(said));
      return;
    }
    QTemporaryDir dir;
    const QString image = writeDemo(dir.path(), DemoKind::hfeImage, updated);
    const QString folder = QFileInfo(image).path();
    QVERIFY(::chmod(QFile::encodeName(image).constData(), mode_t(fileMode)) == 0);
    QVERIFY(::chmod(QFile::encodeName(folder).constData(), mode_t(folderMode)) == 0);
    Window w;
    w.model.select(QUrl::fromLocalFile(image));
    QTRY_VERIFY_WITH_TIMEOUT(!w.model.busy(), kWorkTimeoutMs);
    ::chmod(QFile::encodeName(folder).constData(), 0755);  // so that the folder can go

    if (reason.isEmpty()) {
      QCOMPARE(w.model.statusTitle(), QStringLiteral("Ready to update"));
      QVERIFY(w.button("applyUpdate")->isEnabled());
      return;
    }
    QCOMPARE(w.model.statusTitle(), title);
    // The reason first, then what the file holds, which the check has still found out,
    // then what the owner can do.
    const QString holds = updated ? QStringLiteral("It holds the updated system (")
                                  : QStringLiteral("It holds the original Classic 1.72 system (");
    QVERIFY2(w.model.statusDetail().startsWith(reason + " " + holds), qPrintable(w.model.statusDetail()));
    QVERIFY2(w.model.statusDetail().endsWith("). " + next), qPrintable(w.model.statusDetail()));
    QVERIFY(w.model.hasError());
    QVERIFY(w.model.selection().has_value());
    QVERIFY(!w.button("applyUpdate")->isEnabled());
    QVERIFY(!w.button("restoreOriginal")->isEnabled());
    QTest::keyClick(&w.view, Qt::Key_Return);
    QVERIFY(!w.model.busy());
    QCOMPARE(w.model.statusTitle(), title);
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

  // Return and keypad Enter press the focused button; on the drop zone they, and Space,
  // open the folder chooser and never write; where nothing has the focus they press
  // "Apply Update", and only while it is enabled. The focus is moved with Tab and the keys
  // are real key events.
  void returnPressesFocusedButtonElseApply_data() {
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("focus");  // object name, or empty for no focus at all
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("outcome");  // a status title, or "image chooser", "folder chooser"
    QTest::newRow("nothing selected, drop zone") << "ready" << "filePicker" << int(Qt::Key_Return)
                                                 << "folder chooser";
    QTest::newRow("original, drop zone, Return") << "original" << "filePicker" << int(Qt::Key_Return)
                                                 << "folder chooser";
    QTest::newRow("original, drop zone, keypad Enter") << "original" << "filePicker" << int(Qt::Key_Enter)
                                                       << "folder chooser";
    QTest::newRow("original, drop zone, Space") << "original" << "filePicker" << int(Qt::Key_Space)
                                                << "folder chooser";
    // After a write the focus is often left on the drop zone: Return must not write again.
    QTest::newRow("completed, drop zone") << "completed" << "filePicker" << int(Qt::Key_Return) << "folder chooser";
    QTest::newRow("original, no focus") << "original" << "" << int(Qt::Key_Return) << "Updating system";
    QTest::newRow("original, Apply Update") << "original" << "applyUpdate" << int(Qt::Key_Return)
                                            << "Updating system";
    QTest::newRow("original, Choose Image") << "original" << "chooseImage" << int(Qt::Key_Return)
                                            << "image chooser";
    QTest::newRow("original, Change Folder, keypad Enter") << "original" << "chooseFolder" << int(Qt::Key_Enter)
                                                           << "folder chooser";
    QTest::newRow("updated, drop zone") << "updated" << "filePicker" << int(Qt::Key_Return) << "folder chooser";
    QTest::newRow("updated, Restore Original") << "updated" << "restoreOriginal" << int(Qt::Key_Return)
                                               << "Restoring original";
  }
  void returnPressesFocusedButtonElseApply() {
    QFETCH(QString, state);
    QFETCH(QString, focus);
    QFETCH(int, key);
    QFETCH(QString, outcome);
    QTemporaryDir dir;
    Window w;
    QVERIFY(QTest::qWaitForWindowActive(&w.view));
    reach(w.model, dir.path(), state);

    if (focus.isEmpty()) {
      if (QWidget* focused = QApplication::focusWidget()) focused->clearFocus();
      QVERIFY(QApplication::focusWidget() == nullptr);
      QTest::keyClick(&w.view, Qt::Key(key), key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
    } else {
      QVERIFY2(tabTo(&w.view, focus), qPrintable(focusName()));
      QTest::keyClick(QApplication::focusWidget(), Qt::Key(key),
                      key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
    }

    if (outcome.endsWith("chooser")) {
      QCOMPARE(w.platform.requests.size(), 1);
      QCOMPARE(w.platform.requests.front().directories, outcome == "folder chooser");
      QVERIFY(!w.model.busy());
    } else {
      QVERIFY(w.platform.requests.isEmpty());
      QCOMPARE(w.model.statusTitle(), outcome);
      QCOMPARE(w.model.busy(), outcome == "Updating system" || outcome == "Restoring original");
    }
    QTRY_VERIFY_WITH_TIMEOUT(!w.model.busy(), kWorkTimeoutMs);
  }

  // Tab visits the drop zone, the choose buttons, then the enabled buttons of the bar, left
  // to right; nothing else takes the focus.
  void tabOrderFollowsTheWindow_data() {
    QTest::addColumn<QString>("state");
    QTest::addColumn<QStringList>("chain");
    QTest::newRow("nothing selected") << "ready" << QStringList{"filePicker", "chooseImage", "chooseFolder"};
    QTest::newRow("original selected") << "original"
                                       << QStringList{"filePicker", "chooseImage", "chooseFolder", "applyUpdate"};
    QTest::newRow("completed") << "completed"
                               << QStringList{"filePicker", "chooseImage", "chooseFolder", "showInFileManager",
                                              "restoreOriginal"};
  }
  void tabOrderFollowsTheWindow() {
    QFETCH(QString, state);
    QFETCH(QStringList, chain);
    QTemporaryDir dir;
    Window w;
    QVERIFY(QTest::qWaitForWindowActive(&w.view));
    reach(w.model, dir.path(), state);
    QCOMPARE(tabChain(&w.view), chain);
    // The focus passing over it leaves "Apply Update" the default action.
    QVERIFY(w.button("applyUpdate")->isDefault());
  }

  // Every focus stop looks different with the focus, by a ring of at least 3:1 against what
  // was there before, in the light and the dark palette; the accent-filled "Apply Update"
  // included.
  void focusIsVisible_data() { addPaletteRows(); }
  void focusIsVisible() {
    QFETCH(bool, dark);
    QTemporaryDir dir;
    Window w;
    if (dark) w.view.setPalette(darkPalette());
    QVERIFY(QTest::qWaitForWindowActive(&w.view));
    QStringList checked;
    for (const QString state : {"original", "completed"}) {
      reach(w.model, dir.path() + "/" + state, state);
      for (const QString& name : tabChain(&w.view)) {
        QVERIFY(tabTo(&w.view, name));
        QWidget* stop = QApplication::focusWidget();
        const QImage focused = stop->grab().toImage();
        pressTab(&w.view);
        QVERIFY(focusName() != name);
        const QImage plain = stop->grab().toImage();
        QCOMPARE(focused.size(), plain.size());
        int ring = 0;
        for (int y = 0; y < plain.height(); ++y) {
          for (int x = 0; x < plain.width(); ++x) {
            if (contrastRatio(focused.pixelColor(x, y), plain.pixelColor(x, y)) >= 3.0) ++ring;
          }
        }
        // At least a one-pixel line all round the control.
        const int perimeter = 2 * (stop->width() + stop->height()) * plain.devicePixelRatio();
        QVERIFY2(ring >= perimeter, qPrintable(QStringLiteral("%1: %2 of %3").arg(name).arg(ring).arg(perimeter)));
        checked.append(name);
      }
    }
    for (const char* name : {"filePicker", "chooseImage", "chooseFolder", "applyUpdate", "showInFileManager",
                             "restoreOriginal"}) {
      QVERIFY2(checked.contains(name), name);
    }
  }

  // A screen reader reads every control and text of the window by a name that says what
  // it is: the drop zone with the selected file, the file and folder lines in full even
  // when shortened on screen, the status texts, and the progress bar by the operation.
  void screenReaderReadsEveryControl() {
    QTemporaryDir dir;
    Window w;
    QCOMPARE(accessibleName(w.dropZone()), QStringLiteral("Drop zone for a folder or disk image, nothing selected"));
    QCOMPARE(accessibleName(w.child<QWidget>("fileName")), QStringLiteral("Drop a folder or disk image here"));
    QCOMPARE(accessibleName(w.child<QWidget>("folderPath")), QStringLiteral("Original Classic 1.72 firmware"));

    QString deep = dir.path();
    for (int level = 0; level < 6; ++level) deep += QStringLiteral("/a-rather-long-folder-name-number-%1").arg(level);
    const QString folder = writeDemo(deep, DemoKind::systemFolder, false);
    w.model.select(QUrl::fromLocalFile(folder));
    QCOMPARE(accessibleName(w.child<QWidget>("statusProgress")), QStringLiteral("Checking file"));
    QTRY_VERIFY_WITH_TIMEOUT(!w.model.busy(), kWorkTimeoutMs);

    auto* path = w.child<ElidedLabel>("folderPath");
    QTRY_VERIFY(path->shownText() != path->fullText());
    const QString file = folder + "/MPC2000.SYS";
    QCOMPARE(accessibleName(path), folder);
    QCOMPARE(accessibleName(w.child<QWidget>("fileName")), QStringLiteral("MPC2000.SYS"));
    QCOMPARE(accessibleName(w.dropZone()),
             QStringLiteral("Drop zone for a folder or disk image, selected: MPC2000.SYS"));
    QCOMPARE(QAccessible::queryAccessibleInterface(w.dropZone())->text(QAccessible::Description), file);
    QCOMPARE(accessibleName(w.child<QWidget>("statusTitle")), QStringLiteral("Ready to update"));
    QCOMPARE(accessibleName(w.child<QWidget>("statusDetail")), w.model.statusDetail());
    QCOMPARE(QAccessible::queryAccessibleInterface(w.child<QWidget>("statusDetail"))->role(),
             QAccessible::StaticText);
    QCOMPARE(accessibleName(w.child<QWidget>("features")).split('\n').size(), 4);
    QCOMPARE(accessibleName(w.child<QWidget>("version")), QStringLiteral("Version 1.0"));

    w.model.apply(false);
    QCOMPARE(accessibleName(w.child<QWidget>("statusProgress")), QStringLiteral("Updating system"));
    QTRY_VERIFY_WITH_TIMEOUT(!w.model.busy(), kWorkTimeoutMs);

    // Nothing shown is left without a name: every visible text, control and focus stop.
    QList<QAccessibleInterface*> pending{QAccessible::queryAccessibleInterface(&w.view)};
    int named = 0;
    while (!pending.isEmpty()) {
      QAccessibleInterface* face = pending.takeLast();
      for (int i = 0; i < face->childCount(); ++i) pending.append(face->child(i));
      const QAccessible::State state = face->state();
      const bool readable = face->role() == QAccessible::StaticText || face->role() == QAccessible::PushButton ||
                            face->role() == QAccessible::ProgressBar || state.focusable;
      if (!readable || state.invisible) continue;
      QVERIFY2(!face->text(QAccessible::Name).trimmed().isEmpty(),
               qPrintable(face->object()->objectName() + " " + face->object()->metaObject()->className()));
      ++named;
    }
    QVERIFY(named >= 12);
  }

  // However small the window, the buttons stay in view and the column scrolls instead.
  void keepsButtonsVisibleWhenSmall() {
    QTemporaryDir dir;
    Window w;
    // A long failure sentence makes the column taller than the window.
    w.model.select(QUrl::fromLocalFile(dir.filePath(QStringLiteral("missing word ").repeated(80).trimmed())));
    QVERIFY(w.model.hasError());
    w.view.resize(300, 200);
    QCOMPARE(w.view.size(), QSize(600, 520));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);

    // The buttons, and the status title and sentence, whole and outside what scrolls.
    for (QWidget* shown : {static_cast<QWidget*>(w.button("applyUpdate")), w.child<QWidget>("statusTitle"),
                           w.child<QWidget>("statusDetail")}) {
      const QRect inView(shown->mapTo(&w.view, QPoint(0, 0)), shown->size());
      QVERIFY2(w.view.rect().contains(inView) && shown->visibleRegion().boundingRect() == shown->rect(),
               qPrintable(QStringLiteral("%1 to %2 of %3").arg(shown->objectName()).arg(inView.bottom()).arg(w.view.height())));
      QVERIFY(!w.child<QScrollArea>("content")->isAncestorOf(shown));
    }
    QTRY_VERIFY(w.child<QScrollArea>("content")->verticalScrollBar()->maximum() > 0);
  }

  // At a 16-point desktop font every text grows with it, in the window's proportions, and
  // the window grows so that no fixed text is cut: the labels get their whole width, the
  // drop zone's lines are shown whole, and nothing reaches past the window's edge.
  void largeDesktopFontCutsNoText_data() {
    QTest::addColumn<QString>("state");
    QTest::newRow("nothing selected") << "ready";
    QTest::newRow("completed") << "completed";
  }
  void largeDesktopFontCutsNoText() {
    QFETCH(QString, state);
    QTemporaryDir dir;
    Window w;
    reach(w.model, dir.path(), state);
    const ApplicationFont large(16);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QTRY_VERIFY(w.view.width() >= w.view.minimumWidth());

    // Sizes relative to the desktop's: the title twice, secondary text smaller.
    const auto points = [&](const char* name) { return w.child<QWidget>(name)->font().pointSizeF(); };
    QCOMPARE(points("fileName"), 16.0);
    QCOMPARE(points("appTitle"), 32.0);
    QVERIFY(points("folderPath") < 16 && points("folderPath") > 12);
    QVERIFY(points("statusDetail") < 16 && points("statusDetail") > 12);

    if (state == "ready") {
      for (const char* name : {"fileName", "folderPath"}) {
        auto* line = w.child<ElidedLabel>(name);
        QCOMPARE(line->shownText(), line->fullText());
      }
    }
    QList<QWidget*> texts;
    for (QLabel* label : w.view.findChildren<QLabel*>()) {
      if (!label->wordWrap()) texts.append(label);
    }
    for (QPushButton* button : w.view.findChildren<QPushButton*>()) texts.append(button);
    for (QWidget* text : texts) {
      if (!text->isVisibleTo(&w.view)) continue;
      const QString name = text->objectName() + " " + text->property("text").toString();
      QVERIFY2(text->width() >= text->sizeHint().width(), qPrintable(name));
      const QRect inView(text->mapTo(&w.view, QPoint(0, 0)), text->size());
      QVERIFY2(inView.right() < w.view.width(), qPrintable(name));
    }
  }

  // Secondary text and the error red read at 4.5:1 or better on both backgrounds they
  // stand on, and the border of a drop about to be taken at 3:1, is two pixels wide and
  // painted so, in the light and the dark palette.
  void colorsReadWell_data() { addPaletteRows(); }
  void colorsReadWell() {
    QFETCH(bool, dark);
    QTemporaryDir dir;
    Window w;
    if (dark) w.view.setPalette(darkPalette());
    const QPalette& palette = w.view.palette();
    const QColor window = palette.color(QPalette::Window);
    const QColor base = palette.color(QPalette::Base);
    // The colour each label is painted in, as it comes out over its background.
    const auto contrast = [&](const char* name, const QColor& background) {
      return contrastRatio(composited(w.child<QWidget>(name)->palette().color(QPalette::WindowText), background),
                           background);
    };
    for (const char* name : {"version", "note", "features", "statusDetail"}) {
      QVERIFY2(contrast(name, window) >= 4.5, name);
    }
    QVERIFY(contrast("folderPath", base) >= 4.5);

    w.model.select(QUrl::fromLocalFile(dir.filePath("no such folder")));
    QVERIFY(w.model.hasError());
    for (const char* name : {"statusTitle", "statusDetail"}) {
      QVERIFY2(contrast(name, window) >= 4.5, name);
    }

    QVERIFY(sendDrag(w.dropZone(), {QUrl::fromLocalFile(dir.path())}));
    const QColor border = w.view.dropBorderColor();
    QVERIFY(contrastRatio(border, base) >= 3.0);
    QVERIFY(contrastRatio(border, window) >= 3.0);
    const QImage image = w.dropZone()->grab().toImage();
    const int dpr = qRound(image.devicePixelRatio());
    for (int y = 0; y < 2 * dpr; ++y) QCOMPARE(image.pixelColor(image.width() / 2, y).rgb(), border.rgb());
    sendDragLeave(w.dropZone());

    // The default action's label against its accent fill, as the style paints it: down a
    // column of the button's padding, clear of the label and of the frame.
    reach(w.model, dir.path(), "original");
    QPushButton* apply = w.button("applyUpdate");
    QVERIFY(apply->isEnabled());
    const QImage face = apply->grab().toImage();
    const int scale = qRound(face.devicePixelRatio());
    const QColor label = apply->palette().color(QPalette::ButtonText);
    for (int y = 4 * scale; y < face.height() - 4 * scale; ++y) {
      const QColor fill = face.pixelColor(face.width() - 5 * scale, y);
      QVERIFY2(contrastRatio(label, fill) >= 4.5, qPrintable(fill.name() + " at " + QString::number(y)));
    }
  }
};

QTEST_MAIN(UpdaterViewTest)
#include "updater_view_test.moc"
