#include "skarvel/session/module_globals.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "env/base/persona_name.h"
#include "orlem/store/pending_learn.h"
#include "platform/json.h"
#include "skarvel/session/chat_server.h"
#include "skarvel/session/deferred_events.h"

namespace skarvel {
namespace {

TEST(ModuleGlobals, InitGlobalsGivesEveryValueItsStart) {
  channels = {{"a", 5}};
  beat_counter = 9;
  last_poll_time = -30;
  heartbeat_s = 30;
  stop_pending = true;
  stop_message_id = 77;
  stop_requester = "sam";
  shared_raror_url = "http://x";
  shared_raror_token = "t";
  defer_event("x", "[]");
  orlem::PendingLearn turn;
  turn.pending = true;
  turn.reply_text = "left over";
  orlem::set_pending_learn(turn);

  init_globals();
  EXPECT_TRUE(channels.empty());
  EXPECT_EQ(beat_counter, 0);
  EXPECT_EQ(last_poll_time, 0.0);
  EXPECT_EQ(heartbeat_s, 60.0);
  EXPECT_FALSE(stop_pending);
  EXPECT_EQ(stop_message_id, -1);
  EXPECT_EQ(stop_requester, "");
  EXPECT_EQ(shared_raror_url, "");
  EXPECT_EQ(shared_raror_token, "");
  EXPECT_EQ(deferred_events_length(), 0u);
  EXPECT_FALSE(orlem::take_pending_learn());
}

TEST(ModuleGlobals, EnvReplySchemaIsOneCompactObjectOfNineRequiredMembers) {
  EXPECT_EQ(env_reply_schema.size(), 481u);
  const std::optional<platform::JsonValue> schema = platform::json_parse(env_reply_schema);
  ASSERT_TRUE(schema);
  EXPECT_EQ(platform::json_compact(*schema), env_reply_schema) << "no white space, nothing else";

  const platform::JsonValue* properties = platform::json_member(*schema, "properties");
  ASSERT_NE(properties, nullptr);
  std::vector<std::string> names;
  for (const auto& [name, value] : properties->members) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"state", "why", "done", "next", "gives_away", "plan", "kind", "gauge",
                                             "less"}));
  const platform::JsonValue* required = platform::json_member(*schema, "required");
  ASSERT_NE(required, nullptr);
  std::vector<std::string> order;
  for (const platform::JsonValue& name : required->items) order.push_back(name.text);
  EXPECT_EQ(order, (std::vector<std::string>{"state", "why", "kind", "done", "next", "gives_away", "plan", "gauge",
                                             "less"}));

  const platform::JsonValue* plan = platform::json_member(*properties, "plan");
  ASSERT_NE(plan, nullptr);
  EXPECT_EQ(platform::json_int_member(*plan, "maxItems"), 12);
  const platform::JsonValue* items = platform::json_member(*plan, "items");
  ASSERT_NE(items, nullptr);
  EXPECT_EQ(platform::json_int_member(*items, "maxLength"), 97);
}

}  // namespace
}  // namespace skarvel
