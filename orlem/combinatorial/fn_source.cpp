#include "orlem/combinatorial/fn_source.h"

#include "orlem/combinatorial/template_catalog.h"

namespace orlem {

void render_fn_source(int64_t signature_kind_id, int64_t guard_id, int64_t template_id, bool expr_style,
                      std::string& out) {
  const SignatureKind& kind = signature_by_id(signature_kind_id);
  const GuardEntry& guard = guard_by_id(guard_id);
  const TemplateEntry& entry = template_by_id(template_id);
  // Every byte counts: the spine measures the program built from this text.
  out += "fn ";
  out += kind.name;
  out += "(";
  out += kind.params;
  out += ") ";
  out += kind.ret;
  out += " { ";
  out += guard.code;
  out += expr_style ? entry.body_expr : entry.body_stmt;
  out += " }\n";
}

}  // namespace orlem
