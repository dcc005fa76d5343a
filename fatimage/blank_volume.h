// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "base/bytes.h"

namespace sysmender {

// Returns a freshly formatted 1.44 MB FAT12 floppy image (2880 sectors of 512 bytes, one
// sector per cluster, two FATs of 9 sectors, 224 root entries, media 0xF0) whose root
// directory holds a single empty MPC2000.SYS: first cluster 0, size 0, archive bit set.
// FATImage(blank).replacingSystem(system) then gives a floppy carrying that system file.
// The result is the same on every call.
Bytes blankFloppyWithSystemEntry();

}  // namespace sysmender
