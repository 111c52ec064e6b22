/*
 * Reads one round's model answer and either makes it a draft reply or runs the tool calls it asks
 * for. read_answer parses function-style calls, or else a single JSON call. It sends an act call
 * to act_call, other calls to call_steps and an answer with no call to answer_steps. call_steps
 * passes each call through guard_refuses, which refuses repeats, a self_info the message does not
 * need and near-duplicate searches. run_one then runs the call, classifies the result, updates the
 * repeat state on TurnState and appends a clipped response block to the user text. Each step
 * returns a RoundEnd that tells the caller whether to run another round, whether a draft exists or
 * whether the reply is settled.
 */
#include "reply/tool_loop.h"

#include <vector>

#include "env/base/ascii.h"
#include "env/base/clip_text.h"
#include "env/base/log_text.h"
#include "env/base/near_duplicate.h"
#include "env/base/text_match.h"
#include "env/tmap/chat_learning.h"
#include "model/tool_calls.h"
#include "orlem/learn/memorize_lesson.h"
#include "orlem/store/verify_facts.h"
#include "platform/utf8.h"
#include "reply/act_call.h"
#include "reply/final_reply_write.h"
#include "reply/review/output_cleanup.h"
#include "reply/review/reply_gates.h"
#include "reply/turn_review.h"
#include "skarvel/session/tool_status.h"
#include "tools/run_tool.h"
#include "tools/tool_response.h"

