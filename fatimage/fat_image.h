// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "base/bytes.h"
#include "base/file_bytes.h"

namespace sysmender {

class ClusterSet;

// One unpartitioned FAT12 or FAT16 volume held in memory, from its boot sector on.
//
// A FATImage exists only fully validated: construction checks the boot sector, the
// allocation tables and every directory reachable from the root, and finds exactly one
// writable MPC2000.SYS in the root directory. Every refusal is an UpdateFailure whose
// message is the sentence shown to the user. The class does no file I/O.
//
// A plain value: copies are independent. Not safe for concurrent use of one value.
class FATImage {
 public:
  // Validates a copy of bytes. Throws UpdateFailure when the volume is refused; the input
  // is never changed.
  explicit FATImage(ByteView bytes);
  // As above, taking over the caller's buffer instead of copying it.
  explicit FATImage(FileBytes&& bytes);

  // Validates `bytes` as construction does and calls `use` with the validated image, without
  // keeping the buffer: it is lent and handed back, unchanged, whatever happens, so that
  // another thread may go on reading it meanwhile. Throws what construction throws, and
  // what `use` throws.
  static void withValidated(FileBytes& bytes, const std::function<void(const FATImage&)>& use);

  // Returns the contents of MPC2000.SYS, exactly as many bytes as its directory entry
  // says. Cannot fail.
  Bytes system() const;
  // system() without a copy where the file's clusters lie in one run, as on a volume
  // written in one go: then a view into bytes(), valid while this value lives unchanged.
  // Otherwise the bytes are gathered into `gathered`, and the view is of that.
  ByteView systemView(Bytes& gathered) const;

  // Returns a copy of the image that holds `with` as MPC2000.SYS, parsed again from
  // scratch before it is returned. Keeps the clusters the file already has, takes further
  // ones from the lowest-numbered free clusters, and changes nothing outside the old and
  // new clusters of the file, their FAT entries and the file's directory entry.
  //
  // REQUIRES: this value comes straight from construction. The rebuild happens in this
  // value's own buffer, so afterwards bytes() holds the rebuilt image (or a partly
  // rewritten one after a failure) and the layout accessors no longer describe it; the
  // caller passes a working copy it is done with.
  //
  // Throws UpdateFailure. "Empty system payload." and "Not enough free space in IMG.
  // Nothing was written." leave bytes() unchanged; later failures (the rebuilt image did
  // not validate or did not read back as `with`) leave it rewritten.
  Bytes replacingSystem(ByteView with);
  // replacingSystem() without the copy: the rebuilt image is bytes() once it returns.
  // The same requirements and failures.
  void replaceSystem(ByteView with);

  const FileBytes& bytes() const { return bytes_; }

  // The layout, computed once at construction. All values are byte counts or offsets into
  // bytes(), except rootEntries (32-byte entries) and clusters (data clusters, numbered
  // 2 to clusters() + 1).
  std::int64_t sector() const { return sector_; }
  std::int64_t clusterBytes() const { return clusterBytes_; }
  std::int64_t fatStart() const { return fatStart_; }
  std::int64_t fatBytes() const { return fatBytes_; }
  std::int64_t fatCount() const { return fatCount_; }
  std::int64_t rootStart() const { return rootStart_; }
  std::int64_t rootEntries() const { return rootEntries_; }
  std::int64_t dataStart() const { return dataStart_; }
  std::int64_t clusters() const { return clusters_; }
  bool fat12() const { return fat12_; }

 private:
  FATImage() = default;  // for replacingSystem(), which validates a buffer of its own
  void validate();
  void walkDirectories();

  // The unsigned little-endian values at offset. REQUIRES: all bytes read lie in bytes_.
  std::int64_t read16(std::int64_t offset) const;
  std::int64_t read32(std::int64_t offset) const;
  // Stores the low 16 bits of value little-endian at offset. REQUIRES: offset + 1 lies in
  // bytes_.
  void put16(std::int64_t offset, std::int64_t value);

  // Entry n of the first FAT copy. REQUIRES: 0 <= n <= clusters_ + 1.
  std::int64_t fatEntry(std::int64_t n) const;
  // Sets entry n to value in every FAT copy, keeping the neighbouring entry's nibble of a
  // shared FAT12 byte. REQUIRES: 2 <= n <= clusters_ + 1.
  void setFatEntry(std::int64_t n, std::int64_t value);
  std::int64_t clusterOffset(std::int64_t n) const { return dataStart_ + (n - 2) * clusterBytes_; }

  // The cluster numbers of the chain starting at start, in order; empty for start 0.
  // Throws UpdateFailure on a chain that leaves the data area, loops, reaches a free
  // entry or reaches a bad or reserved cluster. `visited` is scratch sized for the
  // volume's cluster numbers: empty on entry, and left empty on every return.
  std::vector<std::int64_t> chainFor(std::int64_t start, ClusterSet& visited) const;

  FileBytes bytes_;
  std::int64_t sector_ = 0;
  std::int64_t clusterBytes_ = 0;
  std::int64_t fatStart_ = 0;
  std::int64_t fatBytes_ = 0;
  std::int64_t fatCount_ = 0;
  std::int64_t rootStart_ = 0;
  std::int64_t rootEntries_ = 0;
  std::int64_t dataStart_ = 0;
  std::int64_t clusters_ = 0;
  bool fat12_ = false;
  // Offset of the root directory entry of MPC2000.SYS.
  std::int64_t systemEntry_ = -1;
  // Its clusters in file order; empty for a file that owns no cluster.
  std::vector<std::int64_t> systemChain_;
};

}  // namespace sysmender
