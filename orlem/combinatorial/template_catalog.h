#pragma once
// The combinatorial template catalogue: small Zorlan functions the spine can
// offer as verified references. Eight signature kinds (name, parameters, return
// type), nine guards (a statement put in front of a body), twenty-five templates
// (one body in statement style and in expression style) and one test
// expression per template. Built from literals once per process; nothing is
// read from disk and nothing changes it afterwards.

#include <cstdint>
#include <span>
#include <string_view>

namespace orlem {

struct SignatureKind {
  int64_t id;  // 1..5, 7, 8, 9
  std::string_view name;
  std::string_view params;
  std::string_view ret;
};

struct GuardEntry {
  int64_t id;  // 1..5, 7..10
  std::string_view name;
  std::string_view code;  // empty, or a statement ending in one blank
  bool enabled;
  bool safe;  // false only for "unsafe_no_zero_guard"
};

struct TemplateEntry {
  int64_t id;  // 101..128 without 106, 116, 126
  int64_t hue;  // 0..5
  std::string_view family;  // the word hashed to the template's cube place
  std::string_view name;
  std::string_view body_stmt;
  std::string_view body_expr;
  int64_t weight;    // 8..15: a lighter template seeds a stronger texel
  int64_t weight_b;  // kept with the template; nothing reads it
};

struct TemplateTest {
  int64_t id;  // template id - 100
  int64_t template_id;
  std::string_view expr;  // calls the function by its signature kind's name
};

// Builds the four lists on the first call; later calls change nothing.
void combinatorial_catalog();

// The lists in build order (built on demand, so they are never empty).
std::span<const SignatureKind> signature_kinds();
std::span<const GuardEntry> template_guards();
std::span<const TemplateEntry> templates();  // ascending id; seeding uses the positions
std::span<const TemplateTest> template_tests();

// The first entry with the id, else the list's first entry.
const SignatureKind& signature_by_id(int64_t id);
const GuardEntry& guard_by_id(int64_t id);
const TemplateEntry& template_by_id(int64_t id);
// The first test of the template, else the first test.
const TemplateTest& test_for_template(int64_t template_id);

}  // namespace orlem
