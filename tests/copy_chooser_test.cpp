// SPDX-License-Identifier: GPL-3.0-or-later
// The recovery-copy chooser on the offscreen platform, over real copies on disk identified
// by the real engine: its rows and their order, the keys and clicks that move, choose and
// cancel, what a screen reader reads, and the question that follows a choice in the real
// window.

// Mouse events as the window system delivers them: a double click is two clicks in a row.
#define QTEST_QPA_MOUSE_HANDLING

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QAccessible>
#include <QDialogButtonBox>
#include <QFile>
#include <QHeaderView>
#include <QLocale>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QUuid>
#include <QtTest>

#include "app/app_delegate.h"
#include "app/copy_chooser.h"
#include "app/file_names.h"
#include "app/text_labels.h"
#include "app/updater_model.h"
#include "app_fixtures.h"
#include "base/update_failure.h"
#include "engine/firmware_engine.h"

using namespace sysmender;
using namespace sysmender::testing;

namespace {

// A recovery copy of `target` holding `bytes`, named as a write names one and last
// modified at `written`.
QString writeCopy(const QString& target, const Bytes& bytes, const QDateTime& written) {
  const QString copy =
      target + QStringLiteral(".backup-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
  writeBytes(copy, bytes);
  QFile file(copy);
  if (!file.open(QIODevice::ReadWrite) || !file.setFileTime(written, QFileDevice::FileModificationTime)) {
    qFatal("cannot date %s", qPrintable(copy));
  }
  return copy;
}

// An updated system file with three copies written an hour apart, oldest first: the
// original, the updated system, and bytes that are no system. Beside them, a copy of
// another file and a name that only starts like a copy, which are not listed.
struct ThreeCopies {
  explicit ThreeCopies(const QString& root) {
    target = writeDemo(root, DemoKind::systemFolder, true) + QStringLiteral("/MPC2000.SYS");
    // Whole seconds, as the file system keeps them everywhere.
    const QDateTime now = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch() - 60, Qt::UTC);
    written = {now.addSecs(-7200), now.addSecs(-3600), now};
    copies = {writeCopy(target, demoSystem().original, written[0]), writeCopy(target, demoSystem().updated, written[1]),
              writeCopy(target, demo::Random(3).bytes(1000), written[2])};
    writeCopy(QFileInfo(target).path() + QStringLiteral("/OTHER.SYS"), demoSystem().original, now);
    writeBytes(target + QStringLiteral(".backup-notes"), demoSystem().original);
  }

  // The request the model makes, listing with the engine the program ships.
  CopyChooserRequest request() const {
    CopyChooserRequest request;
    request.title = QStringLiteral("Choose a recovery copy");
    request.message = QStringLiteral("The chosen copy of MPC2000.SYS is put back in its place.");
    request.targetName = QStringLiteral("MPC2000.SYS");
    request.listCopies = [engine = FirmwareEngine(nativePath(shippedProfile())), path = nativePath(target)] {
      return recoveryCopyRows(engine, path);
    };
    return request;
  }

  QString target;
  QList<QDateTime> written;
  QStringList copies;
};

// A request whose listing is given: for what the engine does not list yet (leftovers) and
// for a listing that fails.
CopyChooserRequest givenRows(const std::function<QList<CopyRow>()>& rows) {
  CopyChooserRequest request;
  request.title = QStringLiteral("Choose a recovery copy");
  request.message = QStringLiteral("What the chooser is for.");
  request.targetName = QStringLiteral("MPC2000.SYS");
  request.listCopies = rows;
  return request;
}

// A chooser shown on its own, with its parts, once the copies are listed.
struct Shown {
  explicit Shown(const CopyChooserRequest& request) : chooser(request), chosen(&chooser, &CopyChooser::chosen) {
    chooser.show();
    if (!QTest::qWaitForWindowExposed(&chooser)) qFatal("the chooser was not shown");
    list = chooser.findChild<QTreeWidget*>(QStringLiteral("copyList"));
    details = chooser.findChild<WrappedLabel*>(QStringLiteral("copyDetails"));
    choose = chooser.findChild<QPushButton*>(QStringLiteral("chooseCopy"));
  }

