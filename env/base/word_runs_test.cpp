/*
 * Checks word_runs against a table of texts and byte minimums, each row labelled so that a failing
 * case names itself.
 */
#include "env/base/word_runs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace base {
namespace {

TEST(WordRuns, RunsOfWordCharacters) {
  struct Case {
    const char* label;
    std::string text;
    std::size_t min_bytes;
    std::vector<std::string_view> runs;
  };
  // In the "min_bytes counts bytes" row, the first run has four escaped bytes, so it passes a
  // minimum of 3, while "ok" has only two and is dropped.
  const Case cases[] = {
      {"punctuation and blanks split", "zrc_run: build,test", 1, {"zrc_run", "build", "test"}},
      {"repeats stay", "spine spine", 1, {"spine", "spine"}},
      {"letters of every script belong to words", "caf\xC3\xA9 cr\xC3\xA8me", 1, {"caf\xC3\xA9", "cr\xC3\xA8me"}},
      {"Cyrillic words, CJK punctuation splits", "\xD0\xBF\xD0\xBE\xD0\xB3\xD0\xBE\xD0\xB4\xD0\xB0\xEF\xBC\x8C\xE6\x98\x8E",
       1, {"\xD0\xBF\xD0\xBE\xD0\xB3\xD0\xBE\xD0\xB4\xD0\xB0", "\xE6\x98\x8E"}},
      {"min_bytes counts bytes", "\xD0\xB4\xD0\xB0 ok", 3, {"\xD0\xB4\xD0\xB0"}},
      {"short runs are dropped", "who am I really", 4, {"really"}},
      {"digits belong to words", "-x9- 42", 2, {"x9", "42"}},
      {"nothing", " .,;", 1, {}},
  };
  // EXPECT_EQ compares the vectors element by element, so both the order and the repeats must
  // match.
  for (const Case& c : cases) EXPECT_EQ(word_runs(c.text, c.min_bytes), c.runs) << c.label;
}

}  // namespace
}  // namespace base
