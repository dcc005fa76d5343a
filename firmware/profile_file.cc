// SPDX-License-Identifier: GPL-3.0-or-later
#include "firmware/profile_file.h"

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

namespace sysmender {
namespace {

using nlohmann::json;

// The library's own get<>() converts between number kinds and would read 1.5 as 1 or a
// huge unsigned value as a negative one; these readers accept exactly the JSON types the
// file must have and raise the library's errors for everything else, so a bad file reads
// the same whichever member it breaks.

const json& member(const json& object, const char* name) {
  if (!object.is_object()) {
    throw json::type_error::create(302, std::string("type must be object, but is ") + object.type_name(),
                                   &object);
  }
  return object.at(name);  // out_of_range 403 when the key is missing
}

std::string text(const json& object, const char* name) {
  const json& value = member(object, name);
  if (!value.is_string()) {
    throw json::type_error::create(
        302, std::string("type must be string, but is ") + value.type_name() + " for member " + name, &value);
  }
  return value.get<std::string>();
}

std::int64_t integer(const json& object, const char* name) {
  const json& value = member(object, name);
  if (value.is_number_unsigned()) {
    const auto u = value.get<std::uint64_t>();
    if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return static_cast<std::int64_t>(u);
    }
  } else if (value.is_number_integer()) {
    return value.get<std::int64_t>();
  } else if (value.is_number_float()) {
    // "1.0" is a whole number; above 2^53 a double no longer tells whether the text was
    // one, so such values are refused rather than rounded.
    const double d = value.get<double>();
    if (std::isfinite(d) && std::trunc(d) == d && std::fabs(d) <= 9007199254740992.0) {
      return static_cast<std::int64_t>(d);
    }
  } else {
    throw json::type_error::create(
        302, std::string("type must be number, but is ") + value.type_name() + " for member " + name, &value);
  }
  throw json::out_of_range::create(406, std::string("number is not a 64-bit integer for member ") + name,
                                   &value);
}

const json& array(const json& object, const char* name) {
  const json& value = member(object, name);
  if (!value.is_array()) {
    throw json::type_error::create(
        302, std::string("type must be array, but is ") + value.type_name() + " for member " + name, &value);
  }
  return value;
}

ProfileFile::Identity identity(const json& object, const char* name) {
  const json& value = member(object, name);
  return {integer(value, "size"), text(value, "sha256")};
}

ProfileFile::Profile profile(const json& value) {
  ProfileFile::Profile p;
  p.id = text(value, "id");
  p.label = text(value, "label");
  p.extension = text(value, "extension");
  p.input = identity(value, "input");
  p.output = identity(value, "output");
  for (const json& patch : array(value, "patches")) {
    p.patches.push_back({integer(patch, "offset"), text(patch, "xor")});
  }
  return p;
}

}  // namespace

ProfileFile decodeProfileFile(std::string_view source) {
  const json document = json::parse(source);
  ProfileFile file;
  file.format = text(document, "format");
  file.schema_version = integer(document, "schema_version");
  file.release = text(document, "release");
  for (const json& value : array(document, "profiles")) {
    file.profiles.push_back(profile(value));
  }
  return file;
}

}  // namespace sysmender
