// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/firmware_engine.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "firmware/payload_identity.h"

namespace sysmender {
namespace {

// The whole profile file, with the platform's own error when it cannot be read.
Bytes readProfileFile(const std::filesystem::path& path) {
  const auto fail = [&](int error) {
    throw std::filesystem::filesystem_error("cannot read the update data", path,
                                            std::error_code(error, std::generic_category()));
  };
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) fail(errno);
  Bytes bytes;
  std::uint8_t chunk[16384];
  for (;;) {
    const ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
    if (n < 0) {
      if (errno == EINTR) continue;  // nothing was read; ask again
      fail(errno);
    }
    if (n == 0) break;
    bytes.insert(bytes.end(), chunk, chunk + n);
  }
  return bytes;
}

}  // namespace

FirmwareEngine::FirmwareEngine(const std::filesystem::path& payloadURL)
    : FirmwareEngine(payloadURL, PayloadIdentity::sha256) {}

FirmwareEngine::FirmwareEngine(const std::filesystem::path& payloadURL, std::string_view expectedDigest)
    : profiles_(readProfileFile(payloadURL), expectedDigest) {}

}  // namespace sysmender
