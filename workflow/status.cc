// SPDX-License-Identifier: GPL-3.0-or-later
#include "workflow/status.h"

#include "base/translation.h"
#include "firmware/failure_sentence.h"

namespace sysmender {

Status readyStatus() { return {_("Ready"), _("Choose a folder or disk image to update in place."), false}; }

Status unusableStatus(const std::string& failure) { return {_("Cannot open update data"), failure, true}; }

Status checkingStatus() { return {_("Checking file"), _("Checking the firmware version…"), false}; }

Status checkedStatus(const Selection& found, int copies) {
  const bool original = found.state() == FirmwareState::original;
  std::string detail = original ? _("Supported system. Apply Update replaces it in the same location.")
                                : _("Restore Original replaces the system with Classic 1.72 in place.");
  // A bare system file only runs with the matching program file beside it on the disk.
  if (found.profileID() == "sys") detail = joinedSentences(detail, _("Use SYS with the original MPC2000.EXE 1.72."));
  return {original ? _("Ready to update") : _("Update detected"), joinedSentences(detail, recoveryCopiesSentence(copies)),
          false};
}

Status failedStatus(const std::string& failure, int copies) {
  // A file that cannot be checked is just when a recovery copy matters: the count follows
  // the failure as it follows a result.
  return {_("Cannot continue"), joinedSentences(failure, recoveryCopiesSentence(copies)), true};
}

Status refusedStatus(const std::string& failure, const std::string& keptName, const std::string& keptFolder) {
  if (keptName.empty()) return failedStatus(failure);
  // TRANSLATORS: %1$s is the name of the file that stays selected (MPC2000.SYS or a disk
  // image), %2$s the name of the folder it is in.
  const std::string kept = keptFolder.empty() ? fill(_("%1$s stays selected."), {keptName})
                                              : fill(_("%1$s in %2$s stays selected."), {keptName, keptFolder});
  return {_("Cannot continue"), joinedSentences(failure, kept), true};
}

Status readOnlyStatus(const Selection& found, ReadOnly why, const std::string& fileName, int copies) {
  // TRANSLATORS: %1$s is a file name, such as MPC2000.SYS.
  const char* reason = why == ReadOnly::file ? _("%1$s is read-only: its permissions do not let you change it.")
                       : why == ReadOnly::volume
                           // TRANSLATORS: %1$s is a file name, such as MPC2000.SYS.
                           ? _("%1$s is read-only: the disk that holds it is mounted read-only.")
                           // TRANSLATORS: %1$s is a file name, such as MPC2000.SYS.
                           : _("%1$s is read-only: its folder does not let you create the recovery copy there.");
  // What the owner can do about it comes after what the file holds: each way out is one
  // they can take without this program (the rights, the mount, a copy somewhere writable).
  const char* next =
      why == ReadOnly::file
          ? _("To update it, ask whoever owns it for the right to change it, or copy it to a folder of your own and "
              "choose the copy.")
      : why == ReadOnly::volume
          ? _("To update it, mount the disk again with writing allowed (a card's write-protect switch must be off), "
              "or copy the file to a folder of your own and choose the copy.")
          : _("To update it, ask whoever owns the folder for the right to create files in it, or copy the file to a "
              "folder of your own and choose the copy.");
  // The title names what refuses the write: a folder or a disk is not said to be a file.
  const char* title = why == ReadOnly::file     ? _("File is read-only")
                      : why == ReadOnly::volume ? _("Disk is read-only")
                                                : _("Folder is read-only");
  const std::string detail = joinedSentences(joinedSentences(fill(reason, {fileName}), copyDescription(found)), next);
  return {title, joinedSentences(detail, recoveryCopiesSentence(copies)), true};
}

std::string recoveryCopiesSentence(int count) {
  if (count <= 0) return {};
  const auto n = static_cast<unsigned long>(count);
  return fill(P_("There is %1$s recovery copy of this file in its folder.",
                 "There are %1$s recovery copies of this file in its folder.", n),
              {std::to_string(count)});
}

Status writingStatus(Work work) {
  const char* title = work == Work::update    ? _("Updating system")
                      : work == Work::restore ? _("Restoring original")
                                              : _("Recovering from a copy");
  return {title, _("Checking the source before writing…"), false};
}

std::string doneTitle(Work work) {
  return work == Work::update ? _("Update complete") : work == Work::restore ? _("Original restored") : _("Copy recovered");
}

std::string updatedDetail(const std::string& fileName) {
  // TRANSLATORS: %1$s is the name of the file just written.
  return fill(_("Updated and verified: %1$s. Recovery copy kept in the same folder."), {fileName});
}

std::string restoredDetail(const std::string& fileName) {
  // TRANSLATORS: %1$s is the name of the file just written.
  return fill(_("Restored and verified: %1$s. Recovery copy kept in the same folder."), {fileName});
}

std::string recoveredDetail(RecoveryOutcome outcome, const std::string& fileName) {
  switch (outcome) {
    case RecoveryOutcome::written:
      return fill(_("Recovered and verified: %1$s. Recovery copy kept in the same folder."), {fileName});
    case RecoveryOutcome::writtenWithoutCopy:
      return fill(_("Recovered and verified: %1$s."), {fileName});
    case RecoveryOutcome::alreadyHeld:
      break;
  }
  return _("The file already holds the bytes of this recovery copy. Nothing was written.");
}

std::string copyDescription(const Selection& found) {
  // The profile's label, in the user's language where the catalogue knows it.
  const char* label = _(found.label().c_str());
  // TRANSLATORS: %1$s is the kind of file, such as "HFE floppy image".
  if (found.state() == FirmwareState::original) return fill(_("It holds the original Classic 1.72 system (%1$s)."), {label});
  // TRANSLATORS: %1$s is the kind of file, such as "HFE floppy image".
  return fill(_("It holds the updated system (%1$s)."), {label});
}

std::string unsupportedCopyDescription(const std::string& failure) {
  // TRANSLATORS: %1$s is the reason why the copy was not recognised.
  return fill(_("It is not a supported system: %1$s"), {withoutWriteClosing(failure)});
}

std::string leftoversRemoved(const std::string& fileName) {
  // TRANSLATORS: %1$s is a file name, such as MPC2000.SYS. Said when the page finds in
  // its folder what a write it did not finish (the tab closed, the browser stopped) left.
  return fill(_("Removed what an unfinished write of %1$s had left in its folder."), {fileName});
}

}  // namespace sysmender
