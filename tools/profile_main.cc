// SPDX-License-Identifier: GPL-3.0-or-later
// sysmender-profile: builds an update profile file from an original and an updated file
// of each kind, and proves it with the engine before reporting success. This is how a
// maintainer makes a genuine profile to build the program with.

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "tools/file_io.h"
#include "tools/profile_builder.h"

namespace {

int usage(int status) {
  std::fprintf(status == 0 ? stdout : stderr,
               "usage: sysmender-profile [--sys-label TEXT] [--hfe-label TEXT]\n"
               "         SYS_ORIGINAL SYS_UPDATED HFE_ORIGINAL HFE_UPDATED OUTPUT.json\n"
               "Writes the profile that turns each original into its updated file, then loads\n"
               "it with the engine and applies and restores both pairs to prove it.\n");
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  std::string sysLabel = "MPC2000.SYS system file";
  std::string hfeLabel = "HFE floppy image";
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help") return usage(0);
    if ((arg == "--sys-label" || arg == "--hfe-label") && i + 1 < argc) {
      (arg == "--sys-label" ? sysLabel : hfeLabel) = argv[++i];
    } else if (!arg.empty() && arg[0] == '-') {
      return usage(2);
    } else {
      files.push_back(arg);
    }
  }
  if (files.size() != 5) return usage(2);

  try {
    using namespace sysmender;
    using tool_io::readFile;
    const profile_builder::Source sys{"sys", sysLabel, readFile(files[0]), readFile(files[1])};
    const profile_builder::Source hfe{"hfe", hfeLabel, readFile(files[2]), readFile(files[3])};
    const std::string text = profile_builder::profileText(sys, hfe);
    tool_io::writeFile(files[4], ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    profile_builder::prove(files[4], {&sys, &hfe});
    std::printf("%s: proven for both profiles\n", files[4].c_str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "sysmender-profile: %s\n", e.what());
    return 1;
  }
  return 0;
}
