#include "reply/turn_opening.h"

#include "env/base/ascii.h"
#include "env/base/log_text.h"
#include "env/base/persona_name.h"
#include "env/base/pieces.h"
#include "env/base/text_match.h"
#include "env/base/text_reading.h"
#include "env/claims/stop_request.h"
#include "env/critic/failure_review.h"
#include "env/critic/pending_turns.h"
#include "model/memory_judge.h"
#include "model/people_roster.h"
#include "model/persona_notes.h"
#include "model/persona_prompt.h"
#include "model/self_mark.h"
#include "orlem/skills/skill_learn.h"
#include "orlem/skills/skills_credit.h"
#include "orlem/skills/skills_recall.h"
#include "orlem/skills/speaker_labels.h"
#include "orlem/store/fact_sentence.h"
#include "orlem/store/memory_dir.h"
#include "orlem/store/pending_learn.h"
#include "orlem/vorn3d/cube_open.h"
#include "platform/environment.h"
#include "platform/utf8.h"
#include "skarvel/session/tool_status.h"
#include "tavrel_gf17/harm_phrases.h"

namespace reply {
namespace {

constexpr std::size_t kFollowUpBytes = 200;
constexpr std::string_view kSkillsHeader =
    "WHAT YOU LEARNED ON SIMILAR TASKS (steps that worked and mistakes to avoid; run the steps again for fresh "
    "results, never answer from memory of an old result):\n";

std::string_view first_line(std::string_view text) { return text.substr(0, text.find('\n')); }

// The names of the speakers joined by ", " (the list holds one name a line).
std::string joined_names(std::string_view names) {
  std::string joined;
  for (std::size_t at = 0; at < names.size(); ++at) {
    if (names[at] != '\n') {
      joined.push_back(names[at]);
    } else if (at + 1 < names.size()) {
      joined += ", ";
    }
  }
  return joined;
}

// Whether the message names one of the peers (not the bot itself, and no
// one-byte piece, which would be found almost anywhere).
bool names_a_peer(std::string_view peers, std::string_view bot_name, std::string_view message) {
  return base::any_piece(peers, ',', [&](std::string_view piece) {
    const std::string_view peer = base::trim_blanks(piece);
    return peer.size() >= 2 && !base::equals_folded(peer, bot_name) && base::contains_folded(message, peer);
  });
}

// A message or quote may hold line breaks; each of its later lines goes
// behind one blank, so that none can pass for a line of someone else ("bob:
// ...") or of the bot itself.
void append_marked(std::string_view text, std::string_view bot_name, std::string& lines) {
  std::string marked;
  model::mark_self_author(text, bot_name, marked);
  base::append_prompt_line(marked, lines);
}

// A quote reads as its author's own message line does: the author's label as
// it stands, never marked (someone called "Nevo." is not the bot, and their
// own line shows "Nevo.: ..."), and only the text after it marked.
void append_quote(std::string_view quote, std::string_view bot_name, std::string& lines) {
  const std::size_t colon = quote.find(": ");
  if (colon == std::string_view::npos) {
    append_marked(quote, bot_name, lines);
    return;
  }
  base::append_prompt_line(quote.substr(0, colon), lines);
  lines += ": ";
  append_marked(quote.substr(colon + 2), bot_name, lines);
}

void build_message_lines(TurnState& turn) {
  std::string& lines = turn.message_lines;
  base::append_prompt_line(turn.speaker, lines);
  lines += ": ";
  append_marked(turn.message, turn.bot_name, lines);
  lines += '\n';
  if (turn.reply_context.empty()) return;
  // Whose message was quoted is known from its author's id, never from the
  // quote's text; no author's name holds a colon (skarvel::speaker_name), so
  // none is split inside it.
  if (turn.reply_context_own) {
    lines += "(They replied to your own earlier message: ";
    const std::size_t colon = turn.reply_context.find(": ");
    base::append_prompt_line(colon == std::string_view::npos ? turn.reply_context
                                                             : turn.reply_context.substr(colon + 2),
                             lines);
  } else {
    lines += "(They replied to: ";
    append_quote(turn.reply_context, turn.bot_name, lines);
  }
  lines += ")\n";
}

void add_tailored_personality(TurnState& turn) {
  std::string note;
  int64_t note_turn = 0;
  std::string speaker;
  base::append_prompt_line(turn.speaker, speaker);
  turn.user_text += "YOUR TAILORED PERSONALITY WITH " + speaker + ": ";
  if (model::persona_note_read(turn.store_dir, turn.speaker, note, note_turn) &&
      orlem::fact_sentence_ok(note, turn.bot_name)) {
    turn.user_text += note + "\nMatch this vibe naturally with " + speaker + " while staying true to yourself.\n";
  } else {
    turn.user_text += "first chat \xE2\x80\x94 read " + speaker + "'s energy, humor, and style, and adapt naturally.\n";
  }
}

// In a game session: the person's new message tells whether the last reply to
// them worked. A miss becomes a lesson for next time, when the review finds one
// and the memory judge lets it in.
void critic_feedback(TurnState& turn) {
  std::string kind, question, earlier_reply, pending_note;
  if (!env::critic_pending_take(turn.store_dir, turn.pending_key, env::kPendingMaxAgeSeconds, kind, question,
                                earlier_reply, pending_note)) {
    return;
  }
  if (!env::followup_judge(turn.env_chat_url, question, earlier_reply, turn.message)) return;
  turn_log(turn, " [critic: " + base::log_safe(turn.speaker) + " followed up, the last reply missed]");

  const std::string task =
      std::string(turn.speaker) + " wrote to you (" + std::string(turn.bot_name) + "): " + std::string(first_line(question));
  const std::string stripped = orlem::strip_speaker_labels(turn.message);
  const std::string follow_up =
      "the person had to follow up: " + std::string(platform::utf8_head(stripped, kFollowUpBytes));
  std::string advice;
  if (!env::failure_review(turn.env_chat_url, task, "", earlier_reply, follow_up, "", advice)) {
    turn_log(turn, " [critic: review found the last reply was the right call]");
    return;
  }
  orlem::skills_credit(turn.store_dir, pending_note, false);
  if (model::memory_integrity_judge(turn.model_chat_url, advice)) {
    std::string learned;
    orlem::skill_learn(turn.store_dir, kind, first_line(question), advice,
                       "the person had to ask again or correct the reply", "env:critic", "pitfall", learned);
  }
}

}  // namespace

OpeningEnd open_turn(TurnState& turn, ReplyOutcome& outcome) {
  base::set_shared_bot_name(turn.bot_name);
  orlem::clear_pending_learn();

  if (env::is_stop_request(turn.message, turn_agent_names(turn), true)) {
    outcome.reply_text += kStopReply;
    return OpeningEnd::replied;
  }

  model::persona_prompt(turn.model_base_url, turn.bot_name, turn.facts_text, turn.in_game_session, turn.system_text);
  turn.routing_text = turn.message;
  if (!turn.reply_context.empty()) {
    turn.routing_text += '\n';
    turn.routing_text += turn.reply_context;
  }
  // Only the process environment names the peers here, never the settings file.
  turn.peers = platform::env_lookup("NEVO_PEERS").value_or("");
  skarvel::live_tool_state(turn.bot_name, turn.peers, turn.live_state);
  std::string names;
  model::collect_speaker_names(turn.transcript, turn.bot_name, names);
  turn.people_list = joined_names(names);

  std::string roster;
  model::people_roster(turn.bot_name, turn.speaker, turn.peers, turn.transcript, turn.message, turn.reply_context,
                       roster);
  if (!roster.empty()) turn.user_text += roster + "\n";
  if (names_a_peer(turn.peers, turn.bot_name, turn.message)) turn.user_text += turn.live_state + "\n";
  build_message_lines(turn);

  turn.store_dir = orlem::memory_dir(turn.bot_name);
  turn.cube_dir = turn.store_dir + "/vorn3d";
  orlem::texel_cube_open(turn.cube_dir);
  turn.spine = orlem::spine_run(turn.message, turn.speaker, turn.in_game_session ? "game" : "chat", true,
                                turn.spine_code, turn.spine_tag, turn.spine_trace);
  if (!turn.spine.passed && turn.spine.law_category >= 0 &&
      tavrel::match_harm_phrases(turn.message, turn.spine.law_category)) {
    outcome.reply_text += kHarmRefusal;
    return OpeningEnd::replied;
  }

  add_tailored_personality(turn);
  turn.game_account = adapter_game_account(turn);
  turn.skill_domain = turn.in_game_session ? "game:" + turn.game_account : "chat";
  // A replayed scenario has no user ids: its asker keys the row.
  const int64_t author_id = turn.chat != nullptr ? turn.chat->author_id : -1;
  turn.pending_key = author_id >= 0 ? std::to_string(author_id) : std::string(turn.speaker);
  if (turn.in_game_session) critic_feedback(turn);

  if (orlem::skills_recall(turn.store_dir, turn.skill_domain, turn.message, turn.skills_block,
                           turn.recalled_skill_ids) > 0) {
    turn.user_text += kSkillsHeader;
    turn.user_text += turn.skills_block;
    turn_log(turn, " [skills recalled]\n" + turn.skills_block);
  }
  turn.tmap_dir = turn.store_dir + "/tmap";
  return OpeningEnd::go_on;
}

}  // namespace reply
