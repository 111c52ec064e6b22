#pragma once
// Which chat messages answer the agent during a game run in a channel.

#include <cstdint>
#include <span>

namespace env {

// True when a message counts as the game's answer to the agent. Nothing counts
// while send_mark (the agent's latest command message) is unknown (negative),
// nor from an author who is not one of the game's accounts (from_environment):
// a game is who the run talks to, so another person's reply never teaches the
// game memory. Then either the message is a reply whose reply-to id is the
// send mark, one of own_ids (the agent's command messages) or one of
// taken_ids (the ids recorded at each send and replies already taken), or,
// unthreaded (no reply-to id above 0), it came after the send mark, nobody
// else issued a command since (other_command_mark below the send mark) and
// replies_only is off.
bool env_reply_accepted(int64_t send_mark, std::span<const int64_t> own_ids, std::span<const int64_t> taken_ids,
                        bool has_reply_to, int64_t reply_to, bool from_environment, int64_t message_id,
                        int64_t other_command_mark, bool replies_only);

}  // namespace env
