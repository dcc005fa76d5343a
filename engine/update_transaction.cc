// SPDX-License-Identifier: GPL-3.0-or-later
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <uuid/uuid.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "base/translation.h"
#include "engine/durable_io.h"
#include "engine/file_lock.h"
#include "engine/firmware_engine.h"
#include "engine/free_space.h"
#include "engine/leftovers.h"
#include "engine/recovery_copies.h"
#include "engine/scoped_removal.h"
#include "firmware/copy_names.h"
#include "firmware/write_steps.h"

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

// Whether the name `path` leads to the open file `fd` itself, not following a link.
bool namesFile(const fs::path& path, int fd) {
  struct stat named {}, open {};
  return ::lstat(path.c_str(), &named) == 0 && ::fstat(fd, &open) == 0 && named.st_dev == open.st_dev &&
         named.st_ino == open.st_ino;
}


// Whether the open file `fd` still has the size, modification and change time of
// `before`: a write into it since, even of the same bytes, moves its times.
bool unchangedSince(int fd, const struct stat& before) {
  struct stat now {};
  return ::fstat(fd, &now) == 0 && now.st_size == before.st_size && now.st_mtim.tv_sec == before.st_mtim.tv_sec &&
         now.st_mtim.tv_nsec == before.st_mtim.tv_nsec && now.st_ctim.tv_sec == before.st_ctim.tv_sec &&
         now.st_ctim.tv_nsec == before.st_ctim.tv_nsec;
}

// Whether the folder's listing holds the name of `path`. A FUSE file system may change
// its names on its own, behind the names the kernel keeps: a replaced file that is still
// open goes under a hidden name of the library's. The kernel then still shows the old
// name for a while; the listing comes from the file system itself.
bool nameListed(const fs::path& path) {
  DIR* folder = ::opendir(path.parent_path().c_str());
  if (folder == nullptr) return true;  // unknown: the name is taken to be there
  const std::string name = path.filename().string();
  bool found = false;
  while (const struct dirent* entry = ::readdir(folder)) {
    if (name == entry->d_name) {
      found = true;
      break;
    }
  }
  ::closedir(folder);
  return found;
}

// Gives the verified file `from` the name `to` that the folder's listing shows free,
// without replacing a file that took it meanwhile wherever the file system can promise
// that; where it cannot, a plain rename right after the listing showed the name free.
bool takeFreeName(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return false;
  return !nameListed(to) && ::rename(from.c_str(), to.c_str()) == 0;
}

bool outOfRoom(int error) { return error == ENOSPC || error == EDQUOT; }

// What a failed creation of one of our files tells the user. A volume out of inodes, a
// quota reached or a FAT root folder without a free entry refuse a new name with ENOSPC or
// EDQUOT, however many bytes are free.
UpdateFailure creationFailure(int error) {
  if (outOfRoom(error)) return UpdateFailure(FailureKind::noSpace, _("The volume has no room for another file. The source is unchanged."));
  return UpdateFailure(FailureKind::copyFailed, writeFailureSentence(WriteFailure::copyNotCreated));
}

// What a failed write or flush of one of our new files tells the user: a full volume is
// named, since making room is what the user can do about it; anything else is `otherwise`.
UpdateFailure writeFailure(int error, const std::string& otherwise) {
  if (outOfRoom(error)) return UpdateFailure(FailureKind::noSpace, _("The volume ran out of space while writing. The source is unchanged."));
  return UpdateFailure(FailureKind::copyFailed, otherwise);
}

// A new file that did not read back as what was written into it.
UpdateFailure unverifiedFailure() {
  return UpdateFailure(FailureKind::copyFailed, writeFailureSentence(WriteFailure::copyUnverified));
}

UpdateFailure sourceChangedFailure() {
  return UpdateFailure(FailureKind::changed, writeFailureSentence(WriteFailure::sourceChanged));
}

// Reports that `step` of a write of kind `kind` begins.
void report(const ProgressCallback& progress, WriteStep step, WriteKind kind) {
  progress(stepFraction(step), stepSentence(step, kind));
}

