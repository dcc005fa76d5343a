// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/file_bytes.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>
#include <new>
#include <utility>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "base/address_sanitizer.h"
#if defined(SYSMENDER_ADDRESS_SANITIZER)
#include <sanitizer/asan_interface.h>
#endif

namespace sysmender {

namespace {

// Mappings of their own for large read buffers, where the system has huge pages.
#if defined(__linux__) && defined(MADV_HUGEPAGE)
constexpr bool kOwnMappings = true;
#else
constexpr bool kOwnMappings = false;
#endif

// AddressSanitizer watches only what its allocator hands out, so a mapping of our own is
// marked for it by hand: what lies past a buffer's last byte, and a whole spare mapping
// while nobody owns it, are out of bounds, and a read there is reported as one past the
// end of a heap block would be. Under the sanitizer the reuse matters most: its allocator
// maps and unmaps every large block afresh, which costs more than the work on the bytes.
void hide([[maybe_unused]] void* start, [[maybe_unused]] std::size_t length) {
#if defined(SYSMENDER_ADDRESS_SANITIZER)
  ASAN_POISON_MEMORY_REGION(start, length);
#endif
}

void show([[maybe_unused]] void* start, [[maybe_unused]] std::size_t length) {
#if defined(SYSMENDER_ADDRESS_SANITIZER)
  ASAN_UNPOISON_MEMORY_REGION(start, length);
#endif
}

constexpr std::size_t kHugePage = std::size_t{2} << 20;

// Spare mappings kept for buffers yet to come, and the least size that takes one. In a
// normal build one spare, so that no more than one file's worth lingers, for buffers of a
// huge page and more. Under AddressSanitizer a few, copies come from them too, and so does
// every block its allocator would map on its own: it reuses no such block, and a validated
// image, its working copy and the rebuilt image read back are alive at once.
#if defined(SYSMENDER_ADDRESS_SANITIZER)
constexpr std::size_t kSpares = 8;
constexpr bool kCopiesInMappings = true;
constexpr std::size_t kLeastMapped = std::size_t{128} << 10;
#else
constexpr std::size_t kSpares = 1;
constexpr bool kCopiesInMappings = false;
constexpr std::size_t kLeastMapped = kHugePage;
#endif

// The mappings of the last large buffers given back, kept for the next ones of the same
// length: a file is read several times in a row (identified, then read back after each
// write), and a fresh mapping costs its faults every time, where the heap would have
// reused its memory.
class SpareMappings {
 public:
  void* take(std::size_t length) {
    const std::lock_guard<std::mutex> hold(lock_);
    for (Spare& spare : spares_) {
      if (spare.start != nullptr && spare.length == length) return std::exchange(spare.start, nullptr);
    }
    return nullptr;
  }
  void give(void* start, std::size_t length) {
    hide(start, length);
    Spare dropped{start, length};
    {
      const std::lock_guard<std::mutex> hold(lock_);
      // The newest goes first, in the place of an empty slot or else of the oldest: its
      // length is the likeliest next one.
      const auto empty = std::find_if(spares_.begin(), spares_.end(), [](const Spare& s) { return s.start == nullptr; });
      const auto freed = empty != spares_.end() ? empty : spares_.end() - 1;
      std::rotate(spares_.begin(), freed, freed + 1);
      std::swap(dropped, spares_.front());
    }
#if defined(__linux__)
    if (dropped.start != nullptr) {
      // The addresses go back to the system unmarked, for whoever is given them next.
      show(dropped.start, dropped.length);
      ::munmap(dropped.start, dropped.length);
    }
#endif
  }

 private:
  struct Spare {
    void* start = nullptr;
    std::size_t length = 0;
  };
  std::mutex lock_;
  std::array<Spare, kSpares> spares_;
};

SpareMappings& spare() {
  static SpareMappings* const one = new SpareMappings;  // never destroyed: a buffer may go after exit starts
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
  if (kOwnMappings && size >= kLeastMapped) {
    // Whole huge pages, aligned: an unaligned start or end would leave up to two huge
    // pages' worth of small faults. A mapping of its own rather than the heap's, so that
    // no huge page lingers there. The start and end of the mapping that alignment leaves
    // over are given back at once.
    const std::size_t rounded = (size + kHugePage - 1) / kHugePage * kHugePage;
    if (void* reused = spare().take(rounded)) {
      show(reused, size);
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
    hide(reinterpret_cast<std::uint8_t*>(aligned) + size, rounded - size);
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
  // Under AddressSanitizer a large copy takes a spare mapping, as a read does.
  if (kCopiesInMappings && bytes.size() >= kLeastMapped) {
    *this = forOverwrite(bytes.size());
    std::memcpy(data(), bytes.data(), bytes.size());
    return;
  }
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
