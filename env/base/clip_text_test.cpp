#include "env/base/clip_text.h"

#include <gtest/gtest.h>

#include <string>

namespace base {
namespace {

std::string clipped(std::string_view text, std::size_t budget, std::string out = "") {
  clip_text(text, budget, out);
  return out;
}

TEST(ClipText, Table) {
  struct Row {
    const char* label;
    std::string text;
    std::size_t budget;
    std::string expected;
  };
  const Row rows[] = {
      {"exactly the budget is kept whole", "0123456789", 10, "0123456789"},
      {"one byte over is cut", "0123456789X", 10, "0123456789"},
      {"cut moves back to the start of a character", "abcdefgh\xE2\x82\xAC", 10, "abcdefgh"},
      {"cut inside a two-byte character", "abcdefghi\xC3\xA9", 10, "abcdefghi"},
      {"newline in the second half sets the cut", "abcdef\nghijkl", 10, "abcdef\n"},
      {"newline at byte C/2 still counts", "abcde\nghijkl", 10, "abcde\n"},
      {"newline just below C/2 is ignored", "abcd\nfghijkl", 10, "abcd\nfghij"},
      {"newline right at the cut is not before it", "abcdefghij\nkl", 10, "abcdefghij"},
      {"budget zero appends nothing", "abc\n# h\n", 0, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(clipped(row.text, row.budget), row.expected);
  }
}

TEST(ClipText, KeepsShortHeadingsOfTheCutAwayPart) {
  // Budget 20: the cut goes back to the newline at byte 11, the kept part is 12 bytes.
  std::string text = "# Top\nintro\nmore text here that runs on\n## Second\nbody\n### Third\n";
  EXPECT_EQ(clipped(text, 20), "# Top\nintro\n## Second\n### Third");
}

TEST(ClipText, PartialLineAfterAMidLineCutIsNoHeading) {
  // The cut falls right before the "#" of "xxxxxxx#yy": that rest does not start a line.
  std::string text = "abc\nxxxxxxx#yy\n# real\n";
  EXPECT_EQ(clipped(text, 11), "abc\nxxxxxxx\n# real");
}

TEST(ClipText, SkipsLongHeadingsAndNumberSignsInsideLines) {
  std::string long_heading = "#" + std::string(159, 'h');  // 160 bytes: too long
  std::string just_short = "#" + std::string(158, 's');    // 159 bytes: kept
  std::string text = std::string(100, 'a') + "\n" + std::string(100, 'b') + "\n" + long_heading +
                     "\nnot # a heading\n" + just_short + "\n";
  std::string out = clipped(text, 150, "prefix\n");
  EXPECT_EQ(out, "prefix\n" + std::string(100, 'a') + "\n" + just_short);
}

TEST(ClipText, HeadingPassStopsAtBudgetPlusAQuarter) {
  // Budget 40: the pass may start a line while this call appended under 50 bytes.
  std::string text = std::string(39, 'a') + "\n" + "# one\n# two\n# three\n# four\n";
  std::string out = clipped(text, 40, "keep this");
  // kept 40 bytes; +"# one" = 45; +"\n# two" = 51 >= 50: stop. The limit counts only this
  // call's bytes, not what out held before.
  EXPECT_EQ(out, "keep this" + std::string(39, 'a') + "\n# one\n# two");
}

TEST(ClipText, NewlineBeforeAHeadingOnlyWhenNeeded) {
  // The kept part ends mid-line (no newline in its second half), so the first
  // heading gets a newline in front of it.
  std::string text = "abcdefghijklmnop\n# h1\n";
  EXPECT_EQ(clipped(text, 10), "abcdefghij\n# h1");
}

}  // namespace
}  // namespace base
