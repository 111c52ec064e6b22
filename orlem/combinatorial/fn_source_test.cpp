/*
 * Checks render_fn_source byte for byte over combinations of signature kind, guard, template and
 * body style. It covers an empty guard, a guard that defines a value the body reads, ids the
 * catalogue lacks, and appending to text already in out.
 */
#include "orlem/combinatorial/fn_source.h"

#include <gtest/gtest.h>

#include "orlem/combinatorial/template_catalog.h"

namespace orlem {
namespace {

TEST(RenderFnSource, WorkedTexts) {
  combinatorial_catalog();
  struct Row {
    int64_t kind, guard, template_id;
    bool expr;
    std::string want;
  };
  // The last row uses ids absent from the catalogue: kind 6, guard 6 and template 106. Each falls
  // back to its list's first entry, giving kind 1 solve_int, guard 1 with empty code and template
  // 101's statement body.
  const Row rows[] = {
      {3, 1, 104, false,
       "fn solve_triple(x int, lo int, hi int) int { if x < lo { return lo; } if x > hi { return hi; } return x; }\n"},
      {3, 1, 104, true,
       "fn solve_triple(x int, lo int, hi int) int { if x < lo { lo } else if x > hi { hi } else { x } }\n"},
      {1, 2, 101, false,
       "fn solve_int(x int) int { let v = if x < 0 { 0 } else if x > 83520 { 83520 } else { x }; var r = v; r = r / "
       "4913; let out = r % 17; return out; }\n"},
      {1, 2, 101, true,
       "fn solve_int(x int) int { let v = if x < 0 { 0 } else if x > 83520 { 83520 } else { x }; (v / 4913) % 17 }\n"},
      {6, 6, 106, false, "fn solve_int(x int) int { var r = v; r = r / 4913; let out = r % 17; return out; }\n"},
  };
  for (const Row& row : rows) {
    std::string out;
    render_fn_source(row.kind, row.guard, row.template_id, row.expr, out);
    EXPECT_EQ(out, row.want) << row.template_id << (row.expr ? " expr" : " stmt");
  }
}

// Kind 8, guard 7 and template 118 in expression style, rendered after an existing import line.
TEST(RenderFnSource, AppendsToWhatOutHolds) {
  std::string out = "import os;\n";
  render_fn_source(8, 7, 118, true, out);
  EXPECT_EQ(out, "import os;\nfn solve_slice(xs const int[:]) int { if xs.len == 0 { return 0; } var t = 0; for v in xs "
                 "{ t += v; } t }\n");
}

}  // namespace
}  // namespace orlem