// The new file stands in for the user's own, so it stays theirs: run as root, a write
// must not hand a user's file to root. Group and owner are given separately, so that an
// ordinary user still passes on a group they belong to. The bits come after: giving a
// file away clears its set-user and set-group bits, and so does writing it unprivileged.
// A file system without owners or modes (FAT, exFAT) refuses, and the file keeps what it
// was given at its creation.
void giveOwnerAndBits(int fd, mode_t mode, uid_t owner, gid_t group) {
  if (::fchown(fd, static_cast<uid_t>(-1), group) != 0 || ::fchown(fd, owner, static_cast<gid_t>(-1)) != 0) {
    // Refused: not ours to give, or nothing to give on this file system.
  }
  if (::fchmod(fd, mode) != 0) {
    // Refused on a file system without permission bits; the creation mode stands.
  }
}

// Gives the verified recovery copy `from` the name `to` only while no file has that name.
// Where the file system cannot rename that way, a second link does the same, and the
// first name goes after it. Where it has neither (FAT and exFAT through FUSE), a plain
// rename once the name is seen to be free: the name carries a UUID made for this write
// alone, and the target's lock keeps every other write of this target out, so nothing
// else of ours can be about to take it.
bool nameCopy(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return false;
  if (::link(from.c_str(), to.c_str()) == 0) {
    ::unlink(from.c_str());
    return true;
  }
  if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS && errno != EINVAL) return false;
  struct stat existing {};
  if (::lstat(to.c_str(), &existing) == 0 || errno != ENOENT) return false;
  return ::rename(from.c_str(), to.c_str()) == 0;
}

}  // namespace

FileDescriptor FirmwareEngine::lockNamed(const fs::path& url, bool emptyToo) {
  // Another write may rename its new file onto the name between our open and our lock:
  // then the lock we got is on the file it replaced, and the file to work on is the one
  // named now. Two tries cover a write that just finished; a name that keeps moving is
  // in use.
  for (int attempt = 0; attempt < 3; ++attempt) {
    FileDescriptor fd;
    try {
      fd = openSource(url, true);
    } catch (const UpdateFailure&) {
      // The common open refuses empty files, as nothing can be identified in them; a
      // recovery over one is exactly what a failed copy to a stick calls for. One that
      // another program holds is in use, as any other file is.
      if (!emptyToo) throw;
      fd = openToLock(url);
      if (!fd.valid() || !isEmptyFile(fd.get())) throw;
      if (!lockWholeFile(fd.get(), true)) {
        struct stat status {};
        ::fstat(fd.get(), &status);
        throw inUseFailure(status);
      }
    }
    if (namesFile(url, fd.get())) return fd;
  }
  // TRANSLATORS: follows "The file is unavailable, too large or in use…".
  throw unavailableFailure(FailureKind::inUse, _("Another program keeps replacing it."));
}

FirmwareEngine::NewFile FirmwareEngine::writeNew(const fs::path& url, ByteView data, mode_t mode, uid_t owner,
                                                 gid_t group) {
  // O_EXCL: never write through a name that already exists, be it a file or a link.
  NewFile created{FileDescriptor(::open(url.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode & 0777)),
                  {}};
  if (!created.fd.valid()) throw creationFailure(errno);
  // Only now is there a file of ours to remove on failure.
  created.removal = ScopedRemoval(url, created.fd.get());
  // Locked from the start: no other program that locks reads a file we are still
  // writing, and the locks go with the file when it takes the source's name.
  if (!lockWholeFile(created.fd.get(), true)) {
    throw UpdateFailure(FailureKind::copyFailed, writeFailureSentence(WriteFailure::copyNotCreated));
  }

  std::size_t done = 0;
  while (done < data.size()) {
    // EINTR wrote nothing and is asked again; a short count simply continues.
    const ssize_t n = ::pwrite(created.fd.get(), data.data() + done, data.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      throw writeFailure(error, _("Writing failed. The source is unchanged."));
    }
    if (n == 0) throw UpdateFailure(FailureKind::copyFailed, _("Writing failed. The source is unchanged."));
    done += static_cast<std::size_t>(n);
  }
  // After the bytes, so that no write of ours clears a special bit; before the flush, so
  // that it covers them.
  giveOwnerAndBits(created.fd.get(), mode, owner, group);
  // A file system that allocates late reports a full volume only here.
  if (!durable::flushFile(created.fd.get())) {
    const int error = errno;
    throw writeFailure(error, writeFailureSentence(WriteFailure::copyUnverified));
  }
  // Compare what the device holds, not what the page cache kept of our own write.
  durable::dropCachedPages(created.fd.get());
  if (!sameBytes(read(created.fd.get()), data)) throw unverifiedFailure();
  return created;
}

