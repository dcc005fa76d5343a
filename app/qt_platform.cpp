#include "app/qt_platform.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>

namespace sysmender {
namespace {

// Qt's own dialog lays itself out on one grid; the message goes in a new first row above
// everything, where a native open panel shows its message.
void addMessage(QFileDialog& dialog, const QString& message) {
  auto* grid = qobject_cast<QGridLayout*>(dialog.layout());
  if (grid == nullptr || message.isEmpty()) return;

  struct Placed {
    QLayoutItem* item;
    int row, column, rowSpan, columnSpan;
  };
  QList<Placed> placed;
  while (grid->count() > 0) {
    Placed p{};
    grid->getItemPosition(0, &p.row, &p.column, &p.rowSpan, &p.columnSpan);
    p.item = grid->takeAt(0);
    placed.append(p);
  }
  auto* label = new QLabel(message, &dialog);
  label->setObjectName(QStringLiteral("chooserMessage"));
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  grid->addWidget(label, 0, 0, 1, -1);
  for (const Placed& p : placed) grid->addItem(p.item, p.row + 1, p.column, p.rowSpan, p.columnSpan);
}

}  // namespace

bool QtPlatform::hasMainWindow() const { return window_ != nullptr && window_->isVisible(); }

void QtPlatform::chooseLocation(const ChooserRequest& request, std::function<void(const QUrl&)> picked) {
  auto* dialog = new QFileDialog(window_, request.title);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  // Only Qt's own dialog can carry the message; the desktop's dialogs have no place for it.
  dialog->setOption(QFileDialog::DontUseNativeDialog);
  dialog->setAcceptMode(QFileDialog::AcceptOpen);
  if (request.directories) {
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
  } else {
    dialog->setFileMode(QFileDialog::ExistingFile);
    if (!request.nameFilters.isEmpty()) {
      dialog->setNameFilter(QStringLiteral("IMG or HFE disk images (%1)").arg(request.nameFilters.join(' ')));
      // The patterns spell out every letter case; the name alone reads better.
      dialog->setOption(QFileDialog::HideNameFilterDetails);
    }
  }
  addMessage(*dialog, request.message);

  QObject::connect(dialog, &QFileDialog::accepted, dialog, [dialog, picked = std::move(picked)] {
    const QList<QUrl> urls = dialog->selectedUrls();
    if (!urls.isEmpty()) picked(urls.front());
  });
  dialog->setWindowModality(Qt::WindowModal);
  dialog->open();
}

void QtPlatform::reveal(const QString& path) {
  const QUrl folder = QUrl::fromLocalFile(QFileInfo(path).absolutePath());
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    QDesktopServices::openUrl(folder);
    return;
  }
  // The file manager interface selects the file itself; without a file manager that
  // answers it, opening the folder is the closest thing.
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
      QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
  call << QStringList{QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded)} << QString();
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call));
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [folder](QDBusPendingCallWatcher* done) {
    if (done->isError()) QDesktopServices::openUrl(folder);
    done->deleteLater();
  });
}

}  // namespace sysmender
