#include "skarvel/session/message_retry.h"

#include "env/base/log_text.h"
#include "platform/output.h"

namespace skarvel {

bool emit_send_message(platform::SioLink& link, std::string_view payload) {
  const bool sent = platform::sio_emit(link, "send-message", payload);
  const int status = platform::sio_poll(link);
  if (sent && status != platform::sio_failed && status != platform::sio_closed) return true;
  // What did not begin to go out would go out on no link; the resend covers it.
  platform::sio_drop_unwritten(link);
  return false;
}

void send_message_retry(platform::SioLink& link, std::vector<std::string>& resend_queue, std::string_view payload,
                        std::string_view bot_name, std::string_view user_name) {
  if (emit_send_message(link, payload)) return;
  resend_queue.emplace_back(payload);
  platform::log_line(std::string(bot_name) + " send to " + base::log_safe(user_name) + " failed (" +
                     platform::sio_last_error(link) + "), resending after reconnect");
}

}  // namespace skarvel
