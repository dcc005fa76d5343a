// SPDX-License-Identifier: GPL-3.0-or-later
#include "firmware/base64.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace sysmender {
namespace {

// Marks the byte values outside the alphabet. No alphabet index can equal it, since the indices
// stop at 63.
constexpr std::uint8_t kInvalid = 0xFF;

// Builds the reverse of the alphabet at compile time. Each of the 256 byte values maps to its
// 6-bit index, or to kInvalid, so '=', white space and line breaks all count as invalid.
constexpr std::array<std::uint8_t, 256> makeTable() {
  std::array<std::uint8_t, 256> table{};
  table.fill(kInvalid);
  constexpr std::string_view alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (std::size_t i = 0; i < alphabet.size(); ++i) {
    table[static_cast<unsigned char>(alphabet[i])] = static_cast<std::uint8_t>(i);
  }
  return table;
}

constexpr std::array<std::uint8_t, 256> kTable = makeTable();

}  // namespace

std::optional<Bytes> decodeBase64Strict(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;

  std::size_t padding = 0;
  // Padding is counted only at the very end: "QQ==" gives 2 and "QUI=" gives 1. A '=' anywhere
  // earlier is later rejected by the table lookup.
  if (!text.empty() && text.back() == '=') padding = 1;
  if (text.size() >= 2 && text[text.size() - 2] == '=') {
    if (padding == 0) return std::nullopt;  // "x=y" puts padding before data
    padding = 2;
  }

  Bytes out;
  // Three bytes per group of four is an upper bound; a padded last group yields one or two bytes
  // fewer.
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    // Only the last group may hold padding, so every earlier group decodes all four characters.
    const std::size_t data = last ? 4 - padding : 4;
    std::uint32_t group = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      std::uint8_t value = 0;
      if (k < data) {
        value = kTable[static_cast<unsigned char>(text[i + k])];
        if (value == kInvalid) return std::nullopt;  // includes '=' inside the data
      }
      // Padded positions shift in zero bits, so the group always holds 24 bits. For example,
      // "QQ==" gives group 0x410000 and the single byte 0x41.
      group = (group << 6) | value;
    }
    out.push_back(static_cast<std::uint8_t>(group >> 16));
    if (data >= 3) out.push_back(static_cast<std::uint8_t>(group >> 8));
    if (data == 4) out.push_back(static_cast<std::uint8_t>(group));
    // A canonical encoder leaves the bits after the last byte zero; anything else is not
    // a text that an encoder of the profile tool could have produced.
    if (data == 2 && (group & 0xFFFF) != 0) return std::nullopt;
    if (data == 3 && (group & 0xFF) != 0) return std::nullopt;
  }
  return out;
}

}  // namespace sysmender

namespace sysmender {

// Turns each 3 bytes into 4 characters and pads a 1- or 2-byte tail with '='. For example, the one
// byte 0x41 encodes as "QQ==".
std::string encodeBase64(ByteView bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Every started group of three yields four characters: 4 bytes need (4+2)/3*4 = 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
    std::uint32_t group = std::uint32_t{bytes[i]} << 16;
    if (n > 1) group |= std::uint32_t{bytes[i + 1]} << 8;
    if (n > 2) group |= bytes[i + 2];
    out.push_back(kAlphabet[(group >> 18) & 63]);
    out.push_back(kAlphabet[(group >> 12) & 63]);
    out.push_back(n > 1 ? kAlphabet[(group >> 6) & 63] : '=');
    out.push_back(n > 2 ? kAlphabet[group & 63] : '=');
  }
  return out;
}

}  // namespace sysmender
