/*
 * Checks the assembled self-test programs exactly. The tests cover full texts with sizes, the
 * empty-slice declaration across every signature kind, that the two body styles change only the
 * function line, repeatability, and the fallback for a template without a test.
 */
#include "orlem/combinatorial/selftest_program.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "orlem/combinatorial/template_catalog.h"

namespace orlem {
namespace {

// Filling out with "left over" first shows that the builder clears it.
std::string program(int64_t kind, int64_t guard, int64_t template_id, bool expr) {
  combinatorial_catalog();
  std::string out = "left over";
  template_selftest_program(kind, guard, template_id, expr, out);
  return out;
}

TEST(TemplateSelftestProgram, WorkedExamplesByteForByte) {
  const std::string digit = program(1, 2, 101, false);
  EXPECT_EQ(digit,
            "import os;\n"
            "fn solve_int(x int) int { let v = if x < 0 { 0 } else if x > 83520 { 83520 } else { x }; var r = v; "
            "r = r / 4913; let out = r % 17; return out; }\n"
            "fn main() { if !(solve_int(4913 * 7 + 34) == 7 && solve_int(0) == 0 && solve_int(99999) == (17 - 1)) "
            "{ write_stderr(\"FAIL\\n\"); exit(1); } write_stdout(\"OK\\n\"); }\n");
  EXPECT_EQ(digit.size(), 319u);
  // The nine semicolons are one from the import line, five from the guard and body, and three from
  // the write_stderr, exit and write_stdout calls in main.
  EXPECT_EQ(std::count(digit.begin(), digit.end(), ';'), 9);

  const std::string sum = program(8, 7, 118, true);
  EXPECT_EQ(sum,
            "import os;\n"
            "fn solve_slice(xs const int[:]) int { if xs.len == 0 { return 0; } var t = 0; for v in xs { t += v; } t }\n"
            "fn main() { let empty int[>..] = []; if !(solve_slice([4, 5, 8]) == 17 && solve_slice(empty) == 0) "
            "{ write_stderr(\"FAIL\\n\"); exit(1); } write_stdout(\"OK\\n\"); }\n");
  EXPECT_EQ(sum.size(), 277u);
}

TEST(TemplateSelftestProgram, SliceKindsDeclareTheEmptySlice) {
  const std::string declaration = "let empty int[>..] = []; ";
  for (const SignatureKind& kind : signature_kinds()) {
    const std::string text = program(kind.id, 1, 121, false);
    EXPECT_EQ(text.find(declaration) != std::string::npos, kind.id >= 8) << kind.name;
    EXPECT_TRUE(text.starts_with("import os;\n")) << kind.name;
    EXPECT_TRUE(text.ends_with(" }\n")) << kind.name;
    // Exactly three newlines: the "\n" inside the write calls is a backslash and an n in the text,
    // not a line break.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3) << kind.name;
  }
}

TEST(TemplateSelftestProgram, StylesDifferOnlyInTheFunctionLine) {
  for (const TemplateEntry& t : templates()) {
    const std::string a = program(3, 1, t.id, false);
    const std::string b = program(3, 1, t.id, true);
    EXPECT_EQ(a.substr(0, a.find('\n')), b.substr(0, b.find('\n'))) << t.id;
    EXPECT_EQ(a.substr(a.rfind("fn main")), b.substr(b.rfind("fn main"))) << t.id;
    // Rebuilding the same program gives the same bytes, because out is cleared each time.
    EXPECT_EQ(a, program(3, 1, t.id, false)) << t.id;
  }
  // Template 126 is absent from the templates too, so template 101's body is rendered as well.
  EXPECT_NE(program(1, 1, 126, false).find(test_for_template(101).expr), std::string::npos)
      << "a template without a test takes test 1";
}

}  // namespace
}  // namespace orlem
