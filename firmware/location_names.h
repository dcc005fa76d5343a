// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace sysmender {

// How a chosen location's names decide what is worked on, from names alone, so that a
// folder listed by the system and one listed by a browser are judged alike.

// Whether `name` is the sampler's system file in any letter case: MPC2000.SYS, mpc2000.sys…
bool isSystemFileName(std::string_view name);

// The index in `names`, the entries at the top of a chosen folder, of its one system
// file. Hidden entries count and subfolders are not searched: the sampler reads only the
// top of its disk, and two names that differ in letter case are two system files.
// Throws UpdateFailure unless exactly one name passes isSystemFileName.
std::size_t systemFileIn(const std::vector<std::string>& names);

// The extension of a file name without its dot, lower-cased: "img" for DISK.IMG.
std::string lowerExtension(std::string_view name);

// Whether a chosen file is an IMG disk image (whose system sits inside a FAT volume), by
// its extension in any letter case.
bool isImageName(std::string_view name);

// Accepts a chosen file that is an IMG or an HFE image by its extension, in any letter
// case. Throws UpdateFailure for any other name.
void requireImageName(std::string_view name);

}  // namespace sysmender
