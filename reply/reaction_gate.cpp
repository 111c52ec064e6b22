/*
 * Decides whether a picked reaction is sent, from its level, the channel's message count and
 * elapsed time, and a roll derived from the message id.
 */
#include "reply/reaction_gate.h"

namespace reply {
namespace {

constexpr int kStrongLevel = 3;
constexpr int64_t kMinMessages = 4;
constexpr int64_t kMinMessagesWeak = 9;
constexpr double kMinSeconds = 95.0;

}  // namespace

bool should_react(int level, int64_t messages_since, double elapsed_s, int64_t id, bool addressed) {
  // Strong picks skip every pacing check.
  if (level >= kStrongLevel) return true;
  if (level <= 0 || messages_since < kMinMessages || elapsed_s < kMinSeconds) return false;
  const int64_t r = ((id & 4095) * 73 + 19) % 10;  // id & 4095 is never negative
  if (level == 2) return r < (addressed ? 4 : 3);
  return addressed && messages_since >= kMinMessagesWeak && r == 0;
}

}  // namespace reply
