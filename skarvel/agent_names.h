#pragma once
// The names the agent goes by in the chat session, taken from one place: the
// persona from the settings, the account's name from the server's session
// info. The intake reads every message by them, and turn preparation hands the
// account's name on in the turn's ChannelAdapter, where the reply turn, its
// tools and a game run's stop reader take it.

#include "env/claims/agent_names.h"
#include "skarvel/session_state.h"
#include "skarvel/settings.h"

namespace skarvel {

// Views into the session and the settings.
inline env::AgentNames agent_names(const RarorSession& session, const AgentSettings& settings) {
  return {.persona = settings.bot_name, .account = session.self_username};
}

}  // namespace skarvel
