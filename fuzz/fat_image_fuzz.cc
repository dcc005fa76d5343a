// SPDX-License-Identifier: GPL-3.0-or-later
// Feeds arbitrary bytes to FATImage as an image file, and rebuilds every image it accepts.
//
// Every input must end in a value or in an UpdateFailure carrying one of the image code's
// own sentences; anything else (another exception, another sentence, a rebuilt image that
// does not read back, a rebuild refused after it started writing, a refused rebuild that
// changed bytes) stops the run with a trap.
//
// Boot sector bytes 3 to 10, the OEM name, are never examined by validation, so the fuzzer
// steers the harness through them without making an image invalid:
//   bytes 3-5   payload length (byte 5 bit 7 set: a short payload near a cluster boundary)
//   bytes 6-9   payload contents seed
//   byte 10     bit 7 set: the input is a truncated image, padded with zeros up to the length
//               its boot sector declares (at most 3 MiB). FAT16 volumes start at about 2 MB;
//               this lets a seed of a few kilobytes stand for one. The cap keeps runs fast:
//               an image that validates is copied twice more (the working copy and the
//               rebuilt image read back).
//
// The padded image is built straight into the buffer the image model takes over, so that a
// run pays for no copy of it before validation. A buffer of that size is the memory the
// image code reuses from one file to the next; under AddressSanitizer, whose allocator
// maps and unmaps every large block afresh, that reuse is most of the speed of a run.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include "base/file_bytes.h"
#include "base/update_failure.h"
#include "fatimage/fat_image.h"

namespace {

using sysmender::Bytes;
using sysmender::ByteView;
using sysmender::FATImage;
using sysmender::FileBytes;
using sysmender::UpdateFailure;

constexpr std::string_view kSentences[] = {
    "IMG is too small.",
    "Use an unpartitioned FAT12/FAT16 IMG. Partitioned images and FAT32 are not supported.",
    "Invalid IMG filesystem layout.",
    "Invalid or unsupported IMG allocation table.",
    "IMG allocation tables disagree. Nothing was written.",
    "Invalid FAT directory entry.",
    "IMG has an invalid or cyclic cluster chain.",
    "IMG has a bad or reserved cluster in a file.",
    "IMG contains cross-linked files.",
    "Invalid IMG directory.",
    "IMG contains a truncated file.",
    "Duplicate or read-only MPC2000.SYS in IMG.",
    "MPC2000.SYS was not found in the IMG root directory.",
    "Empty system payload.",
    "Not enough free space in IMG. Nothing was written.",
    "Rebuilt IMG failed verification.",
};

constexpr std::int64_t kLargestPaddedImage = 3 * 1024 * 1024;

void require(bool condition) {
  if (!condition) __builtin_trap();
}

bool isSentence(const std::string& message) {
  return std::find(std::begin(kSentences), std::end(kSentences), message) != std::end(kSentences);
}

bool leavesBytesUnchanged(const std::string& message) {
  return message == "Empty system payload." || message == "Not enough free space in IMG. Nothing was written.";
}

std::int64_t le(ByteView b, std::size_t at, std::size_t width) {
  std::int64_t value = 0;
  for (std::size_t i = width; i-- > 0;) value = (value << 8) | b[at + i];
  return value;
}

// The length the input stands for: its own, or what its boot sector declares when it is
// flagged for padding and declares more, up to the cap.
std::size_t paddedLength(ByteView input) {
  if (input.size() < 512 || (input[10] & 0x80) == 0) return input.size();
  const std::int64_t total16 = le(input, 19, 2);
  const std::int64_t declared = le(input, 11, 2) * (total16 != 0 ? total16 : le(input, 32, 4));
  if (declared > static_cast<std::int64_t>(input.size()) && declared <= kLargestPaddedImage) {
    return static_cast<std::size_t>(declared);
  }
  return input.size();
}

FileBytes imageFrom(ByteView input) {
  FileBytes image = FileBytes::forOverwrite(paddedLength(input));
  if (image.empty()) return image;
  std::memcpy(image.data(), input.data(), input.size());
  std::memset(image.data() + input.size(), 0, image.size() - input.size());
  return image;
}

// Whether `bytes` is the image made from `input`: its bytes, then zeros up to `length`.
// Whole-range comparisons, not a loop: the fuzzer would watch every byte of one.
bool isImageOf(ByteView bytes, ByteView input, std::size_t length) {
  if (bytes.size() != length || std::memcmp(bytes.data(), input.data(), input.size()) != 0) return false;
  const ByteView tail = bytes.subspan(input.size());
  // A range holds only zeros when it starts with one and equals itself one byte later.
  return tail.empty() || (tail[0] == 0 && std::memcmp(tail.data(), tail.data() + 1, tail.size() - 1) == 0);
}

FileBytes payloadFor(const FATImage& image) {
  const FileBytes& b = image.bytes();
  const std::int64_t lengthSeed = le(b, 3, 3) & 0x7FFFFF;
  const std::int64_t capacity = image.clusters() * image.clusterBytes();
  const std::int64_t length = (b[5] & 0x80) != 0 ? lengthSeed % (4 * image.clusterBytes() + 1)
                                                 : lengthSeed % (capacity + 2);
  // xorshift64, eight bytes a step: a payload may fill a whole FAT16 volume, and making it
  // one byte at a time cost more than the rebuild it feeds.
  std::uint64_t state = static_cast<std::uint64_t>(le(b, 6, 4)) | 1;
  FileBytes payload = FileBytes::forOverwrite(static_cast<std::size_t>(length));
  for (std::size_t at = 0; at < payload.size(); at += 8) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    std::memcpy(payload.data() + at, &state, std::min<std::size_t>(8, payload.size() - at));
  }
  return payload;
}

void exercise(ByteView input) {
  const std::size_t length = paddedLength(input);
  std::optional<FATImage> parsed;
  try {
    parsed.emplace(imageFrom(input));
  } catch (const UpdateFailure& failure) {
    require(isSentence(failure.message()) && !leavesBytesUnchanged(failure.message()) &&
            failure.message() != "Rebuilt IMG failed verification.");
    return;
  }
  const FATImage& image = *parsed;
  require(isImageOf(image.bytes(), input, length));

  const FileBytes payload = payloadFor(image);
  FATImage working = image;
  try {
    // The rebuild without the copy of the result replacingSystem() adds: the rebuilt
    // image is the working copy's own buffer.
    working.replaceSystem(payload);
    const FileBytes& rebuilt = working.bytes();
    require(rebuilt.size() == length);
    const FATImage reread{ByteView(rebuilt)};
    Bytes gathered;
    const ByteView system = reread.systemView(gathered);
    require(std::equal(system.begin(), system.end(), payload.begin(), payload.end()));
  } catch (const UpdateFailure& failure) {
    // The rebuild of a valid image must itself be valid: its only acceptable refusals are
    // the two raised before anything is written. Any other sentence is a fault in the
    // rebuild, even though the caller would discard the result safely.
    require(isSentence(failure.message()) && leavesBytesUnchanged(failure.message()));
    require(isImageOf(working.bytes(), input, length));
  }
  // The rebuild worked on a copy: the image it was copied from is as it was read.
  require(isImageOf(image.bytes(), input, length));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  exercise(ByteView(data, size));
  return 0;
}
