// SPDX-License-Identifier: GPL-3.0-or-later
// Whole-file buffers: whatever memory they come from, they hold exactly the zeros asked
// for until a read writes over them.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#include "base/bytes.h"

namespace sysmender {
namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;

// Sizes on either side of where huge pages begin, and the largest file the engine takes.
constexpr std::size_t kSizes[] = {0, 1, 4096, kHugePage - 1, kHugePage, kHugePage + 1, 8'388'608};

TEST(Bytes, AWholeFileBufferIsZerosEvenWhereMemoryHeldOtherBytes) {
  for (const std::size_t size : kSizes) {
    SCOPED_TRACE(size);
    // Freed memory of the same size is what the allocator hands out next, if anything is.
    { Bytes used(size, 0xA5); }
    Bytes buffer = wholeFileBuffer(size);
    ASSERT_EQ(buffer.size(), size);
    EXPECT_EQ(std::count(buffer.begin(), buffer.end(), 0), static_cast<std::ptrdiff_t>(size));
    for (std::size_t i = 0; i < size; ++i) buffer[i] = static_cast<std::uint8_t>(i * 7 + i / 4096);
    const Bytes copy = buffer;
    EXPECT_EQ(copy, buffer);
  }
}

}  // namespace
}  // namespace sysmender
