// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>

namespace sysmender {

// A number of bytes as people read it: "512 bytes" below a kilobyte, then decimal kB, MB
// or GB with one decimal ("2.9 MB"), in the user's language. `roundUp` rounds the last
// digit up, never down: an amount needed is never understated, one free never overstated.
// The window, the command and the page all write sizes with it, so a copy's size reads
// the same on each of them.
std::string spaceText(std::uint64_t bytes, bool roundUp);

}  // namespace sysmender
