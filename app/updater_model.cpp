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
#include "engine/recovery_copies.h"
#include "firmware/failure_sentence.h"
#include "firmware/location_names.h"

namespace sysmender {
namespace {

std::string sentence(const std::exception& error) { return failureSentence(error); }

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

// The name a person reads for a file the engine names by its bytes.
std::string nameOf(const std::filesystem::path& path) { return displayPath(path).toStdString(); }

// The folder of a file by its own name, as the card shows it; the root has none but "/".
std::string folderNameOf(const std::filesystem::path& file) {
  const std::filesystem::path folder = file.parent_path();
  const std::string name = nameOf(folder.filename());
  return name.empty() ? nameOf(folder) : name;
}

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

// Selections have no equality of their own; two with the same digest, profile and state
// describe the same content.
bool sameSelection(const std::optional<Selection>& a, const std::optional<Selection>& b) {
  if (a.has_value() != b.has_value()) return false;
  return !a || (a->sha256() == b->sha256() && a->profileID() == b->profileID() && a->state() == b->state());
}

event::Removal::Stage stageOf(SafeRemoval::Stage stage) {
  switch (stage) {
    case SafeRemoval::Stage::ejecting:
      return event::Removal::Stage::ejecting;
    case SafeRemoval::Stage::ejected:
      return event::Removal::Stage::ejected;
    case SafeRemoval::Stage::offered:
    case SafeRemoval::Stage::refused:
      return event::Removal::Stage::offered;
    case SafeRemoval::Stage::none:
    case SafeRemoval::Stage::checking:
      break;
  }
  return event::Removal::Stage::none;
}

}  // namespace

UpdaterModel::UpdaterModel(const QString& profilePath, Platform& platform, QObject* parent)
    : QObject(parent), platform_(platform), session_(Session::initial()) {
  connect(&removal_, &SafeRemoval::changed, this, &UpdaterModel::followRemoval);
  // One thread is what keeps a check and a write from ever overlapping on the engine side;
  // busy keeps the user from queueing a second job behind the first.
  worker_.setMaxThreadCount(1);
  // Nobody observes the model yet, so the first state is taken without announcing it.
  try {
    if (profilePath.isEmpty() || !QFileInfo::exists(profilePath)) {
      throw UpdateFailure(FailureKind::updateData, _("Update data is missing. Extract the application again."));
    }
    engine_.emplace(nativePath(profilePath));
    session_ = session_.after(event::Loaded{});
  } catch (const std::exception& error) {
    session_ = session_.after(event::Unusable{failureSentence(error)});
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

QUrl UpdaterModel::fileURL() const {
  return session_.location.empty() ? QUrl() : QUrl::fromLocalFile(displayPath(selectedPath()));
}

void UpdaterModel::feed(const Event& event) {
  const Session before = session_;
  session_ = session_.after(event);
  const Session& now = session_;
  if (now.location != before.location) emit fileURLChanged(fileURL());
  if (now.busy != before.busy) emit busyChanged(now.busy);
  if (now.progress != before.progress) emit progressChanged(now.progress);
  if (now.status.title != before.status.title) emit statusTitleChanged(statusTitle());
  if (now.status.detail != before.status.detail) emit statusDetailChanged(statusDetail());
  if (now.status.error != before.status.error) emit hasErrorChanged(now.status.error);
  if (now.completed != before.completed) emit completedChanged(now.completed);
  if (!sameSelection(now.selection, before.selection)) emit selectionChanged();
  if (now.copies != before.copies) emit recoveryCopyCountChanged(now.copies);
  if (now.keptSelection != before.keptSelection) emit keptSelectionChanged(now.keptSelection);
  if (now.checkAgainOffered != before.checkAgainOffered || now.busy != before.busy) emit checkAgainChanged();
  if (now.copyFolderOffered != before.copyFolderOffered || now.busy != before.busy) emit copyFolderChanged();
  if (now.ejectOffered != before.ejectOffered) emit ejectChanged();
}

bool UpdaterModel::canChoose() const { return actions().choose; }

bool UpdaterModel::canApply() const { return actions().apply; }

bool UpdaterModel::canRestore() const { return actions().restore; }

bool UpdaterModel::canRecover() const { return actions().recover; }

bool UpdaterModel::folderChosen() const {
  return !session_.location.empty() && isSystemFileName(selectedPath().filename().string());
}

void UpdaterModel::select(const QUrl& location) {
  if (!engine_ || busy() || !location.isLocalFile()) return;

  const std::filesystem::path chosen = chosenLocation(nativePath(QDir::cleanPath(location.toLocalFile())));
  std::filesystem::path target;
  try {
    target = FirmwareEngine::resolve(chosen);
  } catch (const std::exception& error) {
    if (selectGone(chosen, text(sentence(error)))) return;
    // What was selected before stays selected, so the user can still apply to it; the
    // status names it, as a write would now go to it.
    feed(event::Refused{sentence(error)});
    return;
  }
  inspectTarget(target);
}

void UpdaterModel::inspectTarget(const std::filesystem::path& target) {
  savedURL_.clear();
  feed(event::Checking{target.native(), nameOf(target.filename()), folderNameOf(target)});
  // What was said about unplugging belonged to the last write; the session has let it go.
  removal_.clear();

  worker_.start([this, engine = *engine_, target, copyFolder = copyFolder()] {
    std::optional<Selection> found;
    std::string failure;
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
        [this, found, readOnly, failure, inUse, copies] {
          if (found) {
            feed(event::Checked{*found, readOnly, copies, false, {}, {}});
          } else {
            feed(event::CheckFailed{failure, inUse, copies, false});
          }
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
  savedURL_.clear();
  feed(event::Gone{gone.native(), nameOf(gone.filename()), folderNameOf(gone), failure.toStdString(), copies});
  removal_.clear();
  return true;
}

bool UpdaterModel::acceptDrop(const QList<QUrl>& urls) {
  if (!engine_ || busy() || urls.size() != 1 || !urls.front().isLocalFile()) return false;
  // The drag source is still waiting for our answer; the check starts once it has it.
  QMetaObject::invokeMethod(this, [this, url = urls.front()] { select(url); }, Qt::QueuedConnection);
  return true;
}

void UpdaterModel::chooseFile() { chooseLocation(false); }

void UpdaterModel::chooseImage() { chooseLocation(true); }

void UpdaterModel::chooseLocation(bool image) {
  if (!engine_ || busy() || !platform_.hasMainWindow()) return;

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
  if (session_.location.empty() || !session_.selection || !engine_) return;
  // The job works on copies taken now: the file and the selection the user was shown.
  startWrite(restore ? Work::restore : Work::update,
             [chosen = *session_.selection, restore](const FirmwareEngine& engine, const std::filesystem::path& source,
                                                     const ProgressCallback& progress) {
               engine.update(source, chosen, restore, progress);
               return RecoveryOutcome::written;
             },
             [this, restore] { apply(restore); });
}

void UpdaterModel::chooseRecoveryCopy() {
  if (!canRecover() || !platform_.hasMainWindow()) return;
  const std::filesystem::path target = selectedPath();
  CopyChooserRequest request;
  request.title = _("Choose a recovery copy");
  // TRANSLATORS: %1$s is a file name, such as MPC2000.SYS.
  request.message = filled(_("The chosen copy of %1$s is put back in its place."), {displayPath(target.filename())});
  request.targetName = displayPath(target.filename());
  // The chooser reads the copies itself, off the GUI thread, with a copy of the engine:
  // identifying them reads every one, and the chooser is up before that is done.
  request.listCopies = [engine = writingEngine(), target] { return recoveryCopyRows(engine, target); };
  platform_.chooseCopy(request, [model = QPointer<UpdaterModel>(this), chosenFor = fileURL()](const QUrl& url) {
    if (model) model->confirmRecovery(chosenFor, url);
  });
}

void UpdaterModel::present(const QString& message) { feed(event::Failed{message.toStdString()}); }

void UpdaterModel::confirmRecovery(const QUrl& target, const QUrl& picked) {
  // Whatever comes back must still be a copy of the file that is selected now: the file
  // may have been selected anew meanwhile, and the engine has the last word on names.
  if (!canRecover() || target != fileURL() || !picked.isLocalFile()) return;
  const std::filesystem::path targetPath = selectedPath();
  const std::filesystem::path pickedPath = nativePath(QDir::cleanPath(picked.toLocalFile()));
  // A copy in the folder of copies in use is one of this file's as much as one beside it;
  // it is read as a copy of the same name in that folder.
  std::filesystem::path backup;
  std::filesystem::path owner = targetPath;
  try {
    backup = recoveryCopyOf(targetPath, pickedPath);
  } catch (const std::exception& error) {
    try {
      if (session_.copyFolder.empty()) throw;
      owner = copyFolder() / targetPath.filename();
      backup = recoveryCopyOf(owner, pickedPath);
    } catch (const std::exception&) {
      present(text(sentence(error)));
      return;
    }
  }
  // Read here, on the GUI thread, like resolve(): one file of at most 8 MiB, and the user
  // is about to be asked about exactly what it holds.
  std::string holds;
  try {
    const CopyContents contents = engine_->copyContents(owner, backup);
    holds = contents.selection ? copyDescription(*contents.selection) : copyProblem(contents);
  } catch (const std::exception& error) {
    present(text(sentence(error)));
    return;
  }
  // A file that is gone or empty holds nothing to keep, and no copy of it is made.
  std::error_code unknown;
  const bool keepsCurrent = std::filesystem::file_size(targetPath, unknown) > 0 && !unknown;
  const Question asked = recoveryQuestion(nameOf(backup.filename()), session_.fileName, holds, keepsCurrent);
  ConfirmRequest question;
  question.title = text(asked.title);
  question.text = text(asked.text);
  question.details = text(asked.details);
  question.acceptLabel = text(asked.accept);
  platform_.confirm(question, [model = QPointer<UpdaterModel>(this), target, backup] {
    if (model) model->recover(target, backup);
  });
}

void UpdaterModel::recover(const QUrl& target, const std::filesystem::path& backup) {
  if (!canRecover() || target != fileURL()) return;
  startWrite(Work::recovery,
             [backup](const FirmwareEngine& engine, const std::filesystem::path& source,
                      const ProgressCallback& progress) { return engine.recover(source, backup, progress); },
             [this, target, backup] { recover(target, backup); });
}

void UpdaterModel::checkAgain() {
  if (!engine_ || !checkAgainOffered()) return;
  inspectTarget(selectedPath());
}

void UpdaterModel::chooseCopyFolder() {
  if (!copyFolderOffered() || !platform_.hasMainWindow()) return;
  ChooserRequest request;
  request.title = _("Choose a folder for the recovery copy");
  request.message = _("The recovery copy is written and verified in this folder before the file is changed.");
  request.directories = true;
  platform_.chooseLocation(request, [model = QPointer<UpdaterModel>(this), chosenFor = fileURL()](const QUrl& url) {
    if (model) model->keepCopiesIn(chosenFor, url);
  });
}

void UpdaterModel::keepCopiesIn(const QUrl& target, const QUrl& folder) {
  // The file may have been selected anew while the chooser was open.
  if (!copyFolderOffered() || target != fileURL() || !folder.isLocalFile()) return;
  feed(event::CopyFolderChosen{nativePath(QDir::cleanPath(folder.toLocalFile())).native()});
  // A copy: the write it starts replaces lastWrite_.
  const std::function<void()> again = lastWrite_;
  again();
}

FirmwareEngine UpdaterModel::writingEngine() const { return engine_->keepingCopiesIn(copyFolder()); }

void UpdaterModel::startWrite(Work work, WriteJob write, std::function<void()> again) {
  lastWrite_ = std::move(again);
  feed(event::WriteStarted{work});
  removal_.clear();

  worker_.start([this, engine = writingEngine(), written = fileURL(), source = selectedPath(), work,
                 write = std::move(write)] {
    std::optional<std::string> failure;
    bool noRoom = false;
    RecoveryOutcome outcome = RecoveryOutcome::written;
    std::string lastSaid;
    try {
      outcome = write(engine, source, [this, &lastSaid](double fraction, const std::string& said) {
        if (fraction >= 1.0) lastSaid = said;
        QMetaObject::invokeMethod(
            this, [this, fraction, said] { feed(event::Progressed{fraction, said}); }, Qt::QueuedConnection);
      });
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
    const event::CopyPlace place = engine.copyFolder().empty() ? event::CopyPlace::beside : event::CopyPlace::folder;
    QMetaObject::invokeMethod(
        this,
        [this, written, failure, noRoom, outcome, place, lastSaid, found, readOnly, copies] {
          if (failure) {
            feed(event::WriteFailed{*failure, noRoom, found, readOnly, copies});
            return;
          }
          savedURL_ = written;
          feed(event::Written{outcome, place, {}, lastSaid, found, readOnly, copies});
          // On a stick or a card, the next thing the user wants to know is when to unplug it.
          removal_.check(written.toLocalFile());
        },
        Qt::QueuedConnection);
  });
}

void UpdaterModel::eject() {
  if (canEject()) removal_.eject();
}

void UpdaterModel::followRemoval() {
  const SafeRemoval::Stage stage = removal_.stage();
  // The file has gone with its volume: there is nothing left to show.
  if (stage == SafeRemoval::Stage::ejected && !session_.doneDetail.empty()) savedURL_.clear();
  feed(event::Removal{stageOf(stage), removal_.offersEject(), removal_.sentence().toStdString()});
  // Eject's own state (pressable or not) may change without the session's.
  emit ejectChanged();
}

void UpdaterModel::revealFile() {
  if (!savedURL_.isEmpty()) platform_.reveal(savedURL_.toLocalFile());
}

}  // namespace sysmender
