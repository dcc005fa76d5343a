// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/lock_owner.h"

#include <sys/sysmacros.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace sysmender {

LockOwner lockOwner(dev_t device, ino_t inode) {
  // A line reads "1: FLOCK  ADVISORY  WRITE 4242 08:01:131090 0 EOF", the device's
  // numbers in hexadecimal; a waiting lock's line has "->" after its number. An open-file
  // lock gives -1 for its process: it belongs to no one process.
  std::ostringstream wanted;
  wanted << std::hex;
  wanted.width(2);
  wanted.fill('0');
  wanted << major(device) << ':';
  wanted.width(2);
  wanted << minor(device) << ':' << std::dec << inode;
  std::ifstream locks("/proc/locks");
  for (std::string line; std::getline(locks, line);) {
    std::istringstream fields(line);
    std::string number, type, advisory, access, process, file;
    fields >> number >> type;
    if (type == "->") continue;
    fields >> advisory >> access >> process >> file;
    if (file != wanted.str()) continue;
    const pid_t pid = static_cast<pid_t>(std::atol(process.c_str()));
    if (pid <= 0 || pid == ::getpid()) continue;
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    if (!std::getline(comm, name) || name.empty()) continue;
    return {name, pid};
  }
  return {};
}

}  // namespace sysmender
