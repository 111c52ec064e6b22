/*
 * Adds chat history entries to its two parallel lists under one shared cap, and builds the
 * starting session from what the state files held.
 */
#include "skarvel/session_state.h"

#include <utility>

#include "platform/bounded.h"

namespace skarvel {

// Both lists take the same capped add every time, so entries drop from both together.
void history_add(ChatHistory& history, std::string code, base::ChatRecord record) {
  platform::bounded_add(history.codes, std::move(code), history_cap);
  platform::bounded_add(history.records, std::move(record), history_cap);
}

RarorSession session_from_state_files(StateFiles state) {
  RarorSession session;
  session.answered_ids = std::move(state.answered_ids);
  session.own_ids = std::move(state.own_ids);
  session.own_seen_ids = std::move(state.own_seen_ids);
  session.users_text = std::move(state.users_text);
  session.seen_text = std::move(state.seen_text);
  return session;
}

}  // namespace skarvel
