#include "app/updater_model.h"

#include <exception>
#include <filesystem>
#include <string>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

#include "app/copy_row.h"
#include "app/file_names.h"
#include "app/platform.h"
#include "base/update_failure.h"
#include "engine/failure_sentence.h"
#include "engine/recovery_copies.h"

namespace sysmender {
namespace {

QString sentence(const std::exception& error) { return QString::fromStdString(failureSentence(error)); }

// Counted on the worker, beside the check it belongs to. A folder that cannot be listed
// has no copies to offer; the check itself says what is wrong with the file.
int countRecoveryCopies(const std::filesystem::path& target) {
  try {
    return static_cast<int>(recoveryCopies(target).size());
  } catch (const std::exception&) {
    return 0;
  }
}

// The last sentence of the detail once a file is checked, when it has recovery copies.
QString recoveryCopiesSentence(int count) {
  if (count <= 0) return {};
  return count == 1 ? QStringLiteral(" There is 1 recovery copy of this file in its folder.")
                    : QStringLiteral(" There are %1 recovery copies of this file in its folder.").arg(count);
}

// What a recovery copy holds, in the words of the confirmation.
QString describeCopy(const Selection& found) {
  const QString label = QString::fromStdString(found.label());
  return found.state() == FirmwareState::original
             ? QStringLiteral("It holds the original Classic 1.72 system (%1).").arg(label)
             : QStringLiteral("It holds the updated system (%1).").arg(label);
}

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

bool UpdaterModel::canRecover() const {
  return engine_.has_value() && !busy_ && !fileURL_.isEmpty() && recoveryCopyCount_ > 0;
}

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
    const int copies = countRecoveryCopies(target);
    QMetaObject::invokeMethod(
        this, [this, found, failure, copies] { finishInspect(found, failure, copies); }, Qt::QueuedConnection);
  });
}

void UpdaterModel::finishInspect(const std::optional<Selection>& found, const QString& failure, int copies) {
  setBusy(false);
  setRecoveryCopyCount(copies);
  // A file that cannot be checked is just when a recovery copy matters: the count follows
  // the failure as it follows the result.
  if (!found) {
    present(failure + recoveryCopiesSentence(copies));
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
  setStatusDetail(detail + recoveryCopiesSentence(copies));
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
    request.filterName = QStringLiteral("IMG or HFE disk images");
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
  // The job works on copies taken now: the file and the selection the user was shown.
  startWrite(restore ? QStringLiteral("Restoring original") : QStringLiteral("Updating system"),
             restore ? QStringLiteral("Original restored") : QStringLiteral("Update complete"),
             [chosen = *selection_, restore](const FirmwareEngine& engine, const std::filesystem::path& source,
                                             const ProgressCallback& progress) {
               engine.update(source, chosen, restore, progress);
             });
}

void UpdaterModel::chooseRecoveryCopy() {
  if (!canRecover() || !platform_.hasMainWindow()) return;
  const QFileInfo target(fileURL_.toLocalFile());
  CopyChooserRequest request;
  request.title = QStringLiteral("Choose a recovery copy");
  request.message = QStringLiteral("The chosen copy of %1 is put back in its place.").arg(target.fileName());
  request.targetName = target.fileName();
  // The chooser reads the copies itself, off the GUI thread, with a copy of the engine:
  // identifying them reads every one, and the chooser is up before that is done.
  request.listCopies = [engine = *engine_, path = nativePath(fileURL_.toLocalFile())] {
    return recoveryCopyRows(engine, path);
  };
  platform_.chooseCopy(request, [model = QPointer<UpdaterModel>(this), chosenFor = fileURL_](const QUrl& url) {
    if (model) model->confirmRecovery(chosenFor, url);
  });
}

void UpdaterModel::confirmRecovery(const QUrl& target, const QUrl& picked) {
  // Whatever comes back must still be a copy of the file that is selected now: the file
  // may have been selected anew meanwhile, and the engine has the last word on names.
  if (!canRecover() || target != fileURL_ || !picked.isLocalFile()) return;
  const std::filesystem::path targetPath = nativePath(target.toLocalFile());
  std::filesystem::path backup;
  try {
    backup = recoveryCopyOf(targetPath, nativePath(QDir::cleanPath(picked.toLocalFile())));
  } catch (const std::exception& error) {
    present(sentence(error));
    return;
  }
  // Read here, on the GUI thread, like resolve(): one file of at most 8 MiB, and the user
  // is about to be asked about exactly what it holds.
  QString holds;
  try {
    holds = describeCopy(engine_->inspectCopy(targetPath, backup));
  } catch (const std::exception& error) {
    holds = QStringLiteral("It is not a supported system: ") + sentence(error);
  }
  ConfirmRequest question;
  question.title = QStringLiteral("Recover from a Copy");
  question.text = QStringLiteral("Put the recovery copy “%1” back in place of “%2”?")
                      .arg(displayPath(backup.filename()), QFileInfo(target.toLocalFile()).fileName());
  question.details = holds + QStringLiteral(" What the file holds now is kept as a new recovery copy first.");
  question.acceptLabel = QStringLiteral("Recover");
  platform_.confirm(question, [model = QPointer<UpdaterModel>(this), target, backup] {
    if (model) model->recover(target, backup);
  });
}

void UpdaterModel::recover(const QUrl& target, const std::filesystem::path& backup) {
  if (!canRecover() || target != fileURL_) return;
  startWrite(QStringLiteral("Recovering from a copy"), QStringLiteral("Copy recovered"),
             [backup](const FirmwareEngine& engine, const std::filesystem::path& source,
                      const ProgressCallback& progress) { engine.recover(source, backup, progress); });
}

void UpdaterModel::startWrite(const QString& runningTitle, const QString& doneTitle, WriteJob write) {
  setBusy(true);
  setHasError(false);
  setCompleted(false);
  setProgress(0);
  setStatusTitle(runningTitle);
  setStatusDetail(QStringLiteral("Checking the source before writing…"));

  worker_.start([this, engine = *engine_, written = fileURL_, doneTitle, write = std::move(write)] {
    const std::filesystem::path source = nativePath(written.toLocalFile());
    std::optional<QString> failure;
    try {
      write(engine, source, [this](double fraction, const std::string& text) {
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
    const int copies = countRecoveryCopies(source);
    QMetaObject::invokeMethod(
        this,
        [this, doneTitle, written, found, copies, failure] {
          finishUpdate(doneTitle, written, found, copies, failure);
        },
        Qt::QueuedConnection);
  });
}

void UpdaterModel::finishUpdate(const QString& doneTitle, const QUrl& written, const std::optional<Selection>& found,
                                int copies, const std::optional<QString>& failure) {
  setBusy(false);
  setSelection(found);
  setRecoveryCopyCount(copies);
  if (failure) {
    present(*failure);
    return;
  }
  savedURL_ = written;
  setCompleted(true);
  setProgress(1);
  setStatusTitle(doneTitle);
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

void UpdaterModel::setRecoveryCopyCount(int value) {
  if (recoveryCopyCount_ == value) return;
  recoveryCopyCount_ = value;
  emit recoveryCopyCountChanged(recoveryCopyCount_);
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
