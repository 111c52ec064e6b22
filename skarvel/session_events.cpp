/*
 * Handles the three Raror session events and parses heartbeat.seen text into per-channel last seen
 * ids. session-info records the agent's identity and asks for the channel list. channels-list
 * prints the banner, sends the waiting replies again, rebuilds the module-wide channels from
 * seen_text and makes the next poll due at once. message-history moves one listed channel's last
 * seen id and queues its newer messages, tagged 'b', on session.intake_queue. A history is dropped
 * unless a channels-list has already put its code in channels.
 */
#include "skarvel/session_events.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "env/base/json_escape.h"
#include "env/base/log_text.h"
#include "platform/bounded.h"
#include "platform/numbers.h"
#include "platform/output.h"
#include "skarvel/history_restore.h"
#include "skarvel/session/message_retry.h"
#include "skarvel/session/module_globals.h"

namespace skarvel {

namespace {

using platform::JsonKind;
using platform::JsonValue;

// Turns an absent event argument into an absent member, so the handlers can pass data through
// without checking it first.
const JsonValue* member_of(const JsonValue* data, std::string_view name, JsonKind kind) {
  return data == nullptr ? nullptr : platform::json_member_of(*data, name, kind);
}

// Only a JSON boolean true counts: an integer 1 or a string leaves the flag false.
bool is_true(const JsonValue* data, std::string_view name) {
  const JsonValue* value = member_of(data, name, JsonKind::boolean);
  return value != nullptr && value->boolean;
}

// A missing flag, a string such as "yes" or a boolean false is not a forum; an integer counts when
// nonzero, so 1 is a forum and 0 is not.
bool is_forum(const JsonValue& element) {
  const JsonValue* flag = platform::json_member(element, "is_forum");
  if (flag == nullptr) return false;
  if (flag->kind == JsonKind::integer) return flag->integer != 0;
  return flag->kind == JsonKind::boolean && flag->boolean;
}

// The banner counts what the server listed, forums and malformed entries too.
std::size_t direct_children(const JsonValue* data) {
  // The count is taken before any filtering: five listed elements, two of them forums, still give
  // 5.
  if (data == nullptr) return 0;
  return data->kind == JsonKind::object ? data->members.size() : data->items.size();
}

// The username goes through log_safe so that it cannot start a log line of its own; the tests
// expect an embedded newline to appear as a blank.
void print_listening_banner(const RarorSession& session, const AgentSettings& settings, std::size_t listed) {
  platform::log_line(settings.bot_name + " (native Zorlan) listening as " + base::log_safe(session.self_username) +
                     " (id=" + std::to_string(session.self_id) + ") on " + settings.raror_url + " in " +
                     std::to_string(listed) + " channels (restored " +
                     std::to_string(session.history.records.size()) + " hist msgs), heartbeat every " +
                     platform::format_double(heartbeat_s) + " s, capped peers: " + settings.peers_text +
                     " plus any bot account");
}

// Every waiting reply goes out once more; one whose link drops again waits
// for the next reconnection instead of being lost.
void resend_waiting_replies(RarorSession& session, const AgentSettings& settings) {
  // The swap leaves the session queue empty before any send. Payloads that fail again are pushed
  // into that fresh queue in their original order, and none is queued twice.
  std::vector<std::string> waiting;
  waiting.swap(session.resend_queue);
  for (std::string& payload : waiting) {
    const bool sent = emit_send_message(session.link, payload);
    // This line is logged for every attempt, whether the send went out or not.
    platform::log_line(settings.bot_name + " resent a reply after reconnect");
    if (!sent) session.resend_queue.push_back(std::move(payload));
  }
}

// Example: code g"1 with message {"id":2} gives b{"channelCode":"g\"1","message":{"id":2}}. The
// message is re-serialised compactly, not copied as received.
std::string heartbeat_item(std::string_view code, const JsonValue& message) {
  std::string item(1, intake_heartbeat);
  item += "{\"channelCode\":\"";
  base::json_escape_lite(code, item);
  item += "\",\"message\":";
  item += platform::json_compact(message);
  item += '}';
  return item;
}

}  // namespace

void on_session_info(RarorSession& session, const AgentSettings& settings, const JsonValue* data) {
  // An id of any other kind, such as the string "8", keeps the old value.
  if (const JsonValue* id = member_of(data, "id", JsonKind::integer)) session.self_id = id->integer;
  const JsonValue* name = member_of(data, "username", JsonKind::string);
  // Any different name replaces the old one, the empty string included. The history's speakers are
  // relabelled only on a real change.
  if (name != nullptr && name->text != session.self_username) {
    session.self_username = name->text;
    show_speakers_as_now(session.history, {.persona = settings.bot_name, .account = session.self_username},
                         settings.peers_list);
  }
  // Recomputed on every event: it is false unless "bot" or "is_bot" is a boolean true, so an
  // earlier true does not survive.
  session.self_is_bot = is_true(data, "bot") || is_true(data, "is_bot");
  (void)platform::sio_emit(session.link, "get-channels", "");
}

void on_channels_list(RarorSession& session, const AgentSettings& settings, const JsonValue* data) {
  // The banner comes first and uses the count of all listed elements, not the number of channels
  // kept.
  print_listening_banner(session, settings, direct_children(data));
  resend_waiting_replies(session, settings);

  // The previous list is always dropped. If data is not an array, the list stays empty.
  channels.clear();
  if (data != nullptr && data->kind == JsonKind::array) {
    // seen_text is parsed once here rather than once for each element.
    const SeenIds seen = seen_ids_in(session.seen_text);
    for (const JsonValue& element : data->items) {
      const JsonValue* code = platform::json_member_of(element, "code", JsonKind::string);
      // Elements without a string code are skipped, as are forums. A code listed twice yields two
      // entries.
      if (code == nullptr || is_forum(element)) continue;
      // A code with no seen line gets -1, which makes its first history only prime it.
      channels.push_back({code->text, last_seen_id(seen, code->text)});
    }
  }
  // Moves the last poll back by one full interval, so the next heartbeat poll is already due.
  last_poll_time = -heartbeat_s;
}

void on_message_history(RarorSession& session, const JsonValue* data) {
  // A missing or non-string channelCode ignores the whole event.
  const JsonValue* code = member_of(data, "channelCode", JsonKind::string);
  if (code == nullptr) return;
  // The last entry of a code listed twice is the one that moves.
  auto found = std::find_if(channels.rbegin(), channels.rend(),
                            [&](const SessionChannel& channel) { return channel.code == code->text; });
  // The search runs from the back, so with duplicates only the last entry moves. An unknown code
  // changes nothing.
  if (found == channels.rend()) return;
  SessionChannel& channel = *found;

  // old keeps the -1 marker for the test below, while the channel itself is primed to 0 even when
  // the messages array is missing. The next batch then queues every id above 0.
  const int64_t old = channel.last_seen_id;
  if (old < 0) channel.last_seen_id = 0;
  const JsonValue* messages = member_of(data, "messages", JsonKind::array);
  if (messages == nullptr) return;
  for (const JsonValue& message : messages->items) {
    const JsonValue* user_id = platform::json_member_of(message, "user_id", JsonKind::integer);
    const JsonValue* reply_to = platform::json_member_of(message, "reply_to", JsonKind::integer);
    // This check runs before the id filter, so older messages also record what the agent answered.
    // A null reply_to is not an integer and is skipped, and an id already in the list is not added
    // again.
    if (user_id != nullptr && reply_to != nullptr && user_id->integer == session.self_id &&
        std::find(session.answered_ids.begin(), session.answered_ids.end(), reply_to->integer) ==
            session.answered_ids.end()) {
      // Bounded like every other add, so the list cannot grow without end.
      platform::bounded_add(session.answered_ids, reply_to->integer, answered_ids_cap);
    }
    const JsonValue* id = platform::json_member_of(message, "id", JsonKind::integer);
    // The running maximum decides what is new. With last seen 6 and ids 5, 9, 7: 5 is skipped, 9
    // is queued and becomes the maximum, and 7 is then skipped. Ids that are missing or not
    // integers never count.
    if (id == nullptr || id->integer <= channel.last_seen_id) continue;
    channel.last_seen_id = id->integer;
    // A batch for a channel that was at -1 only moves the id. For example, ids 5, 9, 7 leave it at
    // 9 with nothing queued.
    if (old >= 0) session.intake_queue.push_back(heartbeat_item(code->text, message));
  }
}

SeenIds seen_ids_in(std::string_view seen_text) {
  SeenIds seen;
  while (!seen_text.empty()) {
    const std::size_t end = seen_text.find('\n');
    const std::string_view line = seen_text.substr(0, end);
    // A final line without a trailing LF is still read.
    seen_text = end == std::string_view::npos ? std::string_view() : seen_text.substr(end + 1);
    // A number holds no blank, so the blank before it is the line's last:
    // the code is all before that, blanks of its own included.
    const std::size_t blank = line.rfind(' ');
    // A line with no blank names no code and is skipped.
    if (blank == std::string_view::npos) continue;
    // The tests show that "+7" and "-2" parse, while "x", an empty rest, "5\r" and values past
    // int64 do not. "g  5" parses as code "g " with id 5, so it does not match code "g".
    const std::optional<int64_t> id = platform::parse_int64(line.substr(blank + 1));
    if (!id) continue;
    const std::string_view code = line.substr(0, blank);
    // A later valid line overwrites an earlier one. A later line that fails to parse leaves the
    // earlier id in place.
    if (auto found = seen.find(code); found != seen.end()) {
      found->second = *id;
    } else {
      seen.emplace(code, *id);
    }
  }
  return seen;
}

int64_t last_seen_id(const SeenIds& seen, std::string_view code) {
  const auto found = seen.find(code);
  // -1 marks a channel never seen, which is the priming marker on_message_history checks.
  return found == seen.end() ? -1 : found->second;
}

int64_t last_seen_id_in(std::string_view seen_text, std::string_view code) {
  // This reparses the whole text on every call, so for many codes, seen_ids_in and last_seen_id
  // are used instead.
  return last_seen_id(seen_ids_in(seen_text), code);
}

}  // namespace skarvel
