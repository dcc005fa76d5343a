// SPDX-License-Identifier: GPL-3.0-or-later
#include "firmware/base64.h"

#include <gtest/gtest.h>

#include <string>

namespace sysmender {
namespace {

struct Case {
  const char* text;
  bool valid;
  const char* decoded;  // when valid
};

TEST(Base64, DecodesOnlyCanonicalPaddedStandardAlphabet) {
  const Case cases[] = {
      {"", true, ""},
      {"Zg==", true, "f"},
      {"Zm8=", true, "fo"},
      {"Zm9v", true, "foo"},
      {"Zm9vYmFy", true, "foobar"},
      {"+/+/", true, "\xfb\xff\xbf"},
      {"Zg", false, nullptr},          // missing padding
      {"Zm8", false, nullptr},         // missing padding
      {"Zg=", false, nullptr},         // short padding
      {"Zg===", false, nullptr},       // length not a multiple of 4
      {"Z===", false, nullptr},        // one data character cannot make a byte
      {"Zg==Zm9v", false, nullptr},    // padding inside the text
      {"Z=g=", false, nullptr},        // padding before data
      {"Zm9v\n", false, nullptr},      // line break
      {"Zm 9v", false, nullptr},       // white space
      {"Zm9v\nYmFy", false, nullptr},  // line break inside
      {"-_8=", false, nullptr},        // URL-safe alphabet
      {"Zh==", false, nullptr},        // non-zero bits after the last byte
      {"Zm9=", false, nullptr},        // non-zero bits after the last byte
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto decoded = decodeBase64Strict(c.text);
    ASSERT_EQ(decoded.has_value(), c.valid);
    if (c.valid) {
      EXPECT_EQ(std::string(decoded->begin(), decoded->end()), c.decoded);
    }
  }
}

TEST(Base64, EncodingRoundTripsEveryLength) {
  Bytes bytes;
  for (int n = 0; n < 70; ++n) {
    const auto decoded = decodeBase64Strict(encodeBase64(bytes));
    ASSERT_TRUE(decoded.has_value()) << n;
    EXPECT_EQ(*decoded, bytes);
    bytes.push_back(static_cast<std::uint8_t>(n * 37 + 5));
  }
}

}  // namespace
}  // namespace sysmender
