// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace sysmender {

// A whole file held in memory.
using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

// A buffer of `size` zeros for a whole file about to be read into it. Its memory is
// offered transparent huge pages before anything touches it: filling 8 MiB page by page
// costs a fault per 4 KiB, more than the read itself, while in huge pages (which the
// usual "madvise" setting gives only to memory marked so) it costs a handful. Where the
// system has none it is an ordinary buffer. A plain vector still, so that copies of it
// stay plain memory copies.
inline Bytes wholeFileBuffer(std::size_t size) {
  Bytes bytes;
  bytes.reserve(size);
#if defined(MADV_HUGEPAGE)
  constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
  const auto start = reinterpret_cast<std::uintptr_t>(bytes.data());
  const std::uintptr_t first = (start + kHugePage - 1) / kHugePage * kHugePage;
  const std::uintptr_t end = (start + size) / kHugePage * kHugePage;
  // Only the whole huge pages inside the buffer. A hint: refused, it changes nothing.
  if (end > first) ::madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
#endif
  bytes.resize(size);
  return bytes;
}

}  // namespace sysmender
