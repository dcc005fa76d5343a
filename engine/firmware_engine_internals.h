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
  static Selection classify(const FirmwareEngine& e, ByteView bytes) { return e.classify(bytes); }
  static Selection selection(const FirmwareEngine& e, ByteView bytes, bool image) {
    return e.selection(bytes, image);
  }
  static Bytes patched(const FirmwareEngine& e, ByteView bytes, std::string_view profileID, bool restore) {
    return e.patched(bytes, profileID, restore);
  }
  static FileDescriptor openSource(const std::filesystem::path& url, bool exclusive) {
    return FirmwareEngine::openSource(url, exclusive);
  }
  static FileBytes read(int fd) { return FirmwareEngine::read(fd); }
  static void writeNew(const std::filesystem::path& url, ByteView data, mode_t mode) {
    FirmwareEngine::writeNew(url, data, mode).removal.release();
  }
};

}  // namespace sysmender
