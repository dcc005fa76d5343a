// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

#include "base/bytes.h"

namespace sysmender::demo {

// Demonstration firmware: reproducible synthetic bytes that stand in for the real system
// files, the same on every machine. The updated system is longer than the original and
// differs from it in several separate regions; the HFE pair has equal sizes.
struct FirmwarePair {
  Bytes original;
  Bytes updated;
};

FirmwarePair systemFirmware();
FirmwarePair hfeImage();

// A fixed-seed generator whose output is defined here, not by the standard library.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {  // SplitMix64
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  std::uint8_t byte() { return static_cast<std::uint8_t>(next() >> 56); }
  void fill(std::uint8_t* data, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) data[i] = byte();
  }
  Bytes bytes(std::size_t n) {
    Bytes out(n);
    fill(out.data(), n);
    return out;
  }

 private:
  std::uint64_t state_;
};

}  // namespace sysmender::demo
