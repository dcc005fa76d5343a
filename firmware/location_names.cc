// SPDX-License-Identifier: GPL-3.0-or-later
#include "firmware/location_names.h"

#include <algorithm>

#include "base/translation.h"
#include "base/update_failure.h"

namespace sysmender {
namespace {

// Only the 26 ASCII letters change case, whatever the C locale; any other byte, such as part of a
// UTF-8 name, passes unchanged.
char asciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool isSystemFileName(std::string_view name) {
  constexpr std::string_view kSystem = "MPC2000.SYS";
  // The length check comes first so that std::equal, which walks only `name`'s range, cannot read
  // past kSystem; only `name` is upper-cased because kSystem already is.
  return name.size() == kSystem.size() &&
         std::equal(name.begin(), name.end(), kSystem.begin(), [](char a, char b) { return asciiUpper(a) == b; });
}

std::size_t systemFileIn(const std::vector<std::string>& names) {
  std::size_t found = names.size();
  std::size_t count = 0;
  // Every name is scanned, not just up to the first match, so that {"MPC2000.SYS", "mpc2000.sys"}
  // counts 2 and is refused.
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (!isSystemFileName(names[i])) continue;
    found = i;
    ++count;
  }
  if (count != 1) throw UpdateFailure(FailureKind::notALocation, _("The selected folder must contain exactly one MPC2000.SYS."));
  return found;
}

std::string lowerExtension(std::string_view name) {
  // The last dot decides: "A.TAR.IMG" gives "img", and "NAME." gives an empty extension.
  const std::size_t dot = name.rfind('.');
  // A leading dot starts a hidden name, not an extension, as for std::filesystem.
  if (dot == std::string_view::npos || dot == 0) return {};
  std::string extension(name.substr(dot + 1));
  std::transform(extension.begin(), extension.end(), extension.begin(), asciiLower);
  return extension;
}

bool isImageName(std::string_view name) { return lowerExtension(name) == "img"; }

void requireImageName(std::string_view name) {
  const std::string extension = lowerExtension(name);
  // Unlike isImageName, this also accepts "hfe".
  if (extension != "img" && extension != "hfe") {
    throw UpdateFailure(FailureKind::notALocation, _("Choose a folder containing MPC2000.SYS, or an IMG/HFE disk image."));
  }
}

}  // namespace sysmender
