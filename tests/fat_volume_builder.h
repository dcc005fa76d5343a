// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Builds small FAT12/FAT16 volumes byte by byte, for the images no formatting tool will
// make: broken chains, cross-links, odd cluster counts, disagreeing tables.

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "base/bytes.h"

namespace sysmender::fattest {

struct Geometry {
  std::int64_t sector = 512;
  std::int64_t sectorsPerCluster = 1;
  std::int64_t reservedSectors = 1;
  std::int64_t fats = 2;
  std::int64_t rootEntries = 16;
  std::int64_t sectorsPerFat = 1;
  std::int64_t clusters = 20;
  // Sectors after the last whole cluster.
  std::int64_t extraSectors = 0;
};

constexpr std::uint8_t kArchive = 0x20;
constexpr std::uint8_t kDirectory = 0x10;

class VolumeBuilder {
 public:
  explicit VolumeBuilder(const Geometry& g)
      : fatStart(g.reservedSectors * g.sector),
        fatBytes(g.sectorsPerFat * g.sector),
        fats(g.fats),
        rootStart(fatStart + g.fats * fatBytes),
        dataStart(rootStart + (g.rootEntries * 32 + g.sector - 1) / g.sector * g.sector),
        clusterBytes(g.sectorsPerCluster * g.sector),
        clusters(g.clusters),
        fat12(g.clusters < 4085) {
    const std::int64_t totalSectors = dataStart / g.sector + g.clusters * g.sectorsPerCluster + g.extraSectors;
    bytes.assign(static_cast<std::size_t>(totalSectors * g.sector), 0);
    bytes[0] = 0xEB;
    bytes[1] = 0x3C;
    bytes[2] = 0x90;
    put16(11, g.sector);
    bytes[13] = static_cast<std::uint8_t>(g.sectorsPerCluster);
    put16(14, g.reservedSectors);
    bytes[16] = static_cast<std::uint8_t>(g.fats);
    put16(17, g.rootEntries);
    if (totalSectors < 0x10000) {
      put16(19, totalSectors);
    } else {
      put32(32, totalSectors);
    }
    bytes[21] = 0xF8;
    put16(22, g.sectorsPerFat);
    bytes[510] = 0x55;
    bytes[511] = 0xAA;
    setFat(0, fat12 ? 0xFF8 : 0xFFF8);
    setFat(1, endOfChain());
  }

  std::int64_t endOfChain() const { return fat12 ? 0xFFF : 0xFFFF; }

  void put16(std::int64_t at, std::int64_t value) {
    bytes[static_cast<std::size_t>(at)] = static_cast<std::uint8_t>(value & 0xFF);
    bytes[static_cast<std::size_t>(at + 1)] = static_cast<std::uint8_t>((value >> 8) & 0xFF);
  }
  void put32(std::int64_t at, std::int64_t value) {
    put16(at, value & 0xFFFF);
    put16(at + 2, (value >> 16) & 0xFFFF);
  }
  std::int64_t get16(std::int64_t at) const {
    return bytes[static_cast<std::size_t>(at)] | (bytes[static_cast<std::size_t>(at + 1)] << 8);
  }

  // Entry n in the given FAT copy, or in every copy.
  void setFat(std::int64_t n, std::int64_t value, std::int64_t onlyCopy = -1) {
    for (std::int64_t copy = 0; copy < fats; ++copy) {
      if (onlyCopy >= 0 && copy != onlyCopy) continue;
      const std::int64_t base = fatStart + copy * fatBytes;
      if (!fat12) {
        put16(base + 2 * n, value);
      } else if (n % 2 == 0) {
        put16(base + n + n / 2, (get16(base + n + n / 2) & 0xF000) | (value & 0xFFF));
      } else {
        put16(base + n + n / 2, (get16(base + n + n / 2) & 0x000F) | ((value & 0xFFF) << 4));
      }
    }
  }
  std::int64_t fat(std::int64_t n, std::int64_t copy = 0) const {
    const std::int64_t base = fatStart + copy * fatBytes;
    if (!fat12) return get16(base + 2 * n);
    const std::int64_t word = get16(base + n + n / 2);
    return n % 2 == 0 ? word & 0xFFF : word >> 4;
  }

