// SPDX-License-Identifier: GPL-3.0-or-later
#include "fatimage/fat_image.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <initializer_list>
#include <utility>

#include "base/translation.h"
#include "base/update_failure.h"
#include "fatimage/cluster_set.h"

namespace sysmender {

namespace {

constexpr std::int64_t kEntryBytes = 32;

// Directory entry fields.
constexpr std::int64_t kAttributes = 11;
constexpr std::int64_t kHighCluster = 20;
constexpr std::int64_t kFirstCluster = 26;
constexpr std::int64_t kFileSize = 28;

constexpr std::uint8_t kEndOfDirectory = 0x00;
constexpr std::uint8_t kDotEntry = 0x2E;
constexpr std::uint8_t kDeletedEntry = 0xE5;
constexpr std::uint8_t kReadOnly = 0x01;
constexpr std::uint8_t kVolumeLabel = 0x08;  // also set in every long-name entry
constexpr std::uint8_t kDirectory = 0x10;

// Compared byte for byte with the stored short name: an entry spelled any other way is a
// different file to this program, never a guess at the system file.
constexpr char kSystemName[] = "MPC2000 SYS";

// A volume of fewer than 4085 clusters is FAT12, but 4079 to 4084 are refused: their
// highest cluster numbers would reach 0xFF0 and up, which an entry pointing at them would
// read as a bad, reserved or end-of-chain mark. FAT16 stops short of 0xFFF0 the same way.
constexpr std::int64_t kMaxClusters12 = 4078;
constexpr std::int64_t kMinClusters16 = 4085;
constexpr std::int64_t kClusterLimit16 = 65519;

// `message` is the English sentence, marked with N_() where it is written.
[[noreturn]] void fail(const char* message) { throw UpdateFailure(FailureKind::unsupportedImage, _(message)); }

bool oneOf(std::int64_t value, std::initializer_list<std::int64_t> accepted) {
  return std::find(accepted.begin(), accepted.end(), value) != accepted.end();
}

}  // namespace

FATImage::FATImage(ByteView bytes) : bytes_(bytes) { validate(); }

FATImage::FATImage(FileBytes&& bytes) : bytes_(std::move(bytes)) { validate(); }

void FATImage::withValidated(FileBytes& bytes, const std::function<void(const FATImage&)>& use) {
  FATImage lent;
  lent.bytes_ = std::move(bytes);
  struct GiveBack {
    FileBytes& lent;
    FileBytes& owner;
    ~GiveBack() { owner = std::move(lent); }
  } giveBack{lent.bytes_, bytes};
  lent.validate();
  use(lent);
}

std::int64_t FATImage::read16(std::int64_t offset) const {
  return bytes_[static_cast<std::size_t>(offset)] |
         (std::int64_t{bytes_[static_cast<std::size_t>(offset + 1)]} << 8);
}

std::int64_t FATImage::read32(std::int64_t offset) const {
  return read16(offset) | (read16(offset + 2) << 16);
}

void FATImage::put16(std::int64_t offset, std::int64_t value) {
  bytes_[static_cast<std::size_t>(offset)] = static_cast<std::uint8_t>(value & 0xFF);
  bytes_[static_cast<std::size_t>(offset + 1)] = static_cast<std::uint8_t>((value >> 8) & 0xFF);
}

std::int64_t FATImage::fatEntry(std::int64_t n) const {
  if (!fat12_) return read16(fatStart_ + 2 * n);
  const std::int64_t word = read16(fatStart_ + n + n / 2);
  return n % 2 == 0 ? word & 0xFFF : word >> 4;
}

void FATImage::setFatEntry(std::int64_t n, std::int64_t value) {
  for (std::int64_t copy = 0; copy < fatCount_; ++copy) {
    const std::int64_t base = fatStart_ + copy * fatBytes_;
    if (!fat12_) {
      put16(base + 2 * n, value);
      continue;
    }
    // Two FAT12 entries share the middle byte of three; the other entry's nibble of the
    // word must survive the write.
    const std::int64_t at = base + n + n / 2;
    const std::int64_t word = read16(at);
    put16(at, n % 2 == 0 ? (word & 0xF000) | (value & 0xFFF) : (word & 0x000F) | ((value & 0xFFF) << 4));
  }
}

void FATImage::validate() {
  const auto length = static_cast<std::int64_t>(bytes_.size());
  if (length < 512) fail(N_("IMG is too small."));

  // The boot sector, checked field by field. Partition tables and FAT32 volumes fail here
  // without a test of their own: an MBR has no BPB, and FAT32 zeroes the 16-bit root entry
  // and FAT size fields.
  const char* const unpartitioned =
      N_("Use an unpartitioned FAT12/FAT16 IMG. Partitioned images and FAT32 are not supported.");
  const std::int64_t bytesPerSector = read16(11);
  const std::int64_t sectorsPerCluster = bytes_[13];
  const std::int64_t reservedSectors = read16(14);
  const std::int64_t fats = bytes_[16];
  const std::int64_t rootDirectoryEntries = read16(17);
  const std::int64_t sectorsPerFat = read16(22);
  const std::int64_t totalSectors = read16(19) != 0 ? read16(19) : read32(32);
  if (!oneOf(bytesPerSector, {512, 1024, 2048, 4096})) fail(unpartitioned);
  if (!oneOf(sectorsPerCluster, {1, 2, 4, 8, 16, 32, 64, 128})) fail(unpartitioned);
  if (reservedSectors == 0) fail(unpartitioned);
  if (fats != 1 && fats != 2) fail(unpartitioned);
  if (rootDirectoryEntries == 0) fail(unpartitioned);
  if (sectorsPerFat == 0) fail(unpartitioned);
  if (totalSectors == 0) fail(unpartitioned);
  if (totalSectors * bytesPerSector != length) fail(unpartitioned);
  if (bytes_[510] != 0x55 || bytes_[511] != 0xAA) fail(unpartitioned);

  sector_ = bytesPerSector;
  fatStart_ = reservedSectors * sector_;
  fatBytes_ = sectorsPerFat * sector_;
  fatCount_ = fats;
  rootStart_ = fatStart_ + fatCount_ * fatBytes_;
  rootEntries_ = rootDirectoryEntries;
  dataStart_ = (rootStart_ + rootEntries_ * kEntryBytes + sector_ - 1) / sector_ * sector_;
  // Everything up to the data area is read without further bounds checks from here on.
  if (length <= dataStart_) fail(N_("Invalid IMG filesystem layout."));

  clusterBytes_ = sectorsPerCluster * sector_;
  clusters_ = (length - dataStart_) / clusterBytes_;
  fat12_ = clusters_ < kMinClusters16;
  // The FAT must hold an entry for every cluster number up to clusters + 1, so that no chain
  // can lead a read past the table. FAT12 entries are read as the 16-bit word at n + n / 2;
  // for an even cluster count the bound also demands one spare byte after the last entry's
  // word, so a table that ends exactly there is refused.
  const bool tableFits =
      fat12_ ? clusters_ >= 1 && clusters_ <= kMaxClusters12 && fatBytes_ >= (3 * clusters_ + 6) / 2 + 1
             : clusters_ < kClusterLimit16 && fatBytes_ >= 2 * (clusters_ + 2);
  if (!tableFits) fail(N_("Invalid or unsupported IMG allocation table."));

  // Reads use the first copy only, so a second copy that says something else would be
  // silently overwritten by the rebuild. Refuse instead, over every byte of the copies.
  if (fatCount_ == 2) {
    const auto first = bytes_.begin() + fatStart_;
    if (!std::equal(first, first + fatBytes_, first + fatBytes_)) {
      fail(N_("IMG allocation tables disagree. Nothing was written."));
    }
  }

  walkDirectories();
  if (systemEntry_ < 0) fail(N_("MPC2000.SYS was not found in the IMG root directory."));
}

void FATImage::walkDirectories() {
  // Every cluster claimed so far by any file or directory, over the whole walk. A
  // directory that lists one of its ancestors claims the ancestor's clusters a second time,
  // so this set also guarantees that the walk ends.
  ClusterSet used(clusters_ + 2);
  ClusterSet visited(clusters_ + 2);
  // Subdirectories still to walk, as their cluster chains; breadth first.
  std::deque<std::vector<std::int64_t>> pending;

  // Validates the entry at offset; returns false at the end-of-directory mark.
  const auto visitEntry = [&](std::int64_t offset, bool inRoot) {
    const std::uint8_t first = bytes_[static_cast<std::size_t>(offset)];
    const std::uint8_t attributes = bytes_[static_cast<std::size_t>(offset + kAttributes)];
    if (first == kEndOfDirectory) return false;
    // Long-name entries keep name characters where a short entry has its cluster fields,
    // so nothing but the mark and the attributes may be read from them.
    if ((attributes & kVolumeLabel) != 0 || first == kDotEntry || first == kDeletedEntry) return true;
    if (read16(offset + kHighCluster) != 0) fail(N_("Invalid FAT directory entry."));

    const std::int64_t size = read32(offset + kFileSize);
    std::vector<std::int64_t> chain = chainFor(read16(offset + kFirstCluster), visited);
    for (const std::int64_t n : chain) {
      if (used.contains(n)) fail(N_("IMG contains cross-linked files."));
    }
    const bool directory = (attributes & kDirectory) != 0;
    if (directory && chain.empty()) fail(N_("Invalid IMG directory."));
    for (const std::int64_t n : chain) used.insert(n);

    if (directory) {
      // Its size field is 0 by convention and its name is irrelevant: only its clusters count.
      pending.push_back(std::move(chain));
      return true;
    }
    if (static_cast<std::int64_t>(chain.size()) * clusterBytes_ < size) fail(N_("IMG contains a truncated file."));
    if (inRoot && std::memcmp(&bytes_[static_cast<std::size_t>(offset)], kSystemName, 11) == 0) {
      // Going on after a match is deliberate: a second live entry would make it ambiguous
      // which file the sampler loads.
      if (systemEntry_ >= 0 || (attributes & kReadOnly) != 0) fail(N_("Duplicate or read-only MPC2000.SYS in IMG."));
      systemEntry_ = offset;
      systemChain_ = std::move(chain);
    }
    return true;
  };

  for (std::int64_t i = 0; i < rootEntries_; ++i) {
    if (!visitEntry(rootStart_ + i * kEntryBytes, true)) break;
  }
  const std::int64_t entriesPerCluster = clusterBytes_ / kEntryBytes;
  while (!pending.empty()) {
    const std::vector<std::int64_t> chain = std::move(pending.front());
    pending.pop_front();
    // The end-of-directory mark ends the whole directory, not just the cluster it is in.
    bool open = true;
    for (std::size_t c = 0; open && c < chain.size(); ++c) {
      const std::int64_t base = clusterOffset(chain[c]);
      for (std::int64_t i = 0; open && i < entriesPerCluster; ++i) open = visitEntry(base + i * kEntryBytes, false);
    }
  }
}

std::vector<std::int64_t> FATImage::chainFor(std::int64_t start, ClusterSet& visited) const {
  std::vector<std::int64_t> chain;
  if (start == 0) return chain;

  const std::int64_t endOfChain = fat12_ ? 0xFF8 : 0xFFF8;
  const std::int64_t badOrReserved = fat12_ ? 0xFF0 : 0xFFF0;
  const char* failure = nullptr;
  for (std::int64_t current = start;;) {
    if (current < 2 || current >= clusters_ + 2 || visited.contains(current)) {
      failure = N_("IMG has an invalid or cyclic cluster chain.");
      break;
    }
    visited.insert(current);
    chain.push_back(current);
    const std::int64_t next = fatEntry(current);
    if (next >= endOfChain) break;
    if (next >= badOrReserved) {
      failure = N_("IMG has a bad or reserved cluster in a file.");
      break;
    }
    current = next;
  }
  // Hand the scratch set back empty, failing or not. Clearing only the chain's own bits
  // keeps every walk linear in its length, however many files the volume holds.
  for (const std::int64_t n : chain) visited.erase(n);
  if (failure != nullptr) fail(failure);
  return chain;
}

ByteView FATImage::systemView(Bytes& gathered) const {
  const std::int64_t size = read32(systemEntry_ + kFileSize);
  const std::int64_t clusters = (size + clusterBytes_ - 1) / clusterBytes_;
  bool oneRun = static_cast<std::int64_t>(systemChain_.size()) >= clusters;
  for (std::int64_t i = 1; oneRun && i < clusters; ++i) {
    oneRun = systemChain_[static_cast<std::size_t>(i)] == systemChain_[static_cast<std::size_t>(i - 1)] + 1;
  }
  if (!oneRun || clusters == 0) {
    gathered = system();
    return gathered;
  }
  return ByteView(bytes_.data() + clusterOffset(systemChain_.front()), static_cast<std::size_t>(size));
}

Bytes FATImage::system() const {
  const std::int64_t size = read32(systemEntry_ + kFileSize);
  Bytes out;
  out.reserve(static_cast<std::size_t>(
      std::min(size, static_cast<std::int64_t>(systemChain_.size()) * clusterBytes_)));
  for (const std::int64_t n : systemChain_) {
    const std::int64_t take = std::min(clusterBytes_, size - static_cast<std::int64_t>(out.size()));
    if (take <= 0) break;
    const auto from = bytes_.begin() + clusterOffset(n);
    out.insert(out.end(), from, from + take);
  }
  return out;
}

}  // namespace sysmender
