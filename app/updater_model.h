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
#include "firmware/selection.h"
#include "workflow/session.h"

Q_DECLARE_METATYPE(std::optional<sysmender::Selection>)

namespace sysmender {

class Platform;

// The window's side of the session the page runs too. What is selected, what a result
// means, which gestures are offered and what is said are the session's (workflow/
// session.h); this object does the platform's work around it: it owns the engine and runs
// its slow calls on one worker thread, one job at a time, opens the choosers, the file
// manager and the eject, feeds what happened in as the session's events, and announces
// each property the new state changed. Every result and progress report comes back to the
// GUI thread by queued invocation on this object, in the order the worker sent them.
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

  QUrl fileURL() const;
  bool busy() const { return session_.busy; }
  double progress() const { return session_.progress; }
  QString statusTitle() const { return QString::fromStdString(session_.status.title); }
  QString statusDetail() const { return QString::fromStdString(session_.status.detail); }
  bool hasError() const { return session_.status.error; }
  bool completed() const { return session_.completed; }
  const std::optional<Selection>& selection() const { return session_.selection; }
  // How many recovery copies of the selected file lie in its folder, as last counted:
  // when its check ended and after every write.
  int recoveryCopyCount() const { return session_.copies; }
  // True while the status is the refusal of a location chosen after this file: the file
  // chosen before stays selected, and what is written now is written to it.
  bool keptSelection() const { return session_.keptSelection; }
  // Whether the selected file was found in a chosen folder (rather than being a chosen
  // disk image): then a new choice changes the folder.
  bool folderChosen() const;

  // After a check refused because another program holds the file, the same file can be
  // checked again once that program lets go, without choosing it anew.
  bool checkAgainOffered() const { return session_.checkAgainOffered && !session_.busy; }

  // After a write refused because the volume has no room for the recovery copy beside
  // the file, the same write can run again with the copy kept in a folder the user
  // chooses. That folder stays in use, for writes and Recover, until another file is
  // selected; empty when none is.
  bool copyFolderOffered() const { return session_.copyFolderOffered && !session_.busy; }
  std::filesystem::path copyFolder() const { return std::filesystem::path(session_.copyFolder); }

  bool canChoose() const;
  bool canApply() const;
  bool canRestore() const;
  // A recovery copy can be put back: a file is selected, it has copies, nothing runs.
  bool canRecover() const;

  // After a write to a USB stick or memory card, Eject is offered (shown), and can be
  // pressed while nothing else runs. While it runs, the model is busy.
  bool ejectOffered() const { return removal_.offersEject(); }
  bool canEject() const { return removal_.canEject() && !session_.busy; }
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
  // Feeds `event` to the session and announces every property the new state changed.
  void feed(const Event& event);
  // The sentence of a failure, for a refusal of something about the selected file.
  void present(const QString& message);
  Actions actions() const { return session_.actions(); }
  // The selected file as the engine takes it; empty when none is selected.
  std::filesystem::path selectedPath() const { return std::filesystem::path(session_.location); }

  // One write on the worker: `write` gets the engine, the file and the progress callback,
  // and returns how it ended.
  using WriteJob =
      std::function<RecoveryOutcome(const FirmwareEngine&, const std::filesystem::path&, const ProgressCallback&)>;
  // `again` starts the same write anew, for when it is refused for want of room.
  void startWrite(Work work, WriteJob write, std::function<void()> again);
  void keepCopiesIn(const QUrl& target, const QUrl& folder);
  // The engine the writes use: keeping its copies in the folder of copies while one is chosen.
  FirmwareEngine writingEngine() const;
  void confirmRecovery(const QUrl& target, const QUrl& picked);
  void recover(const QUrl& target, const std::filesystem::path& backup);

  void followRemoval();
  // Selects `target` and checks it on the worker.
  void inspectTarget(const std::filesystem::path& target);
  // After resolve refused `location`: selects what recoveryTarget finds there now (a
  // system file gone but for its copies, or one that has just appeared) and returns
  // whether it did.
  bool selectGone(const std::filesystem::path& location, const QString& failure);

  Platform& platform_;
  std::optional<FirmwareEngine> engine_;
  Session session_;
  std::function<void()> lastWrite_;  // starts the last write anew
  QUrl savedURL_;  // the file the last successful write changed; empty when none
  SafeRemoval removal_;

  QThreadPool worker_;
};

}  // namespace sysmender
