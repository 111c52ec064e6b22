#include "skarvel/reply_dispatch.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "env/base/ascii.h"
#include "env/base/log_text.h"
#include "env/base/pieces.h"
#include "env/base/text_match.h"
#include "env/claims/command_tokens.h"
#include "orlem/learn/extract_fact.h"
#include "platform/bounded.h"
#include "skarvel/id_lists.h"
#include "skarvel/session/module_globals.h"
#include "skarvel/reply_delivery.h"
#include "skarvel/resume_requests.h"
#include "skarvel/users_list.h"

namespace skarvel {

namespace {

ReplyTurn reply_turn = &reply::llm_reply;


bool asks_to_continue(std::string_view request_text) {
  return base::contains_ci(request_text, "continue") || base::contains_ci(request_text, "keep going") ||
         base::contains_ci(request_text, "go on");
}

std::string request_text_of(std::string_view turn_text, const base::ChatRecord& reply_quote_record) {
  const std::string_view reply_quote = reply_quote_record.text;
  std::string request(turn_text);
  if (!reply_quote.empty()) {
    request.push_back('\n');
    request.append(reply_quote);
  }
  return request;
}

// The sent ids join own_ids; only the newest own_ids_cap are kept.
void keep_sent_ids(RarorSession& session, const ChannelAdapter& adapter) {
  session.own_ids.insert(session.own_ids.end(), adapter.sent_ids.begin(), adapter.sent_ids.end());
  if (session.own_ids.size() > own_ids_cap) {
    session.own_ids.erase(session.own_ids.begin(),
                          session.own_ids.begin() + static_cast<std::ptrdiff_t>(session.own_ids.size() - own_ids_cap));
  }
}

// The turn only appends to its copy of the users list, so a length other than
// the one it was given means it met new game accounts. When the adapter had the
// whole list, its copy is the list now; when it had only the head of a longer
// list, what it added goes behind the whole list, so no name is lost.
void take_back_users(RarorSession& session, const AgentSettings& settings, const TurnInputs& turn) {
  const std::string& copy = turn.adapter.users_text;
  if (copy.size() == turn.users_given_bytes) return;
  // A list mended since the turn began is the one its names go behind.
  users_list_take_mended(session.users_text, settings.users_path, settings.bot_name);
  if (turn.users_given_bytes == session.users_text.size()) {
    session.users_text = copy;
  } else if (copy.size() > turn.users_given_bytes) {
    if (!session.users_text.empty() && session.users_text.back() != '\n') session.users_text.push_back('\n');
    session.users_text.append(copy, turn.users_given_bytes);
  } else {
    return;
  }
  users_list_save(settings.users_path, session.users_text);
}

void send_stop_notice(RarorSession& session, const AgentSettings& settings, const AddressedMessage& addressed) {
  const ChatMessage& message = addressed.message;
  const int64_t target = stop_message_id > 0 ? stop_message_id : message.id;
  if (stop_message_id > 0 &&
      std::find(session.answered_ids.begin(), session.answered_ids.end(), stop_message_id) ==
          session.answered_ids.end()) {
    platform::bounded_add(session.answered_ids, stop_message_id, answered_ids_cap);
  }
  const std::string& addressee = stop_requester.empty() ? message.speaker : stop_requester;
  send_reply(session.link, session.resend_queue, message.channel_code, target, stop_notice, session.self_is_bot,
             settings.bot_name, addressee);
  stop_pending = false;
  hold_replies();
}

}  // namespace

void set_reply_turn(ReplyTurn turn) {
  reply_turn = turn != nullptr ? turn : static_cast<ReplyTurn>(&reply::llm_reply);
}

void game_transcript(const base::ChatRecords& records, base::ChatRecords& out) {
  for (const base::ChatRecord& record : records) {
    if (record.text.empty()) continue;
    const std::size_t colon = record.text.find(':');
    const std::string_view said = colon == std::string::npos ? std::string_view(record.text)
                                                             : std::string_view(record.text).substr(colon + 1);
    if (record.own && !env::looks_like_command(said)) continue;
    base::ChatRecord line{{}, record.own};
    base::append_prompt_line(record.text, line.text);
    out.push_back(std::move(line));
  }
}

void chat_transcript(const base::ChatRecords& records, std::string_view speaker, std::string_view request_text,
                     base::ChatRecords& out, std::string_view users_text) {
  const bool resume = asks_to_continue(request_text);
  int64_t count = 0;
  count_transcript_records(records, users_text, request_text, count);
  int64_t index = 0;
  select_transcript_lines(records, users_text, request_text, speaker, index, count, resume, out);
}

void dispatch_reply(RarorSession& session, const AgentSettings& settings, const AddressedMessage& addressed,
                    TurnInputs& turn) {
  const ChatMessage& message = addressed.message;
  base::ChatRecords transcript;
  if (turn.game_session) {
    game_transcript(addressed.channel_records, transcript);
  } else {
    chat_transcript(addressed.channel_records, message.speaker, request_text_of(turn.turn_text, addressed.reply_quote),
                    transcript, session.users_text);
  }
  // No owner configured is -1, which no chat account has.
  const bool is_owner = settings.owner_id != -1 && message.user_id == settings.owner_id;
  const bool ready = reply_turn(turn.adapter, settings.model_chat_url, settings.env_chat_url, settings.model_base_url,
                                settings.bot_name, settings.facts_text, message.speaker, turn.turn_text,
                                addressed.reply_quote, transcript, addressed.listed_user_lines, is_owner,
                                turn.game_session, settings.texel_dir, turn.outcome);

  // Done whatever the turn gave, a stop included.
  keep_sent_ids(session, turn.adapter);
  merge_and_save_id_lists(settings.ids_path, session.answered_ids, session.own_ids, session.own_seen_ids);
  take_back_users(session, settings, turn);

  if (stop_pending) {
    send_stop_notice(session, settings, addressed);
    return;
  }
  const std::string& reply_text = turn.outcome.reply_text;
  if (!ready || reply_text.empty()) return;
  // A turn that repeats itself in the same channel stays silent.
  if (reply_text == session.last_reply && message.channel_code == session.last_channel) return;
  session.last_reply = reply_text;
  session.last_channel = message.channel_code;
  send_reply(session.link, session.resend_queue, message.channel_code, message.id, reply_text, session.self_is_bot,
             settings.bot_name, message.speaker);
  orlem::extract_fact(settings.env_chat_url, settings.model_chat_url);
}

}  // namespace skarvel
