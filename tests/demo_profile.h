// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

#include "engine/firmware_engine_internals.h"
#include "firmware/demonstration_firmware.h"
#include "firmware/profile_note.h"
#include "firmware/sha256.h"
#include "temp_dir.h"
#include "tools/file_io.h"
#include "tools/profile_builder.h"

namespace sysmender::testing {

// The demonstration firmware and a profile made from it, built once per test program.
inline const demo::FirmwarePair& demoSystem() {
  static const demo::FirmwarePair pair = demo::systemFirmware();
  return pair;
}

inline const demo::FirmwarePair& demoHfe() {
  static const demo::FirmwarePair pair = demo::hfeImage();
  return pair;
}

inline const std::string& demoProfileText() {
  static const std::string text = profile_builder::profileText(
      {"sys", "MPC2000.SYS system file", demoSystem().original, demoSystem().updated},
      {"hfe", "HFE floppy image", demoHfe().original, demoHfe().updated});
  return text;
}

inline ByteView asBytes(const std::string& text) {
  return ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

// The refusal of a file that no profile knows, word for word as the owner reads it: a
// build with the demonstration profile first names its limit and what the owner of a
// genuine system file can do; a build with any other profile refuses with no more.
inline const std::string kUnsupportedRefusal =
    "Unsupported file. Use original ZAZ2000 Adadozo 1.72 firmware. Other releases must be "
    "restored with their matching updater first. Nothing was written.";
inline const std::string kDemonstrationLimit =
    "This demonstration build recognises only the demonstration files, not the system file of a real sampler. "
    "A genuine MPC2000.SYS needs a build made with a genuine update profile: owners.md, the page for owners, says "
    "how to get one.";
inline std::string unsupportedSentence() {
  return ProfileNote::demonstration ? kDemonstrationLimit + " " + kUnsupportedRefusal : kUnsupportedRefusal;
}

// Writes `text` as a profile file in `dir` and loads it with an engine that expects
// exactly that file, so every check after the digest can be reached.
inline FirmwareEngine engineFor(const TempDir& dir, const std::string& text) {
  const auto path = dir / "firmware_patch.json";
  tool_io::writeFile(path, asBytes(text));
  return FirmwareEngineInternals::withExpectedDigest(path, sha256Hex(asBytes(text)));
}

}  // namespace sysmender::testing

#include "fatimage/blank_volume.h"
#include "fatimage/fat_image.h"

namespace sysmender::testing {

// A 1.44 MB floppy image holding `system` as its MPC2000.SYS, made by our own code.
inline Bytes floppyHolding(ByteView system) {
  FATImage blank(blankFloppyWithSystemEntry());
  return blank.replacingSystem(system);
}

}  // namespace sysmender::testing
