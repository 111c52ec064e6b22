#pragma once
// Emoji reactions on incoming chat messages, paced per channel so that the
// agent does not react to everything: strong picks always go out, weaker ones
// need a few messages and some time since the channel's last reaction, and pass
// a fixed per-message chance.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "skarvel/session_state.h"

namespace skarvel {

// The gate, for a pick of `level` (pick_reaction's score) on message `id`, with
// `messages_since` counted in the channel since its last reaction attempt (this
// message included) and `elapsed_s` seconds since that attempt. Level 3 or more
// always reacts; below that nothing goes out at level 0 or less, under 4
// messages or under 95 s. Then r = ((id AND 4095) * 73 + 19) mod 10: level 2
// reacts when r < 4 (addressed) or r < 3; level 1 only when addressed, with at
// least 9 messages and r = 0.
bool should_react(int level, int64_t messages_since, double elapsed_s, int64_t id, bool addressed);

// Where a reaction goes: a strong reaction (level 3 or more) to a reply whose
// text holds "that" goes to the message replied to (the joke a reply laughs
// about); any other to the message itself.
int64_t reaction_target(int level, int64_t id, std::optional<int64_t> reply_to, std::string_view content);

// 42["add-reaction",{"messageId":<id>,"emoji":"<emoji>"}], no blanks.
std::string add_reaction_frame(int64_t message_id, std::string_view emoji);

// The message as the reaction step sees it.
struct ReactionInput {
  std::string_view channel_code;
  std::string_view content;
  bool addressed = false;
  int64_t id = 0;
  std::optional<int64_t> reply_to;
};

// Sends one frame over the link, polling it once when the frame went out;
// true when it went out.
using FrameSender = std::function<bool(std::string_view frame)>;

// The reaction step for one message that arrived live, was not logged before
// and is not from a bot or a peer, given the `level` and `emoji` that
// pick_reaction chose for it. Counts the message in its channel's entry (a new
// entry starts at 5 messages and -200 s), and when the gate lets a non-empty
// emoji through, sends the frame, prints
// "<bot_name> reacted <emoji> to message <target> in #<channel>" if it went out,
// and stamps the entry with the monotonic clock and 0 messages, sent or not.
void reaction_step(std::vector<ReactionPace>& pace, const ReactionInput& message, int level, std::string_view emoji,
                   std::string_view bot_name, const FrameSender& send);

}  // namespace skarvel
