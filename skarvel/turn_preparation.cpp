#include "skarvel/turn_preparation.h"

#include <algorithm>
#include <vector>

#include "env/base/ascii.h"
#include "env/base/log_text.h"
#include "env/base/text_reading.h"
#include "env/core/game_knowledge.h"
#include "orlem/store/verify_facts.h"
#include "platform/bounded.h"
#include "platform/output.h"
#include "platform/utf8.h"
#include "skarvel/agent_names.h"
#include "skarvel/game_triage.h"
#include "skarvel/reply_dispatch.h"
#include "skarvel/session/speaker_name.h"

namespace skarvel {

namespace {

// Replies to more taken-up messages in a row from bots and peers than this
// would let two bots talk to each other for ever.
constexpr int64_t bot_run_max = 5;

bool reply_hold = false;

constexpr std::size_t told_authors_cap = 64;

void print_heard_line(RarorSession& session, const AgentSettings& settings, const ChatMessage& message) {
  const char* arrival = message.arrival == Arrival::caught_by_heartbeat ? ", caught by heartbeat" : ", live";
  platform::log_line(settings.bot_name + " heard " + base::log_safe(message.speaker) + " in #" +
                     base::log_safe(message.channel_code) + " (message " + std::to_string(message.id) + arrival + ")");
  // The owner file names the owner by this number, which no chat page
  // shows: the first heard message of each author but the owner tells it.
  // An author heard again moves to the end, so that the cap forgets the one
  // heard longest ago, never one who keeps writing among newcomers.
  if (message.user_id == settings.owner_id) return;
  std::vector<int64_t>& told = session.told_author_ids;
  if (const auto at = std::find(told.begin(), told.end(), message.user_id); at != told.end()) {
    std::rotate(at, at + 1, told.end());
    return;
  }
  platform::bounded_add(told, message.user_id, told_authors_cap);
  platform::log_line(settings.bot_name + " heard user " + std::to_string(message.user_id) + " (" +
                     base::log_safe(name_without_id_label(message.speaker, message.user_id)) +
                     "), who is not the owner: " +
                     base::log_safe(settings.data_dir) + "/owner.json names " +
                     (settings.owner_id == -1 ? std::string("none") : "user " + std::to_string(settings.owner_id)));
}

// Of a list longer than the adapter holds, the whole lines that fit.
std::size_t users_bytes_for_adapter(std::string_view users_text) {
  if (users_text.size() <= adapter_users_text_capacity) return users_text.size();
  const std::size_t last_line_end = users_text.rfind('\n', adapter_users_text_capacity - 1);
  return last_line_end == std::string_view::npos ? 0 : last_line_end + 1;
}

// A message that does nothing but call the agent by name: an at-mention of
// it or one of its names, with at most punctuation around. Whatever letter or
// digit is left, in any script, asks something.
bool is_bare_call(const env::AgentNames& agent, std::string_view content) {
  return !base::holds_letter_or_digit(env::without_agent_names(content, agent));
}

}  // namespace

bool replies_on_hold() { return reply_hold; }
void hold_replies() { reply_hold = true; }
void end_reply_hold() { reply_hold = false; }

void last_line_of_speaker(const base::ChatRecords& records, std::string_view speaker, std::string_view message,
                          std::string& out) {
  for (const base::ChatRecord& entry : records) {
    const std::string_view record = entry.text;
    const std::size_t colon = record.find(':');
    // Not the message itself, nor a line that repeats it.
    if (!entry.own && colon != std::string_view::npos && base::equals_folded(record.substr(0, colon), speaker) &&
        !base::contains_folded(record, message)) {
      out.assign(base::trim_blanks(record.substr(colon + 1)));
    }
  }
}

std::optional<TurnInputs> turn_inputs(RarorSession& session, const AgentSettings& settings,
                                      const AddressedMessage& addressed) {
  const ChatMessage& message = addressed.message;
  print_heard_line(session, settings, message);
  // From here on the message counts as answered, whatever follows; however
  // many come after it, a poll that brings it again finds it heard.
  platform::bounded_add(session.answered_ids, message.id, answered_ids_cap);
  keep_id(session.ids_above_seen, message.channel_code, message.id, true);
  if (addressed.from_bot_or_peer) {
    ++session.bot_run;
    if (session.bot_run > bot_run_max) return std::nullopt;
  } else {
    session.bot_run = 0;
  }

  TurnInputs turn(session.link);
  turn.adapter.channel_code.assign(platform::utf8_head(message.channel_code, adapter_channel_code_max_bytes));
  turn.adapter.self_id = session.self_id;
  turn.adapter.self_username = session.self_username;
  turn.adapter.author_id = message.user_id;
  turn.adapter.owner_id = settings.owner_id;
  turn.users_given_bytes = users_bytes_for_adapter(session.users_text);
  turn.adapter.users_text.assign(session.users_text, 0, turn.users_given_bytes);

  std::string prior_line;
  last_line_of_speaker(addressed.channel_records, message.speaker, message.content, prior_line);
  const env::AgentNames agent = agent_names(session, settings);
  const bool from_prior_line =
      is_bare_call(agent, message.content) && addressed.reply_quote.text.empty() && !prior_line.empty();
  turn.turn_text = from_prior_line ? prior_line : message.content;

  turn.game_session = triage_message(agent, session.users_text, addressed.channel_records,
                                     addressed.listed_user_lines, turn.turn_text, addressed.reply_quote, prior_line,
                                     env::game_knowledge().catalog);
  platform::log_line(settings.bot_name + " game session: " + (turn.game_session ? "true" : "false"));

  // The owner's words prove facts only when they are the owner's own message:
  // a line taken from the history is matched by name alone, and another
  // account may carry a name that differs only in letter case.
  const bool owner = settings.owner_id != -1 && message.user_id == settings.owner_id;
  if (owner && !from_prior_line) orlem::verify_facts(settings.bot_name, "user:" + message.speaker, turn.turn_text);
  return turn;
}

void prepare_turn(RarorSession& session, const AgentSettings& settings, const AddressedMessage& addressed) {
  if (replies_on_hold()) return;
  std::optional<TurnInputs> turn = turn_inputs(session, settings, addressed);
  if (turn) dispatch_reply(session, settings, addressed, *turn);
}

}  // namespace skarvel
