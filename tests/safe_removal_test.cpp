// SPDX-License-Identifier: GPL-3.0-or-later
// What the window says about unplugging after a write, and its Eject, against a stand-in
// for the desktop's disk service (udisks_standin.cpp) on a private bus of the test's
// own: the platform here has neither the service nor a stick. The kernel's tables are
// laid out in a temp folder, so the volume the stand-in knows is mounted at that folder.

#include <optional>

#include <QDBusConnection>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include "app/file_names.h"
#include "app/updater_model.h"
#include "app/updater_view.h"
#include "app_fixtures.h"
#include "kernel_tables.h"

using namespace sysmender;
using namespace sysmender::testing;

namespace {

const QString kDone = QStringLiteral("Updated and verified: MPC2000.SYS. Recovery copy kept in the same folder.");
const QString kObjects = QStringLiteral("GetManagedObjects /org/freedesktop/UDisks2");
const QString kUnmount = QStringLiteral("Unmount /org/freedesktop/UDisks2/block_devices/sdz1 {}");
const QString kPowerOff = QStringLiteral("PowerOff /org/freedesktop/UDisks2/drives/StandIn_Stick {}");
const QString kEject = QStringLiteral("Eject /org/freedesktop/UDisks2/drives/StandIn_Stick {}");

// The stand-in disk service, serving one stick mounted at `mountPoint`, until it goes.
class StandIn {
 public:
  StandIn(const QString& mountPoint, const QStringList& options) {
    process_.setProgram(QStringLiteral(SYSMENDER_UDISKS_STANDIN));
    process_.setArguments(QStringList{QStringLiteral("--mount-point"), mountPoint} + options);
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start();
    // It says "ready" once it owns the service's name.
    while (process_.canReadLine() || process_.waitForReadyRead(kWorkTimeoutMs)) {
      if (process_.readLine() == "ready\n") return;
    }
    qFatal("the stand-in disk service did not start");
  }
  ~StandIn() {
    process_.kill();
    process_.waitForFinished();
  }

  // Every call it received, in order; it stops serving.
  QStringList calls() {
    process_.terminate();
    process_.waitForFinished(kWorkTimeoutMs);
    return QString::fromUtf8(process_.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  }

 private:
  QProcess process_;
};

// A model and its window, reading the test's kernel tables, after the demonstration
// system in `folder` was updated.
struct Written {
  Written(const QString& folder, const KernelTables& tables) : model(shippedProfile(), platform), view(model) {
    model.safeRemoval().setKernelTables(tables);
    writeBytes(folder + QStringLiteral("/MPC2000.SYS"), demoSystem().original);
    model.select(QUrl::fromLocalFile(folder));
    QTRY_VERIFY_WITH_TIMEOUT(!model.busy(), kWorkTimeoutMs);
    model.apply(false);
    QTRY_VERIFY_WITH_TIMEOUT(model.completed(), kWorkTimeoutMs);
    eject = view.findChild<QPushButton*>(QStringLiteral("eject"));
  }

  bool offered() const { return eject->isVisibleTo(&view) && eject->isEnabled(); }

  FakePlatform platform;
  UpdaterModel model;
  UpdaterView view;
  QPushButton* eject = nullptr;
};

}  // namespace

class SafeRemovalTest : public QObject {
  Q_OBJECT

 private slots:
  // A bus of the test's own, in a folder of its own: the program's "system bus".
  void initTestCase() {
    QVERIFY(busDir_.isValid());
    QFile config(busDir_.filePath(QStringLiteral("bus.conf")));
    QVERIFY(config.open(QIODevice::WriteOnly));
    config.write(QStringLiteral(
                     "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN\"\n"
                     " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                     "<busconfig>\n"
                     "  <type>sysmender-test</type>\n"
                     "  <listen>unix:dir=%1</listen>\n"
                     "  <auth>EXTERNAL</auth>\n"
                     "  <policy context=\"default\">\n"
                     "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                     "    <allow eavesdrop=\"true\"/>\n"
                     "    <allow own=\"*\"/>\n"
                     "  </policy>\n"
                     "</busconfig>\n")
                     .arg(busDir_.path())
                     .toUtf8());
    config.close();
    bus_.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--config-file=") + config.fileName(),
                                               QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    if (!bus_.waitForStarted()) QSKIP("dbus-daemon cannot be started here (tools/install-deps installs it)");
    QVERIFY(bus_.waitForReadyRead(kWorkTimeoutMs));
    const QByteArray address = bus_.readLine().trimmed();
    QVERIFY(address.startsWith("unix:"));
    // Read by the first use of the system bus, which is after this.
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", address);
    QVERIFY(QDBusConnection::systemBus().isConnected());
  }

