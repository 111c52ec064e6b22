/*
 * Checks the catalogue's fixed shape through its public lookups: that building twice changes
 * nothing, the list sizes and id order, the fallback of each by-id lookup, the guards' texts and
 * flags, and the exact byte length of every body and test text. Each test reads lists that build
 * themselves on demand, so none depends on another having run first.
 */
#include "orlem/combinatorial/template_catalog.h"

#include <gtest/gtest.h>

namespace orlem {
namespace {

TEST(TemplateCatalog, BuildsOnceInListOrder) {
  combinatorial_catalog();
  const TemplateEntry* first = templates().data();
  combinatorial_catalog();
  // Comparing the data pointer shows that the second build kept the same storage, not just an
  // equal copy.
  EXPECT_EQ(templates().data(), first) << "a second call changes nothing";
  ASSERT_EQ(signature_kinds().size(), 8u);
  ASSERT_EQ(template_guards().size(), 9u);
  ASSERT_EQ(templates().size(), 25u);
  ASSERT_EQ(template_tests().size(), 25u);
  EXPECT_EQ(templates()[0].id, 101);
  // Position 14 holds 117 because 106 and 116 are absent: ids 101..117 are 17 values, less two, so
  // 15 entries end at index 14; in the same way, 128 is at index 24.
  EXPECT_EQ(templates()[14].id, 117);
  EXPECT_EQ(templates()[24].id, 128);
  for (std::size_t i = 1; i < templates().size(); ++i) EXPECT_LT(templates()[i - 1].id, templates()[i].id);
  for (const TemplateTest& test : template_tests()) EXPECT_EQ(test.id, test.template_id - 100);
}

TEST(TemplateCatalog, MissingIdsFallBackToTheFirstEntry) {
  // 106 is no template id, so the lookup falls back to the first entry, 101; signature and guard
  // id 6 are absent too and give their lists' first entries.
  EXPECT_EQ(template_by_id(106).id, 101);
  EXPECT_EQ(test_for_template(126).id, 1);
  EXPECT_EQ(signature_by_id(6).name, "solve_int");
  EXPECT_EQ(guard_by_id(6).name, "none_needed");
  EXPECT_EQ(template_by_id(117).name, "count_char_runs");
  EXPECT_EQ(test_for_template(128).id, 28);
}

TEST(TemplateCatalog, GuardsAsTheMatcherAndSeederExpect) {
  EXPECT_EQ(guard_by_id(1).code, "");
  EXPECT_EQ(guard_by_id(9).code, "");
  EXPECT_FALSE(guard_by_id(9).safe);
  EXPECT_EQ(guard_by_id(9).name, "unsafe_no_zero_guard");
  // Guard 3's text is 24 bytes including its closing blank, the third value in guard_lengths
  // below.
  EXPECT_EQ(guard_by_id(3).code, "if b == 0 { return 0; } ");
  int safe = 0;
  for (const GuardEntry& guard : template_guards()) {
    EXPECT_TRUE(guard.enabled) << guard.name;
    safe += guard.safe ? 1 : 0;
    if (!guard.code.empty()) {
      EXPECT_EQ(guard.code.back(), ' ') << guard.name;
    }
  }
  EXPECT_EQ(safe, 8);
}

TEST(TemplateCatalog, TextsKeepTheLanguagesEscapes) {
  // The doubled backslashes are C++ escapes: the catalogue holds a backslash followed by t or n,
  // which is the language's own escape, not a tab or line-feed byte.
  EXPECT_EQ(test_for_template(114).expr,
            "solve_bytes(\"one  two\\tthree\") == 3 && solve_bytes(\"   \") == 0");
  EXPECT_NE(template_by_id(114).body_stmt.find("c == '\\t' || c == '\\n'"), std::string_view::npos);
  EXPECT_NE(template_by_id(114).body_expr.find("c == '\\t' || c == '\\n'"), std::string_view::npos);
  EXPECT_EQ(test_for_template(110).expr, "solve_bytes(\"VeskSphere\") == 3 && solve_bytes(\"\") == 0");
  EXPECT_EQ(test_for_template(113).expr, "solve_bpair(\"VeskSphere\", \"vesk\") && !solve_bpair(\"Hi\", \"High\")");
}

// Byte counts of every body and test text, which pin the transcription.
TEST(TemplateCatalog, EveryTextHasItsLength) {
  struct Row {
    int64_t id, family_hue, weight, stmt, expr, test;
  };
  // One row per template in catalogue order; a changed byte in any body or test text shows up as a
  // length mismatch tagged with the template id.
  const Row rows[] = {
      {101, 0, 10, 54, 15, 82},   {102, 0, 10, 69, 24, 57},   {103, 0, 10, 56, 46, 62},
      {104, 1, 12, 59, 49, 92},   {105, 1, 15, 83, 80, 77},   {107, 1, 14, 119, 119, 51},
      {108, 1, 15, 155, 147, 76}, {109, 1, 8, 48, 34, 52},    {110, 2, 12, 168, 165, 54},
      {111, 2, 10, 92, 74, 62},   {112, 2, 12, 114, 94, 62},  {113, 2, 14, 214, 224, 63},
      {114, 2, 12, 189, 132, 62}, {115, 2, 11, 90, 66, 47},   {117, 2, 12, 94, 77, 54},
      {118, 3, 9, 71, 36, 55},    {119, 3, 10, 82, 78, 59},   {120, 3, 10, 82, 78, 58},
      {121, 3, 10, 82, 59, 63},   {122, 3, 10, 90, 66, 73},   {123, 3, 14, 176, 193, 81},
      {124, 4, 11, 113, 85, 61},  {125, 4, 9, 71, 42, 56},    {127, 5, 9, 61, 46, 41},
      {128, 5, 10, 89, 58, 77},
  };
  ASSERT_EQ(std::size(rows), templates().size());
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const Row& row = rows[i];
    const TemplateEntry& t = templates()[i];
    EXPECT_EQ(t.id, row.id);
    EXPECT_EQ(t.hue, row.family_hue) << row.id;
    EXPECT_EQ(t.weight, row.weight) << row.id;
    EXPECT_EQ(t.body_stmt.size(), static_cast<std::size_t>(row.stmt)) << row.id;
    EXPECT_EQ(t.body_expr.size(), static_cast<std::size_t>(row.expr)) << row.id;
    EXPECT_EQ(test_for_template(row.id).expr.size(), static_cast<std::size_t>(row.test)) << row.id;
    EXPECT_TRUE(t.body_stmt.find("return") != std::string_view::npos) << row.id;
  }
  // Guards in build order, ids 1..5 then 7..10; the two empty texts are guards 1 and 9, at
  // positions 0 and 7.
  const std::size_t guard_lengths[] = {0, 63, 24, 28, 31, 29, 30, 0, 36};
  for (std::size_t i = 0; i < std::size(guard_lengths); ++i) {
    EXPECT_EQ(template_guards()[i].code.size(), guard_lengths[i]) << template_guards()[i].name;
  }
}

}  // namespace
}  // namespace orlem
