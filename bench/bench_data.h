// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Files and images for the benchmarks, made at start-up by the project's own code.

#include <cstdint>
#include <filesystem>
#include <string>

#include "engine/firmware_engine_internals.h"

namespace sysmender::bench {

// A profile around a 5 MiB system and a 4 MiB system with thousands of patches, each with
// its original and updated bytes, loaded into an engine that accepts it.
struct Firmware {
  Bytes bigOriginal;      // 5 MiB, the "sys" profile's input
  Bytes bigUpdated;
  Bytes patchyOriginal;   // 4 MiB, the "hfe" profile's input
  Bytes patchyUpdated;
  std::size_t patchyPatches = 0;
};

Firmware makeFirmware();
FirmwareEngine engineFor(const Firmware& firmware, const std::filesystem::path& folder);

// An 8 MiB FAT16 volume (512-byte clusters) holding `system` as MPC2000.SYS, a few other
// files beside it, and free space for a larger system.
Bytes fat16Image(ByteView system);

// A 1.44 MB FAT12 floppy with a few hundred small files in nested folders beside an empty
// MPC2000.SYS.
Bytes nestedFloppy(std::int64_t* files);

}  // namespace sysmender::bench
