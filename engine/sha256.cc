// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/sha256.h"

#include <openssl/evp.h>

#include <array>
#include <stdexcept>

namespace sysmender {

std::string sha256Hex(ByteView bytes) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  // A one-shot digest over memory fails only when libcrypto cannot allocate a context.
  if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1 ||
      length != 32) {
    throw std::runtime_error("SHA-256 is unavailable in libcrypto");
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text(64, '0');
  for (unsigned int i = 0; i < 32; ++i) {
    text[2 * i] = kHex[digest[i] >> 4];
    text[2 * i + 1] = kHex[digest[i] & 0x0F];
  }
  return text;
}

}  // namespace sysmender
