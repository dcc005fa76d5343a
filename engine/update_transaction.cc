// SPDX-License-Identifier: GPL-3.0-or-later
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <uuid/uuid.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "base/translation.h"
#include "engine/durable_io.h"
#include "engine/firmware_engine.h"
#include "engine/recovery_copies.h"
#include "engine/scoped_removal.h"
#include "fatimage/fat_image.h"

namespace sysmender {
namespace {

namespace fs = std::filesystem;

// A random UUID in its 36-character upper-case form; one per update names both files.
std::string newToken() {
  uuid_t uuid;
  uuid_generate_random(uuid);
  char text[37];
  uuid_unparse_upper(uuid, text);
  return text;
}

bool sameBytes(ByteView a, ByteView b) { return std::equal(a.begin(), a.end(), b.begin(), b.end()); }

bool isEmptyFile(int fd) {
  struct stat status {};
  return ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size == 0;
}

// An empty target, locked exclusively without waiting, or an invalid descriptor. The
// common open refuses empty files, as nothing can be identified in them; a recovery over
// one is exactly what a failed copy to a stick calls for.
FileDescriptor lockedEmptyFile(const fs::path& path) {
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valid() || !isEmptyFile(fd.get()) || ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return {};
  return fd;
}

// Gives `from` the name `to` only while no file has that name: a file that appeared
// there meanwhile is never replaced. Where the file system cannot rename that way, a
// second link does the same, and the first name goes after it.
bool renameWithoutReplacing(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  if (::link(from.c_str(), to.c_str()) != 0) return false;
  ::unlink(from.c_str());
  return true;
}

}  // namespace

void FirmwareEngine::writeNew(const fs::path& url, ByteView data, mode_t mode, uid_t owner, gid_t group) {
  // O_EXCL: never write through a name that already exists, be it a file or a link.
  FileDescriptor fd(::open(url.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
  if (!fd.valid()) throw UpdateFailure(_("Cannot create a recovery or temporary file in this folder."));
  // Declared after the descriptor so that, on failure, the file is removed before it is closed.
  ScopedRemoval removeOnFailure(url);

  // The new file stands in for the user's own, so it stays theirs: run as root, a write
  // must not hand a user's file to root. Group and owner are given separately, so that an
  // ordinary user still passes on a group they belong to. The bits come last, set
  // outright: the creation mode lost what the file-creation mask removes. A file system
  // without owners or modes (FAT, exFAT) refuses, and the file keeps what it was given.
  if (::fchown(fd.get(), static_cast<uid_t>(-1), group) != 0 || ::fchown(fd.get(), owner, static_cast<gid_t>(-1)) != 0) {
    // Refused: not ours to give, or nothing to give on this file system.
  }
  if (::fchmod(fd.get(), mode) != 0) {
    // Refused on a file system without permission bits; the creation mode stands.
  }

  std::size_t done = 0;
  while (done < data.size()) {
    // EINTR wrote nothing and is asked again; a short count simply continues.
    const ssize_t n = ::pwrite(fd.get(), data.data() + done, data.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw UpdateFailure(_("Writing failed. The source is unchanged."));
    done += static_cast<std::size_t>(n);
  }
  if (!durable::flushFile(fd.get())) {
    throw UpdateFailure(_("Saved data verification failed. The source is unchanged."));
  }
  // Compare what the device holds, not what the page cache kept of our own write.
  durable::dropCachedPages(fd.get());
  if (!sameBytes(read(fd.get()), data)) {
    throw UpdateFailure(_("Saved data verification failed. The source is unchanged."));
  }
  removeOnFailure.release();
}

void FirmwareEngine::update(const fs::path& source, const Selection& given, bool restore,
                            const ProgressCallback& progress) const {
  // 1. The exclusive lock keeps every disk tool that locks the file out until we return.
  const FileDescriptor locked = openSource(source, true);
  progress(0.1, _("Rechecking the selected location…"));

  // 2. Identify the file again under the lock: it may have changed since the user saw it.
  const Bytes original = read(locked.get());
  const bool image = given.profileID() == "img";
  const Selection current = selection(original, image);
  const FirmwareState needed = restore ? FirmwareState::updated : FirmwareState::original;
  if (current.sha256() != given.sha256() || current.profileID() != given.profileID() ||
      current.state() != needed) {
    throw UpdateFailure(_("The selected file changed. Select its location again. Nothing was written."));
  }
  progress(0.3, restore ? _("Preparing the original system…") : _("Preparing the update…"));

  // 3. The whole new file, proven by its digest before anything is written.
  Bytes replacement;
  if (current.profileID() == "img") {
    FATImage working(original);
    const Bytes system = patched(working.system(), "sys", restore);
    replacement = working.replacingSystem(system);
  } else {
    replacement = patched(original, current.profileID(), restore);
  }

  replaceLocked(source, locked, original, replacement,
                // TRANSLATORS: %1$s is the name of the recovery copy just made.
                N_("Updated in place and verified. Recovery copy: %1$s"), progress);
}

FirmwareEngine::Recovery FirmwareEngine::recover(const fs::path& target, const fs::path& backup,
                                                 const ProgressCallback& progress, fs::path* madeCopy) const {
  // Only a copy written for this very file may replace it; refused before anything is opened.
  const fs::path copy = recoveryCopyOf(target, backup);

  // 1. The exclusive lock, exactly as for an update; a target that is gone has nothing to
  //    lock, and one that is empty is locked all the same.
  FileDescriptor locked;
  struct stat named {};
  if (::lstat(target.c_str(), &named) == 0 || errno != ENOENT) {
    try {
      locked = openSource(target, true);
    } catch (const UpdateFailure&) {
      locked = lockedEmptyFile(target);
      if (!locked.valid()) throw;
    }
  }
  progress(0.1, _("Rechecking the selected location…"));

  // 2. The target as it is now, identified or not: these bytes become the new recovery copy.
  const Bytes current = !locked.valid() || isEmptyFile(locked.get()) ? Bytes{} : read(locked.get());
  progress(0.3, _("Reading the recovery copy…"));

  // 3. The whole copy, under a shared lock so that a disk tool that locks cannot be
  //    writing it meanwhile. It is not identified: whatever the user had is the point.
  //    With no target to lock, the copy's exclusive lock is what proves that no other
  //    recovery of the same missing file, which would write under the same names, runs.
  const FileDescriptor source = openSource(copy, !locked.valid());
  const Bytes replacement = read(source.get());
  // Writing the same bytes again would only leave one more copy behind.
  if (locked.valid() && sameBytes(current, replacement)) return Recovery::alreadyHeld;

  // A target with nothing to keep takes the copy's permissions and owner (the target's
  // own, when the copy was made) and writes under the copy's UUID, which ties a temporary
  // file left by a kill to this target.
  const Standin standin{source.get(), current.empty() ? std::string(copyToken(copy.filename().string())) : ""};
  const fs::path made = replaceLocked(target, locked, current, replacement,
                                      // TRANSLATORS: %1$s is the name of the recovery copy just made.
                                      N_("Recovered in place and verified. Recovery copy: %1$s"), progress, standin);
  if (madeCopy != nullptr && !made.empty()) *madeCopy = made;
  return current.empty() ? Recovery::writtenWithoutCopy : Recovery::written;
}

fs::path FirmwareEngine::replaceLocked(const fs::path& source, const FileDescriptor& locked, ByteView original,
                                   ByteView replacement, std::string_view done, const ProgressCallback& progress,
                                   const Standin& standin) {
  // 4. Every new name lives beside the source, so each rename stays inside one folder.
  const fs::path folder = source.parent_path();
  const std::string token = standin.token.empty() ? newToken() : standin.token;
  const fs::path recovery = folder / (source.filename().string() + ".backup-" + token);
  ScopedRemoval temporary(folder / (".mpc-update-" + token + ".partial"));
  const bool exists = locked.valid();
  const bool keepCopy = exists && !original.empty();

  struct stat status {};
  if (::fstat(exists ? locked.get() : standin.like, &status) != 0) throw UpdateFailure(_("Cannot inspect source metadata."));
  const mode_t mode = status.st_mode & 0777;

  if (exists) {
    // A user who made the file read-only meant to protect it; the rename would not ask.
    if (::faccessat(AT_FDCWD, source.c_str(), W_OK, AT_EACCESS) != 0 && errno == EACCES) {
      throw UpdateFailure(fill(_("%1$s is read-only. Nothing was written."), {source.filename().string()}));
    }
    // Our lock proves that no write of this file is running, so whatever an earlier,
    // interrupted one left behind can go before we add files of our own.
    removeLeftovers(source);
  } else {
    // The same for a missing source: its only leftover is a temporary file of this UUID.
    ::unlink(temporary.path().c_str());
  }

  if (keepCopy) {
    progress(0.5, _("Creating a recovery copy…"));
    // 5. The recovery copy, written and verified under a hidden name and only then named:
    //    a kill or a power cut during the write must never leave a short file under a
    //    name that promises the old system. The name is made durable before the source
    //    can change: a stick pulled after the rename must still hold the old system.
    ScopedRemoval unfinished(folder / unfinishedCopyName(recovery.filename().string()));
    writeNew(unfinished.path(), original, mode, status.st_uid, status.st_gid);
    if (!renameWithoutReplacing(unfinished.path(), recovery)) {
      throw UpdateFailure(_("Cannot create a recovery or temporary file in this folder."));
    }
    unfinished.release();
    if (!durable::flushFolder(folder)) {
      throw UpdateFailure(_("Saved data verification failed. The source is unchanged."));
    }
  }
  progress(0.7, _("Preparing and verifying the replacement…"));

  // 6. The replacement under a hidden name, verified.
  writeNew(temporary.path(), replacement, mode, status.st_uid, status.st_gid);

  if (exists) {
    // 7. The name must still lead to the file we locked and read, holding the same bytes;
    //    a writer that does not lock may have replaced or changed it meanwhile.
    struct stat named {};
    if (::lstat(source.c_str(), &named) != 0 || named.st_dev != status.st_dev || named.st_ino != status.st_ino) {
      throw UpdateFailure(_("The source changed. Nothing was replaced."));
    }
    const bool unchanged = original.empty() ? isEmptyFile(locked.get()) : sameBytes(read(locked.get()), original);
    if (!unchanged) throw UpdateFailure(_("The source changed. Nothing was replaced."));

    // 8. One atomic step: the name holds either the old file or the new one, never a mix.
    if (::rename(temporary.path().c_str(), source.c_str()) != 0) {
      throw UpdateFailure(_("Could not replace the original file. It is unchanged."));
    }
  } else if (!renameWithoutReplacing(temporary.path(), source)) {
    // 8. Nothing was there to lock: a file that has appeared at the name since is someone
    //    else's, and stays as it is.
    if (errno == EEXIST) throw UpdateFailure(_("The source changed. Nothing was replaced."));
    throw UpdateFailure(_("Could not replace the original file. It is unchanged."));
  }
  // The temporary name now belongs to the source: removing it later could only hit a file
  // some other program has since created there.
  temporary.release();
  // From here on the source is replaced: whatever stops us, the user must learn where the
  // old content is, not read a sentence that says nothing was changed. Without a new copy
  // that is the copy just put back, whose UUID the names share.
  const std::string recoverFrom =
      fill(_("Final verification failed. Recover the original from %1$s."), {recovery.filename().string()});
  try {
    // The rename is durable only once the folder is: until then a pulled stick may show
    // the old name, or neither, while we would already have reported success.
    if (!durable::flushFolder(folder)) throw UpdateFailure(recoverFrom);

    // 9. Read back what the name now holds, from the device.
    const FileDescriptor verification = openSource(source, false);
    durable::dropCachedPages(verification.get());
    if (!sameBytes(read(verification.get()), replacement)) throw UpdateFailure(recoverFrom);
  } catch (const std::exception&) {
    throw UpdateFailure(recoverFrom);
  }

  // Only a recovery has nothing to keep: an update needs a system to work on.
  progress(1.0, keepCopy ? fill(_(std::string(done).c_str()), {recovery.filename().string()})
                         : _("Recovered in place and verified. There was nothing to keep, so no recovery copy was made."));
  return keepCopy ? recovery : fs::path();
}

}  // namespace sysmender
