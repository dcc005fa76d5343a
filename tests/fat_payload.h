// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <random>

#include "base/bytes.h"

namespace sysmender::fattest {

// Reproducible payload bytes: the same seed gives the same bytes on every run and machine
// (mt19937's output sequence is fixed by the standard).
inline Bytes pseudoRandomBytes(std::size_t length, std::uint32_t seed) {
  std::mt19937 generator(seed);
  Bytes out(length);
  for (auto& byte : out) byte = static_cast<std::uint8_t>(generator() >> 24);
  return out;
}

}  // namespace sysmender::fattest
