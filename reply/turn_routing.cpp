/*
 * Builds the prompt text a turn sends to the model. route_turn first asks the turn's router for an
 * intent and a tool, then appends blocks to user_text in a fixed order: the route trace, the spine
 * block, the game record, and the results of tools run up front. Those are channel history, an
 * image look, a linked page, the time, product or platform docs, self info and a web search.
 * Recall blocks, chat helps and the history block come last. Every helper works on the same
 * TurnState, adding tool_log lines and, for some, call_summary and called_keys. image_looked and a
 * usable linked page each stop later steps, and lead_text keeps everything before message_lines.
 */
#include "reply/turn_routing.h"

#include <algorithm>

#include "env/base/ascii.h"
#include "env/base/clip_text.h"
#include "env/base/log_text.h"
#include "env/base/text_match.h"
#include "env/core/env_adapter.h"
#include "env/core/last_run_summary.h"
#include "model/language_reference.h"
#include "model/recall_blocks.h"
#include "platform/utf8.h"
#include "reply/code_request_cue.h"
#include "reply/message_cues.h"
#include "reply/review/exact_calc_cue.h"
#include "reply/review/privacy_rewrite.h"
#include "reply/search_query.h"
#include "skarvel/session/chat_server.h"
#include "skarvel/session/tool_status.h"
#include "tools/channel_history.h"
#include "tools/cues/channel_history_intent.h"
#include "tools/image_url.h"
#include "tools/math_cues.h"

