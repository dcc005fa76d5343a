// SPDX-License-Identifier: GPL-3.0-or-later
#include <optional>

#include "base/translation.h"
#include "engine/firmware_engine.h"
#include "fatimage/fat_image.h"

namespace sysmender {

FirmwareState FirmwareEngine::updateAsFound(const std::filesystem::path& source, bool restore,
                                            const ProgressCallback& progress, std::filesystem::path* madeCopy) const {
  // 1. The exclusive lock before the one read: no disk tool that locks can change the
  //    file between its identification and the write, so there is nothing to recheck.
  //    The report says so as soon as the lock is ours; whatever the file turns out to
  //    hold is found under it.
  FileDescriptor locked = lockNamed(source);
  progress(0.1, _("Rechecking the selected location…"));
  const FileBytes original = read(locked.get());

  // 2. Identify it. An image is validated once, into a working copy (the original bytes
  //    stay whole for the recovery copy); its system is classified, then patched below
  //    and the same working copy rebuilt around it.
  std::optional<FATImage> working;
  Bytes system;
  if (imageName(source)) {
    working.emplace(ByteView(original));
    system = working->system();
  }
  const Selection found = profiles_.classify(working ? ByteView(system) : ByteView(original));
  if (working && found.profileID() != "sys") throw UpdateFailure(FailureKind::unsupported, _("Invalid system in IMG."));
  if (found.state() == (restore ? FirmwareState::original : FirmwareState::updated)) return found.state();
  progress(0.3, restore ? _("Preparing the original system…") : _("Preparing the update…"));

  // 3. The whole new file, proven by its digest before anything is written.
  const Bytes replacement = working ? working->replacingSystem(profiles_.patchedFrom(system, "sys", restore))
                                    : profiles_.patchedFrom(original, found.profileID(), restore);

  const std::filesystem::path copy =
      replaceLocked(source, locked, original, replacement,
                    // TRANSLATORS: %1$s is the name of the recovery copy just made.
                    restore ? N_("Restored in place and verified. Recovery copy: %1$s")
                            : N_("Updated in place and verified. Recovery copy: %1$s"),
                    progress, {}, copyFolder_);
  if (madeCopy != nullptr) *madeCopy = copy;
  return found.state();
}

}  // namespace sysmender