void FirmwareEngine::update(const fs::path& source, const Selection& given, bool restore,
                            const ProgressCallback& progress) const {
  const WriteKind kind = restore ? WriteKind::restore : WriteKind::update;

  // 1. The exclusive lock keeps every disk tool that locks the file out until we return.
  FileDescriptor locked = lockNamed(source);
  report(progress, WriteStep::rechecking, kind);

  // 2. The file identified again under the lock: it may have changed since the user saw it.
  const FileBytes original = read(locked.get());
  const Selection current = profiles_.rechecked(original, given.profileID() == "img", given, restore);
  report(progress, WriteStep::preparing, kind);

  // 3. The whole new file, proven by its digest before it is written. It is made on a
  //    thread of its own while steps 4 to 9 check the folder and write the recovery copy,
  //    which need only its length: the page makes its copy while its engine prepares the
  //    new content in the same way. Declared after what it reads, so that it is waited
  //    for before those go.
  Replacement replacement(profiles_.replacementSize(original, current, restore),
                          [&] { return profiles_.replacement(original, current, restore); });

  // 4 to 15: the write itself. A source holds at least one byte, so an update always keeps
  // a copy to name.
  replaceLocked(source, locked, original, replacement, kind, progress, {}, copyFolder_);
}

FirmwareEngine::Recovery FirmwareEngine::recover(const fs::path& target, const fs::path& backup,
                                                 const ProgressCallback& progress, fs::path* madeCopy) const {
  const WriteKind kind = WriteKind::recovery;
  // Before anything is opened: only a copy written for this very file may replace it. One
  // kept in the chosen folder of copies is as good as one beside the file.
  fs::path copy;
  try {
    copy = recoveryCopyOf(target, backup);
  } catch (const UpdateFailure&) {
    if (copyFolder_.empty()) throw;
    copy = recoveryCopyOf(copyFolder_ / target.filename(), backup);
  }

  // 1. The exclusive lock, exactly as for an update; a target that is gone has nothing to
  //    lock, and one that is empty is locked all the same.
  FileDescriptor locked;
  struct stat named {};
  if (::lstat(target.c_str(), &named) == 0 || errno != ENOENT) locked = lockNamed(target, true);
  report(progress, WriteStep::rechecking, kind);

  // A target that is the copy's own file (a second link to it) holds its bytes by
  // definition; a second lock on that one file could only clash with ours.
  if (locked.valid() && namesFile(copy, locked.get())) return Recovery::alreadyHeld;

  // 2. The target as it is now, identified or not: these bytes become the new recovery copy.
  const FileBytes current = !locked.valid() || isEmptyFile(locked.get()) ? FileBytes{} : read(locked.get());
  report(progress, WriteStep::preparing, kind);

  // 3. The whole copy, under a shared lock so that a disk tool that locks cannot be
  //    writing it meanwhile. It is not identified: whatever the user had is the point.
  //    With no target to lock, the copy's exclusive lock is what proves that no other
  //    recovery from this copy, which would take the same name, runs.
  SourceOpening opening = tryOpenSource(copy, !locked.valid());
  // The open's general sentence would send the user after other disk tools for a copy
  // that simply holds nothing.
  if (opening.refusal == SourceOpening::Refusal::empty) {
    throw UpdateFailure(FailureKind::empty, _("It is empty: there are no bytes in it to put back."));
  }
  const FileDescriptor source = opened(std::move(opening));
  const FileBytes copied = read(source.get());
  // Writing the same bytes again would only leave one more copy behind.
  if (locked.valid() && sameBytes(current, copied)) return Recovery::alreadyHeld;
  Replacement replacement{ByteView(copied)};

  // A target with nothing to keep takes the copy's permissions and owner (the target's
  // own, when the copy was made).
  // Over an empty or missing target no copy is kept, so a failure after the rename has
  // no original to point to: the target already holds the copy's bytes.
  const std::string unverified =
      // TRANSLATORS: %1$s is the file put back (MPC2000.SYS), %2$s the recovery copy it
      // was put back from.
      fill(_("%1$s now holds the bytes of %2$s, but they could not be verified. Recover from %2$s again."),
           {target.filename().string(), copy.filename().string()});
  // 4 to 15: the write itself.
  const fs::path made = replaceLocked(target, locked, current, replacement, kind, progress, unverified, copyFolder_,
                                      source.get());
  if (madeCopy != nullptr && !made.empty()) *madeCopy = made;
  return current.empty() ? Recovery::writtenWithoutCopy : Recovery::written;
}

