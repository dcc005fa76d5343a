#include "app/updater_model.h"

#include <exception>
#include <filesystem>
#include <string>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

#include "app/platform.h"
#include "base/update_failure.h"
#include "engine/failure_sentence.h"

namespace sysmender {
namespace {

// File names travel as the bytes the file system holds, so a name that is not valid
// UTF-8 still reaches the engine and comes back unchanged.
std::filesystem::path nativePath(const QString& path) {
  return std::filesystem::path(QFile::encodeName(path).toStdString());
}

QString displayPath(const std::filesystem::path& path) {
  return QFile::decodeName(QByteArray::fromStdString(path.native()));
}

QString sentence(const std::exception& error) { return QString::fromStdString(failureSentence(error)); }

}  // namespace

UpdaterModel::UpdaterModel(const QString& profilePath, Platform& platform, QObject* parent)
    : QObject(parent),
      platform_(platform),
      statusTitle_(QStringLiteral("Ready")),
      statusDetail_(QStringLiteral("Choose a folder or disk image to update in place.")) {
  // One thread is what keeps a check and a write from ever overlapping on the engine side;
  // busy_ keeps the user from queueing a second job behind the first.
  worker_.setMaxThreadCount(1);
  try {
    if (profilePath.isEmpty() || !QFileInfo::exists(profilePath)) {
      throw UpdateFailure("Update data is missing. Extract the application again.");
    }
    engine_.emplace(nativePath(profilePath));
  } catch (const std::exception& error) {
    // Nobody observes the model yet, so the fields are set without announcing them.
    hasError_ = true;
    statusTitle_ = QStringLiteral("Cannot open update data");
    statusDetail_ = sentence(error);
  }
}

UpdaterModel::~UpdaterModel() {
  // A job still running reports back to this object; it must finish before the object
  // goes. Its queued reports are dropped with the object's pending events.
  worker_.waitForDone();
}

QString UpdaterModel::shippedProfilePath() {
  return QDir::cleanPath(QCoreApplication::applicationDirPath() +
                         QStringLiteral("/../share/sysmender/firmware_patch.json"));
}

bool UpdaterModel::canChoose() const { return engine_.has_value() && !busy_; }

bool UpdaterModel::canWrite(FirmwareState wanted) const {
  return selection_.has_value() && selection_->state() == wanted && engine_.has_value() && !busy_;
}

bool UpdaterModel::canApply() const { return canWrite(FirmwareState::original); }

bool UpdaterModel::canRestore() const { return canWrite(FirmwareState::updated); }

void UpdaterModel::select(const QUrl& location) {
  if (!engine_ || busy_ || !location.isLocalFile()) return;

  std::filesystem::path target;
  try {
    target = FirmwareEngine::resolve(nativePath(QDir::cleanPath(location.toLocalFile())));
  } catch (const std::exception& error) {
    // What was selected before stays selected, so the user can still apply to it.
    present(sentence(error));
    return;
  }

  setFileURL(QUrl::fromLocalFile(displayPath(target)));
  setSelection(std::nullopt);
  setCompleted(false);
  savedURL_.clear();
  setBusy(true);
  setHasError(false);
  setProgress(0);
  setStatusTitle(QStringLiteral("Checking file"));
  setStatusDetail(QStringLiteral("Checking the firmware version…"));

  worker_.start([this, engine = *engine_, target] {
    std::optional<Selection> found;
    QString failure;
    try {
      found = engine.inspect(target);
    } catch (const std::exception& error) {
      failure = sentence(error);
    }
    QMetaObject::invokeMethod(
        this, [this, found, failure] { finishInspect(found, failure); }, Qt::QueuedConnection);
  });
}

void UpdaterModel::finishInspect(const std::optional<Selection>& found, const QString& failure) {
  setBusy(false);
  if (!found) {
    present(failure);
    return;
  }
  setSelection(found);
  QString detail = found->state() == FirmwareState::original
                       ? QStringLiteral("Supported system. Apply Update replaces it in the same location.")
                       : QStringLiteral("Restore Original replaces the system with Classic 1.72 in place.");
  // A bare system file only runs with the matching program file beside it on the disk.
  if (found->profileID() == "sys") detail += QStringLiteral(" Use SYS with the original MPC2000.EXE 1.72.");
  setStatusTitle(found->state() == FirmwareState::original ? QStringLiteral("Ready to update")
                                                           : QStringLiteral("Update detected"));
  setStatusDetail(detail);
}

bool UpdaterModel::acceptDrop(const QList<QUrl>& urls) {
  if (!engine_ || busy_ || urls.size() != 1 || !urls.front().isLocalFile()) return false;
  // The drag source is still waiting for our answer; the check starts once it has it.
  QMetaObject::invokeMethod(this, [this, url = urls.front()] { select(url); }, Qt::QueuedConnection);
  return true;
}

void UpdaterModel::chooseFile() { chooseLocation(false); }

void UpdaterModel::chooseImage() { chooseLocation(true); }

void UpdaterModel::chooseLocation(bool image) {
  if (!engine_ || busy_ || !platform_.hasMainWindow()) return;

  ChooserRequest request;
  if (image) {
    request.title = QStringLiteral("Choose a disk image");
    request.message = QStringLiteral("Update MPC2000.SYS inside an IMG, or a supported HFE, in place.");
    request.directories = false;
    // Wildcards match case-sensitively on some platforms; the classes make "Disk.Img" pass.
    request.nameFilters = {QStringLiteral("*.[iI][mM][gG]"), QStringLiteral("*.[hH][fF][eE]")};
  } else {
    request.title = QStringLiteral("Choose a folder or disk");
    request.message = QStringLiteral("MPC2000.SYS is found automatically and updated in this folder.");
    request.directories = true;
  }
  // The chooser may outlive the model at shutdown; then the choice is simply dropped.
  platform_.chooseLocation(request, [model = QPointer<UpdaterModel>(this)](const QUrl& url) {
    if (model) model->select(url);
  });
}

void UpdaterModel::apply(bool restore) {
  if (!(restore ? canRestore() : canApply())) return;
  if (fileURL_.isEmpty() || !selection_ || !engine_) return;

  setBusy(true);
  setHasError(false);
  setCompleted(false);
  setProgress(0);
  setStatusTitle(restore ? QStringLiteral("Restoring original") : QStringLiteral("Updating system"));
  setStatusDetail(QStringLiteral("Checking the source before writing…"));

  // The job works on copies taken now: the file and the selection the user was shown.
  worker_.start([this, engine = *engine_, written = fileURL_, chosen = *selection_, restore] {
    const std::filesystem::path source = nativePath(written.toLocalFile());
    std::optional<QString> failure;
    try {
      engine.update(source, chosen, restore, [this](double fraction, const std::string& text) {
        QMetaObject::invokeMethod(
            this,
            [this, fraction, detail = QString::fromStdString(text)] {
              setProgress(fraction);
              setStatusDetail(detail);
            },
            Qt::QueuedConnection);
      });
    } catch (const std::exception& error) {
      failure = sentence(error);
    }
    // Whatever happened, the buttons must follow what the file holds now. If it cannot be
    // read, both stay off until the user checks a location again; the write's own outcome
    // is the message worth showing.
    std::optional<Selection> found;
    try {
      found = engine.inspect(source);
    } catch (const std::exception&) {
    }
    QMetaObject::invokeMethod(
        this, [this, restore, written, found, failure] { finishUpdate(restore, written, found, failure); },
        Qt::QueuedConnection);
  });
}

void UpdaterModel::finishUpdate(bool restore, const QUrl& written, const std::optional<Selection>& found,
                                const std::optional<QString>& failure) {
  setBusy(false);
  setSelection(found);
  if (failure) {
    present(*failure);
    return;
  }
  savedURL_ = written;
  setCompleted(true);
  setProgress(1);
  setStatusTitle(restore ? QStringLiteral("Original restored") : QStringLiteral("Update complete"));
  setStatusDetail(QStringLiteral("Updated and verified: ") + QFileInfo(written.toLocalFile()).fileName() +
                  QStringLiteral(". Recovery copy kept in the same folder."));
}

void UpdaterModel::revealFile() {
  if (!savedURL_.isEmpty()) platform_.reveal(savedURL_.toLocalFile());
}

void UpdaterModel::present(const QString& message) {
  setHasError(true);
  setStatusTitle(QStringLiteral("Cannot continue"));
  setStatusDetail(message);
}

void UpdaterModel::setFileURL(const QUrl& value) {
  if (fileURL_ == value) return;
  fileURL_ = value;
  emit fileURLChanged(fileURL_);
}

void UpdaterModel::setBusy(bool value) {
  if (busy_ == value) return;
  busy_ = value;
  emit busyChanged(busy_);
}

void UpdaterModel::setProgress(double value) {
  if (progress_ == value) return;
  progress_ = value;
  emit progressChanged(progress_);
}

void UpdaterModel::setStatusTitle(const QString& value) {
  if (statusTitle_ == value) return;
  statusTitle_ = value;
  emit statusTitleChanged(statusTitle_);
}

void UpdaterModel::setStatusDetail(const QString& value) {
  if (statusDetail_ == value) return;
  statusDetail_ = value;
  emit statusDetailChanged(statusDetail_);
}

void UpdaterModel::setHasError(bool value) {
  if (hasError_ == value) return;
  hasError_ = value;
  emit hasErrorChanged(hasError_);
}

void UpdaterModel::setCompleted(bool value) {
  if (completed_ == value) return;
  completed_ = value;
  emit completedChanged(completed_);
}

void UpdaterModel::setSelection(const std::optional<Selection>& value) {
  // Selections have no equality of their own; two with the same digest, profile and state
  // describe the same content.
  const auto same = [](const std::optional<Selection>& a, const std::optional<Selection>& b) {
    if (a.has_value() != b.has_value()) return false;
    return !a || (a->sha256() == b->sha256() && a->profileID() == b->profileID() && a->state() == b->state());
  };
  if (same(selection_, value)) return;
  selection_ = value;
  emit selectionChanged();
}

}  // namespace sysmender
