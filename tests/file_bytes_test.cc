// SPDX-License-Identifier: GPL-3.0-or-later
// Whole-file buffers: copies hold exactly their bytes, and large ones are the memory the
// kernel may back with huge pages.

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

#include "base/address_sanitizer.h"
#include "base/file_bytes.h"

namespace sysmender {
namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;

// Sizes on either side of where huge pages begin, and the largest file the engine takes.
constexpr std::size_t kSizes[] = {0, 1, 4096, kHugePage - 1, kHugePage, kHugePage + 1, 8'388'608};

Bytes pattern(std::size_t size) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 4096);
  return bytes;
}

TEST(FileBytes, CopiesAndMovesHoldExactlyTheirBytes) {
  for (const std::size_t size : kSizes) {
    SCOPED_TRACE(size);
    const Bytes source = pattern(size);
    FileBytes bytes(source);
    ASSERT_EQ(bytes.size(), size);
    EXPECT_TRUE(bytes == source);

    FileBytes copy = bytes;
    if (size > 0) copy[size - 1] ^= 0xFF;
    EXPECT_TRUE(bytes == source);  // the copy has memory of its own
    EXPECT_EQ(copy.empty(), size == 0);

    const FileBytes moved = std::move(bytes);
    EXPECT_TRUE(moved == source);
    EXPECT_TRUE(bytes.empty());  // NOLINT(bugprone-use-after-move): a moved-from buffer is empty
    EXPECT_EQ(moved.toBytes(), source);
  }
}

TEST(FileBytes, ComparesEveryByteAndTheLength) {
  const Bytes source = pattern(5000);
  const FileBytes bytes(source);
  Bytes other = source;
  other[4999] ^= 1;
  EXPECT_FALSE(bytes == other);
  EXPECT_FALSE(bytes == ByteView(source).first(4999));
  EXPECT_TRUE(FileBytes() == ByteView());
}

// The mapping of /proc/self/smaps that holds address, as its lines.
std::string mappingOf(const void* address) {
  std::ifstream smaps("/proc/self/smaps");
  const auto at = reinterpret_cast<std::uintptr_t>(address);
  std::string line;
  std::string found;
  bool inside = false;
  while (std::getline(smaps, line)) {
    std::uintptr_t start = 0;
    std::uintptr_t end = 0;
    char dash = 0;
    std::istringstream head(line);
    if (head >> std::hex >> start >> dash >> end && dash == '-' && line.find(':') > line.find(' ')) {
      inside = start <= at && at < end;
    }
    if (inside) found += line + '\n';
  }
  return found;
}

TEST(FileBytes, LargeBuffersAreWholeHugePagesMarkedForTheKernel) {
  std::ifstream setting("/sys/kernel/mm/transparent_hugepage/enabled");
  std::string enabled;
  std::getline(setting, enabled);
  if (enabled.empty() || enabled.find("[never]") != std::string::npos) {
    GTEST_SKIP() << "this kernel offers no transparent huge pages (" << enabled << ")";
  }
  for (const std::size_t size : {kHugePage, kHugePage + 1, std::size_t{8'388'608}}) {
    SCOPED_TRACE(size);
    FileBytes bytes = FileBytes::forOverwrite(size);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(bytes.data()) % kHugePage, 0U);
    const std::string mapping = mappingOf(bytes.data());
    // Eligible means marked (or the setting is "always") and large and aligned enough.
    const std::size_t field = mapping.find("THPeligible:");
    ASSERT_NE(field, std::string::npos) << mapping;
    EXPECT_EQ(mapping[mapping.find_first_not_of(' ', field + 12)], '1') << mapping;
  }
}


#if defined(SYSMENDER_ADDRESS_SANITIZER)
// Large buffers are mappings of their own rather than the allocator's blocks, and kept for
// reuse: the sanitizer must still see a read past the end, or through a pointer kept after
// the buffer went back, as it would in a block of its own.
std::uint8_t readAt(const std::uint8_t* p) { return *static_cast<const volatile std::uint8_t*>(p); }

// A whole number of huge pages ends where the mapping ends, and the read past it faults;
// any other length ends in marked bytes, in the middle of an 8-byte granule or not. Either
// way the sanitizer reports it.
TEST(FileBytesDeathTest, AReadPastTheEndOfALargeBufferIsReported) {
  for (const std::size_t size : {std::size_t{300} << 10, kHugePage, kHugePage + 5, std::size_t{8'388'608} - 3}) {
    SCOPED_TRACE(size);
    FileBytes bytes = FileBytes::forOverwrite(size);
    bytes[size - 1] = 1;  // the last byte is the buffer's own
    EXPECT_EQ(readAt(bytes.data() + size - 1), 1);
    EXPECT_DEATH(readAt(bytes.data() + size), "ERROR: AddressSanitizer");
    const FileBytes copy{ByteView(bytes)};
    EXPECT_DEATH(readAt(copy.data() + size), "ERROR: AddressSanitizer");
  }
}

TEST(FileBytesDeathTest, ABufferGivenBackIsOutOfBoundsUntilTakenAgain) {
  const std::uint8_t* kept = nullptr;
  {
    FileBytes bytes = FileBytes::forOverwrite(kHugePage);
    kept = bytes.data();
  }
  EXPECT_DEATH(readAt(kept), "use-after-poison");
  // The next buffer of that length is the same memory, and its bytes are its own again.
  FileBytes again = FileBytes::forOverwrite(kHugePage);
  again[0] = 7;
  EXPECT_EQ(readAt(again.data()), 7);
}
#endif

}  // namespace
}  // namespace sysmender
