/*
 * Table tests for the word filter and the line clip. Each row runs through its function and is
 * compared with its expected result, and the row's label is printed on a mismatch.
 */
#include "tools/history_lines.h"

#include <gtest/gtest.h>

#include <string>

namespace tools {
namespace {

TEST(MatchesQueryWords, EveryLongWordInTextOrName) {
  struct Row {
    const char* label;
    const char* text;
    const char* name;
    const char* words;
    bool expected;
  };
  // The last row shows matching is by substring, not whole word: "ade" is found inside "shaders".
  // The one-byte row passes because words shorter than two bytes are skipped, not required.
  const Row rows[] = {
      {"no words", "anything", "ann", "", true},
      {"word in the text, any case", "Vulkan rocks", "ann", "vULKAN", true},
      {"word in the name", "rocks", "vulkan_fan", "vulkan", true},
      {"one word missing", "vulkan rocks", "ann", "vulkan shader", false},
      {"words split over text and name", "shader talk", "vulkan_fan", "vulkan shader", true},
      {"one-byte words never exclude", "nothing", "ann", "x y", true},
      {"split at control bytes", "a shader", "ann", "\tshader\n", true},
      {"substring inside a word", "shaders", "ann", "ade", true},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(matches_query_words(row.text, row.name, row.words), row.expected) << row.label;
  }
}

TEST(ClipHistoryText, TrimsFoldsAndCutsAtACharacter) {
  struct Row {
    const char* label;
    std::string out;
    std::string text;
    std::size_t max_bytes;
    std::string expected;
  };
  // In the cut rows "\xC3\xA9" is one two-byte character. A limit of 3 lands on its second byte,
  // so the cut steps back to 2 and keeps "ab". A limit of 4 keeps the character whole.
  const Row rows[] = {
      {"trimmed at both ends", "", " \t hi there \r\n", 100, "hi there"},
      {"tab and line breaks fold into one blank", "", "a\tb\r\n\nc", 100, "a b c"},
      {"no blank after a blank", "x: ", "a \nb", 100, "x: a b"},
      {"other control bytes are copied", "",
       "a\x01\x1E"
       "b",
       100,
       "a\x01\x1E"
       "b"},
      {"a plain cut", "", "abcdef", 4, "abcd"},
      {"the cut moves back before a character", "", "ab\xC3\xA9z", 3, "ab"},
      {"a whole character at the cut stays", "", "ab\xC3\xA9z", 4, "ab\xC3\xA9"},
      {"cut after trimming", "", "   abcdef", 3, "abc"},
      {"appended to what is there", "[x] ", "hi", 10, "[x] hi"},
  };
  for (const Row& row : rows) {
    // Each row starts from its own copy of the prefix, because clip_history_text appends to `out`
    // rather than replacing it.
    std::string out = row.out;
    clip_history_text(row.text, row.max_bytes, out);
    EXPECT_EQ(out, row.expected) << row.label;
  }
}

}  // namespace
}  // namespace tools
