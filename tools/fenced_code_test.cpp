/*
 * Table-driven checks of extract_fenced_code, each pairing an input text with the exact program
 * expected. The rows cover no fence, tagged fences, unclosed fences, blank-only input, and text on
 * the fence's own line.
 */
#include "tools/fenced_code.h"

#include <gtest/gtest.h>

#include <string>

namespace tools {
namespace {

TEST(ExtractFencedCode, TakesTheFirstFencedBlockOrTheWholeTrimmedText) {
  const struct {
    const char* label;
    std::string text;
    std::string code;
  } rows[] = {
      {"no fence: trimmed, else unchanged", " \t fn main() { print(1); }\n\n", "fn main() { print(1); }"},
      {"tagged fence", "```zr\nmain():\n```", "main():"},
      {"info word and blanks inside", "```vesk\n  fn main() { }  \n```", "fn main() { }"},
      {"prose around and a second block left out", "Here:\n```\nfirst\n```\nthen\n```\nsecond\n```", "first"},
      {"no closing fence: all after the fence line", "```vesk\nline one\nline two\n", "line one\nline two"},
      {"fence, code and fence on one line", "```fn main() { print(1); }```", ""},
      {"fence line without a line feed", "```vesk", ""},
      {"blanks only", " \t\r\n\v\f", ""},
      {"blanks only inside a fence", "```\n   \n```", ""},
      {"shorter than a fence", "``", "``"},
      {"anything on the fence line is dropped", "intro ```zr trailing words\ncode\n```", "code"},
  };
  for (const auto& row : rows) {
    // out starts non-empty so that each row also shows the function clears it before writing,
    // including for an empty result.
    std::string out = "left over";
    extract_fenced_code(row.text, out);
    EXPECT_EQ(out, row.code) << row.label;
  }
}

}  // namespace
}  // namespace tools
