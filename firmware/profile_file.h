// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sysmender {

// The update profile file, member for member as the JSON spells it. Decoding checks only
// shape and types; the values are judged by the engine.
struct ProfileFile {
  struct Identity {
    std::int64_t size = 0;
    std::string sha256;
  };
  struct Patch {
    std::int64_t offset = 0;
    std::string xor_;  // "xor" in the file; a C++ keyword alternative, hence the underscore
  };
  struct Profile {
    std::string id;
    std::string label;
    std::string extension;
    Identity input;
    Identity output;
    std::vector<Patch> patches;
  };

  std::string format;
  std::int64_t schema_version = 0;
  std::string release;
  std::vector<Profile> profiles;
};

// Parses and decodes the document. Every listed member is required and null is refused;
// unknown members are ignored; integers must be whole numbers that fit 64 bits.
// Throws the JSON library's own exceptions (nlohmann::json::exception and subclasses).
ProfileFile decodeProfileFile(std::string_view text);

}  // namespace sysmender
