// SPDX-License-Identifier: GPL-3.0-or-later
// The updater model's states and transitions, driven through its public operations with
// the real engine on demonstration files in a temporary folder. Only the desktop services
// are stood in for.

#include <sys/file.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include <QDir>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QUuid>
#include <QTemporaryDir>
#include <QtTest>

#include "app/file_names.h"
#include "app/updater_model.h"
#include "app_fixtures.h"
#include "firmware/profile_note.h"

using namespace sysmender;
using namespace sysmender::testing;

Q_DECLARE_METATYPE(sysmender::testing::DemoKind)

namespace {

// Everything the model shows, for "nothing changed" comparisons.
struct Snapshot {
  QUrl fileURL;
  bool busy = false;
  double progress = 0;
  QString title;
  QString detail;
  bool hasError = false;
  bool completed = false;
  QString selection;  // "profile/state/digest", or empty when absent

  static Snapshot of(const UpdaterModel& model) {
    Snapshot s{model.fileURL(), model.busy(),      model.progress(),  model.statusTitle(),
               model.statusDetail(), model.hasError(), model.completed(), {}};
    if (const auto& found = model.selection()) {
      s.selection = QString::fromStdString(found->profileID()) +
                    (found->state() == FirmwareState::original ? "/original/" : "/updated/") +
                    QString::fromStdString(found->sha256());
    }
    return s;
  }
  bool operator==(const Snapshot&) const = default;
};

char* toString(const Snapshot& s) {
  return QTest::toString(QStringLiteral("{%1 busy=%2 progress=%3 \"%4\" \"%5\" error=%6 completed=%7 %8}")
                             .arg(s.fileURL.toString())
                             .arg(s.busy)
                             .arg(s.progress)
                             .arg(s.title, s.detail)
                             .arg(s.hasError)
                             .arg(s.completed)
                             .arg(s.selection));
}

// The order in which the window would see progress, detail sentences and the end of the
// work, as the model announces them.
class EventLog {
 public:
  explicit EventLog(UpdaterModel& model) {
    QObject::connect(&model, &UpdaterModel::progressChanged, &context_,
                     [this](double p) { entries.append(QStringLiteral("progress %1").arg(p)); });
    QObject::connect(&model, &UpdaterModel::statusDetailChanged, &context_,
                     [this](const QString& d) { entries.append(d); });
    QObject::connect(&model, &UpdaterModel::busyChanged, &context_, [this](bool busy) {
      if (!busy) entries.append(QStringLiteral("idle"));
    });
  }
  QStringList entries;

