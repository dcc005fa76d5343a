// SPDX-License-Identifier: GPL-3.0-or-later
#include "workflow/session.h"

#include "base/translation.h"
#include "firmware/write_steps.h"

namespace sysmender {
namespace {

// Every transition returns a new state; these are the rules several of them share.

// A new check or write starts from a clean slate: nothing that the last one offered or
// said still stands.
void forgetOffers(Session& s) {
  s.keptSelection = false;
  s.checkAgainOffered = false;
  s.copyFolderOffered = false;
  s.completed = false;
  s.ejectOffered = false;
  s.doneDetail.clear();
}

void endWork(Session& s) {
  s.busy = false;
  s.picking = false;
  s.writing.reset();
}

// Where the result is a download, the window's "in place" would not be true, and no copy
// is kept unless the person keeps the old file: said before the download.
std::string downloadDetail(const Selection& found, const std::string& fileName, const std::string& keepAs) {
  std::string detail = found.state() == FirmwareState::original
                           ? _("Supported system. Apply Update offers the updated file as a download.")
                           : _("Restore Original offers the file with Classic 1.72 as a download.");
  if (found.profileID() == "sys") detail = joinedSentences(detail, _("Use SYS with the original MPC2000.EXE 1.72."));
  // The old file comes as a download of its own under its recovery copy's name, so that
  // nobody has to type that name on the stick.
  // TRANSLATORS: %1$s is the chosen file's name, such as DISK.IMG; %2$s the name of its
  // recovery copy, such as DISK.IMG.backup-1B4E28BA-2FA1-11D2-883F-0016D3CCA427.
  return joinedSentences(
      detail, fill(_("The old %1$s is offered with it as %2$s, its recovery copy, to keep on the stick."), {fileName, keepAs}));
}

Status downloadedStatus(Work work, const std::string& fileName, const std::string& keepAs) {
  // The face hands the files to the browser; whether they are saved, and under which
  // names, only the browser and the person know.
  const std::size_t dot = fileName.rfind('.');
  const std::string renamed = dot != std::string::npos && dot > 0
                                  ? fileName.substr(0, dot) + "(1)" + fileName.substr(dot)
                                  : fileName + "(1)";
  // TRANSLATORS: %1$s is the chosen file's name, such as MPC2000.SYS; %2$s the name of
  // its recovery copy, such as MPC2000.SYS.backup-1B4E28BA-2FA1-11D2-883F-0016D3CCA427.
  const std::string offered = fill(_("Two files are offered as downloads: the old %1$s as %2$s, and the new %1$s. Copy "
                                     "%2$s onto the stick first, then the new %1$s in place of the old one; this page "
                                     "changed nothing else."),
                                   {fileName, keepAs});
  // TRANSLATORS: %1$s is the name a browser gives a second download of the same name,
  // such as MPC2000(1).SYS; %2$s the file's own name, such as MPC2000.SYS.
  const std::string rename =
      fill(_("If the browser saved the new file as %1$s or under another name, rename it to %2$s before you copy it."),
           {renamed, fileName});
  return {work == Work::restore ? _("Original offered as a download") : _("Update offered as a download"),
          joinedSentences(offered, rename), false};
}

std::string writtenDetail(Work work, const event::Written& e, const std::string& fileName) {
  if (e.outcome == RecoveryOutcome::alreadyHeld) return recoveredDetail(e.outcome, fileName);
  switch (e.place) {
    case event::CopyPlace::folder:
      // "In the same folder" is not where a copy kept elsewhere is: the write's own last
      // sentence names it by its path.
      if (!e.said.empty()) return e.said;
      [[fallthrough]];
    case event::CopyPlace::beside:
      if (work == Work::recovery) return recoveredDetail(e.outcome, fileName);
      return work == Work::restore ? restoredDetail(fileName) : updatedDetail(fileName);
    case event::CopyPlace::saved:
      if (e.outcome == RecoveryOutcome::writtenWithoutCopy) return recoveredDetail(e.outcome, fileName);
      break;
  }
  // TRANSLATORS: %1$s is the name of the file just written, %2$s the name its recovery
  // copy was saved under, wherever the user saved it.
  return fill(_("Written and verified: %1$s. Its recovery copy was saved as %2$s."), {fileName, e.copyName});
}

// After a write, whatever its outcome, the buttons follow what the file holds now. If it
// cannot be read, both stay off until a location is checked again.
template <typename Ended>
void checkedAfterWrite(Session& s, const Ended& e) {
  endWork(s);
  s.selection = e.found;
  s.readOnly = e.found ? e.readOnly : std::nullopt;
  s.copies = e.copies;
}

struct Transition {
  Session s;

