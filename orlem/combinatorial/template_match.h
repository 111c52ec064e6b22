#pragma once
// Maps a request text to one catalogue template by a fixed cascade of keyword
// tests, with the guard to render it with, the guard the spine may switch to,
// and the cube place p0 its family keyword hashes to.

#include <cstdint>
#include <string_view>

namespace orlem {

struct TemplateMatch {
  bool matched = false;
  int64_t hue = 0;
  int64_t template_id = 0;
  int64_t signature_kind = 0;
  int64_t guard_id = 0;
  int64_t test_id = 0;
  int64_t alt_guard_id = 0;
  int64_t link_key = 0;      // looked up in the anchor cell: 1, or 9 for template 105
  int64_t verify_level = 0;  // 2 when the request asks to test or verify, else 1
  int64_t match_depth = 0;   // 3, 4 or 5: where in the cascade the decision fell
  // p0: the place of the template's family keyword with its hue; slot 0.
  int64_t face = 0;
  int64_t u = 0;
  int64_t v = 0;
  int64_t slot = 0;
};

// Keywords are found anywhere in the request, ASCII case folded, without word
// boundaries ("mod" is found in "model"). An unmatched request still carries
// template 104 with its hue, test and p0.
TemplateMatch match_template_family(std::string_view request);

}  // namespace orlem