 private:
  QObject context_;
};

const QString kOriginalDetail = QStringLiteral("Supported system. Apply Update replaces it in the same location.");
const QString kUpdatedDetail = QStringLiteral("Restore Original replaces the system with Classic 1.72 in place.");
const QString kSysSuffix = QStringLiteral(" Use SYS with the original MPC2000.EXE 1.72.");
// A demonstration build says first that its limit is why a real system file is refused,
// and what the owner can do; no other failure carries those sentences.
const QString kUnsupported =
    (ProfileNote::demonstration
         ? QStringLiteral("This demonstration build recognises only the demonstration files, not the system file of a "
                          "real sampler. A genuine MPC2000.SYS needs a build made with a genuine update profile: "
                          "owners.md, the page for owners, says how to get one. ")
         : QString()) +
    QStringLiteral("Unsupported file. Use original ZAZ2000 Adadozo 1.72 firmware. Other releases must be restored "
                   "with their matching updater first. Nothing was written.");

// The system file a location carries: the file itself, or the one inside the image.
Bytes systemIn(const QString& target) {
  const Bytes bytes = readBytes(target);
  if (target.endsWith(QStringLiteral(".IMG"))) return FATImage(ByteView(bytes)).system();
  return bytes;
}

// A recovery copy of `target` holding `bytes`, named the way a write names one.
QString writeRecoveryCopy(const QString& target, const Bytes& bytes) {
  const QString copy =
      target + QStringLiteral(".backup-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
  writeBytes(copy, bytes);
  return copy;
}

QStringList recoveryCopiesOf(const QString& target) {
  const QFileInfo info(target);
  return QDir(info.path()).entryList({info.fileName() + ".backup-*"}, QDir::Files | QDir::Hidden, QDir::Name);
}

}  // namespace

class UpdaterModelTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    QVERIFY2(QFileInfo::exists(shippedProfile()), qPrintable(shippedProfile()));
    QVERIFY(root_.isValid());
  }

  void startsReadyWithNothingToWrite() {
    FakePlatform platform;
    UpdaterModel model(shippedProfile(), platform);
    Snapshot ready;
    ready.title = QStringLiteral("Ready");
    ready.detail = QStringLiteral("Choose a folder or disk image to update in place.");
    QCOMPARE(Snapshot::of(model), ready);
    QVERIFY(model.canChoose());
    QVERIFY(!model.canApply());
    QVERIFY(!model.canRestore());
    model.apply(false);
    model.apply(true);
    model.revealFile();
    QCOMPARE(Snapshot::of(model), ready);
    QVERIFY(platform.revealed.isEmpty());
  }

  // Without usable update data the window still comes up, says why, and refuses every
  // gesture without a word.
  void withoutEngineRefusesEverything_data() {
    QTest::addColumn<QString>("profile");
    QTest::addColumn<QString>("detail");
    QTest::addColumn<bool>("exact");
    QTest::newRow("file missing") << "missing" << "Update data is missing. Extract the application again." << true;
    QTest::newRow("no path at all") << "" << "Update data is missing. Extract the application again." << true;
    QTest::newRow("one byte added") << "damaged" << "The update data is damaged. Extract the application again."
                                    << true;
    QTest::newRow("a folder in its place (platform error)") << "folder" << "Is a directory" << false;
  }
  void withoutEngineRefusesEverything() {
    QFETCH(QString, profile);
    QFETCH(QString, detail);
    QFETCH(bool, exact);
    QTemporaryDir dir;
    QString path;
    if (profile == "missing") {
      path = dir.filePath("firmware_patch.json");
    } else if (profile == "damaged") {
      path = dir.filePath("firmware_patch.json");
      QVERIFY(QFile::copy(shippedProfile(), path));
      QFile file(path);
      QVERIFY(file.open(QIODevice::Append));
      file.write("\n");
    } else if (profile == "folder") {
      path = dir.filePath("firmware_patch.json");
      QVERIFY(QDir().mkpath(path));
    }

    FakePlatform platform;
    UpdaterModel model(path, platform);
    QCOMPARE(model.statusTitle(), QStringLiteral("Cannot open update data"));
    if (exact) {
      QCOMPARE(model.statusDetail(), detail);
    } else {
      QVERIFY2(model.statusDetail().contains(detail), qPrintable(model.statusDetail()));
    }
    QVERIFY(model.hasError());
    QVERIFY(!model.canChoose());

    const Snapshot before = Snapshot::of(model);
    const QString folder = writeDemo(dir.path(), DemoKind::systemFolder, false);
    model.select(QUrl::fromLocalFile(folder));
    QVERIFY(!model.acceptDrop({QUrl::fromLocalFile(folder)}));
    model.chooseFile();
    model.chooseImage();
    model.apply(false);
    model.apply(true);
    QCoreApplication::processEvents();
    QCOMPARE(Snapshot::of(model), before);
    QVERIFY(platform.requests.isEmpty());
  }

  // Every way of choosing leads through "Checking file" to the state the file is in.
  void checksChosenLocation_data() {
    QTest::addColumn<DemoKind>("kind");
    QTest::addColumn<bool>("updated");
    QTest::addColumn<QString>("route");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("detail");

    QTest::newRow("folder, original, select") << DemoKind::systemFolder << false << "select" << "Ready to update"
                                              << kOriginalDetail + kSysSuffix;
    QTest::newRow("folder, original, chooser") << DemoKind::systemFolder << false << "chooser"
                                               << "Ready to update" << kOriginalDetail + kSysSuffix;
    QTest::newRow("folder, updated, drop") << DemoKind::systemFolder << true << "drop" << "Update detected"
                                           << kUpdatedDetail + kSysSuffix;
    QTest::newRow("IMG, original, chooser") << DemoKind::imgImage << false << "chooser" << "Ready to update"
                                            << kOriginalDetail;
    QTest::newRow("IMG, updated, select") << DemoKind::imgImage << true << "select" << "Update detected"
                                          << kUpdatedDetail;
    QTest::newRow("HFE, original, drop") << DemoKind::hfeImage << false << "drop" << "Ready to update"
                                         << kOriginalDetail;
    QTest::newRow("HFE, updated, chooser") << DemoKind::hfeImage << true << "chooser" << "Update detected"
                                           << kUpdatedDetail;
  }
  void checksChosenLocation() {
    QFETCH(DemoKind, kind);
    QFETCH(bool, updated);
    QFETCH(QString, route);
    QFETCH(QString, title);
    QFETCH(QString, detail);
    QTemporaryDir dir;
    const QString chosen = writeDemo(dir.path(), kind, updated);
    const QString target = kind == DemoKind::systemFolder ? chosen + "/MPC2000.SYS" : chosen;

    FakePlatform platform;
    UpdaterModel model(shippedProfile(), platform);
    // The moment the check starts is when its last property, the detail, is set.
    std::optional<Snapshot> checking;
    bool couldChooseWhileChecking = true;
    connect(&model, &UpdaterModel::statusDetailChanged, this, [&](const QString& text) {
      if (text == QStringLiteral("Checking the firmware version…")) {
        checking = Snapshot::of(model);
        couldChooseWhileChecking = model.canChoose();
      }
    });

    if (route == "select") {
      // Dots are removed before the location is resolved: "missing/.." need not exist.
      model.select(QUrl::fromLocalFile(dir.path() + "/./missing/../" + QDir(dir.path()).relativeFilePath(chosen)));
    } else if (route == "drop") {
      QVERIFY(model.acceptDrop({QUrl::fromLocalFile(chosen)}));
      QVERIFY(!checking);  // taken now, checked once the event loop runs
    } else {
      kind == DemoKind::systemFolder ? model.chooseFile() : model.chooseImage();
      QCOMPARE(platform.requests.size(), 1);
      QVERIFY(!checking);
      platform.pick(QUrl::fromLocalFile(chosen));
    }
    QTRY_VERIFY_WITH_TIMEOUT(checking.has_value(), kWorkTimeoutMs);
    QCOMPARE(checking->fileURL, QUrl::fromLocalFile(target));
    QVERIFY(checking->busy);
    QCOMPARE(checking->title, QStringLiteral("Checking file"));
    QVERIFY(checking->selection.isEmpty());
    QVERIFY(!checking->hasError);
    QVERIFY(!couldChooseWhileChecking);

    QTRY_VERIFY_WITH_TIMEOUT(!model.busy(), kWorkTimeoutMs);
    QCOMPARE(model.statusTitle(), title);
    QCOMPARE(model.statusDetail(), detail);
    QCOMPARE(model.fileURL(), QUrl::fromLocalFile(target));
    QVERIFY(!model.hasError());
    QVERIFY(model.selection().has_value());
    QCOMPARE(model.canApply(), !updated);
    QCOMPARE(model.canRestore(), updated);
    QVERIFY(model.canChoose());
  }

  void configuresChoosers() {
    FakePlatform platform;
    UpdaterModel model(shippedProfile(), platform);
    model.chooseFile();
    model.chooseImage();
    QCOMPARE(platform.requests.size(), 2);

    const ChooserRequest& folder = platform.requests[0];
    QCOMPARE(folder.title, QStringLiteral("Choose a folder or disk"));
    QCOMPARE(folder.message, QStringLiteral("MPC2000.SYS is found automatically and updated in this folder."));
    QVERIFY(folder.directories);
    QVERIFY(folder.nameFilters.isEmpty());

    const ChooserRequest& image = platform.requests[1];
    QCOMPARE(image.title, QStringLiteral("Choose a disk image"));
    QCOMPARE(image.message, QStringLiteral("Update MPC2000.SYS inside an IMG, or a supported HFE, in place."));
    QVERIFY(!image.directories);
    QCOMPARE(image.filterName, QStringLiteral("IMG or HFE disk images, or MPC2000.SYS"));
    // The system file itself is offered too: it stands for its folder.
    for (const char* name : {"DISK.IMG", "disk.img", "Disk.Img", "FLOPPY.HFE", "floppy.hFe", "MPC2000.SYS", "mpc2000.Sys"}) {
      QVERIFY2(QDir::match(image.nameFilters, name), name);
    }
    for (const char* name : {"MPC3000.SYS", "disk.bin", "disk.img.txt"}) {
      QVERIFY2(!QDir::match(image.nameFilters, name), name);
    }

    // Cancelling does nothing; without a window there is no chooser to show.
    platform.pending = nullptr;
    platform.window = false;
    model.chooseFile();
    model.chooseImage();
    QCOMPARE(platform.requests.size(), 2);
    QCOMPARE(model.statusTitle(), QStringLiteral("Ready"));
  }

  // A location the engine cannot resolve is reported, and the one checked before stays
  // selected and ready to write: the status names it, since a write now goes to it.
  void resolveFailureKeepsEarlierSelection_data() {
    QTest::addColumn<QString>("location");
    QTest::addColumn<QString>("detail");
    QTest::addColumn<bool>("exact");
    QTest::newRow("a file that is no image")
        << "notes.txt" << "Choose a folder containing MPC2000.SYS, or an IMG/HFE disk image."
        << true;
    QTest::newRow("folder without a system") << "empty" << "The selected folder must contain exactly one MPC2000.SYS."
                                             << true;
    QTest::newRow("nothing there (platform error)")
        << "nowhere.img" << QString::fromUtf8("\u201Cnowhere.img\u201D cannot be read: No such file or directory.")
        << true;
  }
  void resolveFailureKeepsEarlierSelection() {
    QFETCH(QString, location);
    QFETCH(QString, detail);
    QFETCH(bool, exact);
    QTemporaryDir dir;
    const QString folder = writeDemo(dir.path(), DemoKind::systemFolder, false);
    QVERIFY(QDir(dir.path()).mkdir("empty"));
    writeBytes(dir.filePath("notes.txt"), Bytes{'h', 'i'});

    FakePlatform platform;
    UpdaterModel model(shippedProfile(), platform);
    model.select(QUrl::fromLocalFile(folder));
    QTRY_VERIFY_WITH_TIMEOUT(!model.busy(), kWorkTimeoutMs);
    const Snapshot selected = Snapshot::of(model);

    QSignalSpy busyChanges(&model, &UpdaterModel::busyChanged);
    model.select(QUrl::fromLocalFile(dir.filePath(location)));
    QCOMPARE(busyChanges.count(), 0);
    QCOMPARE(model.statusTitle(), QStringLiteral("Cannot continue"));
    const QString kept = QStringLiteral(" MPC2000.SYS in original-folder stays selected.");
    if (exact) {
      QCOMPARE(model.statusDetail(), detail + kept);
    } else {
      QVERIFY2(model.statusDetail().contains(detail) && model.statusDetail().endsWith(kept),
               qPrintable(model.statusDetail()));
    }
    QVERIFY(model.hasError());
    QVERIFY(model.keptSelection());
    QCOMPARE(model.fileURL(), selected.fileURL);
    QCOMPARE(Snapshot::of(model).selection, selected.selection);
    QVERIFY(model.canApply());

    model.apply(false);
    QVERIFY(model.busy());
    QVERIFY(!model.hasError());
    QVERIFY(!model.keptSelection());
    QTRY_VERIFY_WITH_TIMEOUT(!model.busy(), kWorkTimeoutMs);
    QCOMPARE(model.statusTitle(), QStringLiteral("Update complete"));
    // The write went to the file the status named.
    QCOMPARE(readBytes(folder + "/MPC2000.SYS"), demoSystem().updated);
  }

  // A refusal with nothing selected before has nothing to name.
  void firstRefusalNamesNoFile() {
    QTemporaryDir dir;
    FakePlatform platform;
    UpdaterModel model(shippedProfile(), platform);
    model.select(QUrl::fromLocalFile(dir.filePath("nowhere")));
    QCOMPARE(model.statusTitle(), QStringLiteral("Cannot continue"));
    QVERIFY(!model.statusDetail().contains("stays selected"));
    QVERIFY(!model.keptSelection());
  }

  // A location that resolves but cannot be identified leaves it shown with nothing to
  // write.
  void inspectFailureLeavesNoSelection_data() {
    QTest::addColumn<QString>("situation");
    QTest::addColumn<QString>("detail");
    QTest::newRow("unknown system file") << "unknown-sys" << kUnsupported;
    QTest::newRow("IMG with an unknown system") << "unknown-img" << kUnsupported;
    QTest::newRow("subfolder named MPC2000.SYS")
        << "subfolder"
        << "The file is unavailable, too large or in use. Close other disk tools and try again. It is a folder, not a "
           "file.";
  }
  void inspectFailureLeavesNoSelection() {
    QFETCH(QString, situation);
    QFETCH(QString, detail);
    QTemporaryDir dir;
    const QString good = writeDemo(dir.path(), DemoKind::hfeImage, false);
    const Bytes stranger = demo::Random(7).bytes(4000);
    QString chosen = dir.filePath("bad");
    QString target = chosen + "/MPC2000.SYS";
    if (situation == "unknown-sys") {
      writeBytes(target, stranger);
    } else if (situation == "unknown-img") {
      chosen = target = dir.filePath("bad/DISK.IMG");
      writeBytes(target, floppyHolding(stranger));
    } else {
      QVERIFY(QDir().mkpath(target));
    }

    FakePlatform platform;
    UpdaterModel model(shippedProfile(), platform);
    model.select(QUrl::fromLocalFile(good));
    QTRY_VERIFY_WITH_TIMEOUT(!model.busy(), kWorkTimeoutMs);
    QVERIFY(model.canApply());

    model.select(QUrl::fromLocalFile(chosen));
    QVERIFY(model.busy());
    QTRY_VERIFY_WITH_TIMEOUT(!model.busy(), kWorkTimeoutMs);
    QCOMPARE(model.statusTitle(), QStringLiteral("Cannot continue"));
    QCOMPARE(model.statusDetail(), detail);
    QVERIFY(model.hasError());
    QCOMPARE(model.fileURL(), QUrl::fromLocalFile(target));
    QVERIFY(!model.selection().has_value());
    QVERIFY(!model.canApply());
    QVERIFY(!model.canRestore());
    QVERIFY(model.canChoose());
  }

  // A file another program holds is in use; once that program lets go, the same file is
  // checked again from the status, without choosing it anew, and the offer goes with the
  // refusal. Any other refusal offers nothing of the kind.
  void aFileInUseIsCheckedAgainOnceItsHolderLetsGo() {
    QTemporaryDir dir;
    const QString image = writeDemo(dir.path(), DemoKind::hfeImage, false);
    FakePlatform platform;
    UpdaterModel model(shippedProfile(), platform);
    QVERIFY(!model.checkAgainOffered());
    {
      // A lock of another open file is another holder, as another program's is.
      QFile held(image);
      QVERIFY(held.open(QIODevice::ReadOnly));
      QCOMPARE(::flock(held.handle(), LOCK_EX | LOCK_NB), 0);
      model.select(QUrl::fromLocalFile(image));
      QTRY_VERIFY_WITH_TIMEOUT(!model.busy(), kWorkTimeoutMs);
      QVERIFY(model.hasError());
      QCOMPARE(model.statusDetail(),
               QStringLiteral("The file is unavailable, too large or in use. Close other disk tools and try again. "
                              "Another program holds it locked."));
      QVERIFY(model.checkAgainOffered());
      model.checkAgain();
      QVERIFY(!model.checkAgainOffered());
      QTRY_VERIFY_WITH_TIMEOUT(!model.busy(), kWorkTimeoutMs);
      QVERIFY(model.checkAgainOffered());
    }
    model.checkAgain();
    QTRY_VERIFY_WITH_TIMEOUT(!model.busy(), kWorkTimeoutMs);
    QVERIFY(!model.hasError());
    QVERIFY(model.selection().has_value());
    QVERIFY(model.canApply());
    QVERIFY(!model.checkAgainOffered());

    const QString stranger = dir.filePath("bad/FLOPPY.HFE");
    QVERIFY(QDir().mkpath(dir.filePath("bad")));
    writeBytes(stranger, demo::Random(7).bytes(4000));
    model.select(QUrl::fromLocalFile(stranger));
    QTRY_VERIFY_WITH_TIMEOUT(!model.busy(), kWorkTimeoutMs);
    QVERIFY(model.hasError());
    QVERIFY(!model.checkAgainOffered());
  }

  // On a volume with room for the new file but not for a copy beside it too (a floppy),
  // the refusal offers to keep the copy in a folder the user chooses; the same write then
  // runs with the copy there, every sentence names it by its path, and Recover finds the
  // copies there while that folder is in use. A real small tmpfs makes the refusal.
  void keepsTheCopyInAnotherFolderWhenTheVolumeHasNoRoomForIt() {
    QTemporaryDir volume;
    QTemporaryDir elsewhere;
    const auto page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    const auto pages = [page](std::uint64_t bytes) { return (bytes + page - 1) / page; };
    // The system and the new file fit, with two pages for their folder entries; a copy
    // beside them does not.
    const std::uint64_t size =
        (pages(demoSystem().original.size()) + pages(demoSystem().updated.size()) + 2) * page;
    const std::string options = "size=" + std::to_string(size);
    if (::mount("tmpfs", volume.path().toLocal8Bit().constData(), "tmpfs", 0, options.c_str()) != 0) {
      QSKIP(qPrintable(QStringLiteral("a tmpfs cannot be mounted here: ") + std::strerror(errno)));
    }
    const auto unmount = qScopeGuard([&] { ::umount2(volume.path().toLocal8Bit().constData(), MNT_DETACH); });
    const QString system = volume.filePath("MPC2000.SYS");
    writeBytes(system, demoSystem().original);
    const auto copiesIn = [](const QString& folder) {
      return QDir(folder).entryList({QStringLiteral("MPC2000.SYS.backup-*")}, QDir::Files | QDir::Hidden, QDir::Time);
    };

    FakePlatform platform;
    UpdaterModel model(shippedProfile(), platform);
    model.select(QUrl::fromLocalFile(volume.path()));
    QTRY_VERIFY_WITH_TIMEOUT(!model.busy(), kWorkTimeoutMs);
    QVERIFY(model.canApply());
    QVERIFY(!model.copyFolderOffered());
    // Nothing chosen, nothing offered.
    model.chooseCopyFolder();
    QVERIFY(platform.requests.isEmpty());

    model.apply(false);
    QTRY_VERIFY_WITH_TIMEOUT(!model.busy(), kWorkTimeoutMs);
    QVERIFY(model.hasError());
    QVERIFY2(model.statusDetail().startsWith("Not enough free space"), qPrintable(model.statusDetail()));
    QVERIFY(readBytes(system) == demoSystem().original);
    QVERIFY(copiesIn(volume.path()).isEmpty());
    QVERIFY(model.copyFolderOffered());

    model.chooseCopyFolder();
    QCOMPARE(platform.requests.size(), 1);
    QVERIFY(platform.requests.front().directories);
    QCOMPARE(platform.requests.front().title, QStringLiteral("Choose a folder for the recovery copy"));
    platform.pick(QUrl::fromLocalFile(elsewhere.path()));
    QVERIFY(model.busy());
    QVERIFY(!model.copyFolderOffered());
    QTRY_VERIFY_WITH_TIMEOUT(!model.busy(), kWorkTimeoutMs);

    QVERIFY2(!model.hasError(), qPrintable(model.statusDetail()));
    QVERIFY(readBytes(system) == demoSystem().updated);
    QVERIFY(copiesIn(volume.path()).isEmpty());
    QStringList kept = copiesIn(elsewhere.path());
    QCOMPARE(kept.size(), 1);
    const QString firstCopy = elsewhere.filePath(kept.front());
    QVERIFY(readBytes(firstCopy) == demoSystem().original);
    QCOMPARE(model.statusDetail(), QStringLiteral("Updated in place and verified. Recovery copy: ") + firstCopy);
    QCOMPARE(model.copyFolder(), nativePath(elsewhere.path()));
    QCOMPARE(model.recoveryCopyCount(), 1);
    QVERIFY(!model.copyFolderOffered());

    // Recover lists and takes the copy in that folder, and keeps the new one there too.
    QVERIFY(model.canRecover());
    model.chooseRecoveryCopy();
    QCOMPARE(platform.copyRequests.size(), 1);
    const QList<CopyRow> rows = platform.copyRequests.front().listCopies();
    QCOMPARE(rows.size(), 1);
    QCOMPARE(QFileInfo(rows.front().path), QFileInfo(firstCopy));
    QCOMPARE(rows.front().kind, CopyRow::Kind::original);
    platform.pick(QUrl::fromLocalFile(firstCopy));
    QCOMPARE(platform.questions.size(), 1);
    QVERIFY2(platform.questions.front().details.startsWith("It holds the original"),
             qPrintable(platform.questions.front().details));
    platform.answer(true);
    QTRY_VERIFY_WITH_TIMEOUT(!model.busy(), kWorkTimeoutMs);
    QVERIFY2(!model.hasError(), qPrintable(model.statusDetail()));
    QVERIFY(readBytes(system) == demoSystem().original);
    kept = copiesIn(elsewhere.path());
    QCOMPARE(kept.size(), 2);
    kept.removeAll(QFileInfo(firstCopy).fileName());
    const QString secondCopy = elsewhere.filePath(kept.front());
    QVERIFY(readBytes(secondCopy) == demoSystem().updated);
    QCOMPARE(model.statusDetail(), QStringLiteral("Recovered in place and verified. Recovery copy: ") + secondCopy);
    QCOMPARE(model.recoveryCopyCount(), 2);
    QVERIFY(copiesIn(volume.path()).isEmpty());

    // The folder belongs to that file: another one selected writes its copies beside it.
    const QString other = writeDemo(elsewhere.path(), DemoKind::systemFolder, false);
    model.select(QUrl::fromLocalFile(other));
    QTRY_VERIFY_WITH_TIMEOUT(!model.busy(), kWorkTimeoutMs);
    QVERIFY(model.copyFolder().empty());
    QCOMPARE(model.recoveryCopyCount(), 0);
  }

  void takesOnlyOneDroppedFile_data() {
    QTest::addColumn<QList<QUrl>>("urls");
    QTest::addColumn<bool>("taken");
    const QString a = writeDemo(root_.path() + "/a", DemoKind::systemFolder, false);
    const QString b = writeDemo(root_.path() + "/b", DemoKind::hfeImage, false);
    QTest::newRow("nothing") << QList<QUrl>{} << false;
    QTest::newRow("two files") << QList<QUrl>{QUrl::fromLocalFile(a), QUrl::fromLocalFile(b)} << false;
    QTest::newRow("web address") << QList<QUrl>{QUrl("https://example.com/FLOPPY.HFE")} << false;
    QTest::newRow("one folder") << QList<QUrl>{QUrl::fromLocalFile(a)} << true;
  }
  void takesOnlyOneDroppedFile() {
    QFETCH(QList<QUrl>, urls);
    QFETCH(bool, taken);
    FakePlatform platform;
    UpdaterModel model(shippedProfile(), platform);
    const Snapshot before = Snapshot::of(model);
    QCOMPARE(model.acceptDrop(urls), taken);
    QCOMPARE(Snapshot::of(model), before);
    if (taken) {
      QTRY_VERIFY_WITH_TIMEOUT(model.selection().has_value(), kWorkTimeoutMs);
      QCOMPARE(model.fileURL(), QUrl::fromLocalFile(urls.front().toLocalFile() + "/MPC2000.SYS"));
    } else {
      QCoreApplication::processEvents();
      QCOMPARE(Snapshot::of(model), before);
    }
  }

  void ignoresLocationsThatAreNotFiles() {
    FakePlatform platform;
    UpdaterModel model(shippedProfile(), platform);
    const Snapshot before = Snapshot::of(model);
    model.select(QUrl("https://example.com/FLOPPY.HFE"));
    model.select(QUrl());
    QCOMPARE(Snapshot::of(model), before);
  }

  // While a job runs, no gesture can start another or change what is shown.
  void refusesEverythingWhileBusy_data() {
    QTest::addColumn<bool>("writing");
    QTest::newRow("checking") << false;
    QTest::newRow("writing") << true;
  }
  void refusesEverythingWhileBusy() {
    QFETCH(bool, writing);
    QTemporaryDir dir;
    const QString first = writeDemo(dir.path() + "/first", DemoKind::systemFolder, false);
    const QString second = writeDemo(dir.path() + "/second", DemoKind::hfeImage, true);

    FakePlatform platform;
    UpdaterModel model(shippedProfile(), platform);
    model.select(QUrl::fromLocalFile(first));
    if (writing) {
      QTRY_VERIFY_WITH_TIMEOUT(!model.busy(), kWorkTimeoutMs);
      model.apply(false);
    }
    QVERIFY(model.busy());
    QVERIFY(!model.canChoose() && !model.canApply() && !model.canRestore());

    // The job's reports wait in the event queue until this test lets the loop run.
    const Snapshot busy = Snapshot::of(model);
    model.select(QUrl::fromLocalFile(second));
    QVERIFY(!model.acceptDrop({QUrl::fromLocalFile(second)}));
    model.chooseFile();
    model.chooseImage();
    model.apply(false);
    model.apply(true);
    QCOMPARE(Snapshot::of(model), busy);
    QVERIFY(platform.requests.isEmpty());

    QTRY_VERIFY_WITH_TIMEOUT(!model.busy(), kWorkTimeoutMs);
    QCOMPARE(model.fileURL(), QUrl::fromLocalFile(first + "/MPC2000.SYS"));
    QCOMPARE(model.statusTitle(), writing ? QStringLiteral("Update complete") : QStringLiteral("Ready to update"));
  }

  // Both directions on every kind of location: each progress report reaches the model in
  // order before the completion, the file changes, a recovery copy stays, and the
  // re-inspected file decides the next button.
  void appliesAndRestores_data() {
    QTest::addColumn<DemoKind>("kind");
    QTest::newRow("system file in a folder") << DemoKind::systemFolder;
    QTest::newRow("IMG") << DemoKind::imgImage;
    QTest::newRow("HFE") << DemoKind::hfeImage;
  }
  void appliesAndRestores() {
    QFETCH(DemoKind, kind);
    QTemporaryDir dir;
    const QString chosen = writeDemo(dir.path(), kind, false);
    const QString target = kind == DemoKind::systemFolder ? chosen + "/MPC2000.SYS" : chosen;
    const QString folder = QFileInfo(target).path();
    const QString name = QFileInfo(target).fileName();
    const Bytes originalFile = readBytes(target);
    const Bytes updatedSystem = kind == DemoKind::hfeImage ? demoHfe().updated : demoSystem().updated;
    const Bytes originalSystem = kind == DemoKind::hfeImage ? demoHfe().original : demoSystem().original;

    FakePlatform platform;
    UpdaterModel model(shippedProfile(), platform);
    model.select(QUrl::fromLocalFile(chosen));
    QTRY_VERIFY_WITH_TIMEOUT(!model.busy(), kWorkTimeoutMs);
    model.revealFile();
    QVERIFY(platform.revealed.isEmpty());

    for (const bool restore : {false, true}) {
      QVERIFY(restore ? model.canRestore() : model.canApply());
      const QStringList backupsBefore = QDir(folder).entryList({name + ".backup-*"}, QDir::Files | QDir::Hidden);
      EventLog log(model);
      model.apply(restore);
      QVERIFY(model.busy());
      QCOMPARE(model.statusTitle(), restore ? QStringLiteral("Restoring original") : QStringLiteral("Updating system"));
      QTRY_VERIFY_WITH_TIMEOUT(!model.busy(), kWorkTimeoutMs);

      QStringList backups = QDir(folder).entryList({name + ".backup-*"}, QDir::Files | QDir::Hidden);
      for (const QString& old : backupsBefore) backups.removeOne(old);
      QCOMPARE(backups.size(), 1);
      const QString done = (restore ? "Restored and verified: " : "Updated and verified: ") + name +
                           ". Recovery copy kept in the same folder.";
      QStringList expected = {
          "Checking the source before writing…",
          "progress 0.1", "Rechecking the selected location…",
          "progress 0.3", restore ? "Preparing the original system…" : "Preparing the update…",
          "progress 0.5", "Creating a recovery copy…",
          "progress 0.7", "Preparing and verifying the replacement…",
          "progress 1",
          (restore ? "Restored in place and verified. Recovery copy: " : "Updated in place and verified. Recovery copy: ") +
              backups.front(),
          "idle", done};
      // The restore starts from the finished write's 1 and goes back to 0 first.
      if (restore) expected.prepend(QStringLiteral("progress 0"));
      QCOMPARE(log.entries, expected);

      QCOMPARE(model.statusTitle(), restore ? QStringLiteral("Original restored") : QStringLiteral("Update complete"));
      QCOMPARE(model.statusDetail(), done);
      QVERIFY(model.completed());
      QVERIFY(!model.hasError());
      QCOMPARE(model.progress(), 1.0);
      QCOMPARE(model.fileURL(), QUrl::fromLocalFile(target));
      QCOMPARE(model.canRestore(), !restore);
      QCOMPARE(model.canApply(), restore);
      QVERIFY(systemIn(target) == (restore ? originalSystem : updatedSystem));
      if (!restore) QVERIFY(readBytes(folder + "/" + backups.front()) == originalFile);

      model.revealFile();
      QCOMPARE(platform.revealed, QStringList(target));
      platform.revealed.clear();
    }

    // A location that cannot be resolved does not take the written file away...
    model.select(QUrl::fromLocalFile(dir.filePath("nowhere")));
    QVERIFY(model.hasError());
    QVERIFY(model.completed());
    model.revealFile();
    QCOMPARE(platform.revealed, QStringList(target));
    platform.revealed.clear();

    // ...but a new check does.
    model.select(QUrl::fromLocalFile(chosen));
    QVERIFY(!model.completed());
    QTRY_VERIFY_WITH_TIMEOUT(!model.busy(), kWorkTimeoutMs);
    model.revealFile();
    QVERIFY(platform.revealed.isEmpty());
  }

  // A write that fails keeps the last progress, offers nothing to show, and lets the file
  // as it is now decide the buttons.
  void failedWriteKeepsLastProgress() {
    QTemporaryDir dir;
    const QString folder = writeDemo(dir.path(), DemoKind::systemFolder, false);
    const QString target = folder + "/MPC2000.SYS";

    FakePlatform platform;
    UpdaterModel model(shippedProfile(), platform);
    model.select(QUrl::fromLocalFile(folder));
    QTRY_VERIFY_WITH_TIMEOUT(!model.busy(), kWorkTimeoutMs);
    QVERIFY(model.canApply());

    // Someone else updates the file after it was checked.
    writeBytes(target, demoSystem().updated);
    model.apply(false);
    QTRY_VERIFY_WITH_TIMEOUT(!model.busy(), kWorkTimeoutMs);

    QCOMPARE(model.statusTitle(), QStringLiteral("Cannot continue"));
    QCOMPARE(model.statusDetail(),
             QStringLiteral("The selected file changed. Select its location again. Nothing was written."));
    QVERIFY(model.hasError());
    QVERIFY(!model.completed());
    QCOMPARE(model.progress(), 0.1);
    QVERIFY(model.canRestore());
    QVERIFY(!model.canApply());
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList("MPC2000.SYS"));
    model.revealFile();
    QVERIFY(platform.revealed.isEmpty());
  }

  // Once a file is checked, the detail ends with how many recovery copies it has, after
  // the result or the failure; none, no sentence. Copies of other files do not count.
  void checkCountsRecoveryCopies_data() {
    QTest::addColumn<int>("copies");
    QTest::addColumn<bool>("corrupt");
    QTest::addColumn<QString>("sentence");
    QTest::newRow("none") << 0 << false << "";
    QTest::newRow("one") << 1 << false << " There is 1 recovery copy of this file in its folder.";
    QTest::newRow("three") << 3 << false << " There are 3 recovery copies of this file in its folder.";
    QTest::newRow("two beside a file that fails its check")
        << 2 << true << " There are 2 recovery copies of this file in its folder.";
  }
  void checkCountsRecoveryCopies() {
    QFETCH(int, copies);
    QFETCH(bool, corrupt);
    QFETCH(QString, sentence);
    QTemporaryDir dir;
    const QString folder = writeDemo(dir.path(), DemoKind::systemFolder, false);
    const QString target = folder + "/MPC2000.SYS";
    if (corrupt) writeBytes(target, demo::Random(5).bytes(3000));
    for (int i = 0; i < copies; ++i) writeRecoveryCopy(target, demoSystem().original);
    // Not copies of this file: another name, and a name that only starts like one.
    writeRecoveryCopy(folder + "/OTHER.SYS", demoSystem().original);
    writeBytes(target + ".backup-notes", demoSystem().original);

    FakePlatform platform;
    UpdaterModel model(shippedProfile(), platform);
    model.select(QUrl::fromLocalFile(folder));
    QTRY_VERIFY_WITH_TIMEOUT(!model.busy(), kWorkTimeoutMs);
    QCOMPARE(model.recoveryCopyCount(), copies);
    QCOMPARE(model.canRecover(), copies > 0);
    QCOMPARE(model.hasError(), corrupt);
    QCOMPARE(model.statusDetail(), (corrupt ? kUnsupported : kOriginalDetail + kSysSuffix) + sentence);
  }

  // "Recover from a Copy…": the chooser of the file's copies, then a
  // question naming the copy and what it holds, then the same transaction, progress and
  // completion as a write. The bytes come back exactly; what was there is kept as a new
  // copy, and the copy put back stays.
  void recoversFromAChosenCopy_data() {
    QTest::addColumn<QString>("holds");  // "original" or "unsupported"
    QTest::newRow("the original system") << "original";
    QTest::newRow("a file that is not a supported system") << "unsupported";
  }
  void recoversFromAChosenCopy() {
    QFETCH(QString, holds);
    QTemporaryDir dir;
    const QString image = writeDemo(dir.path(), DemoKind::imgImage, true);
    const Bytes before = readBytes(image);
    const Bytes copied = holds == "original" ? floppyHolding(demoSystem().original) : demo::Random(9).bytes(4000);
    const QString copy = writeRecoveryCopy(image, copied);
    const QString copyName = QFileInfo(copy).fileName();

    FakePlatform platform;
    UpdaterModel model(shippedProfile(), platform);
    model.select(QUrl::fromLocalFile(image));
    QTRY_VERIFY_WITH_TIMEOUT(!model.busy(), kWorkTimeoutMs);
    model.chooseRecoveryCopy();
    QVERIFY(platform.requests.isEmpty());
    QCOMPARE(platform.copyRequests.size(), 1);
    const CopyChooserRequest request = platform.copyRequests.front();
    QCOMPARE(request.title, QStringLiteral("Choose a recovery copy"));
    QCOMPARE(request.message, QStringLiteral("The chosen copy of DISK.IMG is put back in its place."));
    QCOMPARE(request.targetName, QStringLiteral("DISK.IMG"));
    // The chooser's listing is the engine's, each copy identified as the image it is.
    const QList<CopyRow> rows = request.listCopies();
    QCOMPARE(rows.size(), 1);
    QCOMPARE(QFileInfo(rows.front().path), QFileInfo(copy));
    QCOMPARE(rows.front().size, qint64(copied.size()));
    QCOMPARE(rows.front().kind, holds == "original" ? CopyRow::Kind::original : CopyRow::Kind::unsupported);
    QCOMPARE(rows.front().label.isEmpty(), holds != "original");
    QCOMPARE(rows.front().reason.isEmpty(), holds == "original");

    platform.pick(QUrl::fromLocalFile(copy));
    QCOMPARE(platform.questions.size(), 1);
    const ConfirmRequest question = platform.questions.front();
    QVERIFY2(question.text.contains(copyName), qPrintable(question.text));
    if (holds == "original") {
      QVERIFY2(question.details.startsWith("It holds the original Classic 1.72 system (IMG disk image)."),
               qPrintable(question.details));
    } else {
      // The engine's own sentence on why it is not one: random bytes are no FAT image.
      QVERIFY2(question.details.startsWith("It is not a supported system: Use an unpartitioned FAT12/FAT16 IMG."),
               qPrintable(question.details));
    }
    QVERIFY2(question.details.endsWith(" What the file holds now is kept as a new recovery copy first."),
             qPrintable(question.details));
    QVERIFY(!model.busy());
    QVERIFY(readBytes(image) == before);

    EventLog log(model);
    platform.answer(true);
    QVERIFY(model.busy());
    QCOMPARE(model.statusTitle(), QStringLiteral("Recovering from a copy"));
    QVERIFY(!model.canRecover());
    QTRY_VERIFY_WITH_TIMEOUT(!model.busy(), kWorkTimeoutMs);

    QVERIFY2(!model.hasError(), qPrintable(model.statusDetail()));
    QCOMPARE(model.statusTitle(), QStringLiteral("Copy recovered"));
    QCOMPARE(model.statusDetail(), QStringLiteral("Recovered and verified: DISK.IMG. Recovery copy kept in the same folder."));
    QVERIFY(model.completed());
    QCOMPARE(model.progress(), 1.0);
    const QStringList fractions = log.entries.filter(QStringLiteral("progress "));
    QCOMPARE(fractions, QStringList({"progress 0.1", "progress 0.3", "progress 0.5", "progress 0.7", "progress 1"}));
    QVERIFY(readBytes(image) == copied);
    QVERIFY(readBytes(copy) == copied);
    const QStringList copies = recoveryCopiesOf(image);
    QCOMPARE(copies.size(), 2);
    QCOMPARE(model.recoveryCopyCount(), 2);
    const QString fresh = copies.front() == copyName ? copies.back() : copies.front();
    QVERIFY(readBytes(QFileInfo(image).dir().filePath(fresh)) == before);
    // The buttons follow what the file holds now.
    QCOMPARE(model.canApply(), holds == "original");
    QVERIFY(!model.canRestore());
    model.revealFile();
    QCOMPARE(platform.revealed, QStringList(image));
  }

  // A folder whose system file is gone, but not its recovery copy: the failure counts the
  // copy, and the copy can be put back under the name it carries. Nothing is there to
  // keep, and neither the question nor the result says otherwise.
  void recoversADeletedSystemFromItsCopy() {
    QTemporaryDir dir;
    const QString target = dir.filePath("MPC2000.SYS");
    const QString copy = writeRecoveryCopy(target, demoSystem().original);

    FakePlatform platform;
    UpdaterModel model(shippedProfile(), platform);
    model.select(QUrl::fromLocalFile(dir.path()));
    QVERIFY(!model.busy());
    QVERIFY(model.hasError());
    QCOMPARE(model.statusDetail(), QStringLiteral("The selected folder must contain exactly one MPC2000.SYS. "
                                                  "There is 1 recovery copy of this file in its folder."));
    QCOMPARE(model.fileURL(), QUrl::fromLocalFile(target));
    QVERIFY(model.canRecover());
    QVERIFY(!model.canApply() && !model.canRestore());

    model.chooseRecoveryCopy();
    QCOMPARE(platform.copyRequests.size(), 1);
    // The chooser lists the copy of the missing file under the name it carries.
    // A temporary file that a killed recovery of this copy left is listed after it, as a
    // leftover, and is gone once the recovery has run.
    const QString uuid = QFileInfo(copy).fileName().section(QStringLiteral(".backup-"), 1);
    const QString leftover = dir.filePath(QStringLiteral(".mpc-update-%1.partial").arg(uuid));
    writeBytes(leftover, Bytes(demoSystem().original.begin(), demoSystem().original.begin() + 100));
    const QList<CopyRow> rows = platform.copyRequests.front().listCopies();
    QCOMPARE(rows.size(), 2);
    QCOMPARE(QFileInfo(rows.front().path), QFileInfo(copy));
    QCOMPARE(rows.back().kind, CopyRow::Kind::leftover);
    QCOMPARE(QFileInfo(rows.back().path), QFileInfo(leftover));
    platform.pick(QUrl::fromLocalFile(copy));
    QCOMPARE(platform.questions.size(), 1);
    QCOMPARE(platform.questions.front().details,
             QStringLiteral("It holds the original Classic 1.72 system (MPC2000.SYS system file)."));
    platform.answer(true);
    QTRY_VERIFY_WITH_TIMEOUT(!model.busy(), kWorkTimeoutMs);
    QVERIFY2(!model.hasError(), qPrintable(model.statusDetail()));
    QCOMPARE(model.statusDetail(), QStringLiteral("Recovered and verified: MPC2000.SYS."));
    QVERIFY(readBytes(target) == demoSystem().original);
    QCOMPARE(recoveryCopiesOf(target), QStringList(QFileInfo(copy).fileName()));
    QVERIFY(!QFileInfo::exists(leftover));
    QCOMPARE(model.recoveryCopyCount(), 1);
    QVERIFY(model.canApply());
  }

  // An empty system file or image (the placeholder an interrupted recovery into a missing
  // name leaves) is said to be empty, by its name. With a recovery copy beside it, Recover
  // is offered and puts the copy back, with nothing of the empty file to keep.
  void anEmptyFileSaysSoAndItsCopyPutsItBack_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("copy");
    QTest::newRow("system file with a recovery copy") << "MPC2000.SYS" << true;
    QTest::newRow("IMG without one") << "DISK.IMG" << false;
    QTest::newRow("HFE without one") << "FLOPPY.HFE" << false;
  }
  void anEmptyFileSaysSoAndItsCopyPutsItBack() {
    QFETCH(QString, name);
    QFETCH(bool, copy);
    QTemporaryDir dir;
    const QString target = dir.filePath(name);
    writeBytes(target, {});
    const QString copyPath = copy ? writeRecoveryCopy(target, demoSystem().original) : QString();

    FakePlatform platform;
    UpdaterModel model(shippedProfile(), platform);
    model.select(QUrl::fromLocalFile(name == "MPC2000.SYS" ? dir.path() : target));
    QTRY_VERIFY_WITH_TIMEOUT(!model.busy(), kWorkTimeoutMs);
    QVERIFY(model.hasError());
    QCOMPARE(model.statusTitle(), QStringLiteral("Cannot continue"));
    QCOMPARE(model.statusDetail(), name + " is empty: there are no bytes in it to identify." +
                                       (copy ? " There is 1 recovery copy of this file in its folder." : ""));
    QCOMPARE(model.fileURL(), QUrl::fromLocalFile(target));
    QVERIFY(!model.canApply() && !model.canRestore());
    QCOMPARE(model.canRecover(), copy);
    if (!copy) return;

    model.chooseRecoveryCopy();
    QCOMPARE(platform.copyRequests.size(), 1);
    platform.pick(QUrl::fromLocalFile(copyPath));
    QCOMPARE(platform.questions.size(), 1);
    QCOMPARE(platform.questions.front().details,
             QStringLiteral("It holds the original Classic 1.72 system (MPC2000.SYS system file)."));
    platform.answer(true);
    QTRY_VERIFY_WITH_TIMEOUT(!model.busy(), kWorkTimeoutMs);
    QVERIFY2(!model.hasError(), qPrintable(model.statusDetail()));
    QCOMPARE(model.statusDetail(), QStringLiteral("Recovered and verified: MPC2000.SYS."));
    QVERIFY(readBytes(target) == demoSystem().original);
    QCOMPARE(recoveryCopiesOf(target), QStringList(QFileInfo(copyPath).fileName()));
    QVERIFY(model.canApply());
  }

  // Nothing is written when the user cancels the chooser or the question, or picks a file
  // that is not a recovery copy of the selected one; the last is refused with the
  // engine's sentence, without a question.
  void recoverWritesNothingUnlessConfirmed_data() {
    QTest::addColumn<QString>("answer");  // "cancel chooser", "cancel question", "target", "other file's copy"
    QTest::newRow("chooser cancelled") << "cancel chooser";
    QTest::newRow("question cancelled") << "cancel question";
    QTest::newRow("the file itself picked") << "target";
    QTest::newRow("another file's copy picked") << "other file's copy";
  }
  void recoverWritesNothingUnlessConfirmed() {
    QFETCH(QString, answer);
    QTemporaryDir dir;
    const QString folder = writeDemo(dir.path(), DemoKind::systemFolder, true);
    const QString target = folder + "/MPC2000.SYS";
    const QString copy = writeRecoveryCopy(target, demoSystem().original);
    const QString elsewhere = writeRecoveryCopy(dir.filePath("elsewhere/MPC2000.SYS"), demoSystem().original);

    FakePlatform platform;
    UpdaterModel model(shippedProfile(), platform);
    model.select(QUrl::fromLocalFile(folder));
    QTRY_VERIFY_WITH_TIMEOUT(!model.busy(), kWorkTimeoutMs);
    const Snapshot shown = Snapshot::of(model);
    model.chooseRecoveryCopy();
    QCOMPARE(platform.copyRequests.size(), 1);

    if (answer == "cancel question") {
      platform.pick(QUrl::fromLocalFile(copy));
      QCOMPARE(platform.questions.size(), 1);
      platform.answer(false);
    } else if (answer != "cancel chooser") {
      platform.pick(QUrl::fromLocalFile(answer == "target" ? target : elsewhere));
      QVERIFY(platform.questions.isEmpty());
      QVERIFY(model.hasError());
      QCOMPARE(model.statusTitle(), QStringLiteral("Cannot continue"));
      QVERIFY2(model.statusDetail().contains(QStringLiteral("Nothing was written")), qPrintable(model.statusDetail()));
    }
    QVERIFY(!model.busy());
    if (answer.startsWith("cancel")) QCOMPARE(Snapshot::of(model), shown);
    QCoreApplication::processEvents();
    QVERIFY(readBytes(target) == demoSystem().updated);
    QCOMPARE(recoveryCopiesOf(target), QStringList(QFileInfo(copy).fileName()));
  }

  // The item is offered only with a selected file that has copies and while nothing runs.
  void recoverIsOfferedOnlyWithCopiesWhenIdle() {
    QTemporaryDir dir;
    const QString folder = writeDemo(dir.path(), DemoKind::systemFolder, false);
    FakePlatform platform;
    UpdaterModel model(shippedProfile(), platform);
    const auto offered = [&] {
      const qsizetype before = platform.copyRequests.size();
      model.chooseRecoveryCopy();
      const bool asked = platform.copyRequests.size() > before;
      return asked && model.canRecover();
    };
    QVERIFY(!model.canRecover() && !offered());  // nothing selected

    model.select(QUrl::fromLocalFile(folder));
    QVERIFY(!model.canRecover() && !offered());  // checking
    QTRY_VERIFY_WITH_TIMEOUT(!model.busy(), kWorkTimeoutMs);
    QVERIFY(!model.canRecover() && !offered());  // no copy yet

    model.apply(false);
    QVERIFY(!model.canRecover() && !offered());  // writing
    QTRY_VERIFY_WITH_TIMEOUT(!model.busy(), kWorkTimeoutMs);
    QCOMPARE(model.recoveryCopyCount(), 1);
    QVERIFY(offered());  // the write left one

    platform.window = false;
    model.chooseRecoveryCopy();
    QCOMPARE(platform.copyRequests.size(), 1);
  }

 private:
  QTemporaryDir root_;
};

QTEST_GUILESS_MAIN(UpdaterModelTest)
#include "updater_model_test.moc"
