/*
 * Runs one reply turn. Each llm_reply overload builds a TurnState on its adapter and copies its
 * arguments into it before calling run_reply_turn. That function opens the turn, which may reply
 * at once, then routes it and builds the prompt. Rounds are played until one ends other than
 * next_round or kTurnRounds run out. An accepted draft passes final_gate, and every ready reply
 * then gets voice_cleanup before learn_from_turn.
 */
#include "reply/llm_reply.h"

#include "reply/act_call.h"
#include "reply/final_checks.h"
#include "reply/tool_loop.h"
#include "reply/turn_learning.h"
#include "reply/turn_opening.h"
#include "reply/turn_prompt.h"
#include "reply/turn_review.h"
#include "reply/turn_routing.h"
#include "reply/turn_state.h"

namespace reply {
namespace {

// One round after its start: the answer read, a forced act run, or the review
// of a draft.
RoundEnd play_round(TurnState& turn, ReplyOutcome& outcome) {
  switch (start_round(turn)) {
    case RoundStart::failed:
      return RoundEnd::no_reply;
    case RoundStart::out_of_time:
      return answer_now(turn, outcome);
    case RoundStart::forced_act:
      // A forced act runs on forced_act_text when it is set, otherwise on the message itself.
      return act_call(turn, turn.forced_act_text.empty() ? turn.message : std::string_view(turn.forced_act_text),
                      outcome);
    case RoundStart::answer:
      break;
  }
  const RoundEnd read = read_answer(turn, outcome);
  // Only a written draft goes on to review; every other end is returned as it is.
  return read == RoundEnd::draft_written ? review_draft(turn, outcome) : read;
}

}  // namespace

bool run_reply_turn(TurnState& turn, ReplyOutcome& outcome) {
  // A reply given at the opening ends the turn with true, skipping routing, rounds, cleanup and
  // learning.
  if (open_turn(turn, outcome) == OpeningEnd::replied) return true;
  route_turn(turn);
  open_prompt(turn);

  RoundEnd end = RoundEnd::next_round;
  // The loop stops at the first round that ends other than next_round. If every round asks for
  // another, end stays next_round and the reply_ready check decides.
  for (turn.round = 0; turn.round < kTurnRounds && end == RoundEnd::next_round; ++turn.round) {
    end = play_round(turn, outcome);
  }
  if (end == RoundEnd::no_reply) return false;
  // Only an accepted draft passes final_gate. Other ends reach the reply_ready check directly, so
  // they reply only where their own phase set that flag.
  if (end == RoundEnd::draft_accepted && !final_gate(turn, outcome)) return false;
  if (!turn.reply_ready) return false;
  voice_cleanup(turn, outcome);
  // Learning receives the outcome after voice_cleanup, so it sees the cleaned reply.
  learn_from_turn(turn, outcome);
  return true;
}

namespace {

bool reply_turn(TurnState& turn, std::string_view model_chat_url, std::string_view env_chat_url,
                std::string_view model_base_url, std::string_view bot_name, std::string_view facts_text,
                std::string_view speaker, std::string_view message, const base::ChatRecord& reply_context,
                const base::ChatRecords& transcript, std::string_view game_lines, bool asked_by_owner, bool in_game_session,
                std::string_view texel_dir, ReplyOutcome& outcome) {
  turn.model_chat_url = model_chat_url;
  turn.env_chat_url = env_chat_url;
  turn.model_base_url = model_base_url;
  turn.bot_name = bot_name;
  turn.facts_text = facts_text;
  turn.speaker = speaker;
  turn.message = message;
  // The quoted message is split into its text and whether it is the agent's own.
  turn.reply_context = reply_context.text;
  turn.reply_context_own = reply_context.own;
  turn.transcript = transcript;
  turn.game_lines = game_lines;
  turn.asked_by_owner = asked_by_owner;
  turn.in_game_session = in_game_session;
  turn.texel_dir = texel_dir;
  return run_reply_turn(turn, outcome);
}

}  // namespace

bool llm_reply(skarvel::ChannelAdapter& adapter, std::string_view model_chat_url, std::string_view env_chat_url,
               std::string_view model_base_url, std::string_view bot_name, std::string_view facts_text,
               std::string_view speaker, std::string_view message, const base::ChatRecord& reply_context,
               const base::ChatRecords& transcript, std::string_view game_lines, bool asked_by_owner,
               bool in_game_session, std::string_view texel_dir, ReplyOutcome& outcome) {
  // The two overloads differ only in the adapter the TurnState is built on.
  TurnState turn(adapter);
  return reply_turn(turn, model_chat_url, env_chat_url, model_base_url, bot_name, facts_text, speaker, message,
                    reply_context, transcript, game_lines, asked_by_owner, in_game_session, texel_dir, outcome);
}

bool llm_reply(skarvel::ReplayAdapter& adapter, std::string_view model_chat_url, std::string_view env_chat_url,
               std::string_view model_base_url, std::string_view bot_name, std::string_view facts_text,
               std::string_view speaker, std::string_view message, const base::ChatRecord& reply_context,
               const base::ChatRecords& transcript, std::string_view game_lines, bool asked_by_owner,
               bool in_game_session, std::string_view texel_dir, ReplyOutcome& outcome) {
  TurnState turn(adapter);
  return reply_turn(turn, model_chat_url, env_chat_url, model_base_url, bot_name, facts_text, speaker, message,
                    reply_context, transcript, game_lines, asked_by_owner, in_game_session, texel_dir, outcome);
}

}  // namespace reply
