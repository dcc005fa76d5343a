// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/firmware_engine.h"
#include "firmware/write_steps.h"

namespace sysmender {

FirmwareState FirmwareEngine::updateAsFound(const std::filesystem::path& source, bool restore,
                                            const ProgressCallback& progress, std::filesystem::path* madeCopy) const {
  const WriteKind kind = restore ? WriteKind::restore : WriteKind::update;

  // 1. The exclusive lock before the one read: no disk tool that locks can change the
  //    file between its identification and the write, so there is nothing to recheck.
  //    The report says so as soon as the lock is ours; whatever the file turns out to
  //    hold is found under it.
  FileDescriptor locked = lockNamed(source);
  progress(stepFraction(WriteStep::rechecking), stepSentence(WriteStep::rechecking, kind));

  // 2. The file identified, once. A file already in the state the work leads to is left
  //    as it is.
  const FileBytes original = read(locked.get());
  UpdateProfiles::Found found = profiles_.found(original, imageName(source));
  const FirmwareState state = found.state();
  if (state == (restore ? FirmwareState::original : FirmwareState::updated)) return state;
  progress(stepFraction(WriteStep::preparing), stepSentence(WriteStep::preparing, kind));

  // 3. The whole new file, proven by its digest before it is written, made on a thread of
  //    its own while steps 4 to 9 go on, as for update().
  const std::size_t size = profiles_.replacementSize(found, original, restore);
  Replacement replacement(size, [this, &original, found = std::move(found), restore]() mutable {
    return profiles_.replacement(std::move(found), original, restore);
  });

  // 4 to 15: the write itself.
  const std::filesystem::path copy = replaceLocked(source, locked, original, replacement, kind, progress, {}, copyFolder_);
  if (madeCopy != nullptr) *madeCopy = copy;
  return state;
}

}  // namespace sysmender
