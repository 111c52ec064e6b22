/*
 * Table checks of strip_speaker_labels: label length limits, empty and blank-containing labels,
 * the first-colon rule, folding of white space runs, and dropped mentions.
 */
#include "orlem/skills/speaker_labels.h"

#include <gtest/gtest.h>

#include <string>

namespace orlem {
namespace {

TEST(StripSpeakerLabels, DropsLeadingLabelsAndMentions) {
  struct Row {
    const char* label;
    std::string text;
    const char* expected;
  };
  // 32 bytes is the longest label removed; 33 bytes, an empty label or a blank inside one leaves
  // the line whole.
  const Row rows[] = {
      {"label and mention, then a line whose colon has no blank", "user_1: hi @team there\nmeet at 10:30 now",
       "hi there meet at 10:30 now"},
      {"a 32-byte label goes", std::string(32, 'a') + ": hi", "hi"},
      {"a 33-byte label stays", std::string(33, 'a') + ": hi", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa: hi"},
      {"an empty label stays", ": hi there", ": hi there"},
      {"a label with a blank stays", "Ada L: hi", "Ada L: hi"},
      {"only the first colon counts", "a.b-c: x: y", "x: y"},
      {"white space runs fold", "  one\ttwo \r\n\n\x0bthree  ", "one two three"},
      {"only mentions", "bot: @a @b", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(strip_speaker_labels(row.text), row.expected);
  }
}

}  // namespace
}  // namespace orlem
