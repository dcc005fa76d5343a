// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <sys/types.h>

#include <string>

namespace sysmender {

// Another program that holds a lock on a file, as /proc/locks and /proc/PID/comm tell it.
struct LockOwner {
  std::string program;  // empty when not known
  pid_t process = 0;
};
// The first other process that holds a lock on the file `device`/`inode`. Its program is
// empty when the system does not say: a lock that belongs to an open file rather than to
// a process, a /proc that is not there or not ours to read, no other process holding
// one. Locks of this process are never named.
LockOwner lockOwner(dev_t device, ino_t inode);

}  // namespace sysmender
