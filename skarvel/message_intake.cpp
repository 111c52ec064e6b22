#include "skarvel/message_intake.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "env/base/ascii.h"
#include "env/base/log_text.h"
#include "env/base/pieces.h"
#include "env/claims/record_lookup.h"
#include "platform/bounded.h"
#include "platform/held_writes.h"
#include "platform/output.h"
#include "platform/socketio_client.h"
#include "platform/stop_signal.h"
#include "reply/pick_reaction.h"
#include "skarvel/addressing.h"
#include "skarvel/agent_names.h"
#include "skarvel/chat_message.h"
#include "skarvel/name_list.h"
#include "skarvel/session/speaker_name.h"
#include "skarvel/users_list.h"

namespace skarvel {
namespace {


bool holds(const std::vector<int64_t>& ids, int64_t id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); }

// Records that cannot be appended (the file refused, or its folder not made
// yet while the data folder was refused) are held, the newest within a
// megabyte, and appended once the file opens, before the next record.
const platform::HeldKind& held_history_kind() {
  static const platform::HeldKind kind{.max_bytes = std::size_t{1} << 20, .append = true};
  return kind;
}

bool has_control_byte(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

// This channel's records, oldest first.
base::ChatRecords channel_records_of(const ChatHistory& history, std::string_view channel_code) {
  base::ChatRecords records;
  for (std::size_t i = 0; i < history.codes.size(); ++i) {
    if (history.codes[i] == channel_code) records.push_back(history.records[i]);
  }
  return records;
}

// A listed game whose message renders to nothing speaks a format this reader
// no longer knows: say so, since its moves would go unseen.
void notice_unreadable_game_message(const ChatMessage& message, const RarorSession& session) {
  if (!base::trim_blanks(message.rendered_text).empty()) return;
  if (!message.username || !name_listed(session.users_text, *message.username)) return;
  platform::log_line("env ! message " + std::to_string(message.id) + " from " + base::log_safe(*message.username) +
                     " has nothing this reader can show: its message format changed");
}

// Logs the message once, in memory and on disk; true when it was logged before.
bool log_once(RarorSession& session, const ChatMessage& message) {
  const bool logged = holds(session.logged_ids, message.id) ||
                      kept_id(session.ids_above_seen, message.channel_code, message.id) != KeptId::none;
  keep_id(session.ids_above_seen, message.channel_code, message.id, false);
  if (logged) return true;
  platform::bounded_add(session.logged_ids, message.id, logged_ids_cap);
  base::ChatRecord record{history_record(message.speaker, message.rendered_text), message.user_id == session.self_id};
  // chan_hist.jsonl is read line by line and a channel code is kept as it
  // came: one with control bytes stays out of the file, so it can never be
  // read back as another line or another channel.
  if (!has_control_byte(message.channel_code)) {
    std::string line;
    append_chan_hist_line({message.id, message.channel_code, record.text, record.own}, line);
    platform::append_or_hold(session.chan_hist_path, line, held_history_kind());  // not reported otherwise
  }
  history_add(session.history, message.channel_code, std::move(record));
  return false;
}

AddressedAgent addressed_agent(const RarorSession& session, const AgentSettings& settings) {
  return {.self_id = session.self_id, .names = agent_names(session, settings), .peers_list = settings.peers_list};
}

}  // namespace

std::optional<AddressedMessage> take_in_message(RarorSession& session, const AgentSettings& settings, char tag,
                                                const platform::JsonValue& root, const ReactionPick& pick,
                                                const FrameSender& send) {
  std::optional<ChatMessage> decoded = decode_chat_message(tag, root);
  if (!decoded) return std::nullopt;
  ChatMessage& message = *decoded;
  {
    // Only a bot account can be the peer persona: a person who takes its name is not.
    const bool peer_account = message.username && message.bot && name_listed(settings.peers_list, *message.username);
    message.speaker = speaker_name(message.speaker, message.user_id, session.self_id,
                                   agent_names(session, settings), peer_account);
  }

  // The channel as it stood before this message.
  base::ChatRecords channel_records = channel_records_of(session.history, message.channel_code);
  std::string listed_user_lines;
  env::record_lookup(session.users_text, channel_records, listed_user_lines);

  notice_unreadable_game_message(message, session);
  const bool already_logged = log_once(session, message);

  if (message.user_id == session.self_id) {
    if (!holds(session.own_seen_ids, message.id)) {
      platform::bounded_add(session.own_seen_ids, message.id, own_seen_ids_cap);
    }
    return std::nullopt;
  }

  const AddressedAgent agent = addressed_agent(session, settings);
  const bool to_agent = replies_to_agent(message, session.own_ids);
  const bool named = names_agent(message.content, agent);
  if (message.username) {
    const SenderFacts sender{.user_id = message.user_id,
                             .owner_id = settings.owner_id,
                             .replies_to_agent = to_agent,
                             .names_agent = named,
                             .bot = message.bot};
    if (apply_users_list_rules(session.users_text, settings.users_path, *message.username, sender,
                               settings.bot_name)) {
      return std::nullopt;
    }
  }
  if (message.user_id != settings.owner_id && to_agent && !named) return std::nullopt;
  if (holds(session.answered_ids, message.id) ||
      kept_id(session.ids_above_seen, message.channel_code, message.id) == KeptId::heard) {
    return std::nullopt;
  }

  Addressing addressing = decide_addressing(message, agent, session.own_seen_ids);

  // Messages behind a stop request keep their bookkeeping, and nothing more;
  // so do those behind a stop from outside, which no reply may hold up.
  const bool held = replies_on_hold() || platform::stop_signal_received();
  if (tag != intake_heartbeat && !already_logged && !addressing.from_bot_or_peer && !held) {
    std::string emoji;
    const int level = pick(message.content, addressing.addressed, message.id, emoji);
    reaction_step(session.reaction_pace,
                  {message.channel_code, message.content, addressing.addressed, message.id, message.reply_to}, level,
                  emoji, settings.bot_name, send);
  }

  if (!addressing.addressed || held) return std::nullopt;
  if (tag == intake_heartbeat) ++session.answered_count;
  return AddressedMessage{.message = std::move(message),
                          .from_bot_or_peer = addressing.from_bot_or_peer,
                          .channel_records = std::move(channel_records),
                          .listed_user_lines = std::move(listed_user_lines),
                          .reply_quote = std::move(addressing.reply_quote)};
}

void message_intake(RarorSession& session, const AgentSettings& settings, char tag, const platform::JsonValue& root) {
  const FrameSender send_on_link = [&session](std::string_view frame) {
    if (!platform::sio_emit_raw(session.link, frame)) return false;
    (void)platform::sio_poll(session.link);
    return true;
  };
  std::optional<AddressedMessage> addressed =
      take_in_message(session, settings, tag, root, &reply::pick_reaction, send_on_link);
  if (addressed) prepare_turn(session, settings, *addressed);
}

}  // namespace skarvel
