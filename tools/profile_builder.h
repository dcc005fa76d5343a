// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "base/bytes.h"

namespace sysmender::profile_builder {

// One profile's source material: the original file and the updated one.
struct Source {
  std::string id;     // "sys" or "hfe"
  std::string label;
  Bytes original;
  Bytes updated;      // at least as long as original
};

struct Run {
  std::int64_t offset = 0;
  Bytes mask;
};

// The XOR of original (zero-padded) and updated over the updated size, as its non-zero
// runs; runs separated by at most `mergeGap` zero bytes become one, which keeps the patch
// count small at the price of a few zero mask bytes.
std::vector<Run> xorRuns(ByteView original, ByteView updated, std::size_t mergeGap = 64);

// The profile file's text for the two sources, in the order given.
std::string profileText(const Source& first, const Source& second);

// Loads the file with the engine against its own digest, and applies and restores every
// source pair through it. Throws with the engine's sentence, or std::runtime_error when a
// result is not the expected file.
void prove(const std::filesystem::path& profile, const std::vector<const Source*>& sources);

}  // namespace sysmender::profile_builder
