// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>

namespace sysmender::durable {

// Flushes a file's data to the medium. On macOS fsync() stops at the drive's cache, so
// F_FULLFSYNC is used where the platform has it. Returns false with errno set.
bool flushFile(int fd);

// Makes the folder's entries (a new or renamed name) durable, as far as the system lets
// us: a file system that cannot sync a folder (EINVAL, ENOTSUP) and a folder we may not
// open for reading (EACCES, EPERM) have nothing more to offer and count as success.
bool flushFolder(const std::filesystem::path& folder);

// Drops the file's cached pages, so the next read comes from the device rather than from
// memory that a failing stick never stored. Best effort: where the call is missing or
// refused, the read simply comes from the cache. REQUIRES: the file was flushed.
void dropCachedPages(int fd);

}  // namespace sysmender::durable
