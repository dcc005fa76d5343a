// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/updater_model.h"

#include <sys/stat.h>

#include <exception>
#include <filesystem>
#include <string>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

#include "app/copy_row.h"
#include "app/demonstration_note.h"
#include "app/file_names.h"
#include "app/platform.h"
#include "app/ui_text.h"
#include "app/write_access.h"
#include "base/update_failure.h"
#include "engine/failure_sentence.h"
#include "engine/recovery_copies.h"
#include "firmware/location_names.h"
#include "workflow/actions.h"
#include "workflow/status.h"

namespace sysmender {
namespace {

QString sentence(const std::exception& error) { return QString::fromStdString(failureSentence(error)); }

// Counted on the worker, beside the check it belongs to, with those in the folder of
// copies in use. A folder that cannot be listed has no copies to offer; the check itself
// says what is wrong with the file.
int countRecoveryCopies(const std::filesystem::path& target, const std::filesystem::path& copyFolder) {
  int count = 0;
  try {
    count += static_cast<int>(recoveryCopies(target).size());
  } catch (const std::exception&) {
  }
  if (copyFolder.empty()) return count;
  try {
    count += static_cast<int>(recoveryCopies(copyFolder / target.filename()).size());
  } catch (const std::exception&) {
  }
  return count;
}

QString text(const std::string& utf8) { return QString::fromStdString(utf8); }

// The location a choice stands for: the system file itself, in any letter case, stands for
// its folder, which is searched for it as any chosen folder is. A folder that happens to
// carry the name stays a folder.
std::filesystem::path chosenLocation(const std::filesystem::path& path) {
  struct stat status {};
  const bool folder = ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
  if (folder || !isSystemFileName(path.filename().string()) || !path.has_parent_path()) return path;
  return path.parent_path();
}

// Asked on the worker beside the check: the answer is the system's, for this very user.
std::optional<ReadOnly> readOnlyIfFound(const std::optional<Selection>& found, const std::filesystem::path& target) {
  return found ? readOnlyReason(target) : std::nullopt;
}

}  // namespace

UpdaterModel::UpdaterModel(const QString& profilePath, Platform& platform, QObject* parent)
    : QObject(parent),
      platform_(platform),
      statusTitle_(text(readyStatus().title)),
      statusDetail_(text(readyStatus().detail)) {
  connect(&removal_, &SafeRemoval::changed, this, &UpdaterModel::followRemoval);
  // One thread is what keeps a check and a write from ever overlapping on the engine side;
  // busy_ keeps the user from queueing a second job behind the first.
  worker_.setMaxThreadCount(1);
  try {
    if (profilePath.isEmpty() || !QFileInfo::exists(profilePath)) {
      throw UpdateFailure(FailureKind::updateData, _("Update data is missing. Extract the application again."));
    }
    engine_.emplace(nativePath(profilePath));
  } catch (const std::exception& error) {
    // Nobody observes the model yet, so the fields are set without announcing them.
    const Status unusable = unusableStatus(failureSentence(error));
    hasError_ = unusable.error;
    statusTitle_ = text(unusable.title);
    statusDetail_ = text(unusable.detail);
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

Actions UpdaterModel::actions() const {
  Situation now{engine_.has_value(), busy_, !fileURL_.isEmpty(), std::nullopt, recoveryCopyCount_, readOnly_.has_value()};
  if (selection_) now.state = selection_->state();
  return actionsFor(now);
}

bool UpdaterModel::canChoose() const { return actions().choose; }

bool UpdaterModel::canApply() const { return actions().apply; }

bool UpdaterModel::canRestore() const { return actions().restore; }

bool UpdaterModel::canRecover() const { return actions().recover; }

bool UpdaterModel::folderChosen() const {
  return !fileURL_.isEmpty() && isSystemFileName(nativePath(fileURL_.toLocalFile()).filename().string());
}

void UpdaterModel::select(const QUrl& location) {
  if (!engine_ || busy_ || !location.isLocalFile()) return;

  const std::filesystem::path chosen = chosenLocation(nativePath(QDir::cleanPath(location.toLocalFile())));
  std::filesystem::path target;
  try {
    target = FirmwareEngine::resolve(chosen);
  } catch (const std::exception& error) {
    if (selectGone(chosen, sentence(error))) return;
    // What was selected before stays selected, so the user can still apply to it; the
    // status names it, as a write would now go to it.
    refuse(sentence(error));
    return;
  }
  inspectTarget(target);
}

void UpdaterModel::inspectTarget(const std::filesystem::path& target) {
  setCheckAgainTarget({});
  setRetryElsewhere(nullptr);
  forgetCopyFolderUnless(target);
  setFileURL(QUrl::fromLocalFile(displayPath(target)));
  setSelection(std::nullopt);
  readOnly_.reset();
  setCompleted(false);
  savedURL_.clear();
  forgetRemoval();
  setBusy(true);
  setHasError(false);
  setProgress(0);
  show(checkingStatus());

  worker_.start([this, engine = *engine_, target, copyFolder = copyFolder_] {
    std::optional<Selection> found;
    QString failure;
    bool inUse = false;
    try {
      found = engine.inspect(target);
    } catch (const std::exception& error) {
      failure = sentence(error);
      inUse = failureKind(error) == FailureKind::inUse;
    }
    const std::optional<ReadOnly> readOnly = readOnlyIfFound(found, target);
    const int copies = countRecoveryCopies(target, copyFolder);
    QMetaObject::invokeMethod(
        this,
        [this, target, found, readOnly, failure, inUse, copies] {
          finishInspect(target, found, readOnly, failure, inUse, copies);
        },
        Qt::QueuedConnection);
  });
}

bool UpdaterModel::selectGone(const std::filesystem::path& location, const QString& failure) {
  // A folder whose system file is gone but whose recovery copies are still there: the
  // copies are how it comes back, so the file they belong to is selected, to recover
  // into. Listed here on the GUI thread, as resolve() lists the folder.
  std::filesystem::path gone;
  try {
    gone = recoveryTarget(location);
  } catch (const std::exception&) {
    return false;
  }
  // That second listing is what is there now: a system file that appeared since the
  // first one is checked as if it had been found at once.
  struct stat status {};
  if (::lstat(gone.c_str(), &status) == 0) {
    inspectTarget(gone);
    return true;
  }
  const int copies = countRecoveryCopies(gone, {});
  if (copies == 0) return false;
  setRetryElsewhere(nullptr);
  forgetCopyFolderUnless({});
  setFileURL(QUrl::fromLocalFile(displayPath(gone)));
  setSelection(std::nullopt);
  readOnly_.reset();
  setCompleted(false);
  savedURL_.clear();
  forgetRemoval();
  setProgress(0);
  setRecoveryCopyCount(copies);
  show(failedStatus(failure.toStdString(), copies));
  return true;
}

void UpdaterModel::finishInspect(const std::filesystem::path& target, const std::optional<Selection>& found,
                                 std::optional<ReadOnly> readOnly, const QString& failure, bool inUse, int copies) {
  // Known before the model is free again, so that no write is offered for a moment.
  readOnly_ = readOnly;
  setBusy(false);
  setRecoveryCopyCount(copies);
  // A file that cannot be checked is just when a recovery copy matters: the count follows
  // the failure as it follows the result.
  if (!found) {
    show(failedStatus(failure.toStdString(), copies));
    // A lock passes: the same file can be checked again once its holder lets go.
    if (inUse) setCheckAgainTarget(target);
    return;
  }
  setSelection(found);
  if (readOnly) {
    show(readOnlyStatus(*found, *readOnly, QFileInfo(fileURL_.toLocalFile()).fileName().toStdString(), copies));
    return;
  }
  show(checkedStatus(*found, copies));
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
    request.title = _("Choose a disk image");
    request.message = _("Update MPC2000.SYS inside an IMG, or a supported HFE, in place.");
    request.directories = false;
    request.filterName = _("IMG or HFE disk images, or MPC2000.SYS");
    // Wildcards match case-sensitively on some platforms; the classes make "Disk.Img" pass.
    // The system file itself is taken too, and stands for its folder.
    request.nameFilters = {QStringLiteral("*.[iI][mM][gG]"), QStringLiteral("*.[hH][fF][eE]"),
                           QStringLiteral("[mM][pP][cC]2000.[sS][yY][sS]")};
  } else {
    request.title = _("Choose a folder or disk");
    request.message = _("MPC2000.SYS is found automatically and updated in this folder.");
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
  const Work work = restore ? Work::restore : Work::update;
  startWrite(text(writingStatus(work).title), text(doneTitle(work)),
             [chosen = *selection_, restore](const FirmwareEngine& engine, const std::filesystem::path& source,
                                             const ProgressCallback& progress) {
               engine.update(source, chosen, restore, progress);
               const std::string name = displayPath(source.filename()).toStdString();
               return text(restore ? restoredDetail(name) : updatedDetail(name));
             },
             [this, restore] { apply(restore); });
}

void UpdaterModel::chooseRecoveryCopy() {
  if (!canRecover() || !platform_.hasMainWindow()) return;
  const QFileInfo target(fileURL_.toLocalFile());
  CopyChooserRequest request;
  request.title = _("Choose a recovery copy");
  // TRANSLATORS: %1$s is a file name, such as MPC2000.SYS.
  request.message = filled(_("The chosen copy of %1$s is put back in its place."), {target.fileName()});
  request.targetName = target.fileName();
  // The chooser reads the copies itself, off the GUI thread, with a copy of the engine:
  // identifying them reads every one, and the chooser is up before that is done.
  request.listCopies = [engine = writingEngine(), path = nativePath(fileURL_.toLocalFile())] {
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
  const std::filesystem::path pickedPath = nativePath(QDir::cleanPath(picked.toLocalFile()));
  // A copy in the folder of copies in use is one of this file's as much as one beside it;
  // it is read as a copy of the same name in that folder.
  std::filesystem::path backup;
  std::filesystem::path owner = targetPath;
  try {
    backup = recoveryCopyOf(targetPath, pickedPath);
  } catch (const std::exception& error) {
    try {
      if (copyFolder_.empty()) throw;
      owner = copyFolder_ / targetPath.filename();
      backup = recoveryCopyOf(owner, pickedPath);
    } catch (const std::exception&) {
      present(sentence(error));
      return;
    }
  }
  // Read here, on the GUI thread, like resolve(): one file of at most 8 MiB, and the user
  // is about to be asked about exactly what it holds.
  QString holds;
  try {
    const CopyContents contents = engine_->copyContents(owner, backup);
    holds = contents.selection ? text(copyDescription(*contents.selection)) : QString::fromStdString(copyProblem(contents));
  } catch (const std::exception& error) {
    present(sentence(error));
    return;
  }
  // A file that is gone or empty holds nothing to keep, and no copy of it is made.
  std::error_code unknown;
  if (std::filesystem::file_size(targetPath, unknown) > 0 && !unknown) {
    holds = joinedSentences(holds, _("What the file holds now is kept as a new recovery copy first."));
  }
  ConfirmRequest question;
  question.title = _("Recover from a Copy");
  // TRANSLATORS: %1$s is the recovery copy's file name, %2$s the name of the file it
  // goes back over.
  question.text = filled(_("Put the recovery copy “%1$s” back in place of “%2$s”?"),
                         {displayPath(backup.filename()), QFileInfo(target.toLocalFile()).fileName()});
  question.details = holds;
  // TRANSLATORS: the button that confirms putting the recovery copy back.
  question.acceptLabel = _("Recover");
  platform_.confirm(question, [model = QPointer<UpdaterModel>(this), target, backup] {
    if (model) model->recover(target, backup);
  });
}

void UpdaterModel::recover(const QUrl& target, const std::filesystem::path& backup) {
  if (!canRecover() || target != fileURL_) return;
  startWrite(text(writingStatus(Work::recovery).title), text(doneTitle(Work::recovery)),
             [backup](const FirmwareEngine& engine, const std::filesystem::path& source,
                      const ProgressCallback& progress) {
               const RecoveryOutcome outcome = engine.recover(source, backup, progress);
               return text(recoveredDetail(outcome, displayPath(source.filename()).toStdString()));
             },
             [this, target, backup] { recover(target, backup); });
}

void UpdaterModel::checkAgain() {
  if (!engine_ || busy_ || checkAgainTarget_.empty()) return;
  // A copy: the check starts by forgetting the offer.
  const std::filesystem::path target = checkAgainTarget_;
  inspectTarget(target);
}

void UpdaterModel::chooseCopyFolder() {
  if (!copyFolderOffered() || !platform_.hasMainWindow()) return;
  ChooserRequest request;
  request.title = _("Choose a folder for the recovery copy");
  request.message = _("The recovery copy is written and verified in this folder before the file is changed.");
  request.directories = true;
  platform_.chooseLocation(request, [model = QPointer<UpdaterModel>(this), chosenFor = fileURL_](const QUrl& url) {
    if (model) model->keepCopiesIn(chosenFor, url);
  });
}

void UpdaterModel::keepCopiesIn(const QUrl& target, const QUrl& folder) {
  // The file may have been selected anew while the chooser was open.
  if (!copyFolderOffered() || target != fileURL_ || !folder.isLocalFile()) return;
  copyFolder_ = nativePath(QDir::cleanPath(folder.toLocalFile()));
  const std::function<void()> again = retryElsewhere_;
  setRetryElsewhere(nullptr);
  again();
}

FirmwareEngine UpdaterModel::writingEngine() const { return engine_->keepingCopiesIn(copyFolder_); }

void UpdaterModel::forgetCopyFolderUnless(const std::filesystem::path& target) {
  if (QUrl::fromLocalFile(displayPath(target)) != fileURL_) copyFolder_.clear();
}

void UpdaterModel::startWrite(const QString& runningTitle, const QString& doneTitle, WriteJob write,
                              std::function<void()> again) {
  setCheckAgainTarget({});
  setRetryElsewhere(nullptr);
  lastWrite_ = std::move(again);
  forgetRemoval();
  setBusy(true);
  setHasError(false);
  setCompleted(false);
  setKeptSelection(false);
  setProgress(0);
  setStatusTitle(runningTitle);
  setStatusDetail(text(writingStatus(Work::update).detail));

  worker_.start([this, engine = writingEngine(), written = fileURL_, doneTitle, write = std::move(write)] {
    const std::filesystem::path source = nativePath(written.toLocalFile());
    std::optional<QString> failure;
    bool noRoom = false;
    QString doneDetail;
    std::string lastSaid;
    try {
      doneDetail = write(engine, source, [this, &lastSaid](double fraction, const std::string& text) {
        if (fraction >= 1.0) lastSaid = text;
        QMetaObject::invokeMethod(
            this,
            [this, fraction, detail = QString::fromStdString(text)] {
              setProgress(fraction);
              setStatusDetail(detail);
            },
            Qt::QueuedConnection);
      });
      // "In the same folder" is not where a copy kept elsewhere is: the engine's own last
      // sentence names it by its path.
      if (!engine.copyFolder().empty() && !lastSaid.empty()) doneDetail = text(lastSaid);
    } catch (const std::exception& error) {
      failure = sentence(error);
      noRoom = failureKind(error) == FailureKind::noSpace;
    }
    // Whatever happened, the buttons must follow what the file holds now. If it cannot be
    // read, both stay off until the user checks a location again; the write's own outcome
    // is the message worth showing.
    std::optional<Selection> found;
    try {
      found = engine.inspect(source);
    } catch (const std::exception&) {
    }
    const std::optional<ReadOnly> readOnly = readOnlyIfFound(found, source);
    const int copies = countRecoveryCopies(source, engine.copyFolder());
    QMetaObject::invokeMethod(
        this,
        [this, doneTitle, written, found, readOnly, copies, failure, noRoom, doneDetail] {
          finishUpdate(doneTitle, written, found, readOnly, copies, failure, noRoom, doneDetail);
        },
        Qt::QueuedConnection);
  });
}

void UpdaterModel::finishUpdate(const QString& doneTitle, const QUrl& written, const std::optional<Selection>& found,
                                std::optional<ReadOnly> readOnly, int copies, const std::optional<QString>& failure,
                                bool noRoom, const QString& doneDetail) {
  readOnly_ = readOnly;
  setBusy(false);
  setSelection(found);
  setRecoveryCopyCount(copies);
  if (failure) {
    present(*failure);
    // The volume may have room for the new file but not for a copy beside it too (a
    // floppy): the same write is offered with the copy kept elsewhere.
    if (noRoom && copyFolder_.empty()) setRetryElsewhere(lastWrite_);
    return;
  }
  savedURL_ = written;
  setCompleted(true);
  setProgress(1);
  setStatusTitle(doneTitle);
  doneDetail_ = doneDetail;
  setStatusDetail(doneDetail_);
  // On a stick or a card, the next thing the user wants to know is when to unplug it.
  removal_.check(written.toLocalFile());
}

void UpdaterModel::eject() {
  if (canEject()) removal_.eject();
}

void UpdaterModel::forgetRemoval() {
  // Cleared first, so that the removal's own announcement finds nothing to follow.
  doneDetail_.clear();
  removal_.clear();
}

void UpdaterModel::followRemoval() {
  if (doneDetail_.isEmpty()) {
    emit ejectChanged();
    return;
  }
  const SafeRemoval::Stage stage = removal_.stage();
  // Nothing may write to the volume while it goes: ejecting holds the model busy, with
  // a moving bar, as it has no fractions to report.
  setBusy(stage == SafeRemoval::Stage::ejecting);
  setProgress(stage == SafeRemoval::Stage::ejecting ? 0 : 1);
  if (stage == SafeRemoval::Stage::ejected) {
    // The file has gone with its volume: nothing is left to write to, recover or show.
    setSelection(std::nullopt);
    setRecoveryCopyCount(0);
    setCompleted(false);
    savedURL_.clear();
  }
  const QString said = removal_.sentence();
  setStatusDetail(said.isEmpty() ? doneDetail_ : doneDetail_ + QLatin1Char(' ') + said);
  emit ejectChanged();
}

void UpdaterModel::revealFile() {
  if (!savedURL_.isEmpty()) platform_.reveal(savedURL_.toLocalFile());
}

void UpdaterModel::present(const QString& message) { show(failedStatus(message.toStdString())); }

void UpdaterModel::refuse(const QString& message) {
  setCheckAgainTarget({});
  setRetryElsewhere(nullptr);
  if (fileURL_.isEmpty()) {
    present(message);
    return;
  }
  const QFileInfo kept(fileURL_.toLocalFile());
  // The folder by its own name, as the card shows it; the root has none but "/".
  const QString folder = QFileInfo(kept.path()).fileName();
  show(refusedStatus(message.toStdString(), kept.fileName().toStdString(),
                     (folder.isEmpty() ? kept.path() : folder).toStdString()));
  setKeptSelection(true);
}

void UpdaterModel::show(const Status& status) {
  setKeptSelection(false);
  setHasError(status.error);
  setStatusTitle(text(status.title));
  setStatusDetail(text(status.detail));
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

void UpdaterModel::setCheckAgainTarget(const std::filesystem::path& value) {
  if (checkAgainTarget_ == value) return;
  checkAgainTarget_ = value;
  emit checkAgainChanged();
}

void UpdaterModel::setRetryElsewhere(std::function<void()> value) {
  if (!retryElsewhere_ && !value) return;
  retryElsewhere_ = std::move(value);
  emit copyFolderChanged();
}

void UpdaterModel::setKeptSelection(bool value) {
  if (keptSelection_ == value) return;
  keptSelection_ = value;
  emit keptSelectionChanged(keptSelection_);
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
