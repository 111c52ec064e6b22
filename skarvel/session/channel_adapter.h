#pragma once
// ChannelAdapter: the record through which one reply turn reaches its chat
// channel. Turn preparation makes a fresh one for every addressed message; the
// reply turn, its channel-history tool and an environment run in the channel
// use it (sending, polling, reading the game's answers) and hand back through it
// the ids they sent and the game accounts they met; reply dispatch reads it back
// and then lets it go. Nothing of it outlives the turn.
//
// The bounded fields never grow past their capacity: every writer tests the
// room first and leaves the value as it is when it is full.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/socketio_client.h"

namespace skarvel {

inline constexpr std::size_t adapter_channel_code_max_bytes = 63;
inline constexpr std::size_t adapter_ids_capacity = 64;
inline constexpr std::size_t adapter_users_text_capacity = 4000;
// An environment run adds a game account only while the list stays below this.
inline constexpr std::size_t adapter_users_add_bound = 3990;
// Seconds between two typing frames of a run's model calls.
inline constexpr double adapter_typing_interval_s = 3.7;

struct ChannelAdapter {
  // A fresh adapter: every field at its starting value but the link.
  explicit ChannelAdapter(platform::SioLink& session_link) : link(session_link) {}

  // The session's live link, not owned. A reconnection, which replaces what it
  // holds, happens only in the event loop, between turns.
  platform::SioLink& link;
  std::string channel_code;      // at most adapter_channel_code_max_bytes, cut at a UTF-8 boundary
  int64_t self_id = -1;          // the agent's own user id; -1 while unknown
  // The agent's account name as the server gave it (empty while unknown): a
  // call by it is a call of the agent, as at intake.
  std::string self_username;
  // The chat user id of the message's author, -1 when the turn has none: the
  // turn keys what it keeps per person by it, since a display name can be
  // taken by anyone.
  int64_t author_id = -1;
  // The owner's user id, -1 when none is set: an environment run never takes
  // the owner's messages for the game's.
  int64_t owner_id = -1;
  // The agent's own messages that came back during an environment run while
  // anchor_id was negative: they join own_ids after the turn.
  std::vector<int64_t> sent_ids;   // at most adapter_ids_capacity
  // The environment's messages accepted as replies to the run, and messages
  // whose control the run pressed.
  std::vector<int64_t> reply_ids;  // at most adapter_ids_capacity
  // The game accounts, one name and LF each: a copy of the session's list,
  // which a run only appends to.
  std::string users_text;        // at most adapter_users_text_capacity
  std::string controls_text;     // ControlLines of the environment's messages in the run
  // The message the environment's next reply should answer: -1 before the run
  // sent anything; after a send the pressed message's id, or -2 after a plain
  // command until the agent's own command comes back and its id replaces -2.
  int64_t anchor_id = -1;
  double last_typing_s = 0.0;    // monotonic seconds of the run's last typing frame
  // The latest command-looking message of an author who is not on users_text.
  int64_t foreign_command_id = -1;
};

// The bounded adds of the two id lists: false, with nothing recorded, when the
// list is full.
inline bool adapter_add_id(std::vector<int64_t>& ids, int64_t id) {
  if (ids.size() >= adapter_ids_capacity) return false;
  ids.push_back(id);
  return true;
}

// Appends the name and LF to users_text when the list's length plus the name's
// stays below adapter_users_add_bound; false, with nothing changed, otherwise.
inline bool adapter_add_user(ChannelAdapter& adapter, std::string_view name) {
  if (adapter.users_text.size() + name.size() >= adapter_users_add_bound) return false;
  adapter.users_text.append(name);
  adapter.users_text.push_back('\n');
  return true;
}

}  // namespace skarvel
