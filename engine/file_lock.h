// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>

#include "engine/file_descriptor.h"

namespace sysmender {

// Opens `path` for reading only, never following a link as its last component and never
// waiting on a FIFO or a device, for a lock of either kind (lockWholeFile). Never
// creates, truncates or writes anything. Returns an invalid descriptor with errno set.
FileDescriptor openToLock(const std::filesystem::path& path);

// Locks the whole open file against other programs without waiting, with each kind of
// lock they may take: flock, and an open-file-description record lock, which conflicts
// with the fcntl and lockf locks of other programs. Exclusive keeps out every other lock
// of either kind, shared keeps out the exclusive ones. Returns false, with errno set, when
// another program holds a conflicting lock or a lock call fails; a file system that has
// no record locks (it refuses them as unsupported) is locked by flock alone. Both locks
// last as long as the open file does.
bool lockWholeFile(int fd, bool exclusive);

}  // namespace sysmender
