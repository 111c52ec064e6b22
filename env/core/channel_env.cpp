/*
 * Sends one command to the game channel over a socket.io link and gathers what comes back.
 * adapter_send first drains pending channel events into reply. It then either presses a button
 * from the controls shown on a reply (a "bot-interaction" emit that waits for an ack) or posts a
 * plain "send-message". adapter_collect then polls until the answers fall quiet, a time limit
 * passes, a stop is pending or the link drops, folding ack errors and channel events into reply.
 * env_chat_call_typing keeps serving the channel and sending typing signals while a model call
 * runs.
 */
#include "env/core/channel_env.h"

#include <optional>

#include "env/base/json_escape.h"
#include "env/core/env_events.h"
#include "env/core/reply_controls.h"
#include "model/chat_client.h"
#include "platform/clock.h"
#include "platform/json.h"
#include "platform/socketio_client.h"
#include "skarvel/session/history_poll.h"
#include "skarvel/session/module_globals.h"

namespace env {

namespace {

// 10 passes of 100 ms read events for about one second before anything goes out.
constexpr int kDrainPasses = 10;
constexpr int64_t kDrainSliceMs = 100;
constexpr int64_t kCollectSliceMs = 50;
// Collection ends when no first answer arrives within 10 s, or after 2.7 s of quiet after an
// answer (7.7 s while reply_lacks_words holds). It never runs past 17 s.
constexpr double kFirstAnswerLimitS = 10.0;
constexpr double kQuietLimitS = 2.7;
constexpr double kQuietWithoutWordsS = 7.7;
constexpr double kCollectCapS = 17.0;
// -2 marks a plain message, apart from -1 (no such button) and the message ids of presses, which
// are 0 or more.
constexpr int64_t kPlainSend = -2;
constexpr std::string_view kNotPressed = "(not pressed: that button is not on a reply to you)";
constexpr std::string_view kCouldNotSend = "(could not send)";
constexpr std::string_view kConnectionDropped = "(connection dropped)";

// True when a stop request came: nothing may go out then.
bool drain(skarvel::ChannelAdapter& adapter, std::string& reply, std::string& authors) {
  for (int pass = 0; pass < kDrainPasses; ++pass) {
    // The stop flag is checked before and after each read, so a stop that arrives during the drain
    // prevents the send.
    if (skarvel::stop_pending) return true;
    (void)platform::sio_poll(adapter.link);
    read_env_events(adapter, true, reply, authors);
    if (skarvel::stop_pending) return true;
    platform::sleep_millis(kDrainSliceMs);
  }
  return false;
}

// Example: id 42 with customId "b" gives {"messageId":42,"customId":"b"}. A value "v" adds
// ,"values":["v"].
std::string press_payload(int64_t message_id, std::string_view custom_id, std::string_view value) {
  std::string payload = "{\"messageId\":" + std::to_string(message_id) + ",\"customId\":\"";
  base::json_escape_lite(custom_id, payload);
  payload += '"';
  if (!value.empty()) {
    payload += ",\"values\":[\"";
    base::json_escape_lite(value, payload);
    payload += "\"]";
  }
  return payload + "}";
}

// The object is left open, so callers append their own fields and the closing brace.
std::string code_payload(std::string_view channel_code) {
  std::string payload = "{\"code\":\"";
  base::json_escape_lite(channel_code, payload);
  return payload + "\"";
}

// The game's refusal of a press, when its acknowledgement carries one.
std::optional<std::string> ack_error(std::string_view payload) {
  // An ack may be an array, in which case only its first element is read. The error is that
  // element's "error" string member, and anything else yields no error.
  const std::optional<platform::JsonValue> root = platform::json_parse(payload);
  if (!root) return std::nullopt;
  const platform::JsonValue* first = &*root;
  if (root->kind == platform::JsonKind::array) {
    if (root->items.empty()) return std::nullopt;
    first = &root->items.front();
  }
  if (first->kind != platform::JsonKind::object) return std::nullopt;
  return platform::json_string_member(*first, "error");
}

}  // namespace

SendOutcome adapter_send(skarvel::ChannelAdapter& adapter, std::string_view command, std::string& reply,
                         std::string& authors) {
  SendOutcome outcome;
  if (drain(adapter, reply, authors)) {
    outcome.result = SendResult::stopped;
    return outcome;
  }
  int64_t message_id = kPlainSend;
  std::string custom_id;
  std::string value;
  // Only control commands are looked up among the reply controls. Any other command keeps
  // kPlainSend.
  if (is_control_command(command)) message_id = find_reply_control(adapter.controls_text, command, custom_id, value);
  if (message_id == -1) {
    reply += kNotPressed;
    outcome.result = SendResult::not_pressed;
    return outcome;
  }
  bool emitted = false;
  if (message_id >= 0) {
    // A handle of 0 or more means the press went out. The ack it waits for is taken later, in
    // adapter_collect.
    outcome.handle = platform::sio_emit_with_ack(adapter.link, "bot-interaction",
                                                 press_payload(message_id, custom_id, value));
    emitted = outcome.handle >= 0;
    outcome.awaits_ack = emitted;
  } else {
    std::string payload = code_payload(adapter.channel_code) + ",\"content\":\"";
    base::json_escape_lite(command, payload);
    payload += "\"}";
    emitted = platform::sio_emit(adapter.link, "send-message", payload);
  }
  if (!emitted) {
    reply += kCouldNotSend;
    outcome.result = SendResult::failed;
    return outcome;
  }
  // For a plain send anchor_id becomes -2. Only a pressed message's id joins reply_ids.
  adapter.anchor_id = message_id;
  if (message_id >= 0) skarvel::adapter_add_id(adapter.reply_ids, message_id);
  outcome.result = SendResult::sent;
  return outcome;
}

bool adapter_collect(skarvel::ChannelAdapter& adapter, const SendOutcome& send, std::string& reply,
                     std::string& authors) {
  // Returns false only when the connection dropped. A stop or any time limit returns true, with
  // whatever reply has gathered.
  const double t0 = platform::mono_seconds();
  std::optional<double> last_answer;
  bool awaits_ack = send.awaits_ack;
  for (;;) {
    if (skarvel::stop_pending) return true;
    const double now = platform::mono_seconds();
    if (!last_answer && now - t0 > kFirstAnswerLimitS) return true;
    if (last_answer && now - *last_answer > (reply_lacks_words(reply) ? kQuietWithoutWordsS : kQuietLimitS))
      return true;
    if (now - t0 > kCollectCapS) return true;
    // The poll's result is tested before any read, so a lost link appends its note and ends
    // collection at once.
    if (platform::sio_lost(platform::sio_poll(adapter.link))) {
      reply += kConnectionDropped;
      return false;
    }
    skarvel::get_messages_after(adapter.link);
    std::string ack;
    // The ack is taken once. An error in it is added to reply as its own line in parentheses and
    // counts as an answer, restarting the quiet timer.
    if (awaits_ack && platform::sio_take_ack(adapter.link, send.handle, ack)) {
      awaits_ack = false;
      if (std::optional<std::string> error = ack_error(ack)) {
        if (!reply.empty()) reply += '\n';
        reply += "(" + *error + ")";
        last_answer = platform::mono_seconds();
      }
    }
    // Each read that yields events restarts the quiet timer, unless a stop became pending during
    // the read.
    if (read_env_events(adapter, false, reply, authors)) {
      if (skarvel::stop_pending) return true;
      last_answer = platform::mono_seconds();
    }
    platform::sleep_millis(kCollectSliceMs);
  }
}

bool env_chat_call_typing(skarvel::ChannelAdapter& adapter, const EnvModelCall& call, std::string& answer,
                          std::string& late_text, std::string& late_authors) {
  // Each run of serve_channel skips everything while the link is lost, gathers late events into
  // late_text, and sends a typing signal at most once per adapter_typing_interval_s, tracked in
  // adapter.last_typing_s.
  const auto serve_channel = [&] {
    if (!platform::sio_lost(platform::sio_poll(adapter.link))) {
      skarvel::get_messages_after(adapter.link);
      read_env_events(adapter, true, late_text, late_authors);
      const double now = platform::mono_seconds();
      if (now - adapter.last_typing_s > skarvel::adapter_typing_interval_s) {
        adapter.last_typing_s = now;
        (void)platform::sio_emit(adapter.link, "typing", code_payload(adapter.channel_code) + "}");
      }
    }
  };
  return model::env_chat_call_serving(call.model_url, call.system_text, call.user_text, answer, call.json_schema,
                                      call.temperature, call.context_text, serve_channel);
}

}  // namespace env
