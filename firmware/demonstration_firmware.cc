// SPDX-License-Identifier: GPL-3.0-or-later
#include "firmware/demonstration_firmware.h"

#include <cstring>

namespace sysmender::demo {
namespace {

constexpr std::size_t kSystemOriginalSize = 600'013;
constexpr std::size_t kSystemUpdatedSize = 601'549;

// HFE of a double-density floppy: a 512-byte header, a 512-byte track table, then
// 80 tracks of 12,800 bytes (both sides interleaved in 256-byte halves of each block).
constexpr std::size_t kHfeTracks = 80;
constexpr std::size_t kHfeTrackBytes = 12'800;
constexpr std::size_t kHfeSize = 1024 + kHfeTracks * kHfeTrackBytes;

void put16(Bytes& b, std::size_t at, std::uint16_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

// Changes a region the way a firmware revision would: new code over old.
void rewrite(Bytes& bytes, Random& random, std::size_t offset, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) bytes[offset + i] ^= static_cast<std::uint8_t>(random.byte() | 1);
}

}  // namespace

FirmwarePair systemFirmware() {
  Random random(0x4D5043'32303030ULL);
  Bytes original = random.bytes(kSystemOriginalSize);
  // A recognisable start, as a real system file has.
  const char banner[] = "ZAZ2000 Adadozo OS 1.72 demonstration";
  std::memcpy(original.data(), banner, sizeof banner - 1);

  Bytes updated = original;
  const char newBanner[] = "ZAZ2000 Adadozo OS 1.72+update demo";
  std::memcpy(updated.data(), newBanner, sizeof newBanner - 1);
  rewrite(updated, random, 4'096, 600);
  rewrite(updated, random, 131'072, 777);
  rewrite(updated, random, 262'144, 256);
  rewrite(updated, random, 400'000, 1'024);
  rewrite(updated, random, 599'800, 213);
  const Bytes tail = random.bytes(kSystemUpdatedSize - kSystemOriginalSize);
  updated.insert(updated.end(), tail.begin(), tail.end());
  return {std::move(original), std::move(updated)};
}

FirmwarePair hfeImage() {
  Random random(0x48584350'49434645ULL);
  Bytes original(kHfeSize, 0xFF);
  std::memcpy(original.data(), "HXCPICFE", 8);
  original[8] = 0;                    // format revision
  original[9] = kHfeTracks;           // tracks
  original[10] = 2;                   // sides
  original[11] = 0;                   // ISO/IBM MFM
  put16(original, 12, 250);           // kbit/s
  put16(original, 14, 300);           // rpm
  original[16] = 7;                   // generic Shugart interface
  original[17] = 1;
  put16(original, 18, 1);             // track table at block 1
  for (std::size_t t = 0; t < kHfeTracks; ++t) {
    put16(original, 512 + 4 * t, static_cast<std::uint16_t>(2 + t * (kHfeTrackBytes / 512)));
    put16(original, 512 + 4 * t + 2, static_cast<std::uint16_t>(kHfeTrackBytes));
  }
  random.fill(original.data() + 1024, kHfeSize - 1024);

  Bytes updated = original;
  rewrite(updated, random, 1024 + 3 * kHfeTrackBytes, 700);
  rewrite(updated, random, 1024 + 17 * kHfeTrackBytes + 300, 999);
  rewrite(updated, random, 1024 + 40 * kHfeTrackBytes, 512);
  rewrite(updated, random, kHfeSize - 777, 300);
  return {std::move(original), std::move(updated)};
}

}  // namespace sysmender::demo
