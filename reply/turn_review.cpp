/*
 * Judges each round's draft reply and decides its fate: it stands, the model gets a harness note
 * for another round, a forced act runs, or the reply is written without the model's draft.
 * review_draft first turns a command-only game draft into a forced act, then runs the gates shared
 * by all chats, then game_review or chat_review. nudge_given limits the inability, calc and image
 * notes to one per turn, and from round 10 may_nudge lets every draft through. answer_now takes
 * over once the budget is spent and writes the reply from the prompt as it stands.
 */
#include "reply/turn_review.h"

#include <string>

#include "env/base/ascii.h"
#include "env/base/clip_text.h"
#include "env/base/log_text.h"
#include "env/base/text_match.h"
#include "env/critic/prose_and_commands.h"
#include "env/critic/reply_grade.h"
#include "platform/clock.h"
#include "platform/numbers.h"
#include "platform/utf8.h"
#include "reply/final_reply_write.h"
#include "reply/message_cues.h"
#include "reply/review/egress_guard.h"
#include "reply/review/exact_calc_cue.h"
#include "reply/review/privacy_rewrite.h"
#include "reply/review/reply_gates.h"
#include "skarvel/session/tool_status.h"
#include "tools/tool_response.h"

namespace reply {
namespace {

constexpr std::string_view kInabilityNote =
    "\n\n[HARNESS]: You DO have live tools (channel_history, vesk_kb, raror_kb, web_search, web_fetch, count_tally, "
    "eval_expression, zrc_run, self_info). Call `channel_history` (e.g. '24h', '7d', '30d', 'from:User', or "
    "keywords) for earlier channel messages, or call the needed tool now and answer from its result.";
constexpr std::string_view kCalcNote =
    "\n\n[SPHERE L6 CALC GATE]: Do NOT count, tally, or compute percentages/odds/math in your head. Call "
    "`count_tally` (for discrete lists/numbers), `eval_expression` (for formulas), or `zrc_run` (for Zorlan code) "
    "NOW so the CPU verifies the exact numbers.";
constexpr std::string_view kImageNote =
    "\n\n[SPHERE IMAGE GATE]: NEVER invent or copy a /uploads/ image path! Call `vesk_gen` NOW with a detailed "
    "visual prompt faithfully preserving every subject detail requested by the user.";
constexpr std::string_view kActNote = "\n\n[HARNESS]: Call act for anything in this channel, then answer from its result.";
constexpr std::string_view kSelfInfoClose =
    "\n\nQuote only these live facts for your model and hardware. Reply in plain sentences, with no JSON.";

// Phrases match as case-insensitive substrings of the draft. A lost-history claim counts only
// while channel_history is absent from the tool log; a no-internet claim always counts.
constexpr std::string_view kLostHistoryClaims[] = {
    "only see messages from when i was woken", "only see messages since i woke", "can't see earlier messages",
    "cannot see earlier messages", "don't have access to earlier messages"};
constexpr std::string_view kNoInternetClaims[] = {"don't have internet",        "do not have internet",
                                                 "no internet access",         "cannot access the internet",
                                                 "can't browse",               "lack internet"};
constexpr std::string_view kImageRefusals[] = {"safe-for-work", "cannot generate", "can't generate"};
// Any of these names in the tool log leaves the calc gate nothing to ask.
constexpr std::string_view kCalcTools[] = {"count_tally", "eval_expression", "zrc_run"};
// A vesk_gen result must begin with the uploaded marker for an address to be taken, and with the
// refusal marker to count as refused.
constexpr std::string_view kUploadedMarker = "GENERATED_IMAGE_UPLOADED: ";
constexpr std::string_view kRefusedMarker = "vesk_gen refused:";

// Notes and forced runs stop here, so the last rounds always settle.
constexpr int kLastNudgeRound = 10;
// Egress rejections per turn are counted in review_retries. After two, a draft the guard rejects
// is accepted.
constexpr int64_t kEgressRetries = 2;
constexpr int64_t kFitChecks = 2;
constexpr std::size_t kChatTailBytes = 1200;
constexpr std::size_t kSelfInfoBytes = 1200;
constexpr std::size_t kCommandLogBytes = 90;
constexpr std::size_t kPromptLogBytes = 90;
constexpr std::size_t kResultLogBytes = 140;
constexpr std::size_t kDraftLogBytes = 140;

// Rounds 0 to 9 may get notes or forced runs; from round 10 every gate lets the draft pass.
bool may_nudge(const TurnState& turn) { return turn.round < kLastNudgeRound; }

std::string chat_tail(const TurnState& turn) { return base::records_tail_text(turn.transcript, kChatTailBytes); }


// A done or move grade is logged alone. Any other grade also logs its reason and the draft's first
// 140 bytes.
void log_grade(const TurnState& turn, std::string_view reply) {
  if (env::is_done_or_move(turn.grade)) {
    turn_log(turn, " [grade=" + base::log_safe(turn.grade) + "]");
  } else {
    turn_log(turn, " [grade=" + base::log_safe(turn.grade) + " why=" + base::log_safe(turn.grade_why) + " draft=" +
                       base::log_safe(platform::utf8_head(reply, kDraftLogBytes)) + "]");
  }
}

// The note reads 'That reply does not yet fit what', then the speaker, 'just said', then said,
// and, when the grader gave one, a colon and its reason. Callers add the closing sentence.
std::string fit_note(const TurnState& turn, std::string_view said) {
  std::string note = "\n\n[HARNESS]: That reply does not yet fit what ";
  base::append_prompt_line(turn.speaker, note);
  note += " just said";
  note += said;
  if (!turn.grade_why.empty()) note += ": " + turn.grade_why;
  return note;
}

// The uploaded image's address in a vesk_gen result, or empty.
std::string image_address(std::string_view result) {
  // The address runs from after the marker to the first newline and is trimmed, so
  // 'GENERATED_IMAGE_UPLOADED: /uploads/a.png\nsaved' gives '/uploads/a.png'. A newline right
  // after the marker leaves the whole rest to be trimmed.
  if (!result.starts_with(kUploadedMarker)) return {};
  std::string_view rest = result.substr(kUploadedMarker.size());
  const std::size_t feed = rest.find('\n');
  if (feed != std::string_view::npos && feed > 0) rest = rest.substr(0, feed);
  return std::string(base::trim_blanks(rest));
}

// Status is written as running before the blocking run_tool call and as done after it, whatever
// the result.
std::string run_logged_tool(TurnState& turn, std::string_view name, std::string_view argument) {
  std::string result;
  skarvel::tool_status_write(turn.bot_name, name, argument, "running");
  turn.run_tool(name, argument, turn.model_base_url, turn.texel_dir, result);
  skarvel::tool_status_write(turn.bot_name, name, argument, "done");
  return result;
}

// The image made without the model, once a gate note already went unheeded.
RoundEnd direct_image(TurnState& turn, ReplyOutcome& outcome) {
  // The image prompt is the user's message with the agents' mentions removed. A found address
  // gives the made-image reply; a refusal still grades done; any other result gives the failed
  // reply and grade none. Each case marks the reply ready.
  const std::string unnamed = env::without_agent_mentions(turn.message, turn_agent_names(turn));
  const std::string prompt(base::trim_blanks(unnamed));
  turn_log(turn, step_note(turn) + " direct vesk_gen fallback: " +
                     base::log_safe(platform::utf8_head(prompt, kPromptLogBytes)) + "]");
  const std::string result = run_logged_tool(turn, "vesk_gen", prompt);
  tool_log_entry(turn, "vesk_gen", platform::utf8_head(prompt, kPromptLogBytes),
                 platform::utf8_head(result, kResultLogBytes));
  const std::string address = image_address(result);
  if (!address.empty()) {
    outcome.reply_text = std::string(kImageMadePrefix) + address;
    turn.grade = "done";
  } else if (result.starts_with(kRefusedMarker)) {
    outcome.reply_text = kImageRefusedReply;
    turn.grade = "done";
  } else {
    outcome.reply_text = kImageFailedReply;
    turn.grade = "none";
  }
  turn.reply_ready = true;
  return RoundEnd::reply_decided;
}

RoundEnd note_round(TurnState& turn, std::string_view note) {
  give_harness_note(turn, note);
  return RoundEnd::next_round;
}

// The gates of every chat; next_round when one of them acted.
bool common_gates(TurnState& turn) {
  const bool claims_inability =
      (!base::contains_ci(turn.tool_log, "channel_history") && base::contains_any_ci(turn.draft, kLostHistoryClaims)) ||
      base::contains_any_ci(turn.draft, kNoInternetClaims);
  // Both gates here need nudge_given unset, so the turn gets at most one note from them. A note
  // from either also turns a later image-gate hit into a direct image.
  if (claims_inability && !turn.nudge_given && may_nudge(turn)) {
    turn.nudge_given = true;
    give_harness_note(turn, kInabilityNote);
    return true;
  }
  // The calc gate needs the exact_calc intent, needs_exact_calc to hold on the routing text, and
  // none of the calc tools in the tool log.
  if (turn.intent_goal == "exact_calc" && needs_exact_calc(turn.routing_text) &&
      !base::contains_any_ci(turn.tool_log, kCalcTools) && !turn.nudge_given && may_nudge(turn)) {
    turn.nudge_given = true;
    turn_log(turn, step_note(turn) + " sphere L6 calc gate: forcing " + base::log_safe(turn.route_tool) + "]");
    give_harness_note(turn, kCalcNote);
    return true;
  }
  return false;
}

RoundEnd chat_review(TurnState& turn, ReplyOutcome& outcome) {
  const bool made_image = base::contains_ci(turn.tool_log, "vesk_gen");
  const bool refuses_image = base::contains_any_ci(turn.draft, kImageRefusals);
  const bool invents_upload = turn.draft.find("/uploads/") != std::string::npos &&
                              !base::contains_ci(turn.tool_log, "GENERATED_IMAGE_UPLOADED");
  const bool asks_image = turn.intent_goal == "image_gen" && wants_image_gen(turn.routing_text);
  // The image gate fires when the tool log has no vesk_gen and the draft has no refusal phrase,
  // and either an upload path appears without the uploaded marker in the tool log or the routing
  // asks for an image. If a note was already given this turn, the image is made directly instead.
  if (!made_image && !refuses_image && may_nudge(turn) && (invents_upload || asks_image)) {
    if (turn.nudge_given) return direct_image(turn, outcome);
    turn.nudge_given = true;
    turn_log(turn, step_note(turn) + " sphere image gate: forcing vesk_gen]");
    return note_round(turn, kImageNote);
  }
  // self_info is run here instead of asked for. Its result, clipped to 1200 bytes, goes back in a
  // tool response block with the closing instruction. This gate sets no nudge_given and is skipped
  // only once tool_log contains self_info.
  if (!base::contains_ci(turn.tool_log, "self_info") && base::contains_ci(turn.routing_text, "self_info") &&
      may_nudge(turn)) {
    turn_log(turn, step_note(turn) + " forcing self_info]");
    const std::string result = run_logged_tool(turn, "self_info", "");
    tool_log_entry(turn, "self_info", "", platform::utf8_head(result, kResultLogBytes));
    std::string body;
    base::clip_text(result, kSelfInfoBytes, body);
    std::string block;
    tools::tool_response_block("", body, block);
    block += kSelfInfoClose;
    return note_round(turn, block);
  }
  const std::string history =
      base::records_text(turn.transcript) + "\n" + turn.history_text + "\n" + turn.context_lines;
  std::string fault;
  // The guard returns true with its reason in fault when it rejects the draft. A rejection gives a
  // note at most twice per turn, and the reason becomes grade_why with grade none.
  if (egress_guard(turn.routing_text, turn.tool_log, turn.draft, fault, history, turn.transcript) &&
      may_nudge(turn) && turn.review_retries < kEgressRetries) {
    ++turn.review_retries;
    turn.grade = "none";
    turn.grade_why = fault;
    turn_log(turn, " [egress guard rejected draft: " + base::log_safe(fault) + "]");
    std::string note = "\n\n[HARNESS]: Draft rejected (" + fault +
                       "). Call channel_history, vesk_kb, raror_kb, web_fetch, or web_search if needed, and "
                       "answer ONLY ";
    base::append_prompt_line(turn.speaker, note);
    note += "'s actual question directly in 2-3 plain sentences using verified facts.";
    return note_round(turn, note);
  }
  // A chat draft that passes every gate is graded done without calling the grader.
  turn.grade = "done";
  turn.grade_why.clear();
  return RoundEnd::draft_accepted;
}

RoundEnd game_review(TurnState& turn) {
  int checker = kInabilityFine;
  // The inability checker runs only before any act and before any note this turn. kShouldHaveActed
  // makes the next round a forced act and leaves forced_act_text as it is.
  if (!turn.act_ran && !turn.nudge_given && may_nudge(turn)) {
    checker = check_claimed_inability(turn.env_chat_url, turn.message, turn.draft,
                                      turn.game_account.empty() ? std::string_view("game") : turn.game_account);
    if (checker == kShouldHaveActed) {
      turn.nudge_given = true;
      turn.forced_act = true;
      return RoundEnd::next_round;
    }
  }
  // A fit verdict that mentions a tool, or the checker's kShouldHaveUsedTool, brings the act note.
  // checker stays kInabilityFine when the first check was skipped.
  if (!turn.act_ran && turn.fit_checks < kFitChecks && may_nudge(turn)) {
    std::string verdict;
    check_reply_fit(turn.env_chat_url, turn.speaker, turn.routing_text, turn.draft, turn.live_state, turn.tool_log,
                    turn.people_list, verdict);
    ++turn.fit_checks;
    turn_log(turn, " [review=" + base::log_safe(verdict) + " miss=" + std::to_string(checker) +
                       " people=" + base::log_safe(turn.people_list) + "]");
    if (checker == kShouldHaveUsedTool || base::contains_ci(verdict, "tool")) {
      turn.nudge_given = true;
      return note_round(turn, kActNote);
    }
  }
  grade_turn_reply(turn, turn.draft);
  log_grade(turn, turn.draft);
  // After the one fit note, a redraft that ranks lower than the saved draft is dropped. For
  // example, a saved partial (rank 1) beats a new none (rank 0), so the saved draft, grade and
  // reason come back.
  if (turn.review_retries == 1 && !turn.saved_grade.empty() &&
      review_grade_rank(turn.grade) < review_grade_rank(turn.saved_grade)) {
    turn.draft = turn.saved_draft;
    turn.grade = turn.saved_grade;
    turn.grade_why = turn.saved_why;
  }
  // The first draft graded below done or move is saved and gets one fit note. review_retries is
  // then 1, so the next draft is accepted after the comparison above.
  if (turn.review_retries == 0 && !env::is_done_or_move(turn.grade) && !turn.act_ran && may_nudge(turn)) {
    turn.review_retries = 1;
    turn.saved_draft = turn.draft;
    turn.saved_grade = turn.grade;
    turn.saved_why = turn.grade_why;
    return note_round(turn, fit_note(turn, "") + ". Call act if needed, or reply directly in plain sentences.");
  }
  return RoundEnd::draft_accepted;
}

// A reply written from the prompt as it stands, its unsupported links left out.
std::string written_reply(TurnState& turn, std::string_view reference) {
  std::string written;
  // consumed is clamped to user_text's length, and the text after it is what final_reply_write
  // gets as new. consumed then moves to the end so that text is not passed again.
  const std::size_t seen = std::min(static_cast<std::size_t>(turn.consumed), turn.user_text.size());
  final_reply_write(turn.prefix_slot, turn.model_chat_url, turn.system_text, turn.user_text,
                    std::string_view(turn.user_text).substr(seen), turn.speaker, written);
  turn.consumed = static_cast<int64_t>(turn.user_text.size());
  std::string kept;
  filter_reply_links(written, reference, kept);
  return kept;
}

}  // namespace

// Grade and reason are cleared, then env::grade_reply fills them from the last 1200 transcript
// bytes, the routing text, the tool log and the reply, judged as a game or as a chat.
void grade_turn_reply(TurnState& turn, std::string_view reply) {
  turn.grade.clear();
  turn.grade_why.clear();
  env::grade_reply(turn.env_chat_url, turn.speaker, turn.bot_name, chat_tail(turn), turn.routing_text, turn.tool_log,
                   reply, turn.in_game_session, turn.grade, turn.grade_why);
}

// Ranks are 2 for done or move, 1 for partial in any letter case, and 0 for anything else, the
// empty grade included.
int review_grade_rank(std::string_view grade) {
  if (env::is_done_or_move(grade)) return 2;
  return base::equals_ci(grade, "partial") ? 1 : 0;
}

RoundEnd review_draft(TurnState& turn, ReplyOutcome& outcome) {
  if (turn.in_game_session && !turn.act_ran && may_nudge(turn)) {
    std::string prose, commands;
    env::split_prose_and_commands(turn.draft, prose, commands);
    const std::string_view command_text = base::trim_blanks(commands);
    // A game draft of commands with no prose is run through act instead of being sent. Its
    // commands become one line, so 'look\ntake key' gives 'look take key'.
    if (!command_text.empty() && base::trim_blanks(prose).empty()) {
      turn_log(turn, step_note(turn) + " command-only reply, running it through act: " +
                         base::log_safe(platform::utf8_head(command_text, kCommandLogBytes)) + "]");
      turn.forced_act_text.clear();
      for (char byte : command_text) turn.forced_act_text += byte == '\n' ? ' ' : byte;
      turn.nudge_given = true;
      turn.forced_act = true;
      return RoundEnd::next_round;
    }
  }
  if (common_gates(turn)) return RoundEnd::next_round;
  return turn.in_game_session ? game_review(turn) : chat_review(turn, outcome);
}

RoundEnd answer_now(TurnState& turn, ReplyOutcome& outcome) {
  turn_log(turn, step_note(turn) + " budget spent after " +
                     platform::format_double(platform::mono_seconds() - turn.turn_start) + " s, answering]");
  // The system and user text are the reference for filter_reply_links. A blank written reply gives
  // no reply at all; in a chat, the written reply is taken as done without grading.
  const std::string reference = turn.system_text + turn.user_text;
  outcome.reply_text = written_reply(turn, reference);
  if (base::trim_blanks(outcome.reply_text).empty()) {
    outcome.reply_text.clear();
    return RoundEnd::no_reply;
  }
  turn.reply_ready = true;
  if (!turn.in_game_session) {
    turn.grade = "done";
    return RoundEnd::reply_decided;
  }
  grade_turn_reply(turn, outcome.reply_text);
  turn_log(turn, " [grade=" + base::log_safe(turn.grade) + "]");
  if (env::is_done_or_move(turn.grade)) return RoundEnd::reply_decided;

  // A game reply graded below done or move gets one rewrite, with a time-up note added to
  // user_text. A blank rewrite keeps the first reply, and a lower-ranked rewrite is swapped back,
  // so a first partial survives a rewrite graded none.
  turn.user_text += fit_note(turn, " in their last message (not an older topic)") +
                    ". The time is up, so call no tools and promise nothing: say in plain sentences what you did, "
                    "what you found and what is left.";
  const std::string rewrite = written_reply(turn, reference);
  if (base::trim_blanks(rewrite).empty()) return RoundEnd::reply_decided;
  turn.saved_draft = outcome.reply_text;
  turn.saved_grade = turn.grade;
  turn.saved_why = turn.grade_why;
  outcome.reply_text = rewrite;
  grade_turn_reply(turn, rewrite);
  if (review_grade_rank(turn.grade) < review_grade_rank(turn.saved_grade)) {
    turn_log(turn, " [kept the earlier draft: the rewrite graded " + base::log_safe(turn.grade) + "]");
    outcome.reply_text = turn.saved_draft;
    turn.grade = turn.saved_grade;
    turn.grade_why = turn.saved_why;
  }
  turn_log(turn, " [regrade=" + base::log_safe(turn.grade) + "]");
  return RoundEnd::reply_decided;
}

// Unlike direct_image, this checks an error prefix on the trimmed result before the refusal
// marker. Any other result returns false and leaves reply and grade unchanged.
bool image_tool_reply(TurnState& turn, std::string_view result, std::string& reply) {
  const std::string address = image_address(result);
  if (!address.empty()) {
    reply = std::string(kImageMadePrefix) + address;
    turn.grade = "done";
  } else if (base::trim_blanks(result).starts_with("vesk_gen error:")) {
    reply = kImageFailedReply;
    turn.grade = "none";
  } else if (result.starts_with(kRefusedMarker)) {
    reply = kImageRefusedReply;
    turn.grade = "done";
  } else {
    return false;
  }
  return true;
}

}  // namespace reply
