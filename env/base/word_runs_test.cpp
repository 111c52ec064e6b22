#include "env/base/word_runs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace base {
namespace {

TEST(WordRuns, RunsOfLettersDigitsAndUnderscore) {
  struct Case {
    const char* label;
    std::string text;
    std::size_t min_bytes;
    std::vector<std::string_view> runs;
  };
  const Case cases[] = {
      {"punctuation and blanks split", "zrc_run: build,test", 1, {"zrc_run", "build", "test"}},
      {"repeats stay", "spine spine", 1, {"spine", "spine"}},
      {"each byte of a multi-byte character splits", "caf\xC3\xA9 cr\xC3\xA8me", 1, {"caf", "cr", "me"}},
      {"short runs are dropped", "who am I really", 4, {"really"}},
      {"digits belong to words", "-x9- 42", 2, {"x9", "42"}},
      {"nothing", " .,;", 1, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(word_runs(c.text, c.min_bytes), c.runs) << c.label;
}

}  // namespace
}  // namespace base
