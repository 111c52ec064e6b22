/*
 * Defines the agent's module-wide session values. init_globals resets them, the deferred event
 * buffer and the shared server URL, bot name and token to their starting values.
 */
#include "skarvel/session/module_globals.h"

#include "env/base/persona_name.h"
#include "skarvel/session/chat_server.h"
#include "skarvel/session/deferred_events.h"

namespace skarvel {

std::vector<SessionChannel> channels;
int64_t beat_counter = 0;
double last_poll_time = 0.0;
double heartbeat_s = 60.0;
bool stop_pending = false;
int64_t stop_message_id = -1;
std::string stop_requester;
std::string run_bot_name;

void init_globals() {
  channels.clear();
  beat_counter = 0;
  last_poll_time = 0.0;
  heartbeat_s = 60.0;
  stop_pending = false;
  stop_message_id = -1;
  stop_requester.clear();
  run_bot_name.clear();
  // Cutting to length 0 empties the deferred buffer.
  cut_deferred_events(0);
  shared_raror_url.clear();
  base::shared_bot_name.clear();
  shared_raror_token.clear();
}

}  // namespace skarvel
