/*
 * Tests component_field against one parsed object holding a padded string, a blank string, an
 * empty string, a number and a repeated key. Each row starts from its own text and checks what is
 * appended for one key.
 */
#include "env/claims/component_field.h"

#include <gtest/gtest.h>

#include <string>

namespace env {
namespace {

TEST(ComponentField, Table) {
  // The repeated "dup" key lets the last row show that the first occurrence is the one taken.
  const platform::JsonValue object =
      *platform::json_parse(R"({"a":"text ","blank":" \t\n","num":5,"dup":"first","dup":"second","empty":""})");
  struct Row {
    const char* label;
    std::string before;
    std::string key;
    std::string expected;
  };
  const Row rows[] = {
      {"into an empty text, not trimmed", "", "a", "text "},
      {"a line feed before it", "x", "a", "x\ntext "},
      {"no second line feed", "x\n", "a", "x\ntext "},
      {"blank string", "x", "blank", "x"},
      {"empty string", "x", "empty", "x"},
      {"not a string", "x", "num", "x"},
      {"missing", "x", "none", "x"},
      {"first of a repeated key", "", "dup", "first"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    std::string out = row.before;
    component_field(object, row.key, out);
    EXPECT_EQ(out, row.expected);
  }
}

TEST(ComponentField, NotAnObjectAppendsNothing) {
  // An array whose only element equals the key must still append nothing.
  const platform::JsonValue array = *platform::json_parse(R"(["a"])");
  std::string out = "x";
  component_field(array, "a", out);
  EXPECT_EQ(out, "x");
}

}  // namespace
}  // namespace env
