/*
 * Table tests of env_match_command's equal, word-prefix and after cases, and of env_expand_clock
 * advancing the adapter's clock.
 */
#include "env/core/replay_match.h"

#include <gtest/gtest.h>

#include <string>

namespace env {
namespace {

TEST(ReplayMatch, ScoresAFixtureCommandAgainstTheCommandSent) {
  skarvel::ReplayAdapter adapter = skarvel::make_replay_adapter("s", "", "", "");
  // Only the whole lines "!look" and "!SELL fish" can satisfy an after alternative.
  adapter.sent_log = "!look\n!SELL fish\n";
  struct Row {
    const char* fixture;
    const char* sent;
    const char* after;
    int64_t score;
  };
  // A tab does not separate arguments, so "!work\t5" fails. Two empty commands are equal.
  // "!buy|!sell" fails because "!sell" is only part of a line. "!buy sword" with "!look" met
  // scores 1000 + 1.
  const Row rows[] = {
      {"!work", "!WORK", "", 1000},
      {"!work", "!work 5", "", 5},
      {"!work", "!worker", "", -1},
      {"!work", "!work\t5", "", -1},
      {"!work 5", "!work", "", -1},
      {"", "", "", 1000},
      {"", "x", "", -1},
      {"!buy", "!buy sword", "!buy|!sell fish", 5},
      {"!buy sword", "!buy sword", "!look", 1001},
      {"!buy", "!buy sword", "!buy|!sell", -1},
      {"!buy", "!buy sword", "!look x|", -1},
      {"!nope", "!buy", "!look", -1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.fixture) + " / " + row.sent + " / " + row.after);
    EXPECT_EQ(env_match_command(adapter, row.fixture, row.sent, row.after), row.score);
  }
}

TEST(ReplayMatch, ClockPlaceholdersMoveOnWithEachUp) {
  skarvel::ReplayAdapter adapter = skarvel::make_replay_adapter("s", "", "", "");
  std::string out;
  env_expand_clock(adapter, "now {now}", out);
  // The fresh adapter's clock reads 603, so the first "{up}" gives 603 + 412 = 1015 and the next
  // 1427; "{now}" repeats the value just written.
  EXPECT_EQ(out, "now 603.09");
  out.clear();
  env_expand_clock(adapter, "ready in {up}s, now {now}", out);
  EXPECT_EQ(out, "ready in 1015.09s, now 1015.09");
  out.clear();
  env_expand_clock(adapter, "ready in {up}s, now {now}", out);
  EXPECT_EQ(out, "ready in 1427.09s, now 1427.09");
  out.clear();
  env_expand_clock(adapter, "{Up} {up {now", out);
  EXPECT_EQ(out, "{Up} {up {now") << "only the exact spellings are placeholders";
  EXPECT_EQ(adapter.clock, 1427);
}

}  // namespace
}  // namespace env
