// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Reaches the engine's private operations. For tests and maintainer tools only; the
// application and the command never include this header.

#include "engine/firmware_engine.h"

namespace sysmender {

class FirmwareEngineInternals {
 public:
  // An engine that accepts the profile file whose digest is `expectedDigest`.
  static FirmwareEngine withExpectedDigest(const std::filesystem::path& payloadURL,
                                           std::string_view expectedDigest) {
    return FirmwareEngine(payloadURL, expectedDigest);
  }
  // The byte-level decisions of `e`: identification and patching without any file.
  static const UpdateProfiles& profiles(const FirmwareEngine& e) { return e.profiles_; }
  static FileDescriptor openSource(const std::filesystem::path& url, bool exclusive) {
    return FirmwareEngine::openSource(url, exclusive);
  }
  static FileBytes read(int fd) { return FirmwareEngine::read(fd); }
  static void writeNew(const std::filesystem::path& url, ByteView data, mode_t mode) {
    FirmwareEngine::writeNew(url, data, mode).removal.release();
  }
};

}  // namespace sysmender
