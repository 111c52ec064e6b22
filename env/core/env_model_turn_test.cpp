/*
 * Checks the step contract's fixed texts and the reading of the model's answer. The schema test
 * pins the literal byte for byte, the order of its properties and of its required list, and the
 * plan's limits. The prompt test requires printable ASCII without line breaks and the nine member
 * names in order. The reading test runs a table of answers through read_env_reply, then reads one
 * full answer member by member.
 */
#include "env/core/env_model_turn.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/json.h"

namespace env {
namespace {

TEST(EnvModelTurn, ReplySchemaIsOneCompactObjectOfNineRequiredMembers) {
  // The byte count pins the whole literal, so changing any limit or name to one of another width
  // fails here as well as below.
  EXPECT_EQ(env_reply_schema.size(), 481u);
  const std::optional<platform::JsonValue> schema = platform::json_parse(env_reply_schema);
  ASSERT_TRUE(schema);
  // Compacting the parsed schema must give back the literal unchanged, which proves it is one JSON
  // value with no white space anywhere.
  EXPECT_EQ(platform::json_compact(*schema), env_reply_schema) << "no white space, nothing else";

  const platform::JsonValue* properties = platform::json_member(*schema, "properties");
  ASSERT_NE(properties, nullptr);
  std::vector<std::string> names;
  for (const auto& [name, value] : properties->members) names.push_back(name);
  EXPECT_EQ(names,
            (std::vector<std::string>{"state", "why", "done", "next", "gives_away", "plan", "kind", "gauge", "less"}));
  const platform::JsonValue* required = platform::json_member(*schema, "required");
  ASSERT_NE(required, nullptr);
  std::vector<std::string> order;
  for (const platform::JsonValue& name : required->items) order.push_back(name.text);
  // The two orders are pinned separately because they differ: "kind" is seventh among the
  // properties but third in the required list.
  EXPECT_EQ(order,
            (std::vector<std::string>{"state", "why", "kind", "done", "next", "gives_away", "plan", "gauge", "less"}));

  const platform::JsonValue* plan = platform::json_member(*properties, "plan");
  ASSERT_NE(plan, nullptr);
  EXPECT_EQ(platform::json_int_member(*plan, "maxItems"), 12);
  const platform::JsonValue* items = platform::json_member(*plan, "items");
  ASSERT_NE(items, nullptr);
  EXPECT_EQ(platform::json_int_member(*items, "maxLength"), 97);
}

TEST(EnvModelTurn, SystemPromptIsOnePlainParagraphNamingTheMembersInOrder) {
  EXPECT_TRUE(env_system_prompt.starts_with(
      "You act inside an interactive environment: a game, a menu-driven bot, a web page, a screen, or any program "
      "that answers what you send. "));
  for (char c : env_system_prompt) {
    // Each byte must be in 0x20..0x7E, so a tab, a line break or any multi-byte UTF-8 character
    // fails.
    ASSERT_TRUE(c >= 0x20 && c < 0x7F) << "plain ASCII without line breaks";
  }
  std::size_t at = 0;
  for (const char* member : {"\"state\"", "\"why\"", "\"done\"", "\"next\"", "\"gives_away\"", "\"plan\"", "\"kind\"",
                             "\"gauge\"", "\"less\""}) {
    // Each search starts at the previous hit, so the names must appear in the listed order: "why"
    // is only looked for from where "state" was found onward.
    const std::size_t found = env_system_prompt.find(member, at);
    ASSERT_NE(found, std::string_view::npos) << member;
    at = found;
  }
}

TEST(EnvModelTurn, ReadingTheAnswer) {
  struct Row {
    const char* label;
    std::string answer;
    bool readable;
    std::optional<std::string> next;
    std::optional<bool> done;
  };
  // The code fence row fails because "\n```" after the object is not blanks. The array row fails
  // because the object read from the first "{" is followed by "]".
  const Row rows[] = {
      {"the object alone", R"({"next":"!work","done":false})", true, "!work", false},
      {"a sentence before it, blanks after", "I will work now. {\"next\":\"!work\"}\n\t ", true, "!work", std::nullopt},
      {"text after the object", R"({"next":"!work"} ok)", false, std::nullopt, std::nullopt},
      {"a closing code fence", "```json\n{\"next\":\"!work\"}\n```", false, std::nullopt, std::nullopt},
      {"inside an array", R"([{"next":"!work"}])", false, std::nullopt, std::nullopt},
      {"no object", "!work", false, std::nullopt, std::nullopt},
      {"broken JSON", R"({"next":"!work")", false, std::nullopt, std::nullopt},
      {"the first of two members", R"({"next":"!work","next":"!fish","done":true,"done":false})", true, "!work", true},
      {"members of another type are absent", R"({"next":5,"done":"true"})", true, std::nullopt, std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    EnvReply reply;
    EXPECT_EQ(read_env_reply(row.answer, reply), row.readable);
    // Unreadable rows expect next and done to stay nullopt, so a failed read must leave these
    // members empty.
    EXPECT_EQ(reply.next, row.next);
    EXPECT_EQ(reply.done, row.done);
  }

  EnvReply reply;
  ASSERT_TRUE(read_env_reply(
      R"({"state":"s","why":" w ","gives_away":true,"plan":["!a",3,null,"!b"],"kind":"k","gauge":"g","less":false})",
      reply));
  EXPECT_EQ(reply.state, "s");
  // The blanks around " w " survive: the reader does not trim strings.
  EXPECT_EQ(reply.why, " w ");
  EXPECT_EQ(reply.gives_away, true);
  EXPECT_TRUE(reply.has_plan);
  // The number 3 and the null become nullopt but keep their slots, so the item indexes still match
  // the answer's array.
  EXPECT_EQ(reply.plan, (std::vector<std::optional<std::string>>{"!a", std::nullopt, std::nullopt, "!b"}));
  EXPECT_EQ(reply.kind, "k");
  EXPECT_EQ(reply.gauge, "g");
  EXPECT_EQ(reply.less, false);
}

}  // namespace
}  // namespace env
