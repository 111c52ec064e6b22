/*
 * Parses the generated schema lists back with the platform JSON reader and checks tool order, the
 * shape of each element and the exact bytes written. Printing a parsed list back compactly must
 * give the same text, which pins member order and spacing. The name table mirrors the order of the
 * tool table, and the edit_file test reads that tool by its index in this order.
 */
#include "model/tool_schemas.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/json.h"

namespace model {
namespace {

// The expected names in table order; a tool added, removed or moved in the schema table must
// change this list too.
const std::vector<std::string> kNames = {
    "eval_expression", "count_tally",    "zrc_run",         "web_search",       "web_fetch",    "tier0_recall",
    "remember",        "session_set",    "session_get",     "read_file",        "write_file",   "edit_file",
    "list_directory",  "search_files",   "get_time",        "self_info",        "raror_kb",     "vesk_kb",
    "vesk_gen",        "channel_history", "delegate_subagent", "skill_playbook", "task_flow",    "list_tools"};

// A static empty value stands in for a missing member, so a malformed element fails the later
// checks instead of dereferencing null.
const platform::JsonValue& function_of(const platform::JsonValue& tool) {
  static const platform::JsonValue none;
  const platform::JsonValue* function = platform::json_member(tool, "function");
  return function ? *function : none;
}

TEST(ToolSchemas, ListsTheToolsInOrderAsCompactJson) {
  const std::string without = tool_schemas(false);
  const std::string with = tool_schemas(true);
  for (const std::string* text : {&without, &with}) {
    std::optional<platform::JsonValue> list = platform::json_parse(*text);
    ASSERT_TRUE(list);
    ASSERT_EQ(list->kind, platform::JsonKind::array);
    // Printing it back compactly gives the same bytes: member order kept, no
    // blank outside the strings, no trailing comma.
    EXPECT_EQ(platform::json_compact(*list), *text);
    std::vector<std::string> names;
    for (const platform::JsonValue& tool : list->items) {
      EXPECT_EQ(platform::json_string_member(tool, "type"), "function");
      names.push_back(platform::json_string_member(function_of(tool), "name").value_or(""));
    }
    std::vector<std::string> expected = kNames;
    if (text == &with) expected.push_back("act");
    EXPECT_EQ(names, expected);
  }
  // The game list only adds `act`: the shared 24 are byte for byte the same.
  ASSERT_GT(with.size(), without.size());
  // Both texts end in "]", so dropping the last byte compares the shared prefix; the longer list
  // then goes on with a comma and the act element.
  EXPECT_EQ(with.substr(0, without.size() - 1), without.substr(0, without.size() - 1));
}

TEST(ToolSchemas, ParameterlessToolsHaveEmptyPropertiesAndRequired) {
  std::optional<platform::JsonValue> list = platform::json_parse(tool_schemas(false));
  ASSERT_TRUE(list);
  for (const platform::JsonValue& tool : list->items) {
    const platform::JsonValue& function = function_of(tool);
    const std::string name = platform::json_string_member(function, "name").value_or("");
    const platform::JsonValue* parameters = platform::json_member(function, "parameters");
    ASSERT_TRUE(parameters) << name;
    EXPECT_EQ(platform::json_string_member(*parameters, "type"), "object");
    const platform::JsonValue* properties = platform::json_member(*parameters, "properties");
    const platform::JsonValue* required = platform::json_member(*parameters, "required");
    ASSERT_TRUE(properties && required) << name;
    // These two are the table entries with an empty parameter.
    const bool parameterless = name == "self_info" || name == "list_tools";
    EXPECT_EQ(properties->members.size(), parameterless ? 0u : 1u) << name;
    ASSERT_EQ(required->items.size(), parameterless ? 0u : 1u) << name;
    if (!parameterless) {
      // The one required entry must name the one property, and that property's type must be
      // string.
      EXPECT_EQ(required->items[0].text, properties->members[0].first) << name;
      EXPECT_EQ(platform::json_string_member(properties->members[0].second, "type"), "string") << name;
    }
  }
}

TEST(ToolSchemas, EditFileDescriptionShowsBackslashNPairs) {
  std::optional<platform::JsonValue> list = platform::json_parse(tool_schemas(false));
  ASSERT_TRUE(list);
  // Index 11 is edit_file in table order, so moving a tool ahead of it breaks this lookup.
  const std::string description = platform::json_string_member(function_of(list->items[11]), "description").value_or("");
  EXPECT_EQ(description, "Surgical workspace file edit (line 1: filename, then <<<OLD\\n...\\n===\\n...\\n>>>NEW).");
  // No real line break may appear: the pairs must survive JSON decoding as a backslash and an n.
  EXPECT_EQ(description.find('\n'), std::string::npos);
}

TEST(ToolSchemaJson, WritesOneElementAndTheCommaBeforeIt) {
  std::string list = "[";
  // The quotes and tab in the description show escaping at work, and the second call's empty
  // parameter gives {} and [].
  tool_schema_json(list, "get_time", "timezone", "Say \"when\"\tplease");
  tool_schema_json(list, "self_info", "", "x");
  EXPECT_EQ(list,
            R"([{"type":"function","function":{"name":"get_time","description":"Say \"when\"\tplease",)"
            R"("parameters":{"type":"object","properties":{"timezone":{"type":"string"}},"required":["timezone"]}}},)"
            R"({"type":"function","function":{"name":"self_info","description":"x",)"
            R"("parameters":{"type":"object","properties":{},"required":[]}}})");
}

}  // namespace
}  // namespace model
