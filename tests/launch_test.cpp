// SPDX-License-Identifier: GPL-3.0-or-later
// Starting the window with a location: the command line is read after Qt has taken its
// own options, and the location reaches the model by the same path as a drop on the
// window, so both end in the same state.

#include <QTemporaryDir>
#include <QtTest>

#include "app/launch_options.h"
#include "app/updater_model.h"
#include "app_fixtures.h"

using namespace sysmender;
using namespace sysmender::testing;

Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// Everything the window shows of a model.
QStringList shown(const UpdaterModel& model) {
  return {model.fileURL().toString(), model.statusTitle(), model.statusDetail(),
          model.hasError() ? QStringLiteral("error") : QStringLiteral("no error"),
          model.selection() ? QString::fromStdString(model.selection()->sha256()) : QStringLiteral("no selection")};
}

}  // namespace

class LaunchTest : public QObject {
  Q_OBJECT

 private slots:
  void readsOneLocation_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<std::optional<QString>>("location");
    const std::optional<QString> usage;
    QTest::newRow("none") << QStringList{} << std::optional<QString>(QString());
    QTest::newRow("one path") << QStringList{"demo/original"} << std::optional<QString>("demo/original");
    QTest::newRow("name with a space") << QStringList{"my disks/A.IMG"} << std::optional<QString>("my disks/A.IMG");
    QTest::newRow("dash after --") << QStringList{"--", "-odd.img"} << std::optional<QString>("-odd.img");
    QTest::newRow("lone dash is a name") << QStringList{"-"} << std::optional<QString>("-");
    QTest::newRow("unknown option") << QStringList{"--frobnicate", "x.img"} << usage;
    QTest::newRow("two paths") << QStringList{"a.img", "b.img"} << usage;
    QTest::newRow("empty path") << QStringList{""} << usage;
  }

  void readsOneLocation() {
    QFETCH(QStringList, arguments);
    QFETCH(std::optional<QString>, location);
    QCOMPARE(launchLocation(arguments), location);
  }

  // For every kind of location, given as a relative path, an absolute path or a file URL,
  // the model ends exactly where a drop of the same item leaves it.
  void selectsAsADropWould_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("updated");
    QTest::addColumn<QString>("form");
    for (const auto& [kind, name] : {std::pair{DemoKind::systemFolder, "folder"}, std::pair{DemoKind::imgImage, "img"},
                                     std::pair{DemoKind::hfeImage, "hfe"}}) {
      for (const char* form : {"relative", "absolute", "url"}) {
        QTest::addRow("%s %s original", name, form) << int(kind) << false << QString::fromLatin1(form);
      }
      QTest::addRow("%s relative updated", name) << int(kind) << true << QStringLiteral("relative");
    }
  }

  void selectsAsADropWould() {
    QFETCH(int, kind);
    QFETCH(bool, updated);
    QFETCH(QString, form);
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString chosen = writeDemo(root.path(), DemoKind(kind), updated);

    QString argument = QDir(root.path()).relativeFilePath(chosen);
    if (form == QLatin1String("absolute")) argument = chosen;
    if (form == QLatin1String("url")) argument = QUrl::fromLocalFile(chosen).toString();

    FakePlatform platform;
    UpdaterModel launched(shippedProfile(), platform);
    QVERIFY(openAtLaunch(launched, argument, root.path()));
    QTRY_VERIFY_WITH_TIMEOUT(launched.selection().has_value() && !launched.busy(), kWorkTimeoutMs);

    UpdaterModel dropped(shippedProfile(), platform);
    QVERIFY(dropped.acceptDrop({QUrl::fromLocalFile(chosen)}));
    QTRY_VERIFY_WITH_TIMEOUT(dropped.selection().has_value() && !dropped.busy(), kWorkTimeoutMs);

    QCOMPARE(shown(launched), shown(dropped));
    QCOMPARE(launched.statusTitle(), updated ? QStringLiteral("Update detected") : QStringLiteral("Ready to update"));
    QCOMPARE(launched.canApply(), !updated);
  }

  // What a drop would refuse or fail on, a start refuses or fails on in the same words.
  void failsAsADropWould_data() {
    QTest::addColumn<QString>("name");
    QTest::newRow("not an image") << QStringLiteral("notes.txt");
    QTest::newRow("missing") << QStringLiteral("no such folder");
  }

  void failsAsADropWould() {
    QFETCH(QString, name);
    QTemporaryDir root;
    QVERIFY(root.isValid());
    writeBytes(root.filePath(QStringLiteral("notes.txt")), Bytes{'h', 'i'});

    FakePlatform platform;
    UpdaterModel launched(shippedProfile(), platform);
    QVERIFY(openAtLaunch(launched, name, root.path()));
    QTRY_VERIFY_WITH_TIMEOUT(launched.hasError(), kWorkTimeoutMs);

    UpdaterModel dropped(shippedProfile(), platform);
    QVERIFY(dropped.acceptDrop({QUrl::fromLocalFile(root.filePath(name))}));
    QTRY_VERIFY_WITH_TIMEOUT(dropped.hasError(), kWorkTimeoutMs);

    QCOMPARE(shown(launched), shown(dropped));
    QVERIFY(!launched.selection().has_value());
  }

  // Without its update data the model takes no drop, and so no location at start either.
  void refusedWithoutUpdateData() {
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString chosen = writeDemo(root.path(), DemoKind::systemFolder, false);
    FakePlatform platform;
    UpdaterModel model(root.filePath(QStringLiteral("missing.json")), platform);
    const QStringList before = shown(model);
    QVERIFY(!openAtLaunch(model, chosen, root.path()));
    QCoreApplication::processEvents();
    QCOMPARE(shown(model), before);
  }
};

QTEST_MAIN(LaunchTest)
#include "launch_test.moc"
