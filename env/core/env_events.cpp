/*
 * Reads the chat events waiting on a channel adapter's link while a run plays a game there. Each
 * event is first deferred for the event loop, then parsed. Only new-message, message-edited and
 * message-bot-parts events of the adapter's channel are read; the first two kinds carry a JSON
 * array whose first item is an object. A new message is one of four things: the run's own message
 * (it may become the anchor), a stop request (it sets the session stop globals and is cut back out
 * of the deferred events), a game answer accepted by env_reply_accepted, or nothing. An edit is
 * read only when it targets an id already in reply_ids. Accepted text is stripped of markup, cut
 * to kEnvReplyMessageBytes and appended to reply, and its author is appended to authors. The
 * adapter's id lists, users_text and foreign_command_id are shared state that each read updates.
 */
#include "env/core/env_events.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>

#include "env/base/ascii.h"
#include "env/base/log_text.h"
#include "env/base/text_reading.h"
#include "env/claims/agent_names.h"
#include "env/claims/chat_markup.h"
#include "env/claims/command_tokens.h"
#include "env/claims/reply_attribution.h"
#include "env/claims/stop_request.h"
#include "platform/json.h"
#include "platform/output.h"
#include "platform/socketio_client.h"
#include "platform/utf8.h"
#include "skarvel/session/deferred_events.h"
#include "skarvel/session/message_render.h"
#include "skarvel/session/module_globals.h"

namespace env {

namespace {

using platform::JsonKind;
using platform::JsonValue;

// Put before an edited answer's new text so the model can tell a change from a fresh reply.
constexpr std::string_view kChangedHeader = "(the message changed:)\n";
constexpr std::string_view kUnreadable = "(a reply came, but in a form that could not be read)";

// One event as taken from the link: its name and its argument array.
struct EnvEvent {
  std::string name;
  // The JSON text of the event's argument array; read_event parses it and uses only its first
  // item.
  std::string payload;
};

// Linear search; the id lists are searched on every event.
bool holds(const std::vector<int64_t>& ids, int64_t id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); }

// A whole line of the text, case folded.
bool has_line_ci(std::string_view text, std::string_view name) {
  // Walks LF-separated lines; a trailing LF ends the loop without testing an empty line. Example:
  // "MineBot\nFishBot\n" with "fishbot" matches at the second line.
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    if (base::equals_folded(text.substr(at, end - at), name)) return true;
    at = end + 1;
  }
  return false;
}

// The rendered message without the game's markup, cut to its share.
void append_cut(std::string_view rendered, std::string& reply) {
  std::string clean;
  strip_chat_markup(rendered, clean, true);
  // utf8_head keeps at most kEnvReplyMessageBytes (1777) without splitting a character, so a
  // 5000-byte answer of two-byte characters keeps 1776 bytes.
  reply += platform::utf8_head(clean, kEnvReplyMessageBytes);
}