  int current() const { return list->indexOfTopLevelItem(list->currentItem()); }
  QStringList column(int index) const {
    QStringList texts;
    for (int row = 0; row < list->topLevelItemCount(); ++row) texts.append(list->topLevelItem(row)->text(index));
    return texts;
  }
  // The one copy chosen, or an empty URL when none was.
  QUrl chosenCopy() const { return chosen.size() == 1 ? chosen.front().front().toUrl() : QUrl(); }

  CopyChooser chooser;
  QSignalSpy chosen;
  QTreeWidget* list = nullptr;
  WrappedLabel* details = nullptr;
  QPushButton* choose = nullptr;
};

QPoint centreOf(const QTreeWidget* list, int row) {
  return list->visualItemRect(list->topLevelItem(row)).center();
}

// Every name a screen reader finds below `widget`.
QStringList accessibleNames(QWidget* widget) {
  QStringList names;
  QList<QAccessibleInterface*> pending{QAccessible::queryAccessibleInterface(widget)};
  while (!pending.isEmpty()) {
    QAccessibleInterface* face = pending.takeLast();
    if (face == nullptr) continue;
    names.append(face->text(QAccessible::Name));
    for (int i = 0; i < face->childCount(); ++i) pending.append(face->child(i));
  }
  return names;
}

CopyRow row(CopyRow::Kind kind, const QString& path) {
  CopyRow made;
  made.kind = kind;
  made.path = path;
  made.size = 4096;
  made.modified = QDateTime::currentDateTimeUtc();
  return made;
}

}  // namespace

class CopyChooserTest : public QObject {
  Q_OBJECT

