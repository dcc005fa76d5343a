// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace sysmender {

// The texts of About and of the list of what the update includes, in the user's
// language, as the window and the page show them.
struct AboutText {
  std::string version;      // "Version 1.0"
  std::string description;  // what the program does
  std::string licence;
  std::string profileNote;  // the demonstration profile's sentence, or empty
  std::vector<std::string> features;  // "Included in this update", one line each
};

AboutText aboutText(std::string_view version);

// The English lines of what the update includes, for looking up with _().
const std::vector<const char*>& featureLines();

}  // namespace sysmender
