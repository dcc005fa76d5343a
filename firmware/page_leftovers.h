// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sysmender {

// What the page in a browser leaves beside a file when a write of it is cut short (the
// tab closed, the browser killed, the medium failing), judged by names and sizes alone,
// since a page sees nothing else of a folder. A browser writes the new content of a file
// into a swap file beside it, "NAME.crswap" (or "NAME.N.crswap" when that name is taken),
// and moves it over the file only when the stream closes; and a file is created empty
// the moment the page asks for it, before a byte is written into it.

// One entry at the top of a folder, as the page lists it.
struct FolderEntry {
  std::string name;
  std::uintmax_t size = 0;
  bool directory = false;
};

// Whether `name` is a swap file a browser writes while replacing the file `fileName`.
bool isBrowserSwapFileOf(std::string_view fileName, std::string_view name);

// The names of `entries` that interrupted writes of `targetName` by the page left: the
// swap files of the file and of its recovery copies, and the recovery copies among
// `ownCopies` (the copies the page began to write and did not finish) that are still
// empty. A folder, a copy with bytes in it, a copy the page did not make and any other
// file are never among them.
std::vector<std::string> pageLeftovers(std::string_view targetName, const std::vector<FolderEntry>& entries,
                                       const std::vector<std::string>& ownCopies);

}  // namespace sysmender
