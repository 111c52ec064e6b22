/*
 * Decides whether a chat message is the game's answer to the agent's latest command. It counts
 * either by its reply-to id or, when unthreaded, by coming after the command with no other command
 * since.
 */
#include "env/claims/reply_attribution.h"

#include <algorithm>

namespace env {

namespace {

bool holds(std::span<const int64_t> ids, int64_t id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); }

}  // namespace

bool env_reply_accepted(int64_t send_mark, std::span<const int64_t> own_ids, std::span<const int64_t> taken_ids,
                        bool has_reply_to, int64_t reply_to, bool from_environment, int64_t message_id,
                        int64_t other_command_mark, bool replies_only) {
  if (send_mark < 0 || !from_environment) return false;
  if (has_reply_to && (reply_to == send_mark || holds(own_ids, reply_to) || holds(taken_ids, reply_to))) {
    return true;
  }
  // A reply-to id of 0 counts as unthreaded even with the flag set, so such a message falls to the
  // order test.
  const bool threaded = has_reply_to && reply_to > 0;
  return !threaded && message_id > send_mark && other_command_mark < send_mark && !replies_only;
}

}  // namespace env
