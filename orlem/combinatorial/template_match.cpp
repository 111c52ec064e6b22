/*
 * Picks a catalogue template for a request text by a keyword cascade. The first group whose
 * keywords appear is chosen, and its first sub-test that fires gives the template, signature kind,
 * guards and link key. With no group, the flat list of singles is tried; if none fires, the
 * default choice stays and matched turns false. The chosen template's catalogue entry then
 * supplies the hue, the test id and the cube place its family word hashes to.
 */
#include "orlem/combinatorial/template_match.h"

#include <vector>

#include "env/base/text_match.h"
#include "orlem/combinatorial/template_catalog.h"
#include "orlem/sphere/cube_coord.h"

namespace orlem {
namespace {

struct Choice {
  int64_t template_id;
  int64_t signature_kind;
  int64_t guard_id;
  int64_t alt_guard_id;
  int64_t link_key;
};

// A sub-test decides when one of its keywords is found; an empty list always
// decides (a group's last row).
struct SubTest {
  std::vector<std::string_view> keywords;
  Choice choice;
};

struct Group {
  std::vector<std::string_view> keywords;
  // Added to kStartDepth when this group decides, so match_depth shows who chose: 4 for the first
  // and fourth groups, 5 for the second and third, 3 for the last.
  int64_t depth_step;
  std::vector<SubTest> sub_tests;
};

// Kept when nothing matches; it equals the clamp single's choice, so "clamp it" and "hello there"
// differ only in matched.
constexpr Choice kDefault{104, 3, 1, 1, 1};
constexpr int64_t kStartDepth = 2;
constexpr int64_t kSingleDepthStep = 3;

// Order matters throughout: the first group, sub-test and keyword found wins.
const std::vector<Group> kGroups = {
    {{"gf17", "olbrun", "trit"},
     2,
     {{{"trit"}, {103, 1, 1, 1, 1}}, {{"pair", "pack"}, {102, 2, 1, 1, 1}}, {{}, {101, 1, 2, 2, 1}}}},
    {{"vowel", "digit", "palindrome", "prefix", "word", "run", "whash", "ascii"},
     3,
     {{{"vowel"}, {110, 4, 4, 1, 1}},
      {{"digit"}, {111, 4, 4, 1, 1}},
      {{"palindrome"}, {112, 7, 5, 5, 1}},
      {{"prefix"}, {113, 5, 1, 1, 1}},
      {{"word"}, {114, 4, 4, 1, 1}},
      {{"run"}, {117, 4, 4, 4, 1}},
      {{}, {115, 4, 4, 1, 1}}}},
    {{"slice", "array", "sum", "max", "min", "sort", "non-increasing", "threshold", "binary search",
      "early exit"},
     3,
     {{{"early exit", "cutoff"}, {128, 9, 7, 1, 1}},
      {{"binary search"}, {123, 9, 8, 1, 1}},
      {{"threshold", "at least"}, {122, 9, 7, 1, 1}},
      {{"sort", "non-increasing"}, {121, 8, 1, 1, 1}},
      {{"max"}, {119, 8, 7, 7, 1}},
      {{"min"}, {120, 8, 7, 7, 1}},
      {{"xor"}, {125, 8, 7, 1, 1}},
      {{}, {118, 8, 7, 1, 1}}}},
    {{"popcount", "bit", "xor"}, 2, {{{"xor"}, {125, 8, 7, 1, 1}}, {{}, {124, 1, 1, 1, 1}}}},
    {{"wrap", "ring"}, 1, {{{}, {127, 1, 1, 1, 1}}}},
};

// Tried only when no group keyword is found.
const std::vector<SubTest> kSingles = {
    {{"gcd", "divisor"}, {107, 2, 1, 1, 1}},
    {{"pow", "exponent"}, {108, 2, 1, 1, 1}},
    {{"mod"}, {105, 2, 3, 9, 9}},
    {{"diff", "distance"}, {109, 2, 1, 1, 1}},
    {{"clamp"}, {104, 3, 1, 1, 1}},
};

// Returns null only when no row fires, which can happen only for kSingles, since every group ends
// in a row with no keywords.
const SubTest* first_sub_test(std::string_view request, const std::vector<SubTest>& sub_tests) {
  for (const SubTest& sub : sub_tests) {
    if (sub.keywords.empty() || base::contains_any_ci(request, sub.keywords)) return &sub;
  }
  return nullptr;
}

}  // namespace

TemplateMatch match_template_family(std::string_view request) {
  combinatorial_catalog();
  TemplateMatch m;
  // Found anywhere, like the other keywords, so "latest" also raises verify_level to 2.
  static const std::vector<std::string_view> kVerifyWords = {"test", "verify"};
  m.verify_level = base::contains_any_ci(request, kVerifyWords) ? 2 : 1;
  m.matched = true;
  m.match_depth = kStartDepth;
  Choice choice = kDefault;

  const Group* group = nullptr;
  // Group keywords only select the group. "xor over an array" enters the integer-slices group
  // through "array" and reaches 125 by that group's own "xor" row, at depth 5; "xor each bit"
  // reaches 125 through the bits group, at depth 4.
  for (const Group& candidate : kGroups) {
    if (base::contains_any_ci(request, candidate.keywords)) {
      group = &candidate;
      break;
    }
  }
  if (group != nullptr) {
    // Rows are tried in their listed order, so "max with an early exit" gives 128, not 119.
    choice = first_sub_test(request, group->sub_tests)->choice;  // a group ends in a row that always decides
    m.match_depth += group->depth_step;
  } else {
    m.match_depth += kSingleDepthStep;
    if (const SubTest* single = first_sub_test(request, kSingles)) {
      choice = single->choice;
    } else {
      // The default choice is kept, so an unmatched result still has every field filled.
      m.matched = false;
    }
  }

  m.template_id = choice.template_id;
  m.signature_kind = choice.signature_kind;
  m.guard_id = choice.guard_id;
  m.alt_guard_id = choice.alt_guard_id;
  m.link_key = choice.link_key;

  const TemplateEntry& entry = template_by_id(m.template_id);
  m.hue = entry.hue;
  const CubeCoord p0 = hash_to_face_texel(entry.family, entry.hue);
  m.face = p0.face;
  m.u = p0.u;
  m.v = p0.v;
  m.slot = p0.slot;
  m.test_id = test_for_template(m.template_id).id;
  return m;
}

}  // namespace orlem