  Session operator()(const event::Loaded& e) {
    s.ready = true;
    s.downloadsOnly = e.downloadsOnly;
    s.ejects = e.ejects;
    s.status = readyStatus();
    // Without a folder to choose, the system file itself is asked for.
    if (e.downloadsOnly) s.status.detail = _("Choose MPC2000.SYS or a disk image to update.");
    return s;
  }

  Session operator()(const event::Unusable& e) {
    s.ready = false;
    s.status = unusableStatus(e.failure);
    return s;
  }

  Session operator()(const event::Checking& e) {
    // A folder of copies belongs to the file it was chosen for.
    if (e.location != s.location) s.copyFolder.clear();
    s.location = e.location;
    s.fileName = e.fileName;
    s.folderName = e.folderName;
    s.selection.reset();
    s.readOnly.reset();
    s.copies = 0;
    s.keepAs.clear();
    forgetOffers(s);
    s.busy = true;
    s.progress = 0;
    s.status = checkingStatus();
    return s;
  }

  Session operator()(const event::Checked& e) {
    endWork(s);
    s.selection = e.found;
    s.readOnly = e.readOnly;
    s.copies = e.copies;
    s.keepAs = s.downloadsOnly ? e.keepAs : std::string();
    if (e.readOnly) {
      s.status = readOnlyStatus(e.found, *e.readOnly, s.fileName, e.copies);
    } else {
      s.status = checkedStatus(e.found, e.copies);
      if (s.downloadsOnly) s.status.detail = downloadDetail(e.found, s.fileName, s.keepAs);
    }
    if (e.leftoversRemoved) s.status.detail = joinedSentences(s.status.detail, leftoversRemoved(s.fileName));
    if (!e.note.empty()) s.status.detail = joinedSentences(s.status.detail, e.note);
    return s;
  }

  Session operator()(const event::CheckFailed& e) {
    endWork(s);
    s.copies = e.copies;
    const std::string failure = e.leftoversRemoved ? joinedSentences(e.failure, leftoversRemoved(s.fileName)) : e.failure;
    // A file that cannot be checked is just when a recovery copy matters: the count
    // follows the failure as it follows a result.
    s.status = failedStatus(failure, e.copies);
    // A lock passes: the same file can be checked again once its holder lets go.
    s.checkAgainOffered = e.inUse;
    return s;
  }

  Session operator()(const event::Refused& e) {
    s.checkAgainOffered = false;
    s.copyFolderOffered = false;
    // What was selected before stays selected, so a write still goes to it: the status
    // names it.
    const Status refused = refusedStatus(e.failure, s.fileName, s.folderName);
    if (e.error) {
      s.status = refused;
    } else {
      s.status = {s.status.title, refused.detail, false};
    }
    s.keptSelection = !s.fileName.empty();
    return s;
  }

  Session operator()(const event::Gone& e) {
    // The copies are how the file comes back: the file they belong to is selected, to
    // recover into, though there is nothing to check.
    s.copyFolder.clear();
    s.location = e.location;
    s.fileName = e.fileName;
    s.folderName = e.folderName;
    s.selection.reset();
    s.readOnly.reset();
    s.keepAs.clear();
    forgetOffers(s);
    endWork(s);
    s.progress = 0;
    s.copies = e.copies;
    s.status = failedStatus(e.failure, e.copies);
    return s;
  }

  Session operator()(const event::Failed& e) {
    s.keptSelection = false;
    s.status = failedStatus(e.failure, s.copies);
    return s;
  }

  Session operator()(const event::WriteStarted& e) {
    forgetOffers(s);
    s.busy = true;
    s.writing = e.work;
    s.progress = 0;
    s.status = writingStatus(e.work);
    return s;
  }