namespace reply {
namespace {

constexpr std::string_view kSelfInfoNote =
    "\n\n[HARNESS GUARD]: self_info reports your live model and hardware. This question is not asking for that. "
    "Answer the question directly, without inventing setup details and without telling the user to ask something "
    "else.";
constexpr std::string_view kRepeatedSearchNote =
    "\n\n[HARNESS GUARD]: You already searched for nearly the same thing. Use what you found, try a clearly "
    "different source, or answer now.";
constexpr std::string_view kNoJsonNote = "\n\n[HARNESS]: Reply to the user in plain sentences, with no JSON or braces.";
constexpr std::string_view kBudgetUsedCloser =
    "\n\nTool budget used. Summarize the answer in 2-3 short plain sentences in your own words (NEVER copy-paste "
    "raw search snippets or JSON).";
constexpr std::string_view kSummarizeCloser =
    "\n\nIf these results answer the message, summarize the answer in 2-3 short plain sentences in your own words "
    "(NEVER copy-paste raw search snippets). Call another tool only if something essential is still missing.";
// The only two results a remember call can give the model.
constexpr std::string_view kRemembered = "Saved to DWEL addendum memory.";
constexpr std::string_view kRememberRefused = "Rejected & quarantined by semantic safety guard.";

// Reaching this round gives the budget-used closer whatever the action count.
constexpr int kSummaryRound = 10;
// Outside a game session, four or more tool actions also give the budget-used closer.
constexpr int64_t kToolActionsBeforeSummary = 4;
// The similarity threshold passed to near_duplicate when comparing searches.
constexpr int kSearchRepeatTenths = 7;
// Trimmed web_search results shorter than kSearchMinBytes, and web_fetch results shorter than
// kFetchMinBytes, count as failed.
constexpr std::size_t kSearchMinBytes = 120;
constexpr std::size_t kFetchMinBytes = 40;
// Byte lengths that log lines and summaries are cut to with utf8_head.
constexpr std::size_t kLogArgumentBytes = 90;
constexpr std::size_t kSummaryArgumentBytes = 80;
constexpr std::size_t kLogResultBytes = 140;

bool is_tool(std::string_view name, std::string_view tool) { return base::equals_ci(name, tool); }

// The knowledge tools and self_info answer the same whatever they are asked,
// so their key leaves the argument out.
bool keyed_by_name(std::string_view name) {
  // run_one records these keys after every run, so each of these tools runs at most once per turn.
  return is_tool(name, "raror_kb") || is_tool(name, "vesk_kb") || is_tool(name, "self_info");
}

// call_key("web_search", "cats") gives "web_search|cats"; call_key("self_info", "x") gives
// "self_info|".
std::string call_key(std::string_view name, std::string_view argument) {
  std::string key(name);
  key += '|';
  if (!keyed_by_name(name)) key += argument;
  return key;
}

// Keys are compared case-insensitively, so "Web_Search|Cats" matches "web_search|cats".
bool key_called(const TurnState& turn, std::string_view key) {
  for (const std::string& called : turn.called_keys) {
    if (base::equals_ci(called, key)) return true;
  }
  return false;
}

std::size_t response_budget(std::string_view name) {
  if (is_tool(name, "web_search")) return kWebSearchResponseBytes;
  if (is_tool(name, "channel_history")) return kChannelHistoryResponseBytes;
  if (is_tool(name, "delegate_subagent")) return kSubagentResponseBytes;
  return kToolResponseBytes;
}

// calls refers to the caller's vector and must not outlive it. ran_tool records that some call
// ran; guard_noted records that a refusal note was given.
struct RoundCalls {
  const std::vector<model::ToolCall>& calls;
  bool ran_tool = false;
  bool guard_noted = false;
};

// A refused call: a single call gets the note (and counts as an action), one
// of several is only left out.
void refuse(TurnState& turn, RoundCalls& round, std::string_view log_note, std::string_view note) {
  // When a round holds several calls, a refused one is skipped silently and costs no action.
  if (round.calls.size() != 1) return;
  ++turn.tool_actions;
  if (!log_note.empty()) turn_log(turn, log_note);
  give_harness_note(turn, note);
  round.guard_noted = true;
}

// Why the call may not run now, when it may not.
bool guard_refuses(TurnState& turn, RoundCalls& round, const model::ToolCall& call) {
  const bool same_as_last = base::equals_ci(call.name, turn.last_call_name) &&
                            base::equals_ci(call.argument, turn.last_call_arg);
  // run_one sets repeat_count to 0 on a new pair and adds 1 on each identical one. The first and
  // second identical runs therefore pass, with the count at 0 and then 1, and the third try is
  // refused.
  if (key_called(turn, call_key(call.name, call.argument)) || (same_as_last && turn.repeat_count >= 1)) {
    refuse(turn, round, "",
           "\n\n[HARNESS GUARD]: Action (" + call.name + " " + call.argument +
               ") already ran with no new info. Pivot to a DIFFERENT action or answer in plain English.");
    return true;
  }
  // self_info runs without asking the judge when the routing text names it. Otherwise the judge
  // must say yes, and since a failed judge call reads as false, it also refuses the call.
  if (is_tool(call.name, "self_info") && !base::contains_ci(turn.routing_text, "self_info") &&
      !self_info_gate(turn.env_chat_url, turn.bot_name, turn.routing_text)) {
    refuse(turn, round, step_note(turn) + " self_info refused: message is not about the bot]", kSelfInfoNote);
    return true;
  }
  if (is_tool(call.name, "web_search")) {
    for (const std::string& search : turn.searches_made) {
      if (base::near_duplicate(search, call.argument, kSearchRepeatTenths)) {
        refuse(turn, round,
               step_note(turn) + " near-duplicate search skipped: " + base::log_safe(call.argument) + "]",
               kRepeatedSearchNote);
        return true;
      }
    }
    // Only searches that passed are recorded, before they run, so each later search is compared
    // with every earlier one.
    turn.searches_made.push_back(call.argument);
  }
  return false;
}

std::string run_call(TurnState& turn, const model::ToolCall& call) {
  std::string result;
  // remember writes no tool status and returns one of two fixed texts.
  if (is_tool(call.name, "remember")) {
    result = orlem::memorize_lesson(turn.model_chat_url, turn.bot_name, call.argument) ? kRemembered
                                                                                         : kRememberRefused;
    return result;
  }
  skarvel::tool_status_write(turn.bot_name, call.name, call.argument, "running");
  if (is_tool(call.name, "channel_history")) {
    adapter_channel_history(turn, call.argument, false, result);
  } else {
    turn.run_tool(call.name, call.argument, turn.model_base_url, turn.texel_dir, result);
  }
  skarvel::tool_status_write(turn.bot_name, call.name, call.argument, "done");
  // A non-empty channel_history result also becomes part of the turn's context lines.
  if (is_tool(call.name, "channel_history") && !result.empty()) {
    turn.context_lines += '\n';
    turn.context_lines += result;
  }
  return result;
}

struct Outcome {
  bool failed = false;
  bool page_shell = false;
  bool image_error = false;
  bool succeeded = false;
};

Outcome classify(std::string_view name, std::string_view result) {
  const std::string_view trimmed = base::trim_blanks(result);
  const bool not_found = trimmed.starts_with("HTTP 404 Not Found:");
  Outcome outcome;
  outcome.page_shell = trimmed.starts_with("CLIENT_SIDE_SPA_UNREADABLE:");
  outcome.image_error = is_tool(name, "vesk_gen") && trimmed.starts_with("vesk_gen error:");
  // Not-found and page-shell texts are exempt from the size and fetch-failure rules.
  if (!not_found && !outcome.page_shell) {
    outcome.failed = (is_tool(name, "web_search") && trimmed.size() < kSearchMinBytes) ||
                     (is_tool(name, "web_fetch") &&
                      (trimmed.size() < kFetchMinBytes || trimmed.starts_with("Fetch failed HTTP")));
  }
  // succeeded needs an untrimmed result that is not empty, so a result of blanks alone is neither
  // failed nor succeeded.
  outcome.succeeded = !outcome.failed && !outcome.page_shell && !outcome.image_error && !result.empty();
  return outcome;
}

// Output of a tool that worked may prove quarantined facts. Only a tool the
// executor knows can vouch, under its own name: a name the model made up, or
// a failure text that may echo the model's own words, proves nothing.
void prove_facts(const TurnState& turn, const model::ToolCall& call, const Outcome& outcome,
                 std::string_view result) {
  // remember and channel_history results never prove facts.
  if (!outcome.succeeded || is_tool(call.name, "remember") || is_tool(call.name, "channel_history")) return;
  const std::string_view known = tools::known_tool_name(call.name);
  if (known.empty()) return;
  // A tool's source tag is "web:" for the two web tools and "tool:" for any other tool, so a fetch
  // is tagged "web:web_fetch".
  const bool web = known == "web_search" || known == "web_fetch";
  orlem::verify_facts(turn.bot_name, std::string(web ? "web:" : "tool:") + std::string(known), result);
}

void run_one(TurnState& turn, RoundCalls& round, std::size_t index) {
  const model::ToolCall& call = round.calls[index];
  const bool same_as_last = base::equals_ci(call.name, turn.last_call_name) &&
                            base::equals_ci(call.argument, turn.last_call_arg);
  turn.repeat_count = same_as_last ? turn.repeat_count + 1 : 0;

  std::string result = run_call(turn, call);
  const Outcome outcome = classify(call.name, result);
  // A failed result is swapped for kFailedFetchResult, so the log, the repeat comparison and the
  // model all see that fixed text.
  if (outcome.failed) result = kFailedFetchResult;
  prove_facts(turn, call, outcome, result);
  ++turn.tool_actions;
  round.ran_tool = true;

  // The key is recorded when the call gave nothing new: a failure, shell, image error, empty
  // result or the same result as the last call. Keys are also always recorded for the tools that
  // ignore their argument. A call with a fresh useful result stays callable.
  if (outcome.failed || outcome.page_shell || outcome.image_error || result.empty() ||
      result == turn.last_call_result || keyed_by_name(call.name)) {
    turn.called_keys.push_back(call_key(call.name, call.argument));
  }
  turn.last_call_name = call.name;
  turn.last_call_arg = call.argument;
  turn.last_call_result = result;

  turn_log(turn, step_note(turn) + " tool:" + base::log_safe(call.name) + " (" + std::to_string(index + 1) + "/" +
                     std::to_string(round.calls.size()) + ") arg=" +
                     base::log_safe(platform::utf8_head(call.argument, kLogArgumentBytes)) + "] -> " +
                     std::to_string(result.size()) + " bytes");
  tool_log_entry(turn, call.name, platform::utf8_head(call.argument, kLogArgumentBytes),
                 platform::utf8_head(result, kLogResultBytes));
  if (outcome.succeeded) {
    turn.call_summary += call.name + "(" + std::string(platform::utf8_head(call.argument, kSummaryArgumentBytes)) + "); ";
    if (turn.first_tool_tag.empty()) turn.first_tool_tag = "tool:" + call.name;
  }
  // A zrc_run that reports a passing build sets nudge_given and fit_checks to 2.
  if (is_tool(call.name, "zrc_run") && result.find("zrc build PASS") != std::string::npos) {
    // A program that built needs no more nudging or fit checks.
    turn.nudge_given = true;
    turn.fit_checks = 2;
  }
  std::string body;
  // The result is clipped to the tool's budget before it joins the user text.
  base::clip_text(result, response_budget(call.name), body);
  tools::tool_response_block(call.name, body, turn.user_text);
  std::string surprise;
  // The thought map learns only from live turns: a replayed one reads no map
  // either, since reading it is what records the expectation.
  const std::string_view map_dir = turn.replay != nullptr ? std::string_view() : std::string_view(turn.tmap_dir);
  if (env::surprise_note(map_dir, turn.intent_goal, call.name, outcome.succeeded, surprise)) {
    turn.user_text += surprise;
    turn_log(turn, " [sphere L6->L8 surprise on " + base::log_safe(call.name) + "]");
  }
}

// Builds a draft from the answer's text with tool tags, reasoning tags and JSON removed,
// unwrapping a JSON reply when nothing else remains. If the draft is still empty,
// final_reply_write is given only the part of the user text not yet consumed, and the consumed
// mark then moves to the end.
RoundEnd answer_steps(TurnState& turn) {
  std::string cleaned;
  model::strip_tool_tags(turn.answer, cleaned);
  strip_reasoning_tags(cleaned);
  turn.draft.clear();
  strip_json_leaks(cleaned, turn.draft);
  if (turn.draft.empty()) model::unwrap_json_reply(cleaned, turn.draft);
  if (!turn.draft.empty() && turn.answer_cut) turn.draft += kCutReplyMark;
  if (turn.draft.empty()) {
    turn_log(turn, step_note(turn) + " answer pass]");
    // consumed is clamped to the text's size, so substr stays in range even when the mark is past
    // the end.
    const std::size_t seen = std::min(static_cast<std::size_t>(turn.consumed), turn.user_text.size());
    final_reply_write(turn.prefix_slot, turn.model_chat_url, turn.system_text, turn.user_text,
                      std::string_view(turn.user_text).substr(seen), turn.speaker, turn.draft);
    turn.consumed = static_cast<int64_t>(turn.user_text.size());
    strip_reasoning_tags(turn.draft);
  }
  if (!turn.draft.empty()) return RoundEnd::draft_written;
  // On the last round, or after an act run, no note is given and the turn ends with no reply.
  if (turn.round >= kTurnRounds - 1 || turn.act_ran) return RoundEnd::no_reply;
  give_harness_note(turn, kNoJsonNote);
  return RoundEnd::next_round;
}

RoundEnd call_steps(TurnState& turn, const std::vector<model::ToolCall>& calls, ReplyOutcome& outcome) {
  RoundCalls round{calls};
  for (std::size_t index = 0; index < calls.size(); ++index) {
    // Only an answer's first call can start a game run.
    if (is_tool(calls[index].name, "act")) continue;
    if (guard_refuses(turn, round, calls[index])) continue;
    run_one(turn, round, index);
  }
  // A refused lone call goes to the next round with its note and no closer.
  if (round.guard_noted) return RoundEnd::next_round;
  // A lone image call settles the reply itself once it made, refused or failed an image.
  if (round.ran_tool && calls.size() == 1 && is_tool(calls.front().name, "vesk_gen") &&
      image_tool_reply(turn, turn.last_call_result, outcome.reply_text)) {
    turn.reply_ready = true;
    return RoundEnd::reply_decided;
  }
  // When no call ran, because every call was an act or was refused among several, the answer is
  // read as a plain reply.
  if (!round.ran_tool) return answer_steps(turn);
  const bool budget_used =
      turn.round == kSummaryRound || (turn.tool_actions >= kToolActionsBeforeSummary && !turn.in_game_session);
  turn.user_text += budget_used ? kBudgetUsedCloser : kSummarizeCloser;
  return RoundEnd::next_round;
}

}  // namespace

RoundEnd read_answer(TurnState& turn, ReplyOutcome& outcome) {
  std::vector<model::ToolCall> calls;
  std::string call_name, call_arg;
  // The last round's answer is the reply or nothing: no call runs in it.
  if (turn.round < kTurnRounds - 1) {
    // Function-style calls take priority. call_name holds the first call, which decides whether
    // the round is an act.
    if (model::parse_function_calls(turn.answer, calls) > 0) {
      call_name = calls.front().name;
      call_arg = calls.front().argument;
    } else if (model::parse_json_tool_call(turn.answer, call_name, call_arg)) {
      // A JSON call's name and argument are cut to the model's maximum byte lengths.
      calls.push_back({std::string(platform::utf8_head(call_name, model::kToolNameMaxBytes)),
                       std::string(platform::utf8_head(call_arg, model::kToolArgumentMaxBytes))});
    }
  }
  if (call_name.empty()) return answer_steps(turn);
  if (is_tool(call_name, "act")) return act_call(turn, call_arg, outcome);
  return call_steps(turn, calls, outcome);
}

}  // namespace reply
