/*
 * Tests base64_encode and base64_decode on known vectors, round trips over all byte values,
 * skipped blanks and line breaks, and malformed text that must decode to nullopt.
 */
#include "platform/base64.h"

#include <gtest/gtest.h>

#include <string>

namespace platform {
namespace {

TEST(Base64, KnownVectors) {
  // RFC 4648 section 10.
  const std::pair<const char*, const char*> rows[] = {
      {"", ""},           {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
  };
  // Each row is checked both ways, so padding of one and two characters is covered by encoding and
  // decoding alike.
  for (const auto& [bytes, text] : rows) {
    SCOPED_TRACE(bytes);
    EXPECT_EQ(base64_encode(bytes), text);
    EXPECT_EQ(base64_decode(text), bytes);
  }
}

TEST(Base64, AllByteValuesRoundTrip) {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
  // Lengths run 0, 37, … 222, seven in all. Since 37 mod 3 is 1, every remainder 0, 1 and 2 of the
  // final group occurs.
  for (std::size_t length = 0; length <= bytes.size(); length += 37) {
    std::string part = bytes.substr(0, length);
    EXPECT_EQ(base64_decode(base64_encode(part)), part);
  }
  std::string text = base64_encode("\xFB\xFF\xFE");
  // 0xFB 0xFF 0xFE splits into the sextets 62, 63, 63, 62.
  EXPECT_EQ(text, "+//+");  // the two last alphabet characters
}

TEST(Base64, SkipsBlanksAndLineBreaks) {
  EXPECT_EQ(base64_decode("Zm9v\r\nYmFy\n"), "foobar");
  // Blanks between the two "=" are skipped too, and they still complete "Yg" into one byte.
  EXPECT_EQ(base64_decode(" Zm 9v\tYg = = "), "foob");
}

TEST(Base64, RefusesWhatIsNotBase64) {
  const std::pair<const char*, const char*> rows[] = {
      {"character outside the alphabet", "Zm9v*mFy"},
      {"URL-safe alphabet", "-_-_"},
      {"missing padding", "Zm8"},
      {"one character left", "Zm9vY"},
      {"padding too early", "Z==="},
      {"three padding characters", "Zg==="},
      {"padding alone", "===="},
      {"data after padding", "Zg==Zm9v"},
      {"padding in the middle of a group", "Zm=v"},
  };
  // Each row trips a different refusal. "Z===" fails because padding arrives with only one
  // character in the group.
  for (const auto& [label, text] : rows) {
    SCOPED_TRACE(label);
    EXPECT_FALSE(base64_decode(text).has_value());
  }
}

}  // namespace
}  // namespace platform
