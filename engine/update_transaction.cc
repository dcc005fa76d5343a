#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <uuid/uuid.h>

#include <algorithm>
#include <cerrno>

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

}  // namespace

void FirmwareEngine::writeNew(const fs::path& url, ByteView data, mode_t mode) {
  // O_EXCL: never write through a name that already exists, be it a file or a link.
  FileDescriptor fd(::open(url.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
  if (!fd.valid()) throw UpdateFailure(_("Cannot create a recovery or temporary file in this folder."));
  // Declared after the descriptor so that, on failure, the file is removed before it is closed.
  ScopedRemoval removeOnFailure(url);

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

void FirmwareEngine::recover(const fs::path& target, const fs::path& backup,
                             const ProgressCallback& progress) const {
  // Only a copy written for this very file may replace it; refused before anything is opened.
  const fs::path copy = recoveryCopyOf(target, backup);

  // 1. The exclusive lock, exactly as for an update.
  const FileDescriptor locked = openSource(target, true);
  progress(0.1, _("Rechecking the selected location…"));

  // 2. The target as it is now, identified or not: these bytes become the new recovery copy.
  const Bytes current = read(locked.get());
  progress(0.3, _("Reading the recovery copy…"));

  // 3. The whole copy, under a shared lock so that a disk tool that locks cannot be
  //    writing it meanwhile. It is not identified: whatever the user had is the point.
  const FileDescriptor source = openSource(copy, false);
  const Bytes replacement = read(source.get());
  // Writing the same bytes again would only leave one more copy behind.
  if (sameBytes(current, replacement)) {
    throw UpdateFailure(_("The file already holds the bytes of this recovery copy. Nothing was written."));
  }

  replaceLocked(target, locked, current, replacement,
                // TRANSLATORS: %1$s is the name of the recovery copy just made.
                N_("Recovered in place and verified. Recovery copy: %1$s"), progress);
}

void FirmwareEngine::replaceLocked(const fs::path& source, const FileDescriptor& locked, ByteView original,
                                   ByteView replacement, std::string_view done, const ProgressCallback& progress) {
  // 4. Both new names live beside the source, so the final rename stays inside one folder.
  const fs::path folder = source.parent_path();
  const std::string token = newToken();
  const fs::path recovery = folder / (source.filename().string() + ".backup-" + token);
  ScopedRemoval temporary(folder / (".mpc-update-" + token + ".partial"));

  struct stat status {};
  if (::fstat(locked.get(), &status) != 0) throw UpdateFailure(_("Cannot inspect source metadata."));
  const mode_t mode = status.st_mode & 0777;
  progress(0.5, _("Creating a recovery copy…"));

  // 5. The recovery copy, verified, and its name made durable before the source can
  //    change: a stick pulled after the rename must still hold the old system somewhere.
  writeNew(recovery, original, mode);
  if (!durable::flushFolder(folder)) {
    throw UpdateFailure(_("Saved data verification failed. The source is unchanged."));
  }
  progress(0.7, _("Preparing and verifying the replacement…"));

  // 6. The replacement under a hidden name, verified.
  writeNew(temporary.path(), replacement, mode);

  // 7. The name must still lead to the file we locked and read, holding the same bytes;
  //    a writer that does not lock may have replaced or changed it meanwhile.
  struct stat named {};
  if (::lstat(source.c_str(), &named) != 0 || named.st_dev != status.st_dev || named.st_ino != status.st_ino) {
    throw UpdateFailure(_("The source changed. Nothing was replaced."));
  }
  if (!sameBytes(read(locked.get()), original)) throw UpdateFailure(_("The source changed. Nothing was replaced."));

  // 8. One atomic step: the name holds either the old file or the new one, never a mix.
  if (::rename(temporary.path().c_str(), source.c_str()) != 0) {
    throw UpdateFailure(_("Could not replace the original file. It is unchanged."));
  }
  // The temporary name now belongs to the source: removing it later could only hit a file
  // some other program has since created there.
  temporary.release();
  // From here on the source is replaced: whatever stops us, the user must learn where the
  // old system is, not read a sentence that says nothing was changed.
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

  progress(1.0, fill(_(std::string(done).c_str()), {recovery.filename().string()}));
}

}  // namespace sysmender
