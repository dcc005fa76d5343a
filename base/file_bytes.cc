// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/file_bytes.h"

#include <algorithm>
#include <cstring>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace sysmender {

namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;

// Memory for size bytes; with inHugePages, large ones come as whole huge pages, which
// cost a fresh mapping each time but few faults to fill. A copy made over and over in one
// process does better with the allocator's reused memory, so only reads ask for them.
std::uint8_t* allocate(std::size_t size, bool inHugePages) {
  void* memory = nullptr;
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  if (inHugePages && size >= kHugePage) {
    // Whole huge pages only: the tail of the last one is never used, but an unaligned
    // start or end would leave up to two huge pages' worth of small faults.
    const std::size_t rounded = (size + kHugePage - 1) / kHugePage * kHugePage;
    memory = std::aligned_alloc(kHugePage, rounded);
    // A hint: refused, the buffer is ordinary memory.
    if (memory != nullptr) ::madvise(memory, rounded, MADV_HUGEPAGE);
  } else {
    memory = std::malloc(size);
  }
#else
  (void)inHugePages;
  memory = std::malloc(size);
#endif
  if (memory == nullptr) throw std::bad_alloc();
  return static_cast<std::uint8_t*>(memory);
}

}  // namespace

FileBytes FileBytes::forOverwrite(std::size_t size) {
  FileBytes bytes;
  if (size == 0) return bytes;
  bytes.data_.reset(allocate(size, true));
  bytes.size_ = size;
  return bytes;
}

FileBytes::FileBytes(ByteView bytes) {
  if (bytes.empty()) return;
  data_.reset(allocate(bytes.size(), false));
  size_ = bytes.size();
  std::memcpy(data(), bytes.data(), bytes.size());
}

bool operator==(const FileBytes& a, ByteView b) { return std::equal(a.begin(), a.end(), b.begin(), b.end()); }

}  // namespace sysmender
