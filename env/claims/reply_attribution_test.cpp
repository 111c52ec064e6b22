/*
 * Runs env_reply_accepted over a send mark of 30, own ids 10 and 20, and taken id 21. The rows
 * cover threaded replies, unthreaded order, replies-only mode and authors outside the game.
 */
#include "env/claims/reply_attribution.h"

#include <gtest/gtest.h>

#include <vector>

namespace env {
namespace {

// Threaded matches ignore replies_only and the other-command mark, so a reply to the mark 30 is
// taken even with replies_only on.
TEST(EnvReplyAccepted, Table) {
  // In "another command since" the other-command mark is 30, equal to the send mark and not below
  // it, so the message is refused. "before the command" uses id 30, which is not after the mark.
  const std::vector<int64_t> own = {10, 20};
  const std::vector<int64_t> taken = {21};
  const struct {
    const char* label;
    int64_t mark;
    bool has_reply_to;
    int64_t reply_to;
    bool from_environment;
    int64_t id;
    int64_t other_command;
    bool replies_only;
    bool expected;
  } rows[] = {
      {"reply to an own id", 30, true, 10, true, 31, -1, false, true},
      {"reply to a taken id", 30, true, 21, true, 31, -1, false, true},
      {"reply to the send mark", 30, true, 30, true, 31, -1, true, true},
      {"reply to another message", 30, true, 19, true, 31, -1, false, false},
      {"nothing while the mark is unknown", -1, true, 20, true, 31, -2, false, false},
      {"unthreaded after the command", 30, false, 0, true, 31, 29, false, true},
      {"unthreaded, reply flag with id 0", 30, true, 0, true, 31, 29, false, true},
      {"unthreaded, replies only", 30, false, 0, true, 31, 29, true, false},
      {"unthreaded, another command since", 30, false, 0, true, 31, 30, false, false},
      {"unthreaded, before the command", 30, false, 0, true, 30, 29, false, false},
      {"unthreaded from a person", 30, false, 0, false, 31, 29, false, false},
      {"threaded reply from a person", 30, true, 10, false, 31, -1, false, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(env_reply_accepted(row.mark, own, taken, row.has_reply_to, row.reply_to, row.from_environment, row.id,
                                 row.other_command, row.replies_only),
              row.expected);
  }
}

}  // namespace
}  // namespace env
