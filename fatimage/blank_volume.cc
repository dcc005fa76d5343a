// SPDX-License-Identifier: GPL-3.0-or-later
#include "fatimage/blank_volume.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string_view>

namespace sysmender {

namespace {

constexpr std::uint16_t kSector = 512;
constexpr std::uint16_t kTotalSectors = 2880;
constexpr std::uint16_t kFatSectors = 9;
constexpr std::uint16_t kRootEntries = 224;
constexpr std::uint8_t kMedia = 0xF0;

// FAT date of 1 January 2000. A zero date has month 0, which some tools print as garbage.
constexpr std::uint16_t kDate = ((2000 - 1980) << 9) | (1 << 5) | 1;

void put16(Bytes& out, std::size_t at, std::uint16_t value) {
  out[at] = static_cast<std::uint8_t>(value & 0xFF);
  out[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

void put32(Bytes& out, std::size_t at, std::uint32_t value) {
  put16(out, at, static_cast<std::uint16_t>(value & 0xFFFF));
  put16(out, at + 2, static_cast<std::uint16_t>(value >> 16));
}

void putText(Bytes& out, std::size_t at, std::string_view text) {
  std::copy(text.begin(), text.end(), out.begin() + static_cast<std::ptrdiff_t>(at));
}

}  // namespace

Bytes blankFloppyWithSystemEntry() {
  Bytes out(std::size_t{kTotalSectors} * kSector, 0);

  // Boot sector with a DOS 4 extended BPB, as DOS formats a 1.44 MB floppy. Nothing boots
  // from this disk: the code after the BPB only asks the BIOS to try the next device.
  out[0] = 0xEB;
  out[1] = 0x3C;
  out[2] = 0x90;
  putText(out, 3, "SYSMENDR");
  put16(out, 11, kSector);
  out[13] = 1;                                   // sectors per cluster
  put16(out, 14, 1);                             // reserved sectors
  out[16] = 2;                                   // FAT copies
  put16(out, 17, kRootEntries);
  put16(out, 19, kTotalSectors);
  out[21] = kMedia;
  put16(out, 22, kFatSectors);
  put16(out, 24, 18);                            // sectors per track
  put16(out, 26, 2);                             // heads
  out[38] = 0x29;                                // extended boot signature
  put32(out, 39, 0x20000101);                    // volume serial number, fixed for reproducibility
  putText(out, 43, "NO NAME    ");
  putText(out, 54, "FAT12   ");
  const std::uint8_t bootNextDevice[] = {0xCD, 0x18, 0xF4, 0xEB, 0xFD};  // int 18h; hlt; jmp hlt
  std::copy(std::begin(bootNextDevice), std::end(bootNextDevice), out.begin() + 62);
  out[510] = 0x55;
  out[511] = 0xAA;

  // FAT entries 0 and 1: the media byte padded with ones, then an end-of-chain mark.
  for (std::size_t copy = 0; copy < 2; ++copy) {
    const std::size_t fat = kSector + copy * kFatSectors * kSector;
    out[fat] = kMedia;
    out[fat + 1] = 0xFF;
    out[fat + 2] = 0xFF;
  }

  const std::size_t entry = kSector + std::size_t{2} * kFatSectors * kSector;
  putText(out, entry, "MPC2000 SYS");
  out[entry + 11] = 0x20;                        // archive
  put16(out, entry + 16, kDate);                 // created
  put16(out, entry + 18, kDate);                 // last accessed
  put16(out, entry + 24, kDate);                 // last written
  return out;
}

}  // namespace sysmender