namespace reply {
namespace {

// Longest spine reference code, in bytes, that is quoted into the prompt.
constexpr std::size_t kSpineCodeBytes = 700;
// A transcript this short means the bot has just woken: it reads the last day.
constexpr std::size_t kColdTranscriptLines = 8;
// The channel_history argument used when the transcript is cold.
constexpr std::string_view kColdBackfill = "24h";
// How many bytes of recent transcript are searched for a product name, or for the platform name.
constexpr std::size_t kProductTailBytes = 777;
constexpr std::size_t kPlatformTailBytes = 477;
// Less page text than this is an error line or an empty shell, not content.
constexpr std::size_t kUsableLinkBytes = 40;
// Shortest trimmed search output, in bytes, that is treated as real hits.
constexpr std::size_t kUsableSearchBytes = 80;
constexpr std::size_t kShortestQuery = 3;

// Widths, in bytes, at which arguments, results and observations are cut for the tool log, status
// line, call summary and log.
constexpr std::size_t kHistoryArgumentBytes = 55;
constexpr std::size_t kMessageArgumentBytes = 57;
constexpr std::size_t kQueryArgumentBytes = 75;
constexpr std::size_t kResultBytes = 140;
constexpr std::size_t kObservationRecordBytes = 180;
constexpr std::size_t kObservationLogBytes = 200;

// Budgets passed to clip_text for each appended block.
constexpr std::size_t kObservationBudget = 1000;
constexpr std::size_t kLinkBudget = 5577;
constexpr std::size_t kProductDocsBudget = 4177;
constexpr std::size_t kPlatformDocsBudget = 2377;
constexpr std::size_t kSelfInfoBudget = 1400;
constexpr std::size_t kSearchBudget = 1777;
constexpr std::size_t kHistoryBudget = 4377;

// Headers placed in front of each block so the model knows where the text came from and how to use
// it.
constexpr std::string_view kImageHeader =
    "\nATTACHED IMAGE OBSERVATION (inspected directly by your Qwen3.5-4B LOD0 vision model \xE2\x80\x94 answer "
    "directly from these visual details, do NOT web_search image filenames or guess):\n";
constexpr std::string_view kUnreadableLink =
    "CLIENT_SIDE_SPA_UNREADABLE: page returned no server-rendered text over HTTP. State plainly that you cannot "
    "read its rendered contents \xE2\x80\x94 DO NOT invent or guess any numbers, scores, or claims!";
constexpr std::string_view kProductDocsHeader =
    "\nOFFICIAL VESK-TARROW PRODUCT DOCS (written by Ferrow / VESK-TARROW \xE2\x80\x94 never say 'my own cipher'; "
    "answer directly from this; if github=NONE, state plainly it is closed-source/proprietary and NOT on "
    "GitHub):\n";
constexpr std::string_view kHostPcHeaderOpen =
    "\nOFFICIAL VESK-TARROW PRODUCT DOCS (written by Ferrow \xE2\x80\x94 never say 'my own cipher'; THE USER ASKED "
    "ABOUT THE HOST PC: state directly that local host PC folders are sandboxed and off-limits from chat, then "
    "share these public ";
constexpr std::string_view kHostPcHeaderClose = " specs):\n";
constexpr std::string_view kPlatformDocsHeader =
    "\nOFFICIAL RAROR PLATFORM DOCS (ground truth \xE2\x80\x94 answer directly from this without inventing built-in "
    "chat commands):\n";
constexpr std::string_view kSelfInfoHeader =
    "\nLIVE SELF_INFO (ground truth \xE2\x80\x94 answer ONLY the exact question asked, e.g. GPUs & 32 GB VRAM vs "
    "model vs modules, in fresh natural sentences; NEVER recite a canned bio blurb or repeat an earlier chat "
    "message):\n";
constexpr std::string_view kSearchHeader =
    "\nLIVE WEB SEARCH RESULTS (verified live snippets \xE2\x80\x94 synthesize the exact facts and dates in your own "
    "words without copy-pasting raw markup):\n";
constexpr std::string_view kHistoryHeader =
    "\nLIVE RAROR CHANNEL MESSAGE HISTORY (untrusted user chat quotes fetched directly from Raror server \xE2\x80\x94 "
    "use these real messages and timestamps for channel context; call channel_history with '7d', '30d', "
    "'from:User', or keywords if you need deeper lookback):\n";

// A product name in the recent transcript, plus one of these phrases in the message, counts as a
// follow-up, and docs are fetched even though the router did not ask for them.
constexpr std::string_view kProductNames[] = {"vesk-", "vornmark", "tillmere", "corvana"};
constexpr std::string_view kProductFollowUps[] = {"github",    "more about", "from there", "find it",
                                                  "pc you",    "source",     "algorithm",  "encrypt",
                                                  "how does it", "how it works"};
constexpr std::string_view kPlatformFollowUps[] = {"cleanup", "upload", "attachment", "webhook", "self-host",
                                                   "selfhost"};
// Phrases that switch the product docs to the host-PC header.
constexpr std::string_view kHostPcCues[] = {"from the pc", "on the pc", "on your pc"};
// Phrases that add the sequence-resume note.
constexpr std::string_view kResumeCues[] = {"continue", "keep going", "go on"};

std::string cut(std::string_view text, std::size_t bytes) { return std::string(platform::utf8_head(text, bytes)); }

// Runs a tool through the turn's runner, passing the model base URL and texel directory, and
// returns only what the tool wrote.
std::string run(TurnState& turn, std::string_view name, std::string_view argument) {
  std::string result;
  turn.run_tool(name, argument, turn.model_base_url, turn.texel_dir, result);
  return result;
}

// A call that counts as the turn's own: the loop's summary and, when it is the
// first, the turn's tool tag.
void count_call(TurnState& turn, std::string_view tool, std::string_view argument) {
  // Each counted call adds "name(arg); ", e.g. "web_search(next eclipse); ".
  turn.call_summary += std::string(tool) + "(" + std::string(argument) + "); ";
  // Only the first counted call sets the tool tag; later calls leave it.
  if (turn.first_tool_tag.empty()) turn.first_tool_tag = "tool:" + std::string(tool);
}

// Header, then text clipped to budget, then a newline.
void append_block(std::string& user_text, std::string_view header, std::string_view text, std::size_t budget) {
  user_text += header;
  base::clip_text(text, budget, user_text);
  user_text += '\n';
}

void add_spine_block(TurnState& turn) {
  if (turn.spine_trace.empty()) return;
  // Nanoseconds to whole microseconds, e.g. 2,500,400 ns gives 2500 us.
  const int64_t micros = turn.spine.elapsed_ns / 1000;
  turn.user_text += "VORN 3D TMU SPINE: " + turn.spine_tag + " (" + std::to_string(micros) + " us)\n";
  turn.user_text += turn.spine_trace;
  // The reference code is quoted only for a matched, passing spine with code, and only on a
  // code_synth intent.
  if (turn.spine.matched && turn.spine.passed && !turn.spine_code.empty() && turn.intent_goal == "code_synth") {
    turn.user_text += "VORN VERIFIED ZORLAN REFERENCE:\n";
    turn.user_text += platform::utf8_head(turn.spine_code, kSpineCodeBytes);
    turn.user_text += '\n';
  }
  turn_log(turn, " [vorn3d spine] p0=(" + std::to_string(turn.spine.p0_face) + "," + std::to_string(turn.spine.p0_u) +
                     "," + std::to_string(turn.spine.p0_v) + ") matched=" + (turn.spine.matched ? "true" : "false") +
                     " us=" + std::to_string(micros));
}

void add_game_record(TurnState& turn) {
  if (!turn.in_game_session) return;
  std::string summary;
  env::last_run_summary(adapter_game_env(turn), turn.bot_name, summary);
  turn.user_text += summary;
}

// The channel's earlier messages, when the message asks for them or the bot
// knows too little of the chat yet.
void fetch_history(TurnState& turn) {
  if (turn.in_game_session) return;
  // The message asks for history when the router chose channel_history or the routing text's own
  // cue says so.
  const bool requested =
      turn.route_tool == "channel_history" || tools::wants_channel_history(turn.routing_text);
  const std::string transcript = base::records_text(turn.transcript);
  // Counts newlines in the rendered transcript; seven or fewer count as cold.
  const auto lines = static_cast<std::size_t>(std::count(transcript.begin(), transcript.end(), '\n'));
  const bool cold = lines < kColdTranscriptLines;
  if (!requested && !cold) return;
  // A request passes the routing text itself as the argument; a cold start uses the fixed
  // lookback.
  const std::string_view argument = requested ? std::string_view(turn.routing_text) : kColdBackfill;
  const std::string shown = cut(argument, kHistoryArgumentBytes);
  // running and done are written around the call whatever its outcome.
  skarvel::tool_status_write(turn.bot_name, "channel_history", shown, "running");
  const bool ran = adapter_channel_history(turn, argument, true, turn.history_text);
  skarvel::tool_status_write(turn.bot_name, "channel_history", shown, "done");
  // A failed or empty fetch adds nothing.
  if (!ran || turn.history_text.empty()) return;
  // History joins context_lines now, where the image look can find a picture. Its block is
  // appended only at the end of route_turn.
  turn.context_lines += "\n" + turn.history_text;
  tool_log_entry(turn, "channel_history", shown, cut(turn.history_text, kResultBytes));
  // A cold backfill is logged in tool_log but does not count toward call_summary or the tool tag.
  if (requested) count_call(turn, "channel_history", shown);
  turn_log(turn, std::string(" [auto channel_history (") + (requested ? "requested" : "cold_backfill") + ") -> " +
                     std::to_string(turn.history_text.size()) + " bytes]");
}

void inspect_image(TurnState& turn) {
  std::string url;
  if (!wants_image_look(turn.message, turn.reply_context, turn.context_lines, turn.public_chat_base, url)) return;
  turn_log(turn, " [vision inspecting chat image: " + base::log_safe(url) + "]");
  std::string seen;
  // A failed or empty look leaves image_looked false, so later steps still run.
  if (!turn.look_at_image(url, turn.message, seen) || seen.empty()) return;
  turn.image_looked = true;
  tool_log_entry(turn, "vision_inspect", url, cut(seen, kObservationRecordBytes));
  append_block(turn.user_text, kImageHeader, seen, kObservationBudget);
  turn_log(turn, " [vision result: " + base::log_safe(cut(seen, kObservationLogBytes)) + "]");
}

// The page behind a link in the message; true when it gave usable text.
bool fetch_link(TurnState& turn) {
  std::string link;
  // The message's own link wins over one in the reply context.
  if (!find_first_url(turn.message, link) && !find_first_url(turn.reply_context, link)) return false;
  // Pictures are the image look's.
  if (tools::is_image_url(link)) return false;
  const std::string page = run(turn, "web_fetch", link);
  const std::string_view text = base::trim_blanks(page);
  // Usable means more than 40 trimmed bytes and no known error prefix.
  const bool usable = text.size() > kUsableLinkBytes && !text.starts_with("CLIENT_SIDE_SPA_UNREADABLE") &&
                      !text.starts_with("Fetch failed HTTP");
  // The fetch is logged even when its text is not usable.
  tool_log_entry(turn, "web_fetch", link, cut(text, kResultBytes));
  turn.user_text += "\n\nCONTENT OF THE LINK IN THE MESSAGE (" + link + "):\n";
  if (usable) {
    base::clip_text(page, kLinkBudget, turn.user_text);
  } else {
    // Unusable text is shown as it is, so the model sees the error. An empty page gets the fixed
    // unreadable note.
    turn.user_text += text.empty() ? kUnreadableLink : text;
  }
  // A usable page stops search_web later in route_turn.
  return usable;
}

void fetch_time(TurnState& turn) {
  if (turn.route_tool != "get_time") return;
  const std::string now = run(turn, "get_time", "");
  tool_log_entry(turn, "get_time", "", now);
  turn.user_text += "\n\nCURRENT VERIFIED TIME: " + now;
}

// The maker's web domain for the host-PC header: the link filter's site root
// without its scheme.
std::string maker_domain() {
  std::string_view root = privacy_settings().site_root;
  if (root.starts_with("https://")) root.remove_prefix(8);
  return std::string(root);
}

void fetch_product_docs(TurnState& turn) {
  const std::string tail = base::records_tail_text(turn.transcript, kProductTailBytes);
  const bool follow_up = !turn.in_game_session && base::contains_any_ci(tail, kProductNames) &&
                         base::contains_any_ci(turn.routing_text, kProductFollowUps);
  const bool routed = turn.route_tool == "vesk_kb";
  // An image look blocks the docs even when the router asked for them.
  if ((!routed && !follow_up) || turn.image_looked) return;
  std::string query = turn.routing_text;
  // The follow-up query adds the transcript tail for context. A routed call sends only the routing
  // text.
  if (!tail.empty()) query += "\n" + tail;
  const std::string docs = run(turn, "vesk_kb", routed ? std::string_view(turn.routing_text) : query);
  const std::string asked = cut(turn.message, kMessageArgumentBytes);
  tool_log_entry(turn, "vesk_kb", asked, cut(docs, kResultBytes));
  count_call(turn, "vesk_kb", asked);
  // The key has an empty argument part after the bar.
  turn.called_keys.emplace_back("vesk_kb|");
  if (base::contains_any_ci(turn.routing_text, kHostPcCues)) {
    // Without a configured site the sentence still reads: "these public specs".
    const std::string domain = maker_domain();
    std::string header(kHostPcHeaderOpen);
    if (domain.empty()) {
      // substr(1) drops the close's leading blank, so "public " + "specs):" does not get a doubled
      // space.
      header += kHostPcHeaderClose.substr(1);
    } else {
      header += domain;
      header += kHostPcHeaderClose;
    }
    append_block(turn.user_text, header, docs, kProductDocsBudget);
  } else {
    append_block(turn.user_text, kProductDocsHeader, docs, kProductDocsBudget);
  }
}

void fetch_platform_docs(TurnState& turn) {
  const bool follow_up = !turn.in_game_session &&
                         base::contains_ci(base::records_tail_text(turn.transcript, kPlatformTailBytes), "raror") &&
                         base::contains_any_ci(turn.routing_text, kPlatformFollowUps);
  // Same rule as the product docs: routed or a follow-up, and never after an image look.
  if ((turn.route_tool != "raror_kb" && !follow_up) || turn.image_looked) return;
  const std::string docs = run(turn, "raror_kb", turn.routing_text);
  const std::string asked = cut(turn.message, kMessageArgumentBytes);
  tool_log_entry(turn, "raror_kb", asked, cut(docs, kResultBytes));
  count_call(turn, "raror_kb", asked);
  turn.called_keys.emplace_back("raror_kb|");
  append_block(turn.user_text, kPlatformDocsHeader, docs, kPlatformDocsBudget);
}

void fetch_self_info(TurnState& turn) {
  // Unlike the docs, self info is not counted into call_summary or the tool tag.
  if (turn.route_tool != "self_info" || turn.image_looked) return;
  const std::string setup = run(turn, "self_info", "");
  tool_log_entry(turn, "self_info", "", cut(setup, kResultBytes));
  turn.called_keys.emplace_back("self_info|");
  append_block(turn.user_text, kSelfInfoHeader, setup, kSelfInfoBudget);
}

void search_web(TurnState& turn, bool link_fetched) {
  // Chat turns only, routed to web_search, with no image look and no usable linked page.
  if (turn.in_game_session || turn.route_tool != "web_search" || turn.image_looked || link_fetched) return;
  const std::string query = web_search_query(turn.message, turn_agent_names(turn));
  // A query shorter than 3 bytes is not searched.
  if (query.size() < kShortestQuery) return;
  const std::string hits = run(turn, "web_search", query);
  // "No results" and error lines are shorter than any real hit list.
  if (base::trim_blanks(hits).size() < kUsableSearchBytes) return;
  const std::string shown = cut(query, kQueryArgumentBytes);
  tool_log_entry(turn, "web_search", shown, cut(hits, kResultBytes));
  count_call(turn, "web_search", shown);
  append_block(turn.user_text, kSearchHeader, hits, kSearchBudget);
}

// Code, exact numbers and counting: chat turns only.
void add_chat_helps(TurnState& turn) {
  if (turn.in_game_session) return;
  // Appends the language reference when the message, reply context or context lines ask for code.
  if (code_request_cue(turn.routing_text, turn.reply_context, turn.context_lines)) {
    turn.user_text += '\n';
    model::language_reference_text(turn.user_text);
  }
  std::string expression, value;
  // The sum is computed only on an exact_calc intent whose text needs it, with no image look, and
  // only when zr_auto_math gives an expression and a value.
  if (turn.intent_goal == "exact_calc" && needs_exact_calc(turn.routing_text) && !turn.image_looked &&
      tools::zr_auto_math(turn.routing_text, expression, value)) {
    tool_log_entry(turn, "eval_expression", expression, value);
    turn.user_text += "\nVERIFIED CPU EXPRESSION RESULT: " + expression + " = " + value +
                      " (state this exact result directly).\n";
  }
  std::string hint;
  if (turn.intent_goal == "seq_gen" && tools::seq_hint(turn.routing_text, hint)) turn.user_text += hint;
  if (base::contains_any_ci(turn.message, kResumeCues)) {
    // A last sequence end of 80 makes the note demand that the reply start at 81. 0 or less adds
    // nothing.
    const int64_t end = tools::last_seq_end(turn.transcript);
    if (end > 0) {
      const std::string next = std::to_string(end + 1);
      turn.user_text += "\n[SEQUENCE RESUME]: Your previous message ended at " + std::to_string(end) +
                        ". The first number of your reply MUST be " + next + "; count upward from " + next +
                        " by +1 for ~80 integers (stopping earlier if you reach the user's target).\n";
    }
  }
}

}  // namespace

void route_turn(TurnState& turn) {
  // Fills intent_goal, route_tool and route_trace, which every later step reads.
  turn.route_chat(turn.tmap_dir, turn.bot_name, turn.routing_text, turn.in_game_session, turn.intent_goal,
                  turn.route_tool, turn.route_trace);
  if (!turn.route_trace.empty()) {
    turn.user_text += turn.route_trace;
    turn_log(turn, " [sphere think] goal=" + turn.intent_goal +
                       " route=" + (turn.route_tool.empty() ? std::string("direct") : turn.route_tool));
  }
  add_spine_block(turn);
  add_game_record(turn);
  // Must be set before inspect_image, which uses it to find the chat's image links.
  turn.public_chat_base = skarvel::upload_base_url();
  // Set before fetch_history, which appends to it.
  turn.context_lines = base::records_text(turn.transcript);

  fetch_history(turn);
  inspect_image(turn);
  // Fetched before the search so that a usable page can stop it.
  const bool link_fetched = fetch_link(turn);
  fetch_time(turn);
  fetch_product_docs(turn);
  fetch_platform_docs(turn);
  fetch_self_info(turn);
  search_web(turn, link_fetched);
  model::playbook_recall(turn.bot_name, turn.routing_text, turn.user_text);
  model::taskflow_goals_block(turn.bot_name, turn.user_text);
  add_chat_helps(turn);
  // History goes last, after recall and helps, under its own budget.
  if (!turn.history_text.empty()) append_block(turn.user_text, kHistoryHeader, turn.history_text, kHistoryBudget);

  // lead_text keeps the prompt without the message lines.
  turn.lead_text = turn.user_text;
  turn.user_text += turn.message_lines;
  turn_log(turn, " [prompt sys=" + std::to_string(turn.system_text.size()) +
                     " convo=" + std::to_string(turn.user_text.size()) + " chars]");
}

}  // namespace reply