// Names with bytes below 0x20 could forge lines of the users list.
bool is_plain_name(std::string_view name) {
  // Rejects every byte below 0x20, LF included, so a name like "Game\nbot" is neither added to
  // users_text nor to authors.
  return std::none_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

// The stop path: the request is consumed, so it is taken back from what the
// event loop will see.
void take_stop(const JsonValue& message, int64_t id, std::size_t deferred_before) {
  skarvel::stop_pending = true;
  skarvel::stop_message_id = id;
  skarvel::stop_requester.clear();
  if (std::optional<std::string> name = platform::json_string_member(message, "username"))
    skarvel::stop_requester.assign(platform::utf8_head(*name, skarvel::stop_requester_max));
  // read_env_events measured deferred_before just before deferring this event, so cutting back to
  // that length removes only the stop message; events deferred earlier stay for the loop.
  skarvel::cut_deferred_events(deferred_before);
}

// The names the run's readers know the agent by: the run's persona and the
// account's name, as the intake takes them.
AgentNames run_agent_names(const skarvel::ChannelAdapter& adapter) {
  return {.persona = skarvel::run_bot_name, .account = adapter.self_username};
}

bool addresses_bot(const skarvel::ChannelAdapter& adapter, std::string_view content, bool has_reply_to,
                   int64_t reply_to) {
  // A reply to the anchor or to any id the run sent counts as addressing the bot, whatever the
  // text says.
  if (has_reply_to && (reply_to == adapter.anchor_id || holds(adapter.sent_ids, reply_to))) return true;
  const AgentNames agent = run_agent_names(adapter);
  return at_mentions_agent(content, agent) || names_agent_as_word(content, agent);
}

enum class Read { skipped, appended, stopped };

Read read_change(skarvel::ChannelAdapter& adapter, const JsonValue& event, std::string& reply) {
  const std::optional<int64_t> id = platform::json_int_member(event, "messageId");
  if (!id || !holds(adapter.reply_ids, *id)) return Read::skipped;
  std::string rendered;
  skarvel::message_to_text(event, *id, rendered, &adapter.controls_text);
  if (!reply.empty()) reply += '\n';
  reply += kChangedHeader;
  append_cut(rendered, reply);
  return Read::appended;
}

Read read_new_message(skarvel::ChannelAdapter& adapter, const JsonValue& message, std::size_t payload_bytes,
                      std::size_t deferred_before, bool drain, std::string& reply, std::string& authors) {
  const std::optional<int64_t> id = platform::json_int_member(message, "id");
  const std::optional<int64_t> user_id = platform::json_int_member(message, "user_id");
  if (!id || !user_id) return Read::skipped;
  const std::optional<std::string> username = platform::json_string_member(message, "username");
  const std::optional<int64_t> reply_to = platform::json_int_member(message, "reply_to");

  // The run's own messages are never answers. The first one seen while anchor_id is negative
  // becomes the anchor and joins sent_ids; later ones change nothing.
  if (*user_id == adapter.self_id) {
    if (adapter.anchor_id < 0) {
      adapter.anchor_id = *id;
      skarvel::adapter_add_id(adapter.sent_ids, *id);
    }
    return Read::skipped;
  }

  // A game is who the run talks to: a listed account or one the server marks
  // as a bot, never the owner.
  const bool is_owner = adapter.owner_id >= 0 && *user_id == adapter.owner_id;
  // The owner is excluded even when listed. Example: users_text "boss\n" and the owner posting as
  // boss gives listed false, so without a true bot flag the message is not from the environment.
  const bool listed = !is_owner && username && has_line_ci(adapter.users_text, *username);
  const JsonValue* bot = platform::json_member_of(message, "bot", JsonKind::boolean);
  const bool bot_true = bot != nullptr && bot->boolean;
  const bool from_environment = listed || (bot_true && !is_owner);
  const std::optional<std::string> content = platform::json_string_member(message, "content");

  // Messages flagged as bot never raise a stop, so a listed game saying "@nevo stop" is still read
  // as an answer.
  if (!bot_true && content) {
    const bool addressed = addresses_bot(adapter, *content, reply_to.has_value(), reply_to.value_or(0));
    // A listed account may be a person; only one who addresses the run stops it.
    if ((!listed || addressed) && is_stop_request(*content, run_agent_names(adapter), addressed)) {
      take_stop(message, *id, deferred_before);
      return Read::stopped;
    }
  }
  // An unlisted sender's message of two or more bytes starting with a sigil byte is recorded as
  // another player's command. In the test, a plain game answer that follows it is then not taken.
  if (!listed && content && content->size() > 1 && is_sigil_byte(static_cast<unsigned char>(content->front())))
    adapter.foreign_command_id = *id;

  // Acceptance is decided by env_reply_accepted from the thread, the sender kind, the last foreign
  // command and the drain flag.
  if (!env_reply_accepted(adapter.anchor_id, adapter.sent_ids, adapter.reply_ids, reply_to.has_value(),
                          reply_to.value_or(0), from_environment, *id, adapter.foreign_command_id, drain)) {
    return Read::skipped;
  }
  if (username && is_plain_name(*username)) {
    // An unlisted account whose answer was accepted joins users_text, so a bot account that
    // answers becomes a game for later reads; authors gets each name once, compared case-folded.
    if (!listed) skarvel::adapter_add_user(adapter, *username);
    if (!has_line_ci(authors, *username)) {
      authors += *username;
      authors += '\n';
    }
  }
  // The id is kept so that later edits of this answer are read by read_change.
  skarvel::adapter_add_id(adapter.reply_ids, *id);

  std::string rendered;
  skarvel::message_to_text(message, *id, rendered, &adapter.controls_text);
  // A message that renders to blanks only, such as an attachment without content, is still
  // reported: its size is logged and a placeholder stands in for its text.
  if (base::trim_blanks(rendered).empty()) {
    platform::log_line("env ! reply " + std::to_string(*id) + " from " + base::log_safe(username.value_or("")) +
                       " has nothing this reader can show (" + std::to_string(payload_bytes) +
                       " raw bytes): its message format changed");
    rendered += kUnreadable;
  }
  if (!reply.empty()) reply += '\n';
  append_cut(rendered, reply);
  return Read::appended;
}

Read read_event(skarvel::ChannelAdapter& adapter, const EnvEvent& event, std::size_t deferred_before, bool drain,
                std::string& reply, std::string& authors) {
  const bool change = event.name == "message-edited" || event.name == "message-bot-parts";
  if (!change && event.name != "new-message") return Read::skipped;
  const std::optional<JsonValue> root = platform::json_parse(event.payload);
  // Anything but an array whose first item is an object is skipped, but it has already been
  // deferred for the event loop.
  if (!root || root->kind != JsonKind::array || root->items.empty() || root->items[0].kind != JsonKind::object)
    return Read::skipped;
  const JsonValue& object = root->items[0];
  const std::optional<std::string> code = platform::json_string_member(object, "channelCode");
  // Events without a channelCode or with another channel's code are skipped.
  if (!code || *code != adapter.channel_code) return Read::skipped;
  if (change) return read_change(adapter, object, reply);
  const JsonValue* message = platform::json_member_of(object, "message", JsonKind::object);
  if (message == nullptr) return Read::skipped;
  return read_new_message(adapter, *message, event.payload.size(), deferred_before, drain, reply, authors);
}

}  // namespace

bool read_env_events(skarvel::ChannelAdapter& adapter, bool drain, std::string& reply, std::string& authors) {
  bool reported = false;
  EnvEvent event;
  while (platform::sio_take_event(adapter.link, event.name, event.payload) != platform::sio_no_event) {
    // Measured before defer_event, so take_stop can cut exactly this event if it turns out to be a
    // stop request.
    const std::size_t deferred_before = skarvel::deferred_events_length();
    skarvel::defer_event(event.name, event.payload);
    const Read read = read_event(adapter, event, deferred_before, drain, reply, authors);
    // Returns at once on a stop: events still on the link are not taken by this call.
    if (read == Read::stopped) return true;
    if (read == Read::appended) reported = true;
  }
  return reported;
}

}  // namespace env
