/*
 * Tests delegate_subagent in five ways: parsing the argument with no model, a four-turn exchange
 * with a scripted fake model server, a first reply with no tool calls, every failure path, and a
 * refused first request. The helpers build the exact tool-call markup the subagent reads from a
 * reply and the tool-response blocks it adds to its user text. With them the expected request
 * bodies can be compared byte for byte. FakeModel answers each chat by the first scripted rule
 * whose "contains" text occurs in the request. It records every request, so the tests can count
 * them and inspect their bodies.
 */
#include "tools/delegate_subagent.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/chat_client.h"
#include "platform/json.h"
#include "testing/fake_model.h"
#include "tools/calculator.h"
#include "tools/run_tool.h"
#include "tools/workspace_test_support.h"

namespace tools {
namespace {

using vesk_testing::FakeModel;
using vesk_testing::json_quoted;

// The nudge follows the blocks of each tool turn. After a turn whose calls were all skipped, it
// stands alone. So two nudges first meet back to back in the fourth user text, and the turn-four
// rule matches on exactly that.
const std::string kNudge = "\nSynthesize the verified result or call one more tool if essential.";

// One call in the form the subagent parses: the function name plus a single "arg" parameter.
// Several calls can be joined in one reply.
std::string call(const std::string& name, const std::string& argument) {
  return "<tool_call><function=" + name + "><parameter=arg>" + argument + "</parameter></function></tool_call>";
}

// One tool result as the subagent appends it to the user text: a blank line, then the tool's name
// in the name attribute, then the result on its own lines.
std::string block(const std::string& name, const std::string& result) {
  return "\n\n<tool_response name=\"" + name + "\">\n" + result + "\n</tool_response>";
}

// A chat rule that answers with a raw body: content and reasoning as given.
std::string raw_rule(const std::string& contains, const std::string& content, const std::string& reasoning) {
  // The whole response body is given so that content can be empty while reasoning holds the calls.
  // turn1 uses this to show that calls are taken from the reasoning when there is no content. The
  // body is quoted twice because it sits as a JSON string inside the rule.
  const std::string body = R"({"choices":[{"index":0,"message":{"role":"assistant","content":)" +
                           json_quoted(content) + R"(,"reasoning_content":)" + json_quoted(reasoning) + "}}]}";
  return R"({"contains":)" + json_quoted(contains) + R"(,"body":)" + json_quoted(body) + "}";
}

// Here FakeModel builds the response body itself from the content alone.
std::string content_rule(const std::string& contains, const std::string& content) {
  return R"({"contains":)" + json_quoted(contains) + R"(,"content":)" + json_quoted(content) + "}";
}

// The expected eval_expression result comes from the same calculator, so the test does not fix its
// output format.
std::string calculated(const std::string& expression) {
  std::string out;
  eval_expression(expression, out);
  return out;
}

// out starts empty unless a test passes earlier text, which shows the blank line placed before the
// first section.
std::string delegate(const std::string& url, const std::string& base, const std::string& argument,
                     std::string out = "") {
  delegate_subagent(url, base, argument, out);
  return out;
}

// Rows trace the argument parsing. " ab " gives the usage error. Tasks like "x" or "ab" produce no
// section, and out stays empty when all are dropped. A fourth task is ignored. A role that is
// empty, absent, or 25 bytes long becomes "specialist", while a 24-byte role is kept.
TEST(DelegateSubagent, TasksOfTheArgumentWithoutAModel) {
  workspace_test::ScratchBase scratch;
  const std::string none = "subagent unavailable: no LLM endpoint.";
  const struct {
    const char* argument;
    std::string answer;
  } rows[] = {
      {" ab ", "delegate_subagent error: specify 'role|goal' (or join up to 3 tasks with ' || ')."},
      {"a|bc", "=== SUBAGENT #1 (a) ===\n" + none},
      {"researcher|find X", "=== SUBAGENT #1 (researcher) ===\n" + none},
      {"x || coder|write Y", "=== SUBAGENT #1 (coder) ===\n" + none},
      {"a|b||c|d", "=== SUBAGENT #1 (a) ===\n" + none + "\n\n=== SUBAGENT #2 (c) ===\n" + none},
      {"r1|g1 || r2|g2 || r3|g3 || r4|g4",
       "=== SUBAGENT #1 (r1) ===\n" + none + "\n\n=== SUBAGENT #2 (r2) ===\n" + none +
           "\n\n=== SUBAGENT #3 (r3) ===\n" + none},
      {"|goal", "=== SUBAGENT #1 (specialist) ===\n" + none},
      {"abcdefghijklmnopqrstuvwxy|goal", "=== SUBAGENT #1 (specialist) ===\n" + none},
      {"abcdefghijklmnopqrstuvwx|goal", "=== SUBAGENT #1 (abcdefghijklmnopqrstuvwx) ===\n" + none},
      {"plain goal without a role", "=== SUBAGENT #1 (specialist) ===\n" + none},
      {"|| ab || ||", ""},
  };
  // With an empty model URL, every kept task gets the unavailable line instead of a conversation.
  for (const auto& row : rows) EXPECT_EQ(delegate("", scratch.base, row.argument), row.answer) << row.argument;
  EXPECT_EQ(delegate("", scratch.base, "a|bc", "earlier"), "earlier\n\n=== SUBAGENT #1 (a) ===\n" + none);
  std::string out;
  // Dispatch by the tool name with an empty model URL reaches the same code and gives the same
  // section.
  run_tool("Delegate_Subagent", "a|bc", "", scratch.base, out);
  EXPECT_EQ(out, "=== SUBAGENT #1 (a) ===\n" + none);
}

// One task runs its full four turns. Turns one to three each carry calls the subagent must run or
// skip, and turn four must answer.
TEST(DelegateSubagent, FourTurnsAgainstTheModelServer) {
  workspace_test::ScratchBase scratch;
  ASSERT_TRUE(scratch.ok());
  // 1776 bytes, then a character that would cross the cut at 1777.
  scratch.put("big.txt", std::string(1776, 'a') + "\xC3\xA9" + std::string(3000, 'b'));
  FakeModel model;
  ASSERT_TRUE(model.ok());
  // Clearing the cache makes the slot count come from this server's /props. It is then asked once
  // for all four turns, as the /props count below shows.
  model::clear_slot_count_cache();
  // Only eval_expression is a subagent tool. ACT, write_file and the nested delegation are
  // skipped, so after1 holds one block.
  const std::string turn1 = "checking " + call("eval_expression", "6*7") + call("ACT", "play") +
                            call("write_file", "evil.txt\npwned") + call("Delegate_Subagent", "x|y");
  // big.txt has 1776 'a' bytes followed by a two-byte character that would end at byte 1778. The
  // read result therefore stops before that character, and the block holds exactly the 1776 'a's.
  const std::string turn2 = call("read_file", "big.txt");
  // task_flow is outside the subagent's tools, so this turn adds only a nudge and no task file
  // appears.
  const std::string turn3 = call("task_flow", "add:not for subagents");
  // In the fourth turn the call is not run. The think section, the call markup and the surrounding
  // blanks are removed, which leaves "The answer is 42." as the report.
  const std::string turn4 = "  <think>weighing</think>The answer is 42.\n" + call("eval_expression", "1+1") + " ";
  // The most advanced turn first: later user texts hold every earlier block.
  ASSERT_TRUE(model.script("{\"total_slots\":3,\"chat\":[" + content_rule(kNudge + kNudge, turn4) + "," +
                           content_rule("<tool_response name=\"read_file\">", turn3) + "," +
                           content_rule("<tool_response name=\"eval_expression\">", turn2) + "," +
                           raw_rule("ASSIGNED SUBAGENT GOAL", "", turn1) + "]}"));

  const std::string out = delegate(model.url(), scratch.base, "researcher|find the answer");
  EXPECT_EQ(out, "=== SUBAGENT #1 (researcher) ===\nThe answer is 42.");

  const std::vector<vesk_testing::ModelRequest> chats = model.requests_to("/v1/chat/completions");
  ASSERT_EQ(chats.size(), 4u);
  EXPECT_EQ(model.requests_to("/props").size(), 1u);
  // Only the first turn uses thinking, temperature 0.3 and 1792 tokens. The later turns switch to
  // 0.2, -1 and no thinking.
  EXPECT_NE(chats[0].body.find(R"("temperature":0.3,"max_tokens":1792,)"), std::string::npos) << chats[0].body;
  EXPECT_NE(chats[0].body.find(R"("enable_thinking":true})"), std::string::npos) << chats[0].body;
  for (std::size_t turn = 1; turn < 4; ++turn) {
    EXPECT_NE(chats[turn].body.find(R"("temperature":0.2,"max_tokens":-1,)"), std::string::npos) << turn;
    EXPECT_NE(chats[turn].body.find(R"("enable_thinking":false})"), std::string::npos) << turn;
  }
  // With total_slots 3, the highest slot index is 2. Every turn uses it, and the system text names
  // the same slot.
  for (const vesk_testing::ModelRequest& chat : chats)
    EXPECT_NE(chat.body.find(R"("id_slot":2)"), std::string::npos) << chat.body.substr(0, 200);

  const std::string goal = "ASSIGNED SUBAGENT GOAL (researcher):\nfind the answer";
  const std::string after1 = goal + block("eval_expression", calculated("6*7")) + kNudge;
  const std::string after2 = after1 + block("read_file", std::string(1776, 'a')) + kNudge;
  const std::string after3 = after2 + kNudge;  // task_flow is none of the subagent's tools
  const std::vector<std::string> users = {goal, after1, after2, after3};
  for (std::size_t turn = 0; turn < 4; ++turn) {
    // sent_chat splits a request body into its system and user texts. A body it cannot read fails
    // the assertion.
    const std::optional<vesk_testing::SentChat> sent = vesk_testing::sent_chat(chats[turn].body);
    ASSERT_TRUE(sent.has_value());
    EXPECT_EQ(sent->user, users[turn]) << turn;
    EXPECT_TRUE(sent->system.starts_with(
        "You are an isolated Vesk-Ai specialist subagent (role=researcher) executing on dedicated background KV "
        "Slot 2"))
        << sent->system;
  }
  // Nothing the skipped calls would have written exists.
  EXPECT_FALSE(platform::read_file(scratch.file("evil.txt")).has_value());
  EXPECT_FALSE(platform::read_file(scratch.base + "/taskflow.tsv").has_value());
}

// A reply with no calls ends the task after one request. Its blanks are trimmed, and an empty goal
// still gives the header line.
TEST(DelegateSubagent, AFirstReplyWithoutCallsIsTheReport) {
  workspace_test::ScratchBase scratch;
  FakeModel model;
  ASSERT_TRUE(model.ok());
  ASSERT_TRUE(model.answer_chats("  Report: all verified.  "));
  EXPECT_EQ(delegate(model.url(), scratch.base, "auditor|"), "=== SUBAGENT #1 (auditor) ===\nReport: all verified.");
  const std::vector<vesk_testing::SentChat> chats = model.chats();
  ASSERT_EQ(chats.size(), 1u);
  EXPECT_EQ(chats[0].user, "ASSIGNED SUBAGENT GOAL (auditor):\n");
  EXPECT_EQ(chats[0].temperature, "0.3");

  // Recorded requests are cleared so the next case starts its count from zero.
  ASSERT_TRUE(model.forget_requests());
  // The two-byte character after 1499 bytes would be split by the cut. The report keeps only the
  // 1499 'r' bytes and drops the text after them as well.
  ASSERT_TRUE(model.answer_chats(std::string(1499, 'r') + "\xC3\xA9 and more"));
  EXPECT_EQ(delegate(model.url(), scratch.base, "coder|cut"), "=== SUBAGENT #1 (coder) ===\n" + std::string(1499, 'r'));
}

// A status of 500, a body that is not JSON, and a null content each fail the call. Each of the
// three tasks still runs and ends with the timeout line, so one failure does not stop the next
// task.
TEST(DelegateSubagent, EveryFailedCallGivesTheTimeOutLine) {
  workspace_test::ScratchBase scratch;
  FakeModel model;
  ASSERT_TRUE(model.ok());
  const std::string timed_out = "(subagent timed out before final synthesis)";
  const struct {
    const char* label;
    std::string script;
  } rows[] = {
      {"server error", R"({"chat":[],"chat_default":{"content":"x","status":500}})"},
      {"no JSON", R"({"chat_default":{"body":"not json"}})"},
      {"neither content nor reasoning", R"({"chat_default":{"content":null}})"},
  };
  for (const auto& row : rows) {
    ASSERT_TRUE(model.script(row.script));
    EXPECT_EQ(delegate(model.url(), scratch.base, "a|one || b|two || c|three"),
              "=== SUBAGENT #1 (a) ===\n" + timed_out + "\n\n=== SUBAGENT #2 (b) ===\n" + timed_out +
                  "\n\n=== SUBAGENT #3 (c) ===\n" + timed_out)
        << row.label;
  }
  // A later turn failing ends the task the same way.
  ASSERT_TRUE(model.script(std::string(R"({"chat":[{"contains":"tool_response","status":503,"content":"down"},)") +
                           content_rule("ASSIGNED", call("eval_expression", "2+2")) + "]}"));
  // The first turn matches "ASSIGNED" and asks for eval_expression. The second request holds a
  // tool_response, meets the 503 rule first, and ends the task.
  EXPECT_EQ(delegate(model.url(), scratch.base, "a|one"), "=== SUBAGENT #1 (a) ===\n" + timed_out);
}

// The first turn's own request goes through the model client's check: a
// refusal is told in one line and the server's slot count is asked again.
TEST(DelegateSubagent, ARefusedFirstRequestIsLoggedAndTheSlotCountAskedAgain) {
  workspace_test::ScratchBase scratch;
  FakeModel model;
  ASSERT_TRUE(model.ok());
  // With three slots scripted, the first slot-count call fills the cache from /props.
  ASSERT_TRUE(model.script(R"({"total_slots":3})"));
  EXPECT_EQ(model::server_slot_count(model.chat_url()), 3);
  // The route answers only the first chat request with 401. The model client prints its message
  // and clears the cached slot count.
  ASSERT_TRUE(model.route(R"({"method":"POST","path":"/v1/chat/completions","times":1,"status":401,)"
                          R"("body":"{\"error\":{\"code\":401,\"message\":\"Invalid API Key\"}}"})"));
  testing::internal::CaptureStdout();
  EXPECT_EQ(delegate(model.url(), scratch.base, "a|one"),
            "=== SUBAGENT #1 (a) ===\n(subagent timed out before final synthesis)");
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "model server " + model.chat_url() + " refused the request (401): Invalid API Key\n");
  // The count is still 3, but /props was asked a second time because the refusal cleared the
  // cache.
  EXPECT_EQ(model::server_slot_count(model.chat_url()), 3);
  EXPECT_EQ(model.requests_to("/props").size(), 2u);
}

}  // namespace
}  // namespace tools