  Session operator()(const event::Progressed& e) {
    s.progress = e.fraction;
    s.status.detail = e.sentence;
    return s;
  }

  Session operator()(const event::Written& e) {
    const Work work = s.writing.value_or(Work::update);
    checkedAfterWrite(s, e);
    s.completed = true;
    s.progress = 1;
    s.doneDetail = writtenDetail(work, e, s.fileName);
    // A face that cannot eject says how, once something was written: it cannot tell a
    // stick from a fixed disk, so the sentence says when it applies.
    if (!s.ejects && e.outcome != RecoveryOutcome::alreadyHeld) {
      s.doneDetail = joinedSentences(
          s.doneDetail,
          _("If the file is on a stick or a card, eject that medium in the system's file manager before unplugging it."));
    }
    s.status = {doneTitle(work), s.doneDetail, false};
    return s;
  }

  Session operator()(const event::WriteFailed& e) {
    checkedAfterWrite(s, e);
    // Where results are downloads, what was checked is no longer what the person holds.
    if (s.downloadsOnly) s.selection.reset();
    s.status = failedStatus(e.failure, s.copies);
    // The volume may have room for the new file but not for a copy beside it too (a
    // floppy): the same write is offered with the copy kept elsewhere.
    s.copyFolderOffered = e.noRoom && s.copyFolder.empty();
    return s;
  }

  Session operator()(const event::Downloaded& e) {
    endWork(s);
    s.selection.reset();
    s.completed = true;
    s.progress = 1;
    s.status = downloadedStatus(e.work, s.fileName, s.keepAs);
    return s;
  }

  Session operator()(const event::CopyFolderChosen& e) {
    s.copyFolder = e.folder;
    s.copyFolderOffered = false;
    return s;
  }

  Session operator()(const event::Removal& e) {
    s.ejectOffered = e.offersEject;
    // Nothing was just written: there is nothing to say about unplugging.
    if (s.doneDetail.empty()) return s;
    // Nothing may write to the volume while it goes: ejecting holds the session busy,
    // with a moving bar, as it has no fractions to report.
    s.busy = e.stage == event::Removal::Stage::ejecting;
    s.progress = e.stage == event::Removal::Stage::ejecting ? 0 : 1;
    if (e.stage == event::Removal::Stage::ejected) {
      // The file has gone with its volume: nothing is left to write to or recover.
      s.selection.reset();
      s.copies = 0;
      s.completed = false;
    }
    s.status.detail = e.sentence.empty() ? s.doneDetail : s.doneDetail + " " + e.sentence;
    return s;
  }

  Session operator()(const event::Picking& e) {
    s.beforePicking = s.status;
    s.status = {s.status.title, e.sentence, false};
    s.busy = true;
    s.picking = true;
    return s;
  }

  Session operator()(const event::PickerClosed&) {
    s.status = s.beforePicking;
    s.busy = false;
    s.picking = false;
    return s;
  }
};

}  // namespace

Actions Session::actions() const {
  Situation now{ready, busy, !fileName.empty(), std::nullopt, copies, readOnly.has_value()};
  if (selection) now.state = selection->state();
  return actionsFor(now);
}

Session Session::after(const Event& event) const { return std::visit(Transition{*this}, event); }

Session Session::initial() {
  Session s;
  s.status = readyStatus();
  return s;
}

Question recoveryQuestion(const std::string& copyName, const std::string& fileName, const std::string& holds,
                          bool keepsCurrent) {
  Question question;
  question.title = _("Recover from a Copy");
  // TRANSLATORS: %1$s is the recovery copy's file name, %2$s the name of the file it
  // goes back over.
  question.text = fill(_("Put the recovery copy “%1$s” back in place of “%2$s”?"), {copyName, fileName});
  // A file that is gone or empty holds nothing to keep, and no copy of it is made.
  question.details =
      keepsCurrent ? joinedSentences(holds, _("What the file holds now is kept as a new recovery copy first.")) : holds;
  // TRANSLATORS: the button that confirms putting the recovery copy back.
  question.accept = _("Recover");
  return question;
}

}  // namespace sysmender
