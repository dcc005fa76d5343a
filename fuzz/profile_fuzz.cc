// SPDX-License-Identifier: GPL-3.0-or-later
// Feeds arbitrary bytes to the profile loader as if they were the shipped file, with the
// digest check satisfied, so every input reaches the decoder and the value checks.
// Each must end in an engine whose profiles keep their promises, in one of the loader's
// sentences, or in the JSON library's own error.

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "engine/firmware_engine_internals.h"
#include "firmware/sha256.h"

namespace {

using namespace sysmender;

const std::set<std::string> kSentences = {
    "The update data is damaged. Extract the application again.",
    "Unsupported update profile.",
    "Invalid firmware identity.",
    "Invalid patch range.",
};

void checkProfiles(const FirmwareEngine& engine) {
  if (engine.profiles().size() != 2) __builtin_trap();
  for (const auto& profile : engine.profiles()) {
    const auto& m = profile.metadata;
    if (m.input.size < 1 || m.output.size < m.input.size || m.output.size > 8'388'608) __builtin_trap();
    std::int64_t end = 0;
    for (const auto& patch : profile.patches) {
      if (patch.bytes.empty() || patch.offset < end) __builtin_trap();
      end = patch.offset + static_cast<std::int64_t>(patch.bytes.size());
      if (end > m.output.size) __builtin_trap();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The loader reads a path; an anonymous in-memory file gives it one without touching disk.
  const int fd = ::memfd_create("profile", MFD_CLOEXEC);
  if (fd < 0) std::abort();
  if (size > 0 && ::write(fd, data, size) != static_cast<ssize_t>(size)) std::abort();
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  try {
    const FirmwareEngine engine = FirmwareEngineInternals::withExpectedDigest(
        path, sha256Hex(ByteView(data, size)));
    checkProfiles(engine);
  } catch (const UpdateFailure& failure) {
    if (kSentences.count(failure.message()) == 0) __builtin_trap();
  } catch (const nlohmann::json::exception&) {
  }
  ::close(fd);
  return 0;
}
