/*
 * Builds a whole self-test program as text. It replaces out with an import line, then appends the
 * rendered function, then adds a main that wraps the template's test expression in a failing
 * branch. Slice kinds also get an empty slice declared for their tests.
 */
#include "orlem/combinatorial/selftest_program.h"

#include "orlem/combinatorial/fn_source.h"
#include "orlem/combinatorial/template_catalog.h"

namespace orlem {
namespace {

constexpr int64_t kFirstSliceKind = 8;
// Zorlan escapes inside the program text: "\n" here is a backslash and an n.
constexpr std::string_view kMainTail = R"z() { write_stderr("FAIL\n"); exit(1); } write_stdout("OK\n"); })z";

}  // namespace

void template_selftest_program(int64_t signature_kind_id, int64_t guard_id, int64_t template_id,
                               bool expr_style, std::string& out) {
  // Unlike render_fn_source, this replaces whatever out held.
  out.clear();
  out += "import os;\n";
  render_fn_source(signature_kind_id, guard_id, template_id, expr_style, out);
  const TemplateTest& test = test_for_template(template_id);
  out += "fn main() { ";
  if (signature_kind_id >= kFirstSliceKind) out += "let empty int[>..] = []; ";
  // kMainTail begins with ")", which closes this "if !(" around the test expression.
  out += "if !(";
  out += test.expr;
  out += kMainTail;
  out += "\n";
}

}  // namespace orlem
