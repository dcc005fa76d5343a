// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/file_bytes.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>
#include <utility>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace sysmender {

namespace {

// Mappings of their own for large read buffers, where the system has huge pages. Not
// under AddressSanitizer, which watches only what the allocator hands out: there the
// buffers a FAT image is parsed from stay checked.
#if defined(__linux__) && defined(MADV_HUGEPAGE) && !defined(__SANITIZE_ADDRESS__)
constexpr bool kOwnMappings = true;
#else
constexpr bool kOwnMappings = false;
#endif

constexpr std::size_t kHugePage = std::size_t{2} << 20;

// The mapping of the last large buffer given back, kept for the next one of the same
// length: a file is read several times in a row (identified, then read back after each
// write), and a fresh mapping costs its faults every time, where the heap would have
// reused its memory. One at most, so no more than one file's worth lingers.
class SpareMapping {
 public:
  void* take(std::size_t length) {
    const std::lock_guard<std::mutex> hold(lock_);
    if (start_ == nullptr || length_ != length) return nullptr;
    return std::exchange(start_, nullptr);
  }
  void give(void* start, std::size_t length) {
    void* dropped = start;
    std::size_t droppedLength = length;
    {
      const std::lock_guard<std::mutex> hold(lock_);
      // The newest is kept: its length is the likeliest next one.
      std::swap(dropped, start_);
      std::swap(droppedLength, length_);
    }
#if defined(__linux__)
    if (dropped != nullptr) ::munmap(dropped, droppedLength);
#endif
  }

 private:
  std::mutex lock_;
  void* start_ = nullptr;
  std::size_t length_ = 0;
};

SpareMapping& spare() {
  static SpareMapping* const one = new SpareMapping;  // never destroyed: a buffer may go after exit starts
  return *one;
}

}  // namespace

void FileBytesRelease::operator()(std::uint8_t* p) const {
  if (mapped != 0) {
    spare().give(p, mapped);
    return;
  }
  std::free(p);
}

FileBytes FileBytes::forOverwrite(std::size_t size) {
  FileBytes bytes;
  if (size == 0) return bytes;
  bytes.size_ = size;
#if defined(__linux__)
  if (kOwnMappings && size >= kHugePage) {
    // Whole huge pages, aligned: an unaligned start or end would leave up to two huge
    // pages' worth of small faults. A mapping of its own rather than the heap's, so that
    // no huge page lingers there. The start and end of the mapping that alignment leaves
    // over are given back at once.
    const std::size_t rounded = (size + kHugePage - 1) / kHugePage * kHugePage;
    if (void* reused = spare().take(rounded)) {
      bytes.data_ = std::unique_ptr<std::uint8_t[], FileBytesRelease>(static_cast<std::uint8_t*>(reused), FileBytesRelease{rounded});
      return bytes;
    }
    void* mapping = ::mmap(nullptr, rounded + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED) throw std::bad_alloc();
    const auto start = reinterpret_cast<std::uintptr_t>(mapping);
    const std::uintptr_t aligned = (start + kHugePage - 1) / kHugePage * kHugePage;
    if (aligned > start) ::munmap(mapping, aligned - start);
    if (const std::size_t after = start + kHugePage - aligned; after > 0) {
      ::munmap(reinterpret_cast<void*>(aligned + rounded), after);
    }
    // A hint: refused, the buffer is ordinary memory.
    ::madvise(reinterpret_cast<void*>(aligned), rounded, MADV_HUGEPAGE);
    bytes.data_ = std::unique_ptr<std::uint8_t[], FileBytesRelease>(reinterpret_cast<std::uint8_t*>(aligned), FileBytesRelease{rounded});
    return bytes;
  }
#endif
  void* memory = std::malloc(size);
  if (memory == nullptr) throw std::bad_alloc();
  bytes.data_.reset(static_cast<std::uint8_t*>(memory));
  return bytes;
}

FileBytes::FileBytes(ByteView bytes) {
  if (bytes.empty()) return;
  // From the allocator: a copy made over and over in one process reuses its memory,
  // which no fresh mapping can match.
  void* memory = std::malloc(bytes.size());
  if (memory == nullptr) throw std::bad_alloc();
  data_.reset(static_cast<std::uint8_t*>(memory));
  size_ = bytes.size();
  std::memcpy(data(), bytes.data(), bytes.size());
}

bool operator==(const FileBytes& a, ByteView b) { return std::equal(a.begin(), a.end(), b.begin(), b.end()); }

}  // namespace sysmender