fs::path FirmwareEngine::replaceLocked(const fs::path& source, FileDescriptor& locked, ByteView original,
                                       Replacement& replacement, WriteKind kind, const ProgressCallback& progress,
                                       const std::string& unverified, const fs::path& chosenCopyFolder, int like) {
  // 4. The names and the bits of the new files. Every new name lives beside the source,
  //    so each rename stays inside one folder; a copy kept in a folder of the user's
  //    choice is named there, by its path. A write that keeps no copy beside the source
  //    names its temporary file after the source, as no copy of its UUID ties it to the
  //    source. Fails with readError.
  const fs::path folder = source.parent_path();
  const std::string token = newToken();
  const bool keepCopy = locked.valid() && !original.empty();
  const bool copyBeside = chosenCopyFolder.empty();
  const fs::path copyFolder = copyBeside ? folder : chosenCopyFolder;
  const fs::path recovery = copyFolder / recoveryCopyName(source.filename().string(), token);
  const std::string copyNamed = copyBeside ? recovery.filename().string() : recovery.string();
  const fs::path temporaryPath =
      folder / (keepCopy && copyBeside ? temporaryFileName(token) : ownTemporaryName(source.filename().string(), token));
  struct stat status {};
  if (::fstat(locked.valid() ? locked.get() : like, &status) != 0) {
    throw UpdateFailure(FailureKind::readError, _("Cannot inspect source metadata."));
  }
  const mode_t mode = status.st_mode & 07777;

  // Everything that can refuse the write comes before the first change (steps 5 to 7): a
  // refused write removes nothing either.

  // 5. A user who made the file read-only meant to protect it, and the rename would not
  //    ask. Fails with readOnly.
  if (locked.valid() && ::faccessat(AT_FDCWD, source.c_str(), W_OK, AT_EACCESS) != 0 && errno == EACCES) {
    throw UpdateFailure(FailureKind::readOnly, fill(_("%1$s is read-only. Nothing was written."), {source.filename().string()}));
  }

  // 6. The room for the new files, with what the leftovers about to go give back: a stick
  //    too full for the write is told so now, rather than left with a copy that fills it.
  //    Fails with noSpace.
  std::vector<std::uint64_t> leftoverSizes;
  try {
    for (const Leftover& leftover : leftovers(source)) leftoverSizes.push_back(leftover.size);
  } catch (const fs::filesystem_error&) {
    // A folder that cannot be listed has no leftovers we could remove.
  }
  // The files made: the copy, the replacement, and a placeholder for a missing source.
  const std::size_t newFiles = (keepCopy ? 1 : 0) + 1 + (locked.valid() ? 0 : 1);
  if (copyBeside) {
    requireRoom(folder, {keepCopy ? original.size() : 0, replacement.size()}, leftoverSizes, newFiles);
  } else {
    if (keepCopy) requireRoom(copyFolder, {original.size()}, {}, 1);
    requireRoom(folder, {replacement.size()}, leftoverSizes, newFiles - (keepCopy ? 1 : 0));
  }

  // 7. A missing source is held by an empty placeholder, created only while the name is
  //    free and locked like any source: a file that appears at the name meanwhile is
  //    someone else's and is never replaced, and from here on the missing source is
  //    locked as an existing one is. It stands for the file to come, with its owner and
  //    bits, so that what a kill leaves is an empty file that a recovery goes over. Fails
  //    with changed when the name is taken, inUse when its new file is locked, and as a
  //    creation fails otherwise.
  FileDescriptor placeholder;
  ScopedRemoval removePlaceholder;
  if (!locked.valid()) {
    placeholder = FileDescriptor(::open(source.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode & 0777));
    if (!placeholder.valid()) {
      if (errno == EEXIST) throw sourceChangedFailure();
      throw creationFailure(errno);
    }
    // Armed before the lock is asked for: a refused write must not leave behind an empty
    // file where there was none. Only while it is still our empty file: bytes another
    // program wrote into it stay.
    removePlaceholder = ScopedRemoval(source, placeholder.get(), true);
    // A program that locked it first would never see its file go while holding it; a
    // write of ours that got there first checks the name again before its rename.
    if (!lockWholeFile(placeholder.get(), true)) {
      struct stat held {};
      ::fstat(placeholder.get(), &held);
      throw inUseFailure(held);
    }
    giveOwnerAndBits(placeholder.get(), mode, status.st_uid, status.st_gid);
  }
  const int target = locked.valid() ? locked.get() : placeholder.get();

  // 8. Our lock proves that no write of this source is running, so whatever an earlier,
  //    interrupted one left behind can go before we add files of our own. Cannot fail.
  removeLeftovers(source);

  // Until the rename the source is untouched, so a recovery copy made for this write is
  // only one more file on a volume that may already be short of room: a failure takes it
  // away again, as it does the temporary file. One that cannot be removed is named.
  ScopedRemoval removeCopy;
  const auto untouched = [&](const UpdateFailure& failure) {
    if (removeCopy.remove()) return failure;
    // TRANSLATORS: follows a sentence that says the file is unchanged; %1$s is the name
    // of the recovery copy this write made and could not take away again.
    return UpdateFailure(failure.kind(),
                         failure.message() + " " +
                             fill(_("Its recovery copy %1$s could not be removed."), {copyNamed}),
                         recovery.string());
  };
  NewFile copy;
  NewFile temporary;
  try {
    // 9. The recovery copy, written and verified under a hidden name and only then named:
    //    a kill or a power cut during the write must never leave a short file under a
    //    name that promises the old system. The name is made durable before the source
    //    can change: a stick pulled after the rename must still hold the old system.
    //    Fails with copyFailed, or noSpace when the volume fills.
    if (keepCopy) {
      report(progress, WriteStep::copying, kind);
      copy = writeNew(copyFolder / unfinishedCopyName(recovery.filename().string()), original, mode, status.st_uid,
                      status.st_gid);
      if (!nameCopy(copy.removal.path(), recovery)) throw creationFailure(errno);
      copy.removal.release();
      removeCopy = ScopedRemoval(recovery, copy.fd.get());
      if (!durable::flushFolder(copyFolder)) throw unverifiedFailure();
    }

    // 10. The replacement, once it is made, under a hidden name, verified, and locked until
    //     we return: the rename carries the lock to the source's name, so no other program
    //     that locks can come between the rename and our read-back. Fails as making it
    //     failed (verification), or with copyFailed, or noSpace when the volume fills.
    report(progress, WriteStep::replacing, kind);
    temporary = writeNew(temporaryPath, replacement.bytes(), mode, status.st_uid, status.st_gid);

    // 11. The name must still lead to the file we locked and read, holding the same
    //     bytes: a writer that does not lock may have replaced or changed it meanwhile.
    //     Fails with changed.
    if (!namesFile(source, target)) throw sourceChangedFailure();
    const bool unchanged = original.empty() ? isEmptyFile(target) : sameBytes(read(target), original);
    if (!unchanged) throw sourceChangedFailure();
  } catch (const UpdateFailure& failure) {
    throw untouched(failure);
  }

  // From the rename on the source may be replaced: whatever stops us, the user must learn
  // where the old content is, not read a sentence that says nothing was changed. A write
  // that kept no copy had nothing to keep, and names where its bytes came from instead.
  const std::string recoverFrom = keepCopy ? writeFailureSentence(WriteFailure::finalCheck, copyNamed) : unverified;
  const auto failedAfterReplacing = [&] {
    return UpdateFailure(FailureKind::finalVerification, recoverFrom, keepCopy ? recovery.string() : std::string());
  };

  // 12. One atomic step: the name holds either the old file or the new one, never a mix.
  //     Fails with replaceFailed while the name still leads to the source, and with
  //     finalVerification once it does not.
  if (::rename(temporaryPath.c_str(), source.c_str()) != 0) {
    // "Unchanged" only while the name still leads to the file we locked. FUSE over FAT
    // may drop the target and then fail to give its name to the new file (a root folder
    // without a free entry): the name is then free, and the verified file is put there
    // the safe way; a name that holds another file now is not ours to take.
    if (namesFile(source, target) && nameListed(source)) {
      throw untouched(UpdateFailure(FailureKind::replaceFailed, writeFailureSentence(WriteFailure::notReplaced)));
    }
    removeCopy.release();
    // FUSE keeps a replaced file that is still open under a hidden name of its own, which
    // takes room in the folder until it is closed. The name no longer leads to ours, so
    // its lock keeps nothing out: it is closed before the name is asked for again.
    locked = FileDescriptor();
    placeholder = FileDescriptor();
    if (!namesFile(source, temporary.fd.get()) && !takeFreeName(temporaryPath, source)) throw failedAfterReplacing();
  }
  // The temporary name now belongs to the source, and the placeholder has no name left.
  temporary.removal.release();
  removePlaceholder.release();
  removeCopy.release();
  // Steps 13 to 15 fail with finalVerification, which names the copy to recover from.
  try {
    // 13. The rename is durable only once the folder is: until then a pulled stick may
    //     show the old name, or neither, while we would already have reported success.
    if (!durable::flushFolder(folder)) throw failedAfterReplacing();
    // 14. The file we wrote holds the replacement, read from the device through our own
    //     locked descriptor. Its size and times are taken first: a program that does
    //     not lock may write into it after the read-back, which the bytes read cannot show.
    struct stat readBack {};
    if (::fstat(temporary.fd.get(), &readBack) != 0) throw failedAfterReplacing();
    durable::dropCachedPages(temporary.fd.get());
    if (!sameBytes(read(temporary.fd.get()), replacement.bytes())) throw failedAfterReplacing();
    // 15. Last, the name still leads to that file, and the file is as it was read. A
    //     program that does not lock may have put another file or a link there, or
    //     written into it, while we synced and read; asked any earlier, such a change
    //     would go unseen and be reported as our success.
    if (!namesFile(source, temporary.fd.get()) || !unchangedSince(temporary.fd.get(), readBack)) {
      throw failedAfterReplacing();
    }
  } catch (const std::exception&) {
    throw failedAfterReplacing();
  }

  // Only a recovery has nothing to keep: an update needs a system to work on.
  progress(stepFraction(WriteStep::written),
           keepCopy ? writtenSentence(kind, copyNamed) : writtenWithoutCopySentence());
  return keepCopy ? recovery : fs::path();
}

}  // namespace sysmender
