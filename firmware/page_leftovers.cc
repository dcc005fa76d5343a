// SPDX-License-Identifier: GPL-3.0-or-later
#include "firmware/page_leftovers.h"

#include <algorithm>

#include "firmware/copy_names.h"

namespace sysmender {
namespace {

constexpr std::string_view kSwap = ".crswap";

bool allDigits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

bool isBrowserSwapFileOf(std::string_view fileName, std::string_view name) {
  if (fileName.empty() || name.size() < fileName.size() + kSwap.size() || name.substr(0, fileName.size()) != fileName ||
      name.substr(name.size() - kSwap.size()) != kSwap) {
    return false;
  }
  // Between the file's name and ".crswap": nothing, or a dot and the number the browser
  // took because the plain swap name was in use.
  const std::string_view between = name.substr(fileName.size(), name.size() - fileName.size() - kSwap.size());
  return between.empty() || (between.front() == '.' && allDigits(between.substr(1)));
}

std::vector<std::string> pageLeftovers(std::string_view targetName, const std::vector<FolderEntry>& entries,
                                       const std::vector<std::string>& ownCopies) {
  std::vector<std::string> found;
  for (const FolderEntry& entry : entries) {
    if (entry.directory) continue;
    const std::string_view name = entry.name;
    // Whose swap file it would be, by its name alone: the file it was to replace may be
    // gone since (an empty copy removed, a file recovered anew).
    std::string_view of = name.size() > kSwap.size() ? name.substr(0, name.size() - kSwap.size()) : std::string_view();
    if (const auto dot = of.rfind('.'); dot != std::string_view::npos && allDigits(of.substr(dot + 1))) {
      of = of.substr(0, dot);
    }
    const bool swapFile = isBrowserSwapFileOf(of, name) && (of == targetName || isRecoveryCopyOf(targetName, of));
    const bool emptyOwnCopy = entry.size == 0 && isRecoveryCopyOf(targetName, name) &&
                              std::find(ownCopies.begin(), ownCopies.end(), entry.name) != ownCopies.end();
    if (swapFile || emptyOwnCopy) found.push_back(entry.name);
  }
  return found;
}

}  // namespace sysmender
