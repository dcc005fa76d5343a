// SPDX-License-Identifier: GPL-3.0-or-later
// Whole-file buffers: large ones come aligned for huge pages, and only unfilledBytes()
// skips the zero fill, so code that asks for n bytes still gets n zeros.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#include "base/bytes.h"

namespace sysmender {
namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;

// Sizes on either side of where huge pages begin, and the largest file the engine takes.
constexpr std::size_t kSizes[] = {1, 4096, kHugePage - 1, kHugePage, kHugePage + 1, 8'388'608};

TEST(Bytes, NBytesAreZerosEvenWhereMemoryHeldOtherBytes) {
  for (const std::size_t size : kSizes) {
    SCOPED_TRACE(size);
    // Freed memory of the same size is what the allocator hands out next, if anything is.
    { Bytes used(size, 0xA5); }
    const Bytes fresh(size);
    EXPECT_EQ(std::count(fresh.begin(), fresh.end(), 0), static_cast<std::ptrdiff_t>(size));
    Bytes grown(size, 0x5A);
    grown.resize(grown.size() + kHugePage);
    EXPECT_EQ(std::count(grown.begin() + static_cast<std::ptrdiff_t>(size), grown.end(), 0),
              static_cast<std::ptrdiff_t>(kHugePage));
  }
}

TEST(Bytes, LargeBuffersStartOnAHugePageAndKeepTheirBytes) {
  for (const std::size_t size : kSizes) {
    SCOPED_TRACE(size);
    Bytes buffer = unfilledBytes(size);
    ASSERT_EQ(buffer.size(), size);
    if (size >= kHugePage) {
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(buffer.data()) % kHugePage, 0u);
    }
    for (std::size_t i = 0; i < size; ++i) buffer[i] = static_cast<std::uint8_t>(i * 7 + i / 4096);
    const Bytes copy = buffer;
    EXPECT_EQ(copy, buffer);
    if (size >= kHugePage) {
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(copy.data()) % kHugePage, 0u);
    }
  }
}

}  // namespace
}  // namespace sysmender
