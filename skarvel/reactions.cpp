/*
 * Decides whether each incoming message gets an emoji reaction, and sends it, while pacing
 * reactions separately per channel. reaction_step first counts the message in its channel's
 * ReactionPace entry. It then asks reply::should_react with that count and the seconds since the
 * last reaction. When the gate allows it, reaction_target chooses the target and
 * add_reaction_frame builds the frame, which goes through the caller's sender. Last, the step
 * resets the entry.
 */
#include "skarvel/reactions.h"

#include "env/base/json_escape.h"
#include "env/base/log_text.h"
#include "env/base/text_match.h"
#include "platform/clock.h"
#include "platform/output.h"
#include "reply/reaction_gate.h"

namespace skarvel {
namespace {

constexpr int kStrongLevel = 3;

// Finds the entry by a linear search on the channel code. An existing entry has this message added
// to its count, while a new entry starts at its preset count with nothing added. The returned
// reference is valid only until pace grows again.
ReactionPace& counted_entry(std::vector<ReactionPace>& pace, std::string_view channel_code) {
  for (ReactionPace& entry : pace) {
    if (entry.channel_code == channel_code) {
      ++entry.messages_since;
      return entry;
    }
  }
  // A channel's first message finds the pace open: 5 messages, long ago.
  pace.push_back(ReactionPace{std::string(channel_code), -200.0, 5});
  return pace.back();
}

}  // namespace

int64_t reaction_target(int level, int64_t id, std::optional<int64_t> reply_to, std::string_view content) {
  // contains_ci matches anywhere in the text, so "thats it" counts. A reply_to of 0 or less falls
  // back to the message's own id.
  if (level >= kStrongLevel && reply_to && *reply_to > 0 && base::contains_ci(content, "that")) return *reply_to;
  return id;
}

std::string add_reaction_frame(int64_t message_id, std::string_view emoji) {
  std::string frame = "42[\"add-reaction\",{\"messageId\":" + std::to_string(message_id) + ",\"emoji\":\"";
  base::json_escape_lite(emoji, frame);
  frame.append("\"}]");
  return frame;
}

void reaction_step(std::vector<ReactionPace>& pace, const ReactionInput& message, int level, std::string_view emoji,
                   std::string_view bot_name, const FrameSender& send) {
  ReactionPace& entry = counted_entry(pace, message.channel_code);
  const double elapsed_s = platform::mono_seconds() - entry.last_reaction_s;
  if (!reply::should_react(level, entry.messages_since, elapsed_s, message.id, message.addressed)) return;
  // This check comes after the gate, so an empty pick leaves the entry's count and stamp
  // untouched.
  if (emoji.empty()) return;
  const int64_t target = reaction_target(level, message.id, message.reply_to, message.content);
  if (send(add_reaction_frame(target, emoji))) {
    platform::log_line(std::string(bot_name) + " reacted " + base::log_safe(emoji) + " to message " +
                       std::to_string(target) + " in #" + base::log_safe(message.channel_code));
  }
  // A failed send is not retried: the channel's pacing goes on as if it went out.
  entry.last_reaction_s = platform::mono_seconds();
  entry.messages_since = 0;
}

}  // namespace skarvel
