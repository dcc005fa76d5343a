// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <new>
#include <span>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#if defined(MADV_HUGEPAGE)
#define SYSMENDER_HUGE_PAGES 1
#endif
#endif

namespace sysmender {

// The allocator of whole-file buffers. A buffer of several megabytes is touched page by
// page as a file is read into it; with 4 KiB pages that is a fault per page, which costs
// more than the read itself. Buffers from 2 MiB on are therefore aligned to 2 MiB and
// offered transparent huge pages where the system has them (on the "madvise" setting,
// only memory marked so gets them), so that filling one faults once per 2 MiB. Elsewhere
// every buffer comes from malloc. Elements
// are value-initialised as with std::allocator, so Bytes(n) is n zeros as with any
// vector; see unfilledBytes() for a buffer that a read is about to overwrite.
template <typename T>
class WholeFileAllocator {
 public:
  using value_type = T;

  // The size of a transparent huge page on x86-64 and arm64 with 4 KiB pages.
  static constexpr std::size_t kHugePage = std::size_t{2} << 20;

  WholeFileAllocator() = default;
  template <typename U>
  WholeFileAllocator(const WholeFileAllocator<U>&) noexcept {}

  T* allocate(std::size_t n) {
    if (n > std::size_t(-1) / sizeof(T) - kHugePage) throw std::bad_array_new_length();
    const std::size_t bytes = n * sizeof(T);
#if defined(SYSMENDER_HUGE_PAGES)
    if (bytes >= kHugePage) return static_cast<T*>(hugeMapping(bytes));
#endif
    void* memory = std::malloc(bytes == 0 ? 1 : bytes);
    if (memory == nullptr) throw std::bad_alloc();
    return static_cast<T*>(memory);
  }

  void deallocate(T* memory, [[maybe_unused]] std::size_t n) noexcept {
#if defined(SYSMENDER_HUGE_PAGES)
    if (n * sizeof(T) >= kHugePage) {
      ::munmap(memory, rounded(n * sizeof(T)));
      return;
    }
#endif
    std::free(memory);
  }

  // A byte constructed from UnfilledByte is left as the memory has it: unfilledBytes()
  // builds its buffer so, and every other construction is the ordinary one.
  struct UnfilledByte {};
  template <typename U>
  void construct(U* place, UnfilledByte) noexcept {
    ::new (static_cast<void*>(place)) U;
  }
  template <typename U, typename... Args>
  void construct(U* place, Args&&... args) {
    ::new (static_cast<void*>(place)) U(std::forward<Args>(args)...);
  }

  template <typename U>
  bool operator==(const WholeFileAllocator<U>&) const noexcept {
    return true;
  }

 private:
  static std::size_t rounded(std::size_t bytes) { return (bytes + kHugePage - 1) / kHugePage * kHugePage; }

#if defined(SYSMENDER_HUGE_PAGES)
  // A mapping of its own, returned to the system as soon as the buffer goes, so that the
  // huge pages of one file never stay behind in the heap to swell later allocations.
  // Mapped one huge page larger than needed, then cut at both ends to start on a 2 MiB
  // boundary.
  static void* hugeMapping(std::size_t bytes) {
    const std::size_t size = rounded(bytes);
    void* mapped = ::mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) throw std::bad_alloc();
    const auto start = reinterpret_cast<std::uintptr_t>(mapped);
    const std::uintptr_t aligned = (start + kHugePage - 1) / kHugePage * kHugePage;
    if (aligned != start) ::munmap(mapped, aligned - start);
    if (const std::size_t tail = start + size + kHugePage - (aligned + size); tail != 0) {
      ::munmap(reinterpret_cast<void*>(aligned + size), tail);
    }
    // Only a hint: where huge pages are off or none are free, the kernel hands out
    // ordinary pages, which is still correct.
    ::madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE);
    return reinterpret_cast<void*>(aligned);
  }
#endif
};

// A whole file held in memory.
using Bytes = std::vector<std::uint8_t, WholeFileAllocator<std::uint8_t>>;
using ByteView = std::span<const std::uint8_t>;

// A buffer of `size` bytes whose content is whatever the memory held: for a read that
// overwrites every byte before any is looked at, so that the memory is not filled twice.
// REQUIRES: the caller writes all `size` bytes before reading any.
inline Bytes unfilledBytes(std::size_t size) {
#if defined(_LIBCPP_VERSION)
  // libc++ (the browser build's) builds a vector from iterators only of a type that
  // converts to its element; a buffer there is filled, as the browser pays no fault per
  // page for it worth avoiding.
  return Bytes(size);
#else
  using Unfilled = WholeFileAllocator<std::uint8_t>::UnfilledByte;
  // A counting iterator that yields the marker `size` times: the vector allocates once,
  // constructs each byte from the marker, and that construction does nothing.
  struct Markers {
    using iterator_category = std::forward_iterator_tag;
    using value_type = Unfilled;
    using difference_type = std::ptrdiff_t;
    using pointer = const Unfilled*;
    using reference = Unfilled;
    std::size_t at = 0;
    Unfilled operator*() const { return {}; }
    Markers& operator++() {
      ++at;
      return *this;
    }
    Markers operator++(int) {
      Markers before = *this;
      ++at;
      return before;
    }
    bool operator==(const Markers& other) const { return at == other.at; }
  };
  return Bytes(Markers{0}, Markers{size});
#endif
}

}  // namespace sysmender
