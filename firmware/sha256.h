// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

#include "base/bytes.h"

namespace sysmender {

// SHA-256 (FIPS 180-4) of all the bytes, as 64 lowercase hexadecimal characters.
std::string sha256Hex(ByteView bytes);

}  // namespace sysmender