  void cleanupTestCase() {
    bus_.terminate();
    bus_.waitForFinished();
  }

  // Each case: whether the disk service is on the bus and its options, what the window
  // says and offers after the write, how often Eject is pressed, what it says and offers
  // then, and the calls the service received, in order.
  void afterAWriteToAStick_data() {
    QTest::addColumn<bool>("served");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("said");
    QTest::addColumn<bool>("offered");
    QTest::addColumn<int>("presses");
    QTest::addColumn<QString>("saidAfter");
    QTest::addColumn<bool>("offeredAfter");
    QTest::addColumn<QStringList>("calls");

    const QString writtenSampler = QStringLiteral("The file is written and synced; press Eject before unplugging SAMPLER.");
    const QString safeSampler = QStringLiteral("It is now safe to remove SAMPLER.");
    const QString label = QStringLiteral("--label");
    const QString sampler = QStringLiteral("SAMPLER");
    QTest::newRow("unmounted and powered off, named by its label")
        << true << QStringList{label, sampler} << writtenSampler << true << 1 << safeSampler << false
        << QStringList{kObjects, kUnmount, kPowerOff};
    QTest::newRow("a drive that cannot power off ejects its medium; no label, so the device's name")
        << true << QStringList{QStringLiteral("--no-power-off")}
        << QStringLiteral("The file is written and synced; press Eject before unplugging sdz1.") << true << 1
        << QStringLiteral("It is now safe to remove sdz1.") << false << QStringList{kObjects, kUnmount, kEject};
    QTest::newRow("busy once: Eject stays, and the second press ejects")
        << true << QStringList{label, sampler, QStringLiteral("--unmount-error"), QStringLiteral("org.freedesktop.UDisks2.Error.DeviceBusy")}
        << writtenSampler << true << 2 << safeSampler << false
        << QStringList{kObjects, kUnmount, kUnmount, kPowerOff};
    QTest::newRow("busy: says so and keeps Eject")
        << true << QStringList{label, sampler, QStringLiteral("--unmount-error"), QStringLiteral("org.freedesktop.UDisks2.Error.DeviceBusy")}
        << writtenSampler << true << 1
        << QStringLiteral("SAMPLER is still in use by a program: close that program and press Eject again, or eject "
                          "SAMPLER in the file manager, before unplugging it.")
        << true << QStringList{kObjects, kUnmount};
    QTest::newRow("not allowed")
        << true << QStringList{label, sampler, QStringLiteral("--unmount-error"),
                                       QStringLiteral("org.freedesktop.UDisks2.Error.NotAuthorizedCanObtain")}
        << writtenSampler << true << 1
        << QStringLiteral("This user may not eject SAMPLER from here: eject it in the file manager before unplugging "
                          "it, as it stays in use until it is unmounted.")
        << false << QStringList{kObjects, kUnmount};
    QTest::newRow("any other refusal, in the service's words")
        << true << QStringList{label, sampler, QStringLiteral("--unmount-error"), QStringLiteral("org.freedesktop.UDisks2.Error.Failed")}
        << writtenSampler << true << 1
        << QStringLiteral("SAMPLER could not be ejected (Stand-in refuses: org.freedesktop.UDisks2.Error.Failed): "
                          "eject it in the file manager before unplugging it.")
        << false << QStringList{kObjects, kUnmount};
    QTest::newRow("unmounted but not powered off: safe all the same")
        << true << QStringList{label, sampler, QStringLiteral("--power-off-error"),
                                       QStringLiteral("org.freedesktop.UDisks2.Error.NotAuthorized")}
        << writtenSampler << true << 1 << safeSampler << false << QStringList{kObjects, kUnmount, kPowerOff};
    const QString fixed = QStringLiteral(
        "Eject SAMPLER in the file manager before unplugging it: it stays in use until it is unmounted, and the disk "
        "service UDisks2 does not count its drive as removable.");
    QTest::newRow("a drive the service counts as fixed")
        << true << QStringList{label, sampler, QStringLiteral("--not-removable")} << fixed << false << 0
        << fixed << false << QStringList{kObjects};
    const QString absent = QStringLiteral(
        "Eject sdz1 in the file manager before unplugging it: it stays in use until it is unmounted, and the disk "
        "service UDisks2 is not available to do that from here.");
    QTest::newRow("no disk service at all")
        << false << QStringList() << absent << false << 0 << absent << false << QStringList{};
  }

