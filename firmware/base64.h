// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/bytes.h"

namespace sysmender {

// Decodes standard Base64 (RFC 4648 alphabet, '=' padding) and nothing else: white space,
// line breaks, a missing or misplaced '=', non-zero bits left over in the last group and
// every character outside the alphabet make the text invalid. Returns nullopt then.
// An empty text decodes to no bytes.
std::optional<Bytes> decodeBase64Strict(std::string_view text);

}  // namespace sysmender

namespace sysmender {

// Standard Base64 with padding, the form decodeBase64Strict accepts.
std::string encodeBase64(ByteView bytes);

}  // namespace sysmender
