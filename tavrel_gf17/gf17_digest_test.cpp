#include "tavrel_gf17/gf17_digest.h"

#include <gtest/gtest.h>

#include <string>

#include "tavrel_gf17/sealed_texts.h"

namespace tavrel {
namespace {

std::string digits(std::initializer_list<int> values) {
  std::string out;
  for (const int v : values) out.push_back(static_cast<char>(v));
  return out;
}

// The constants are part of the seal: these pins fail when any of them moves,
// well before the root comparison can only say "mismatch". The values were
// worked out by hand-written arithmetic outside this code.
TEST(Gf17Digest, PinnedValuesOfTheChosenConstants) {
  struct Row {
    const char* label;
    std::string data;
    std::string digest;
  };
  const Row rows[] = {
      {"empty: three mixing rounds over 34 zeros with n = 0", "",
       digits({8,  2, 4, 6, 8,  0,  3,  7, 0,  5,  12, 15, 16, 8,  8,  14, 14,
               16, 8, 5, 2, 16, 11, 15, 9, 11, 12, 10, 14, 4,  16, 16, 7,  7})},
      {"abc", "abc", digits({10, 13, 7,  1,  1, 15, 2, 0,  7, 6,  16, 3, 8, 14, 12, 4,  12,
                             7,  11, 16, 16, 7, 3,  1, 10, 5, 16, 6,  0, 0, 2,  9,  15, 0})},
  };
  for (const Row& row : rows) EXPECT_EQ(gf17_digest(row.data), row.digest) << row.label;
}

TEST(Gf17Digest, IsThirtyFourDigitsBelowSeventeen) {
  const std::string inputs[] = {"", "a", std::string(1, '\0'), std::string(5000, '\xff'),
                                sealed_law_texts()[0]};
  for (const std::string& input : inputs) {
    const Gf17Digest d = gf17_digest(input);
    ASSERT_EQ(d.size(), gf17_digest_digits);
    for (const char digit : d) EXPECT_LT(static_cast<unsigned char>(digit), 17);
  }
}

TEST(Gf17Digest, LengthAloneChangesTheDigest) {
  EXPECT_NE(gf17_digest(std::string(1, '\0')), gf17_digest(""));
  EXPECT_NE(gf17_digest(std::string(2, '\0')), gf17_digest(std::string(1, '\0')));
}

// What the seal relies on for small edits: raising any one byte of a sealed text
// by one changes that text's leaf.
TEST(Gf17Digest, EveryOneStepByteChangeOfASealedTextChangesItsDigest) {
  for (const std::string& text : sealed_law_texts()) {
    const Gf17Digest original = gf17_digest(text);
    std::string changed = text;
    for (std::size_t i = 0; i < text.size(); ++i) {
      changed[i] = static_cast<char>(text[i] + 1);
      ASSERT_NE(gf17_digest(changed), original) << "byte " << i << " of " << text.substr(0, 20);
      changed[i] = text[i];
    }
  }
}

}  // namespace
}  // namespace tavrel
