#pragma once
// Sending one send-message so that a lost link loses no reply: a payload that
// did not go out waits in the session's resend_queue, which every channels-list
// sends again after a reconnection.

#include <string>
#include <string_view>
#include <vector>

#include "platform/socketio_client.h"

namespace skarvel {

// Emits 42["send-message",<payload>] and polls the link once. True when the
// frame went out and the poll found the link alive; otherwise the frames not
// yet written are dropped and the result is false.
bool emit_send_message(platform::SioLink& link, std::string_view payload);

// emit_send_message; when it fails, appends the payload to resend_queue and
// prints bot_name + " send to " + user_name + " failed (" + the link's error
// text + "), resending after reconnect".
void send_message_retry(platform::SioLink& link, std::vector<std::string>& resend_queue, std::string_view payload,
                        std::string_view bot_name, std::string_view user_name);

}  // namespace skarvel
