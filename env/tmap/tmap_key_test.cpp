/*
 * Runs a table of texts through tmap_key, with and without digit folding, and compares each key
 * with the expected one.
 */
#include "env/tmap/tmap_key.h"

#include <gtest/gtest.h>

#include <string>

namespace env {
namespace {

struct KeyCase {
  const char* label;
  std::string text;
  bool fold_digits;
  std::string expected;
};

TEST(TmapKey, NormalisesSpacingCaseAndDigits) {
  // In 12+7 the + ends the first digit run, so two # appear; in the last case the cut at 120 ends
  // on the blank before yz, which is then dropped.
  const KeyCase cases[] = {
      {"runs of blanks collapse, ends vanish", "  Hello   World  ", true, "hello world"},
      {"digit runs fold to one #", "What's  12+7 ?", true, "what's #+# ?"},
      {"folding after a comma", "room 101, floor 3", true, "room #, floor #"},
      {"digits inside a word", "a1b22c", true, "a#b#c"},
      {"no folding keeps digits", "Level 10 boss", false, "level 10 boss"},
      {"all blank gives nothing", " \t\r\n ", true, ""},
      {"control bytes count as blanks", "a\x01\x1f" "b", true, "a b"},
      {"a blank ends a digit run", "1 2", true, "# #"},
      {"bytes above 0x7f are kept and not lowered", "\xC3\x89t\xC3\xA9 \xC3\x89", true, "\xC3\x89t\xC3\xA9 \xC3\x89"},
      {"130 bytes without blanks cut to 120", std::string(130, 'x'), true, std::string(120, 'x')},
      {"a cut ending in a blank drops it", std::string(119, 'x') + " yz", true, std::string(119, 'x')},
  };
  for (const KeyCase& c : cases) {
    // out starts as kept: so that each case also shows the key is appended and out is never
    // cleared.
    std::string out = "kept:";
    tmap_key(c.text, c.fold_digits, out);
    EXPECT_EQ(out, "kept:" + c.expected) << c.label;
  }
}

}  // namespace
}  // namespace env
