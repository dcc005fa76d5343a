// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <functional>
#include <optional>

#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QThreadPool>
#include <QUrl>

#include "app/safe_removal.h"
#include "engine/firmware_engine.h"
#include "engine/selection.h"
#include "workflow/actions.h"
#include "workflow/status.h"

Q_DECLARE_METATYPE(std::optional<sysmender::Selection>)

namespace sysmender {

class Platform;

// The state behind the window: what is selected, what the engine found, whether work is
// running, and the status texts. It owns the engine and runs its slow calls on one worker
// thread, one job at a time; every result and progress report comes back to the GUI
// thread by queued invocation on this object, in the order the worker sent them.
//
// Every member is called on the GUI thread only. `busy` is the only guard against
// overlapping work: while it is true every gesture is refused without a message.
class UpdaterModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QUrl fileURL READ fileURL NOTIFY fileURLChanged)
  Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
  Q_PROPERTY(double progress READ progress NOTIFY progressChanged)
  Q_PROPERTY(QString statusTitle READ statusTitle NOTIFY statusTitleChanged)
  Q_PROPERTY(QString statusDetail READ statusDetail NOTIFY statusDetailChanged)
  Q_PROPERTY(bool hasError READ hasError NOTIFY hasErrorChanged)
  Q_PROPERTY(bool completed READ completed NOTIFY completedChanged)
  Q_PROPERTY(std::optional<sysmender::Selection> selection READ selection NOTIFY selectionChanged)
  Q_PROPERTY(int recoveryCopyCount READ recoveryCopyCount NOTIFY recoveryCopyCountChanged)
  Q_PROPERTY(bool ejectOffered READ ejectOffered NOTIFY ejectChanged)
  Q_PROPERTY(bool keptSelection READ keptSelection NOTIFY keptSelectionChanged)
  Q_PROPERTY(bool checkAgainOffered READ checkAgainOffered NOTIFY checkAgainChanged)
  Q_PROPERTY(bool copyFolderOffered READ copyFolderOffered NOTIFY copyFolderChanged)

 public:
  // Builds the engine from the profile file at `profilePath`, here and now, on the calling
  // thread. An empty path or one naming nothing counts as missing update data. A failure
  // leaves the model without an engine for good: it shows the failure and refuses every
  // gesture. `platform` must outlive the model.
  UpdaterModel(const QString& profilePath, Platform& platform, QObject* parent = nullptr);
  // Waits for a running job, so no worker outlives the engine it uses.
  ~UpdaterModel() override;

  // Where the profile file lies beside an installed or built binary, or an empty string
  // when it is not there.
  static QString shippedProfilePath();

  QUrl fileURL() const { return fileURL_; }
  bool busy() const { return busy_; }
  double progress() const { return progress_; }
  QString statusTitle() const { return statusTitle_; }
  QString statusDetail() const { return statusDetail_; }
  bool hasError() const { return hasError_; }
  bool completed() const { return completed_; }
  const std::optional<Selection>& selection() const { return selection_; }
  // How many recovery copies of the selected file lie in its folder, as last counted:
  // when its check ended and after every write.
  int recoveryCopyCount() const { return recoveryCopyCount_; }
  // True while the status is the refusal of a location chosen after this file: the file
  // chosen before stays selected, and what is written now is written to it.
  bool keptSelection() const { return keptSelection_; }
  // Whether the selected file was found in a chosen folder (rather than being a chosen
  // disk image): then a new choice changes the folder.
  bool folderChosen() const;

  // After a check refused because another program holds the file, the same file can be
  // checked again once that program lets go, without choosing it anew.
  bool checkAgainOffered() const { return !checkAgainTarget_.empty() && !busy_; }

  // After a write refused because the volume has no room for the recovery copy beside
  // the file, the same write can run again with the copy kept in a folder the user
  // chooses. That folder stays in use, for writes and Recover, until another file is
  // selected; empty when none is.
  bool copyFolderOffered() const { return static_cast<bool>(retryElsewhere_) && !busy_; }
  const std::filesystem::path& copyFolder() const { return copyFolder_; }

  bool canChoose() const;
  bool canApply() const;
  bool canRestore() const;
  // A recovery copy can be put back: a file is selected, it has copies, nothing runs.
  bool canRecover() const;

  // After a write to a USB stick or memory card, Eject is offered (shown), and can be
  // pressed while nothing else runs. While it runs, the model is busy.
  bool ejectOffered() const { return removal_.offersEject(); }
  bool canEject() const { return removal_.canEject() && !busy_; }
  // What the window says about unplugging after a write, and Eject; tests give it kernel
  // tables of their own.
  SafeRemoval& safeRemoval() { return removal_; }

  // Takes a drop when it is exactly one local file and the model is free; the location is
  // then checked by select() from the event loop, after this has returned true.
  bool acceptDrop(const QList<QUrl>& urls);

 public slots:
  // Resolves the location now and starts checking the file it names. The system file
  // itself stands for its folder, as on the command line.
  void select(const QUrl& location);
  // The folder chooser; the image chooser.
  void chooseFile();
  void chooseImage();
  // Applies the update (restore false) or puts the original back (restore true).
  void apply(bool restore);
  // Shows the file that the last successful write changed; nothing before one.
  void revealFile();
  // Lets the user choose one of the selected file's recovery copies and, once they have
  // confirmed what it holds, writes it back over the file like an update.
  void chooseRecoveryCopy();
  // Unmounts the volume that holds the file just written and powers its drive off.
  void eject();
  // Checks again the file whose check another program's lock refused; nothing otherwise.
  void checkAgain();
  // Lets the user choose a folder for the recovery copy and then runs the refused write
  // again, keeping the copy there; nothing unless copyFolderOffered().
  void chooseCopyFolder();

 signals:
  void fileURLChanged(const QUrl& fileURL);
  void busyChanged(bool busy);
  void progressChanged(double progress);
  void statusTitleChanged(const QString& statusTitle);
  void statusDetailChanged(const QString& statusDetail);
  void hasErrorChanged(bool hasError);
  void completedChanged(bool completed);
  void selectionChanged();
  void recoveryCopyCountChanged(int count);
  void ejectChanged();
  void keptSelectionChanged(bool kept);
  void checkAgainChanged();
  void copyFolderChanged();

 private:
  void chooseLocation(bool image);
  void present(const QString& message);
  // Shows that the location just chosen was refused for `message`, naming the file that
  // stays selected, if any.
  void refuse(const QString& message);
  // Shows a status decided by the layer the page shares.
  void show(const Status& status);
  Actions actions() const;

  // One write on the worker: `write` gets the engine, the file and the progress callback,
  // and returns the detail to show when it succeeds.
  using WriteJob =
      std::function<QString(const FirmwareEngine&, const std::filesystem::path&, const ProgressCallback&)>;
  // `again` starts the same write anew, for when it is refused for want of room.
  void startWrite(const QString& runningTitle, const QString& doneTitle, WriteJob write, std::function<void()> again);
  void keepCopiesIn(const QUrl& target, const QUrl& folder);
  // The engine the writes use: keeping its copies in copyFolder_ while one is chosen.
  FirmwareEngine writingEngine() const;
  void confirmRecovery(const QUrl& target, const QUrl& picked);
  void recover(const QUrl& target, const std::filesystem::path& backup);

  void finishInspect(const std::filesystem::path& target, const std::optional<Selection>& found,
                     std::optional<ReadOnly> readOnly, const QString& failure, bool inUse, int copies);
  void finishUpdate(const QString& doneTitle, const QUrl& written, const std::optional<Selection>& found,
                    std::optional<ReadOnly> readOnly, int copies, const std::optional<QString>& failure,
                    bool noRoom, const QString& doneDetail);
  void forgetRemoval();
  void followRemoval();
  // Selects `target` and checks it on the worker.
  void inspectTarget(const std::filesystem::path& target);
  // After resolve refused `location`: selects what recoveryTarget finds there now (a
  // system file gone but for its copies, or one that has just appeared) and returns
  // whether it did.
  bool selectGone(const std::filesystem::path& location, const QString& failure);

  void setFileURL(const QUrl& value);
  void setBusy(bool value);
  void setProgress(double value);
  void setStatusTitle(const QString& value);
  void setStatusDetail(const QString& value);
  void setHasError(bool value);
  void setCompleted(bool value);
  void setSelection(const std::optional<Selection>& value);
  void setRecoveryCopyCount(int value);
  void setKeptSelection(bool value);
  void setCheckAgainTarget(const std::filesystem::path& value);
  void setRetryElsewhere(std::function<void()> value);
  // A folder of copies belongs to the file it was chosen for.
  void forgetCopyFolderUnless(const std::filesystem::path& target);

  Platform& platform_;
  std::optional<FirmwareEngine> engine_;

  QUrl fileURL_;
  bool busy_ = false;
  double progress_ = 0;
  QString statusTitle_;
  QString statusDetail_;
  bool hasError_ = false;
  bool completed_ = false;
  std::optional<Selection> selection_;
  int recoveryCopyCount_ = 0;
  // Why the selected file cannot be written by this user, as judged when it was checked.
  std::optional<ReadOnly> readOnly_;
  bool keptSelection_ = false;
  std::filesystem::path checkAgainTarget_;  // the file a lock kept from its check, or empty
  std::filesystem::path copyFolder_;  // where the writes keep their copies; empty: beside the file
  std::function<void()> lastWrite_;  // starts the last write anew
  std::function<void()> retryElsewhere_;  // set while the offer of a folder of copies stands
  QUrl savedURL_;  // the file the last successful write changed; empty when none
  QString doneDetail_;  // the detail of that write, before anything said about unplugging
  SafeRemoval removal_;

  QThreadPool worker_;
};

}  // namespace sysmender
