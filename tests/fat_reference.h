// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A second, deliberately naive reading of a FAT volume, used to check what FATImage wrote:
// where MPC2000.SYS stands, which clusters it owns, and that a rebuild changed nothing it
// had no business changing. It takes the layout from the accessors of the original image,
// which the layout tests check separately.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "fatimage/fat_image.h"

namespace sysmender::fattest {

inline std::int64_t le16(const Bytes& b, std::int64_t at) {
  return b[static_cast<std::size_t>(at)] | (b[static_cast<std::size_t>(at + 1)] << 8);
}

inline std::int64_t le32(const Bytes& b, std::int64_t at) { return le16(b, at) | (le16(b, at + 2) << 16); }

inline std::int64_t fatEntryOf(const Bytes& b, const FATImage& layout, std::int64_t copy, std::int64_t n) {
  const std::int64_t base = layout.fatStart() + copy * layout.fatBytes();
  if (!layout.fat12()) return le16(b, base + 2 * n);
  const std::int64_t word = le16(b, base + n + n / 2);
  return n % 2 == 0 ? word & 0xFFF : word >> 4;
}

// Offset of the live root entry named "MPC2000 SYS", or -1.
inline std::int64_t systemEntryOf(const Bytes& b, const FATImage& layout) {
  for (std::int64_t i = 0; i < layout.rootEntries(); ++i) {
    const std::int64_t at = layout.rootStart() + 32 * i;
    if (b[static_cast<std::size_t>(at)] == 0) break;
    if (std::memcmp(&b[static_cast<std::size_t>(at)], "MPC2000 SYS", 11) == 0 && (b[static_cast<std::size_t>(at + 11)] & 0x18) == 0) {
      return at;
    }
  }
  return -1;
}

// The clusters of the chain that starts in the entry at `entry`, following the first FAT copy.
inline std::vector<std::int64_t> chainOf(const Bytes& b, const FATImage& layout, std::int64_t entry) {
  std::vector<std::int64_t> chain;
  const std::int64_t end = layout.fat12() ? 0xFF8 : 0xFFF8;
  for (std::int64_t n = le16(b, entry + 26); n >= 2 && n < end && static_cast<std::int64_t>(chain.size()) <= layout.clusters();
       n = fatEntryOf(b, layout, 0, n)) {
    chain.push_back(n);
  }
  return chain;
}

// Checks that `after` differs from `before` at most in: the first `length` payload bytes laid
// over newChain, the FAT entries of the old and new chains in every copy, and bytes 26 to 31
// of the directory entry at `entry`. FAT12 entries share bytes, so the entries of every
// other cluster are compared decoded as well.
inline void expectOnlySystemChanged(const Bytes& before, const Bytes& after, const FATImage& layout, std::int64_t entry,
                                    const std::vector<std::int64_t>& oldChain, const std::vector<std::int64_t>& newChain,
                                    std::int64_t length) {
  ASSERT_EQ(before.size(), after.size());
  std::vector<bool> allowed(before.size(), false);
  const auto allow = [&](std::int64_t from, std::int64_t count) {
    for (std::int64_t i = 0; i < count; ++i) allowed[static_cast<std::size_t>(from + i)] = true;
  };
  for (std::size_t i = 0; i < newChain.size(); ++i) {
    const std::int64_t from = static_cast<std::int64_t>(i) * layout.clusterBytes();
    allow(layout.dataStart() + (newChain[i] - 2) * layout.clusterBytes(), std::min(layout.clusterBytes(), length - from));
  }
  std::set<std::int64_t> touched(oldChain.begin(), oldChain.end());
  touched.insert(newChain.begin(), newChain.end());
  for (std::int64_t copy = 0; copy < layout.fatCount(); ++copy) {
    const std::int64_t base = layout.fatStart() + copy * layout.fatBytes();
    for (const std::int64_t n : touched) allow(layout.fat12() ? base + n + n / 2 : base + 2 * n, 2);
  }
  allow(entry + 26, 6);

  std::int64_t differing = 0;
  std::string first;
  for (std::size_t i = 0; i < before.size(); ++i) {
    if (before[i] != after[i] && !allowed[i]) {
      if (differing++ < 8) first += " " + std::to_string(i);
    }
  }
  EXPECT_EQ(differing, 0) << "bytes changed outside the system file, first at offsets" << first;

  for (std::int64_t copy = 0; copy < layout.fatCount(); ++copy) {
    for (std::int64_t n = 0; n < layout.clusters() + 2; ++n) {
      if (touched.count(n) != 0) continue;
      ASSERT_EQ(fatEntryOf(before, layout, copy, n), fatEntryOf(after, layout, copy, n))
          << "FAT entry " << n << " of copy " << copy << " changed";
    }
  }
}

}  // namespace sysmender::fattest
