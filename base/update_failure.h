// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <exception>
#include <string>

namespace sysmender {

// What went wrong, for a script to test: one kind per thing a caller may do about it.
// Each has a stable id (failureId) that never changes with the language or the version;
// the command prints it as "failure", and its manual page lists the same table.
enum class FailureKind {
  notFound,           // not-found: the location, or something on its path, does not exist
  notALocation,       // not-a-location: not a folder with exactly one MPC2000.SYS, an IMG or HFE image, or a regular file
  notACopy,           // not-a-recovery-copy: BACKUP is not a recovery copy of the target in its folder
  unsupported,        // unsupported: a file the profiles do not know (nor the system inside an IMG)
  unsupportedImage,   // unsupported-image: an IMG that is not a sound, unpartitioned FAT12/FAT16 volume with one writable system
  empty,              // empty: the file (or the recovery copy to put back) holds no bytes
  inUse,              // in-use: another program holds the file locked, or keeps replacing it
  tooLarge,           // too-large: the file is larger than the 8 MiB a system file or image can be
  notAFile,           // not-a-file: the name leads to a folder, a device or a pipe, not a regular file
  permissionDenied,   // permission-denied: this user may not read the file or list the folder
  readOnly,           // read-only: this user may not write the file
  readError,          // read-error: the file could not be read (an input/output error)
  noSpace,            // no-space: the volume has no room for the new files
  imageFull,          // image-full: the FAT volume inside the IMG has no room for the new system
  changed,            // changed: the file changed while it was read or since it was identified
  copyFailed,         // copy-failed: a recovery copy or the replacement could not be made beside the file
  replaceFailed,      // replace-failed: the replacement could not take the file's name
  finalVerification,  // final-verification: the file was replaced, but the result could not be verified
  verification,       // verification: what was prepared in memory failed its check before any write
  updateData,         // update-data: the program's own update data is missing or damaged
  noMemory,           // no-memory: not enough memory for the work
  interrupted,        // interrupted: a signal ended the command before this path was handled
  unexpected,         // unexpected: anything else, said in the sentence
};

// The stable, untranslated id of a kind, such as "not-found".
constexpr const char* failureId(FailureKind kind) {
  switch (kind) {
    case FailureKind::notFound: return "not-found";
    case FailureKind::notALocation: return "not-a-location";
    case FailureKind::notACopy: return "not-a-recovery-copy";
    case FailureKind::unsupported: return "unsupported";
    case FailureKind::unsupportedImage: return "unsupported-image";
    case FailureKind::empty: return "empty";
    case FailureKind::inUse: return "in-use";
    case FailureKind::tooLarge: return "too-large";
    case FailureKind::notAFile: return "not-a-file";
    case FailureKind::permissionDenied: return "permission-denied";
    case FailureKind::readOnly: return "read-only";
    case FailureKind::readError: return "read-error";
    case FailureKind::noSpace: return "no-space";
    case FailureKind::imageFull: return "image-full";
    case FailureKind::changed: return "changed";
    case FailureKind::copyFailed: return "copy-failed";
    case FailureKind::replaceFailed: return "replace-failed";
    case FailureKind::finalVerification: return "final-verification";
    case FailureKind::verification: return "verification";
    case FailureKind::updateData: return "update-data";
    case FailureKind::noMemory: return "no-memory";
    case FailureKind::interrupted: return "interrupted";
    case FailureKind::unexpected: return "unexpected";
  }
  return "unexpected";
}

// Whether a failure of this kind may have left the target changed. Only a write that got
// as far as replacing the file and then could not verify it; every other failure happens
// before the target's name is touched.
constexpr bool mayHaveWritten(FailureKind kind) { return kind == FailureKind::finalVerification; }

// The one error of the engine and the image code. Its message is the complete sentence the
// user reads, and what() returns it unchanged: there is no code, cause or prefix. The kind
// is for scripts; `recoveryCopy`, when not empty, is the path of the recovery copy that
// holds what the target held before a write that may have changed it.
class UpdateFailure : public std::exception {
 public:
  UpdateFailure(FailureKind kind, std::string message, std::string recoveryCopy = {})
      : kind_(kind), message_(std::move(message)), recoveryCopy_(std::move(recoveryCopy)) {}

  FailureKind kind() const noexcept { return kind_; }
  const std::string& message() const noexcept { return message_; }
  const std::string& recoveryCopy() const noexcept { return recoveryCopy_; }
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  FailureKind kind_;
  std::string message_;
  std::string recoveryCopy_;
};

}  // namespace sysmender