  void afterAWriteToAStick() {
    QFETCH(bool, served);
    QFETCH(QStringList, options);
    QFETCH(QString, said);
    QFETCH(bool, offered);
    QFETCH(int, presses);
    QFETCH(QString, saidAfter);
    QFETCH(bool, offeredAfter);
    QFETCH(QStringList, calls);

    KernelTablesFixture kernel;
    kernel.add({"8:250", "pci0/usb3/3-1/3-1:1.0/host9/block/sdz", "sdz1", "1", ""});
    const QString stick = displayPath(kernel.mountPoint("stick"));
    kernel.mount("8:250", stick.toStdString(), "/dev/sdz1");
    std::optional<StandIn> standIn;
    if (served) standIn.emplace(stick, options);

    Written window(stick, kernel.tables);
    QTRY_COMPARE_WITH_TIMEOUT(window.model.statusDetail(), kDone + QLatin1Char(' ') + said, kWorkTimeoutMs);
    QCOMPARE(window.model.statusTitle(), QStringLiteral("Update complete"));
    QCOMPARE(window.offered(), offered);
    for (int press = 0; press < presses; ++press) {
      QVERIFY(window.offered());
      window.eject->click();
      // While it goes, nothing can write to the volume or press Eject again.
      QVERIFY(window.model.busy() && !window.model.canRestore() && !window.eject->isEnabled());
      QVERIFY(window.model.statusDetail().startsWith(kDone + QStringLiteral(" Ejecting ")));
      QCOMPARE(window.model.progress(), 0.0);
      QTRY_VERIFY_WITH_TIMEOUT(!window.model.busy(), kWorkTimeoutMs);
    }
    QCOMPARE(window.model.statusDetail(), kDone + QLatin1Char(' ') + saidAfter);
    QCOMPARE(window.offered(), offeredAfter);
    QVERIFY(!window.model.hasError());
    if (saidAfter.startsWith(QStringLiteral("It is now safe"))) {
      // The file went with its volume: nothing is offered that would reach for it.
      QVERIFY(!window.model.canApply() && !window.model.canRestore() && !window.model.canRecover());
      QVERIFY(!window.view.findChild<QPushButton*>(QStringLiteral("showInFileManager"))->isVisibleTo(&window.view));
      QVERIFY(!window.eject->isVisibleTo(&window.view));
    } else {
      QVERIFY(window.model.canRestore());
    }
    QCOMPARE(standIn ? standIn->calls() : QStringList(), calls);
  }

  // Off removable media there is nothing to unplug: the disk service is not even asked,
  // though it would call the folder a stick. A new choice forgets what was said.
  void saysNothingOffRemovableMedia() {
    KernelTablesFixture kernel;
    kernel.add({"8:1", "pci0/ata1/host0/block/sda", "sda1", "0", ""});
    const QString disk = displayPath(kernel.mountPoint("disk"));
    kernel.mount("8:1", disk.toStdString(), "/dev/sda1");
    StandIn standIn(disk, {QStringLiteral("--label"), QStringLiteral("SAMPLER")});

    Written window(disk, kernel.tables);
    QCOMPARE(window.model.statusDetail(), kDone);
    QVERIFY(!window.offered());
    QCOMPARE(window.model.safeRemoval().stage(), SafeRemoval::Stage::none);
    QCOMPARE(standIn.calls(), QStringList());
  }

  void aNewChoiceForgetsTheStick() {
    KernelTablesFixture kernel;
    kernel.add({"8:250", "pci0/usb3/3-1/3-1:1.0/host9/block/sdz", "sdz1", "1", ""});
    const QString stick = displayPath(kernel.mountPoint("stick"));
    kernel.mount("8:250", stick.toStdString(), "/dev/sdz1");
    StandIn standIn(stick, {QStringLiteral("--label"), QStringLiteral("SAMPLER")});

    Written window(stick, kernel.tables);
    QTRY_VERIFY_WITH_TIMEOUT(window.offered(), kWorkTimeoutMs);
    window.model.select(QUrl::fromLocalFile(stick));
    QVERIFY(!window.eject->isVisibleTo(&window.view));
    QTRY_VERIFY_WITH_TIMEOUT(!window.model.busy(), kWorkTimeoutMs);
    QCOMPARE(window.model.statusTitle(), QStringLiteral("Update detected"));
    QVERIFY(!window.model.statusDetail().contains(QStringLiteral("Eject")));
    QVERIFY(!window.offered());
    QCOMPARE(standIn.calls(), QStringList{kObjects});
  }

 private:
  QTemporaryDir busDir_;
  QProcess bus_;
};

QTEST_MAIN(SafeRemovalTest)
#include "safe_removal_test.moc"
