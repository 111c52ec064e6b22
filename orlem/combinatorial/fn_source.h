#pragma once
// One catalogue function as Zorlan source text: the head of a signature kind,
// a guard and a template body.

#include <cstdint>
#include <string>

namespace orlem {

// Appends "fn <name>(<params>) <ret> { <guard code><body> }\n" to out, keeping
// what out holds. The body is the expression form when expr_style is set, else
// the statement form. An id the catalogue lacks takes its list's first entry.
void render_fn_source(int64_t signature_kind_id, int64_t guard_id, int64_t template_id, bool expr_style,
                      std::string& out);

}  // namespace orlem
