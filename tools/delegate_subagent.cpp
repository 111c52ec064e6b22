/*
 * Runs the delegation tool. The argument is split on "||" into at most three "role|goal" tasks,
 * and each task is run in turn through a subagent loop of up to four model turns. The first turn
 * goes through subagent_chat_call with a token cap, and later turns use llm_chat_call. A reply's
 * tool calls are filtered by the allowlist and run through run_tool. Their results and a nudge are
 * added to the user text, which each later turn sends whole. The first reply without calls, or
 * else the fourth reply, becomes the report: tags stripped, cut to 1500 bytes, under a numbered
 * header.
 */
#include "tools/delegate_subagent.h"

#include <optional>
#include <vector>

#include "env/base/ascii.h"
#include "model/chat_client.h"
#include "model/tool_calls.h"
#include "platform/http_client.h"
#include "platform/json.h"
#include "platform/utf8.h"
#include "reply/review/output_cleanup.h"
#include "tools/run_tool.h"
#include "tools/tool_response.h"

namespace tools {
namespace {

constexpr std::size_t kMaxTasks = 3;
// A trimmed argument under 4 bytes gets the usage text and runs nothing.
constexpr std::size_t kMinArgumentBytes = 4;
// Segments under 3 bytes after trimming are skipped and do not use up one of the three tasks.
constexpr std::size_t kMinSegmentBytes = 3;
// A '|' at index 1 to 24 splits role from goal; at index 0 or farther in, the whole segment is the
// goal under the default role.
constexpr std::size_t kRoleBarLastIndex = 24;
// Four turns allow at most three rounds of tool calls; calls in the fourth reply are not run.
constexpr int kModelTurns = 4;
// Each tool result is cut to this many bytes by utf8_head before it joins the user text.
constexpr std::size_t kToolResultBytes = 1777;
constexpr std::size_t kReportBytes = 1500;
constexpr int64_t kFirstTurnTokens = 1792;
constexpr std::string_view kFirstTurnTemperature = "0.3";
constexpr std::string_view kLaterTurnTemperature = "0.2";

constexpr std::string_view kUsage =
    "delegate_subagent error: specify 'role|goal' (or join up to 3 tasks with ' || ').";
constexpr std::string_view kNoEndpoint = "subagent unavailable: no LLM endpoint.";
// Returned whenever a turn's request fails; results gathered in earlier turns are then dropped.
constexpr std::string_view kTimedOut = "(subagent timed out before final synthesis)";
constexpr std::string_view kNudge = "\nSynthesize the verified result or call one more tool if essential.";
constexpr std::string_view kDefaultRole = "specialist";

constexpr std::string_view kSystemHead =
    "You are an isolated Vesk-Ai specialist subagent (role=";
constexpr std::string_view kSystemTail =
    ") executing on dedicated background KV Slot 2 with full 22-Step Reasoning Spine (`[1 What is the person "
    "saying to me]` .. `[22 ship it!]`). Solve ONLY your assigned sub-goal thoroughly using live tools when "
    "needed: `<tool_call><function=NAME><parameter=ARG>VALUE</parameter></function></tool_call>` where NAME is "
    "one of `web_search`, `web_fetch`, `vesk_kb`, `raror_kb`, `zrc_run`, `eval_expression`, `count_tally`, "
    "`read_file`, `write_file`, `edit_file`, `search_files`, `tier0_recall`. After verifying facts or code, "
    "output a concise, high-signal technical report (bulleted facts, exact numbers/URLs, or verified code) with "
    "zero fluff.";

// What a subagent may run. Its goal and the pages it fetches are outside text,
// so nothing it calls may write: the workspace's file writers stay with the
// caller, as do the session, memory, channel and image tools and nesting.
constexpr std::string_view kSubagentTools[] = {
    "web_search", "web_fetch", "vesk_kb",    "raror_kb",     "zrc_run",
    "eval_expression", "count_tally", "read_file", "search_files", "tier0_recall",
};

struct Task {
  std::string_view role;
  std::string_view goal;
};

// Compared case-insensitively; a call to any tool not listed is skipped without a response block.
bool subagent_may_run(std::string_view name) {
  for (std::string_view tool : kSubagentTools) {
    if (base::equals_ci(name, tool)) return true;
  }
  return false;
}

// E.g. "analyst | compare X" gives role "analyst" and goal "compare X", both trimmed.
Task parse_task(std::string_view segment) {
  const std::size_t bar = segment.find('|');
  if (bar == std::string_view::npos || bar < 1 || bar > kRoleBarLastIndex) return Task{kDefaultRole, segment};
  return Task{base::trim_blanks(segment.substr(0, bar)), base::trim_blanks(segment.substr(bar + 1))};
}

std::string make_report(std::string_view reply) {
  std::string cleaned;
  model::strip_tool_tags(reply, cleaned);  // calls of the last turn are never run
  reply::strip_reasoning_tags(cleaned);
  return std::string(platform::utf8_head(base::trim_blanks(cleaned), kReportBytes));
}

// Appends the results of the turn's calls to the user text, each in a tool
// response block.
void run_calls(const std::vector<model::ToolCall>& calls, std::string_view model_base_url, std::string_view base,
               std::string& user_text) {
  for (const model::ToolCall& call : calls) {
    if (!subagent_may_run(call.name)) continue;
    std::string result;
    run_tool(call.name, call.argument, model_base_url, base, result);
    tools::tool_response_block(call.name, platform::utf8_head(result, kToolResultBytes), user_text);
  }
}

std::string run_subagent(std::string_view model_base_url, std::string_view base, const Task& task) {
  if (model_base_url.empty()) return std::string(kNoEndpoint);
  const std::string chat_url = std::string(model_base_url) + "/v1/chat/completions";
  const std::string system_text = std::string(kSystemHead) + std::string(task.role) + std::string(kSystemTail);
  // This text grows each turn with tool results and the nudge, so it carries the whole exchange,
  // while the system text stays fixed.
  std::string user_text = "ASSIGNED SUBAGENT GOAL (" + std::string(task.role) + "):\n" + std::string(task.goal);

  std::vector<model::ToolCall> calls;
  for (int turn = 1; turn <= kModelTurns; ++turn) {
    std::string reply;
    std::string reasoning;
    const bool answered =
        turn == 1 ? subagent_chat_call(chat_url, system_text, user_text, reasoning, reply, kFirstTurnTokens,
                                       kFirstTurnTemperature)
                  : model::llm_chat_call(chat_url, system_text, user_text, reply, "", kLaterTurnTemperature);
    if (!answered) return std::string(kTimedOut);
    // parse_function_calls both counts and fills `calls`; a reply with none ends the loop at once.
    if (turn == kModelTurns || model::parse_function_calls(reply, calls) == 0) return make_report(reply);
    run_calls(calls, model_base_url, base, user_text);
    user_text += kNudge;
  }
  return std::string();  // not reached: the last turn always reports
}

std::string_view text_member(const platform::JsonValue& message, std::string_view name) {
  const platform::JsonValue* member = platform::json_member_of(message, name, platform::JsonKind::string);
  return member == nullptr ? std::string_view() : std::string_view(member->text);
}

}  // namespace

bool subagent_chat_call(std::string_view chat_url, std::string_view system_text, std::string_view user_text,
                        std::string& reasoning, std::string& reply, int64_t max_tokens,
                        std::string_view temperature) {
  const platform::HttpResponse response =
      model::chat_request_response(chat_url, system_text, user_text, temperature, true, max_tokens);
  if (!model::message_answered(model::server_base_of(chat_url), chat_url, response)) return false;
  (void)model::note_reply_cut(model::server_base_of(chat_url), chat_url, response, max_tokens);
  const std::optional<platform::JsonValue> root = platform::json_parse(response.body);
  if (!root || root->kind != platform::JsonKind::object) return false;
  const platform::JsonValue* choices = platform::json_member_of(*root, "choices", platform::JsonKind::array);
  if (choices == nullptr || choices->items.empty()) return false;
  const platform::JsonValue* message =
      platform::json_member_of(choices->items.front(), "message", platform::JsonKind::object);
  if (message == nullptr) return false;
  const std::string_view thought = text_member(*message, "reasoning_content");
  const std::string_view content = text_member(*message, "content");
  if (content.empty() && thought.empty()) return false;
  // Both outs are appended to, not replaced.
  reasoning += thought;
  // A reply that holds only reasoning stands as the reply.
  reply += content.empty() ? thought : content;
  return true;
}

void delegate_subagent(std::string_view model_base_url, std::string_view base, std::string_view argument,
                       std::string& out) {
  const std::string_view tasks = base::trim_blanks(argument);
  if (tasks.size() < kMinArgumentBytes) {
    out += kUsage;
    return;
  }
  std::size_t at = 0;
  std::size_t count = 0;
  while (at < tasks.size() && count < kMaxTasks) {
    // Only a double bar joins tasks; a single '|' stays in the segment as the role bar.
    const std::size_t join = tasks.find("||", at);
    const std::size_t end = join == std::string_view::npos ? tasks.size() : join;
    const std::string_view segment = base::trim_blanks(tasks.substr(at, end - at));
    // `at` moves past the join before the length check, so a skipped short segment still advances
    // the scan.
    at = join == std::string_view::npos ? tasks.size() : join + 2;
    if (segment.size() < kMinSegmentBytes) continue;
    const Task task = parse_task(segment);
    // Counting only tasks that run keeps the headers numbered 1, 2, 3 without gaps.
    ++count;
    const std::string report = run_subagent(model_base_url, base, task);
    // Reports are separated by a blank line; if out already held text, the first report is
    // separated from it too.
    if (!out.empty()) out += "\n\n";
    out += "=== SUBAGENT #" + std::to_string(count) + " (" + std::string(task.role) + ") ===\n" + report;
  }
}

}  // namespace tools