  // Links the clusters in order and ends the chain.
  void link(const std::vector<std::int64_t>& chain) {
    for (std::size_t i = 0; i < chain.size(); ++i) {
      setFat(chain[i], i + 1 < chain.size() ? chain[i + 1] : endOfChain());
    }
  }

  std::int64_t rootEntry(std::int64_t i) const { return rootStart + 32 * i; }
  std::int64_t clusterOffset(std::int64_t n) const { return dataStart + (n - 2) * clusterBytes; }
  std::int64_t dirEntry(std::int64_t cluster, std::int64_t i) const { return clusterOffset(cluster) + 32 * i; }

  // A short directory entry; name11 points to the 11 raw name bytes, which may include NULs.
  void entry(std::int64_t at, const char* name11, std::uint8_t attributes, std::int64_t firstCluster,
             std::int64_t size) {
    for (std::size_t i = 0; i < 11; ++i) bytes[static_cast<std::size_t>(at) + i] = static_cast<std::uint8_t>(name11[i]);
    bytes[static_cast<std::size_t>(at + 11)] = attributes;
    put16(at + 26, firstCluster);
    put32(at + 28, size);
  }

  // A file: its chain linked, its clusters filled with bytes derived from tag.
  void file(std::int64_t at, const char* name11, std::uint8_t attributes, const std::vector<std::int64_t>& chain,
            std::int64_t size, std::uint8_t tag) {
    entry(at, name11, attributes, chain.empty() ? 0 : chain.front(), size);
    link(chain);
    for (const std::int64_t n : chain) fill(n, tag);
  }

  void fill(std::int64_t cluster, std::uint8_t tag) {
    for (std::int64_t i = 0; i < clusterBytes; ++i) {
      bytes[static_cast<std::size_t>(clusterOffset(cluster) + i)] =
          static_cast<std::uint8_t>(tag * 31 + cluster * 7 + i * 13 + (i >> 8));
    }
  }

  // The first size bytes of the chain's clusters.
  Bytes contents(const std::vector<std::int64_t>& chain, std::int64_t size) const {
    Bytes out;
    for (const std::int64_t n : chain) {
      const auto from = bytes.begin() + clusterOffset(n);
      out.insert(out.end(), from, from + clusterBytes);
    }
    out.resize(static_cast<std::size_t>(size));
    return out;
  }

  const std::int64_t fatStart;
  const std::int64_t fatBytes;
  const std::int64_t fats;
  const std::int64_t rootStart;
  const std::int64_t dataStart;
  const std::int64_t clusterBytes;
  const std::int64_t clusters;
  const bool fat12;
  Bytes bytes;
};

// The volume most fixtures start from; with default geometry 20 clusters of 512 bytes, FAT12,
// two FATs, 16 root entries:
//   root 0  MPC2000.SYS   clusters 2 3 4, 1200 bytes
//   root 1  README.TXT    cluster 5, 100 bytes
//   root 2  SAMPLES/      cluster 6: ".", "..", KICK.WAV (clusters 7 8, 700 bytes)
// Clusters 9 and up are free and zero.
constexpr std::int64_t kStandardSystemSize = 1200;
inline const std::vector<std::int64_t> kStandardSystemChain{2, 3, 4};

inline VolumeBuilder standardVolume(const Geometry& geometry = Geometry{}) {
  VolumeBuilder v{geometry};
  v.file(v.rootEntry(0), "MPC2000 SYS", kArchive, kStandardSystemChain, kStandardSystemSize, 1);
  v.file(v.rootEntry(1), "README  TXT", kArchive, {5}, 100, 2);
  v.entry(v.rootEntry(2), "SAMPLES    ", kDirectory, 6, 0);
  v.link({6});
  v.entry(v.dirEntry(6, 0), ".          ", kDirectory, 6, 0);
  v.entry(v.dirEntry(6, 1), "..         ", kDirectory, 0, 0);
  v.file(v.dirEntry(6, 2), "KICK    WAV", kArchive, {7, 8}, 700, 3);
  return v;
}

}  // namespace sysmender::fattest
