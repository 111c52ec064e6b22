#pragma once
// One reply turn's state: what the phases of llm_reply hand on to each other.
// Each value is made by one phase and read by the later ones; all of it lives
// for one call. The phases run in this order, each a function of this record:
// the opening (guards and context), routing, the prompt, then up to twelve
// rounds of generation, tool calls and review, then the final reply checks and
// learning.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "env/base/chat_record.h"
#include "env/claims/agent_names.h"
#include "env/core/env_adapter.h"
#include "env/tmap/chat_route.h"
#include "model/prefix_slot.h"
#include "orlem/spine/spine_run.h"
#include "skarvel/session/channel_adapter.h"
#include "tools/run_tool.h"
#include "tools/vision_inspect.h"

namespace reply {

inline constexpr int kTurnRounds = 12;

// How one tool call is carried out: run_tool's arguments and output.
using ToolRunner = void (*)(std::string_view name, std::string_view argument, std::string_view model_base_url,
                            std::string_view workspace_base, std::string& out);

// How a message is routed: tmap_route_chat's arguments, outputs and result.
using ChatRouter = int64_t (*)(std::string_view dir, std::string_view name, std::string_view message, bool game,
                               std::string& route_out, std::string& tool_out, std::string& trace_out);

// How a picture is looked at: vision_inspect's arguments, output and result.
using ImageLooker = bool (*)(std::string_view url, std::string_view message, std::string& out);

// How a round, or a step of it, ends.
enum class RoundEnd {
  next_round,     // the loop goes on with the next round
  draft_written,  // a non-empty draft waits for the review
  draft_accepted, // the review let the draft through to the final gate
  reply_decided,  // the reply text is set; only the voice clean-up follows
  no_reply,       // the turn ends without a reply
};

// How a game run is played: env_run's arguments and record.
using GameRunner = void (*)(env::EnvAdapter& adapter, std::string_view goal, std::string_view asker,
                            const base::ChatRecords& channel_records, std::string_view printed_text,
                            std::string_view bot_name,
                            bool asker_is_owner, std::string_view model_url, env::EnvRun& out);

struct TurnState {
  explicit TurnState(skarvel::ChannelAdapter& channel) : chat(&channel) {}
  explicit TurnState(skarvel::ReplayAdapter& recorded) : replay(&recorded), live_link(false) {}

  // The turn's way to its channel, not owned: exactly one of the two is set.
  // A chat turn reaches the session's channel; a replayed turn reaches the
  // recorded game, which answers from the scenario and sends nothing anywhere.
  skarvel::ChannelAdapter* chat = nullptr;
  skarvel::ReplayAdapter* replay = nullptr;

  // The turn's arguments (views of the caller's texts, which outlive the turn).
  std::string_view model_chat_url, env_chat_url, model_base_url;
  std::string_view bot_name, facts_text, speaker, message, reply_context, game_lines;
  bool reply_context_own = false;  // the message replied to is the agent's own
  // The channel's records chosen for the turn; the checks that read them as
  // text take base::records_text of them.
  base::ChatRecords transcript;
  bool asked_by_owner = false;
  bool in_game_session = false;
  std::string_view texel_dir;

  // The adapter switch. On a live chat link the rounds keep the link alive
  // (poll, heartbeat requests, deferred events, typing) and a learned piece of
  // advice is tested by a rewrite; a turn replayed without a link does neither.
  bool live_link = true;
  // The tool executor; tests put a scripted one in its place.
  ToolRunner run_tool = &tools::run_tool;

  // The opening.
  std::string system_text, routing_text, peers, live_state, people_list, user_text, message_lines;
  std::string store_dir, cube_dir, tmap_dir;
  orlem::SpineResult spine;
  std::string spine_code, spine_tag, spine_trace;
  std::string game_account;  // the first line of the adapter's users text
  std::string skill_domain, skills_block, recalled_skill_ids;
  std::string pending_key;   // whose pending row the turn takes and writes

  // Routing.
  // The thought map's router; tests put a scripted one in its place.
  ChatRouter route_chat = &env::tmap_route_chat;
  std::string intent_goal, route_tool, route_trace;
  std::string context_lines, history_text;
  std::string tool_log, call_summary, first_tool_tag;
  std::vector<std::string> called_keys;
  bool image_looked = false;
  std::string public_chat_base;  // completes a relative upload link
  // The vision tool; tests put a scripted one in its place.
  ImageLooker look_at_image = &tools::vision_inspect;
  std::string lead_text;     // user_text before the message lines joined it

  // The prompt and its rounds.
  model::PrefixSlot prefix_slot;
  base::ChatRecords transcript_tail;
  int64_t consumed = 0;      // bytes of user_text that the raw prompt holds
  int64_t turns = 0;         // model answers in the raw prompt since its user turn opened
  int64_t mark = 0;          // the raw prompt's length before the closing generation tail
  double turn_start = 0;     // monotonic seconds; the time budget counts from here
  int round = 0;
  std::string answer;
  bool answer_cut = false;   // the server cut the round's answer where its slot was full

  // The tool loop.
  int64_t tool_actions = 0;
  std::vector<std::string> searches_made;
  std::string last_call_name, last_call_arg, last_call_result;
  int64_t repeat_count = 0;
  std::string draft;

  // Game runs.
  bool act_ran = false;
  std::string run_ended, game_log;
  // The run of a game; tests put a scripted one in its place.
  GameRunner run_game = &env::env_run;

  // Review.
  bool nudge_given = false;
  bool forced_act = false;
  std::string forced_act_text;
  int64_t fit_checks = 0;
  int64_t review_retries = 0;
  bool reply_ready = false;
  std::string grade, grade_why;
  std::string saved_draft, saved_grade, saved_why;  // the draft kept before a retry
};

// The names the agent goes by in the turn: the persona and, in a chat
// channel, the account's name the adapter carries (a replay has none).
env::AgentNames turn_agent_names(const TurnState& turn);

// The game account the bot plays as: the first line of the chat adapter's
// users text, or the replayed scenario's game account.
std::string adapter_game_account(const TurnState& turn);

// The channel-history tool over the turn's adapter: read live from the chat
// server, or from the replayed scenario's game text. Appends the report to out.
bool adapter_channel_history(TurnState& turn, std::string_view query_text, bool from_message, std::string& out);

// The environment that the turn's game runs play: the chat channel's game
// bot, or the replayed scenario's recorded game. It must not outlive the turn.
env::EnvAdapter adapter_game_env(TurnState& turn);

// One line of the turn's log: the bot name and the note.
void turn_log(const TurnState& turn, std::string_view note);

// One entry of tool_log, "- <name>(<argument>) -> <result>" and a line feed.
// The later lines of the argument and the result go behind one blank, so each
// entry is the only one that opens with "- "; the caller cuts the texts.
void tool_log_entry(TurnState& turn, std::string_view name, std::string_view argument, std::string_view result);

// " [step=<round>", the opening of a log note about the round.
std::string step_note(const TurnState& turn);

// The harness-note procedure: the note joins user_text and, on a prepared
// slot whose round took a mark, replaces the round's answer in the raw prompt.
void give_harness_note(TurnState& turn, std::string_view note);

}  // namespace reply
