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
//               every execution copies the image several times.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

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

Bytes imageFrom(const std::uint8_t* data, std::size_t size) {
  Bytes image(data, data + size);
  if (size < 512 || (image[10] & 0x80) == 0) return image;
  const std::int64_t total16 = le(image, 19, 2);
  const std::int64_t declared = le(image, 11, 2) * (total16 != 0 ? total16 : le(image, 32, 4));
  if (declared > static_cast<std::int64_t>(size) && declared <= kLargestPaddedImage) {
    image.resize(static_cast<std::size_t>(declared), 0);
  }
  return image;
}

Bytes payloadFor(const FATImage& image) {
  const FileBytes& b = image.bytes();
  const std::int64_t lengthSeed = le(b, 3, 3) & 0x7FFFFF;
  const std::int64_t capacity = image.clusters() * image.clusterBytes();
  const std::int64_t length = (b[5] & 0x80) != 0 ? lengthSeed % (4 * image.clusterBytes() + 1)
                                                 : lengthSeed % (capacity + 2);
  std::uint32_t state = static_cast<std::uint32_t>(le(b, 6, 4)) | 1;
  Bytes payload(static_cast<std::size_t>(length));
  for (auto& byte : payload) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    byte = static_cast<std::uint8_t>(state);
  }
  return payload;
}

void exercise(const Bytes& input) {
  std::optional<FATImage> parsed;
  try {
    parsed.emplace(ByteView(input));
  } catch (const UpdateFailure& failure) {
    require(isSentence(failure.message()) && !leavesBytesUnchanged(failure.message()) &&
            failure.message() != "Rebuilt IMG failed verification.");
    return;
  }
  const FATImage& image = *parsed;
  require(image.bytes() == input);
  const Bytes system = image.system();

  const Bytes payload = payloadFor(image);
  FATImage working = image;
  try {
    const Bytes rebuilt = working.replacingSystem(payload);
    require(rebuilt.size() == input.size());
    require(working.bytes() == rebuilt);
    require(FATImage(ByteView(rebuilt)).system() == payload);
  } catch (const UpdateFailure& failure) {
    // The rebuild of a valid image must itself be valid: its only acceptable refusals are
    // the two raised before anything is written. Any other sentence is a fault in the
    // rebuild, even though the caller would discard the result safely.
    require(isSentence(failure.message()) && leavesBytesUnchanged(failure.message()));
    require(working.bytes() == input);
  }
  require(image.system() == system);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  exercise(imageFrom(data, size));
  return 0;
}
