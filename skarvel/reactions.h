#pragma once
// Emoji reactions on incoming chat messages: where a reaction goes, its frame,
// and the reaction step that counts each message in its channel's pace and
// asks the gate (reply/reaction_gate.h) whether the pick goes out.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "skarvel/session_state.h"

namespace skarvel {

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
