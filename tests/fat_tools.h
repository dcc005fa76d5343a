// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Running dosfstools and mtools from the FAT image tests: the formatting tools make the
// images, and fsck.fat and mtools judge what FATImage wrote.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "run_process.h"
#include "tools/file_io.h"

namespace sysmender::fattest {

// The absolute path of a tool. fsck.fat and mkfs.fat live in /usr/sbin, which is not on every
// user's PATH, so the sbin folders are searched after PATH.
inline std::string toolPath(const std::string& name) {
  std::string dirs = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
  dirs += ":/usr/sbin:/sbin";
  std::istringstream list(dirs);
  for (std::string dir; std::getline(list, dir, ':');) {
    if (dir.empty()) continue;
    const std::filesystem::path candidate = std::filesystem::path(dir) / name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
  }
  throw std::runtime_error(name + " not found: tools/install-deps installs dosfstools and mtools");
}

// Runs tool with args, no shell in between. mtools refuse images whose geometry does not
// look like a disk's unless told to skip that check; the other tools ignore the variable.
inline sysmender::testing::ProcessResult runTool(const std::string& tool, const std::vector<std::string>& args) {
  ::setenv("MTOOLS_SKIP_CHECK", "1", 1);
  std::vector<std::string> argv{toolPath(tool)};
  argv.insert(argv.end(), args.begin(), args.end());
  return sysmender::testing::runProcess(argv);
}

// As runTool, for steps that must succeed.
inline std::string runToolOrThrow(const std::string& tool, const std::vector<std::string>& args) {
  const sysmender::testing::ProcessResult result = runTool(tool, args);
  if (result.status != 0) {
    std::string line = tool;
    for (const auto& a : args) line += " " + a;
    throw std::runtime_error(line + " exited with " + std::to_string(result.status) + ": " + result.err + result.out);
  }
  return result.out;
}

// Whole files, as the project's tools read and write them.
using tool_io::readFile;
using tool_io::writeFile;

inline Bytes asBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

}  // namespace sysmender::fattest
