// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/profile_builder.h"

#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "engine/firmware_engine_internals.h"
#include "firmware/base64.h"
#include "firmware/sha256.h"

namespace sysmender::profile_builder {

// Each run starts at a non-zero mask byte and keeps extending while another non-zero byte lies
// within mergeGap bytes past the current end. With mergeGap 2 and mask 0 5 0 0 7 0 0 0 9, this
// yields offset 1 with mask 5 0 0 7, then offset 8 with mask 9.
std::vector<Run> xorRuns(ByteView original, ByteView updated, std::size_t mergeGap) {
  // The mask only covers the updated size, so original bytes beyond it could never be represented;
  // this is refused rather than silently dropped.
  if (original.size() > updated.size()) throw std::runtime_error("the updated file is shorter than the original");
  const auto maskAt = [&](std::size_t i) -> std::uint8_t {
    // Bytes past the end of the original count as zero, so bytes appended in the updated file
    // appear in the mask unchanged.
    return static_cast<std::uint8_t>((i < original.size() ? original[i] : 0) ^ updated[i]);
  };
  std::vector<Run> runs;
  std::size_t i = 0;
  while (i < updated.size()) {
    if (maskAt(i) == 0) {
      ++i;
      continue;
    }
    std::size_t end = i + 1;  // one past the last non-zero byte of this run
    // The bound is re-read on each pass, so every newly found non-zero byte pushes the search
    // window forward.
    for (std::size_t j = end; j < updated.size() && j <= end + mergeGap; ++j) {
      if (maskAt(j) != 0) end = j + 1;
    }
    Run run{static_cast<std::int64_t>(i), {}};
    for (std::size_t k = i; k < end; ++k) run.mask.push_back(maskAt(k));
    runs.push_back(std::move(run));
    i = end;
  }
  return runs;
}

std::string profileText(const Source& first, const Source& second) {
  using nlohmann::ordered_json;
  // Records both the size and the SHA-256 hex of each file.
  const auto identity = [](ByteView bytes) {
    return ordered_json{{"size", bytes.size()}, {"sha256", sha256Hex(bytes)}};
  };
  ordered_json profiles = ordered_json::array();
  for (const Source* source : {&first, &second}) {
    ordered_json patches = ordered_json::array();
    // Uses the default merge gap of 64.
    for (const Run& run : xorRuns(source->original, source->updated)) {
      patches.push_back({{"offset", run.offset}, {"xor", encodeBase64(run.mask)}});
    }
    profiles.push_back({{"id", source->id},
                        {"label", source->label},
                        {"extension", source->id},
                        {"input", identity(source->original)},
                        {"output", identity(source->updated)},
                        {"patches", std::move(patches)}});
  }
  const ordered_json document{{"format", "mpc2000-classic-xor"},
                              {"schema_version", 1},
                              {"release", "1.0"},
                              {"profiles", std::move(profiles)}};
  // Indents one tab per nesting level and ends the text with a newline.
  return document.dump(1, '\t') + "\n";
}

void prove(const std::filesystem::path& profile, const std::vector<const Source*>& sources) {
  std::ifstream in(profile, std::ios::binary);
  // Reads the file exactly as written, so the digest passed below matches its on-disk bytes.
  const Bytes text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const FirmwareEngine engine =
      FirmwareEngineInternals::withExpectedDigest(profile, sha256Hex(text));
  for (const Source* source : sources) {
    // The false call must turn the original into the updated file, and the true call the updated
    // file back into the original; the check below requires both.
    const Bytes updated = FirmwareEngineInternals::profiles(engine).patched(source->original, source->id, false);
    const Bytes restored = FirmwareEngineInternals::profiles(engine).patched(source->updated, source->id, true);
    if (updated != source->updated || restored != source->original) {
      throw std::runtime_error("the profile does not turn the " + source->id + " files into each other");
    }
  }
}

}  // namespace sysmender::profile_builder