 private slots:
  // Newest first, each row with its local date and time to the second, its size and what
  // it holds; the full name in every cell's tooltip and, for the current row, under the
  // list with the engine's reason when it is no system. No column cuts its text.
  void listsCopiesNewestFirst() {
    QTemporaryDir dir;
    const ThreeCopies files(dir.path());
    Shown shown(files.request());
    QTRY_VERIFY_WITH_TIMEOUT(shown.chooser.listed(), kWorkTimeoutMs);

    QCOMPARE(shown.column(2), QStringList({"Not a supported system", "Updated system", "Original Classic 1.72 system"}));
    const QLocale locale;
    // Sizes in the unit the command prints them in: decimal kB, one decimal.
    const auto size = [](std::size_t bytes) {
      return QStringLiteral("%1 kB").arg(QString::number(double(bytes / 100) / 10.0, 'f', 1));
    };
    QCOMPARE(shown.column(1), QStringList({QStringLiteral("1.0 kB"), size(demoSystem().updated.size()),
                                           size(demoSystem().original.size())}));
    const QStringList when = shown.column(0);
    for (int row = 0; row < 3; ++row) {
      const QDateTime local = files.written[2 - row].toLocalTime();
      QVERIFY2(when[row].contains(locale.toString(local.date(), QLocale::ShortFormat)), qPrintable(when[row]));
      QVERIFY2(when[row].contains(local.toString(QStringLiteral("mm:ss"))), qPrintable(when[row]));
      const QString path = files.copies[2 - row];
      for (int column = 0; column < 3; ++column) {
        QCOMPARE(QFileInfo(shown.list->topLevelItem(row)->toolTip(column)), QFileInfo(path));
      }
    }
    for (int column = 0; column < 2; ++column) {
      for (int row = 0; row < 3; ++row) {
        const QString text = shown.list->topLevelItem(row)->text(column);
        QVERIFY2(shown.list->columnWidth(column) >= shown.list->fontMetrics().horizontalAdvance(text), qPrintable(text));
      }
    }
    const int holdsWidth = shown.list->viewport()->width() - shown.list->columnWidth(0) - shown.list->columnWidth(1);
    QVERIFY(holdsWidth >= shown.list->fontMetrics().horizontalAdvance(QStringLiteral("Original Classic 1.72 system")));

    // The newest is current, ready for Return; it is no system, and the engine says why,
    // without the sentence's claim about writing: listing a copy writes nothing.
    QCOMPARE(shown.current(), 0);
    QVERIFY(shown.choose->isEnabled());
    const QStringList lines = shown.details->text().split(QChar(QChar::LineSeparator));
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines[0], QFileInfo(files.copies[2]).fileName());
    QVERIFY2(lines[1].startsWith(QStringLiteral("It is not a supported system: ")), qPrintable(lines[1]));
    QVERIFY2(lines[1].contains(QStringLiteral("Unsupported file.")), qPrintable(lines[1]));
    QVERIFY2(!lines[1].contains(QStringLiteral("written")), qPrintable(lines[1]));
  }

  // Read by the engine while another program writes one copy and another is empty: the
  // busy one says it cannot be read now and why, and can still be chosen (it may be a good
  // copy); the empty one has nothing to put back and cannot be.
  void copiesThatCannotBeReadNowOrAreEmpty() {
    QTemporaryDir dir;
    const ThreeCopies files(dir.path());
    const QDateTime newest = files.written.back().addSecs(30);
    const QString busy = writeCopy(files.target, demoSystem().original, newest.addSecs(-10));
    const QString empty = writeCopy(files.target, Bytes{}, newest);
    // Two open files of one file lock each other like two programs.
    const int writer = ::open(QFile::encodeName(busy).constData(), O_RDONLY | O_CLOEXEC);
    QVERIFY(writer >= 0);
    const auto release = qScopeGuard([writer] { ::close(writer); });
    QCOMPARE(::flock(writer, LOCK_EX | LOCK_NB), 0);

    Shown shown(files.request());
    QTRY_VERIFY_WITH_TIMEOUT(shown.chooser.listed(), kWorkTimeoutMs);
    QCOMPARE(shown.column(2), QStringList({"Empty file", "Cannot be read now", "Not a supported system", "Updated system",
                                           "Original Classic 1.72 system"}));
    QCOMPARE(shown.list->topLevelItem(0)->flags(), Qt::NoItemFlags);
    QCOMPARE(shown.current(), 1);
    QVERIFY(shown.choose->isEnabled());
    QCOMPARE(shown.details->text(), QFileInfo(busy).fileName() + QChar(QChar::LineSeparator) +
                                        QStringLiteral("It cannot be read now: Another program holds it locked for writing."));
    QTest::keyClick(shown.list, Qt::Key_Return);
    QCOMPARE(shown.chosenCopy(), QUrl::fromLocalFile(busy));
  }

  // Arrow keys, Home and End move from copy to copy and the name under the list follows;
  // Return and a double click choose the current copy, Escape chooses nothing.
  void keysAndClicksChoose_data() {
    QTest::addColumn<QList<int>>("keys");
    QTest::addColumn<QString>("gesture");  // "return", "double click", "escape", "cancel button"
    QTest::addColumn<int>("chosen");        // the row chosen, or -1
    QTest::newRow("Return at once") << QList<int>{} << "return" << 0;
    QTest::newRow("Down, Return") << QList<int>{Qt::Key_Down} << "return" << 1;
    QTest::newRow("End, Up, Return") << QList<int>{Qt::Key_End, Qt::Key_Up} << "return" << 1;
    QTest::newRow("End, Home, Return") << QList<int>{Qt::Key_End, Qt::Key_Home} << "return" << 0;
    QTest::newRow("End, Enter") << QList<int>{Qt::Key_End} << "enter" << 2;
    QTest::newRow("double click") << QList<int>{} << "double click" << 2;
    QTest::newRow("Down, Escape") << QList<int>{Qt::Key_Down} << "escape" << -1;
    QTest::newRow("Cancel button") << QList<int>{} << "cancel button" << -1;
  }
  void keysAndClicksChoose() {
    QFETCH(QList<int>, keys);
    QFETCH(QString, gesture);
    QFETCH(int, chosen);
    QTemporaryDir dir;
    const ThreeCopies files(dir.path());
    Shown shown(files.request());
    QTRY_VERIFY_WITH_TIMEOUT(shown.chooser.listed(), kWorkTimeoutMs);
    QCOMPARE(QApplication::focusWidget(), shown.list);

    for (const int key : keys) {
      QTest::keyClick(shown.list, Qt::Key(key));
      const int row = shown.current();
      QVERIFY(row >= 0);
      QCOMPARE(shown.details->text().section(QChar(QChar::LineSeparator), 0, 0),
               QFileInfo(files.copies[2 - row]).fileName());
    }
    if (gesture == "return") QTest::keyClick(shown.list, Qt::Key_Return);
    if (gesture == "enter") QTest::keyClick(shown.list, Qt::Key_Enter);
    if (gesture == "escape") QTest::keyClick(shown.list, Qt::Key_Escape);
    if (gesture == "double click") {
      QTest::mouseDClick(shown.list->viewport(), Qt::LeftButton, {}, centreOf(shown.list, chosen));
    }
    if (gesture == "cancel button") {
      auto* box = shown.chooser.findChild<QDialogButtonBox*>();
      QVERIFY(box != nullptr);
      QTest::mouseClick(box->button(QDialogButtonBox::Cancel), Qt::LeftButton);
    }

    QVERIFY(!shown.chooser.isVisible());
    QCOMPARE(shown.chosen.size(), chosen < 0 ? 0 : 1);
    if (chosen >= 0) QCOMPARE(QFileInfo(shown.chosenCopy().toLocalFile()), QFileInfo(files.copies[2 - chosen]));
  }

  // A leftover of an interrupted write is listed, greyed, and never chosen: the keys pass
  // over it, a click or a double click on it does nothing, and Choose stays off.
  void leftoverIsListedButNotChosen() {
    const QString leftover = QStringLiteral("/media/stick/.MPC2000.SYS.mpc-update-X.partial");
    const QString copy = QStringLiteral("/media/stick/MPC2000.SYS.backup-X");
    Shown shown(givenRows([&] {
      return QList<CopyRow>{row(CopyRow::Kind::leftover, leftover), row(CopyRow::Kind::original, copy)};
    }));
    QTRY_VERIFY_WITH_TIMEOUT(shown.chooser.listed(), kWorkTimeoutMs);
    QCOMPARE(shown.column(2), QStringList({"Leftover of an interrupted write", "Original Classic 1.72 system"}));
    QCOMPARE(shown.list->topLevelItem(0)->toolTip(0), leftover);
    QCOMPARE(shown.current(), 1);

    for (const int key : {Qt::Key_Home, Qt::Key_Up, Qt::Key_PageUp}) {
      QTest::keyClick(shown.list, Qt::Key(key));
      QCOMPARE(shown.current(), 1);
    }
    QTest::mouseClick(shown.list->viewport(), Qt::LeftButton, {}, centreOf(shown.list, 0));
    QTest::mouseDClick(shown.list->viewport(), Qt::LeftButton, {}, centreOf(shown.list, 0));
    QVERIFY(shown.chooser.isVisible());
    QVERIFY(shown.chosen.isEmpty());
    QCOMPARE(shown.current(), 1);
    QVERIFY(shown.choose->isEnabled());

    QTest::keyClick(shown.list, Qt::Key_Return);
    QCOMPARE(shown.chosenCopy(), QUrl::fromLocalFile(copy));

    // With nothing but leftovers there is nothing to choose, and Return does nothing.
    Shown only(givenRows([&] { return QList<CopyRow>{row(CopyRow::Kind::leftover, leftover)}; }));
    QTRY_VERIFY_WITH_TIMEOUT(only.chooser.listed(), kWorkTimeoutMs);
    QVERIFY(!only.choose->isEnabled());
    QTest::keyClick(only.list, Qt::Key_Return);
    QVERIFY(only.chooser.isVisible());
    QVERIFY(only.chosen.isEmpty());
  }

  // Until the copies have been read, the chooser says it is reading them and offers
  // nothing to choose; Return does nothing.
  void saysItIsReading() {
    QSemaphore read;
    Shown shown(givenRows([&read] {
      read.acquire();
      return QList<CopyRow>{row(CopyRow::Kind::original, QStringLiteral("/media/stick/MPC2000.SYS.backup-X"))};
    }));
    // Lets the reading end before the chooser waits for it, however the test ends.
    const auto unblock = qScopeGuard([&read] { read.release(); });
    QCOMPARE(shown.details->text(), QStringLiteral("Reading the recovery copies…"));
    QVERIFY(!shown.choose->isEnabled());
    QTest::keyClick(&shown.chooser, Qt::Key_Return);
    QVERIFY(shown.chooser.isVisible());
    QVERIFY(shown.chosen.isEmpty());
    read.release();
    QTRY_VERIFY_WITH_TIMEOUT(shown.chooser.listed(), kWorkTimeoutMs);
    QVERIFY(shown.choose->isEnabled());
  }

  // When there is nothing to list, or the folder cannot be read, the chooser says so
  // under the empty list and offers nothing to choose.
  void saysWhyNothingIsListed_data() {
    QTest::addColumn<QString>("failure");  // empty: no copies at all
    QTest::addColumn<QString>("details");
    QTest::newRow("no copies left") << QString() << "There are no recovery copies of MPC2000.SYS left in its folder.";
    QTest::newRow("folder unreadable") << "The folder cannot be read. Nothing was written."
                                       << "The folder cannot be read. Nothing was written.";
  }
  void saysWhyNothingIsListed() {
    QFETCH(QString, failure);
    QFETCH(QString, details);
    Shown shown(givenRows([failure]() -> QList<CopyRow> {
      if (!failure.isEmpty()) throw UpdateFailure(FailureKind::unexpected, failure.toStdString());
      return {};
    }));
    QTRY_VERIFY_WITH_TIMEOUT(shown.chooser.listed(), kWorkTimeoutMs);
    QCOMPARE(shown.list->topLevelItemCount(), 0);
    QCOMPARE(shown.details->text(), details);
    QVERIFY(!shown.choose->isEnabled());
    QTest::keyClick(shown.list, Qt::Key_Return);
    QVERIFY(shown.chosen.isEmpty());
  }

  // A screen reader finds the dialog's purpose, the list by the file it belongs to, every
  // cell of every row, the full name under the list, and both buttons.
  void screenReaderReadsTheChooser() {
    QTemporaryDir dir;
    const ThreeCopies files(dir.path());
    Shown shown(files.request());
    QTRY_VERIFY_WITH_TIMEOUT(shown.chooser.listed(), kWorkTimeoutMs);
    QCOMPARE(QAccessible::queryAccessibleInterface(shown.list)->text(QAccessible::Name),
             QStringLiteral("Recovery copies of MPC2000.SYS"));
    QCOMPARE(QAccessible::queryAccessibleInterface(shown.details)->text(QAccessible::Name), shown.details->text());
    const QStringList names = accessibleNames(&shown.chooser);
    QVERIFY(names.contains(QStringLiteral("The chosen copy of MPC2000.SYS is put back in its place.")));
    for (int column = 0; column < 3; ++column) {
      for (const QString& text : shown.column(column)) QVERIFY2(names.contains(text), qPrintable(text));
    }
    for (const char* text : {"Date", "Size", "Contents", "Choose", "Cancel"}) QVERIFY2(names.contains(text), text);
  }

  // In the real window: "Recover from a Copy…" opens the chooser over the file's copies,
  // and choosing one leads to the question naming it; nothing is written before the
  // answer.
  void choosingLeadsToTheQuestion() {
    QTemporaryDir dir;
    const ThreeCopies files(dir.path());
    AppDelegate app(shippedProfile());
    app.applicationDidFinishLaunching();
    QVERIFY(QTest::qWaitForWindowExposed(app.window()));
    app.model()->select(QUrl::fromLocalFile(QFileInfo(files.target).path()));
    QTRY_VERIFY_WITH_TIMEOUT(!app.model()->busy(), kWorkTimeoutMs);
    auto* recover = app.window()->findChild<QAction*>(QStringLiteral("recoverFromCopy"));
    QVERIFY(recover != nullptr && recover->isEnabled());

    recover->trigger();
    CopyChooser* chooser = nullptr;
    QTRY_VERIFY((chooser = app.window()->findChild<CopyChooser*>()) != nullptr);
    QCOMPARE(chooser->windowModality(), Qt::WindowModal);
    QCOMPARE(chooser->windowTitle(), QStringLiteral("Choose a recovery copy"));
    QTRY_VERIFY_WITH_TIMEOUT(chooser->listed(), kWorkTimeoutMs);
    auto* list = chooser->findChild<QTreeWidget*>(QStringLiteral("copyList"));
    QTest::keyClick(list, Qt::Key_End);
    QTest::keyClick(list, Qt::Key_Return);

    QMessageBox* question = nullptr;
    QTRY_VERIFY((question = app.window()->findChild<QMessageBox*>(QStringLiteral("confirmation"))) != nullptr);
    QVERIFY2(question->text().contains(QFileInfo(files.copies[0]).fileName()), qPrintable(question->text()));
    QTRY_VERIFY(app.window()->findChild<CopyChooser*>() == nullptr);
    QCOMPARE(readBytes(files.target), demoSystem().updated);
    question->reject();
    QVERIFY(!app.model()->busy());
    QCOMPARE(readBytes(files.target), demoSystem().updated);
  }
};

QTEST_MAIN(CopyChooserTest)
#include "copy_chooser_test.moc"
