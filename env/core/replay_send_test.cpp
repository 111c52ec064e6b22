/*
 * Tests of replay_send: rotation among tied lines, after conditions and word prefixes, the
 * invented and dup_sends counters, and the bounds on the adapter's last command, last answer,
 * sent_log and game_text.
 */
#include "env/core/replay_send.h"

#include <gtest/gtest.h>

#include <string>

namespace env {
namespace {

std::string send(skarvel::ReplayAdapter& adapter, std::string_view command, std::string_view catalog = "") {
  // The preset "stale" shows replay_send clears answer, so an unmatched send returns "".
  std::string answer = "stale";
  replay_send(adapter, command, catalog, answer);
  return answer;
}

TEST(ReplaySend, TiedLinesAnswerInTurnByTheSendCount) {
  // Only the " !work " line (trimmed), the "!work" line with an extra "note" member and the
  // "!look" line are usable; the other lines are skipped.
  skarvel::ReplayAdapter adapter = skarvel::make_replay_adapter("mine", "", "",
                                                                "{\"cmd\":\" !work \",\"out\":\"first\"}\n"
                                                                "not json\n"
                                                                "[1,2]\n"
                                                                "{\"cmd\":\"!work\"}\n"
                                                                "{\"cmd\":7,\"out\":\"x\"}\n"
                                                                "\n"
                                                                "{\"cmd\":\"!work\",\"out\":\"second\",\"note\":1}\n"
                                                                "{\"cmd\":\"!look\",\"out\":\"a field\"}\n");
  // send_count 0, 1 and 2 give index 0, 1 and 0 of the two tied lines; "!look" has a single line.
  EXPECT_EQ(send(adapter, "!work"), "first");
  EXPECT_EQ(send(adapter, "!work"), "second");
  EXPECT_EQ(send(adapter, "!work"), "first");
  EXPECT_EQ(send(adapter, "!look"), "a field");
  EXPECT_EQ(send(adapter, "!work"), "first") << "send 4 of two tied lines: index 0";
  EXPECT_EQ(adapter.send_count, 5);
  EXPECT_EQ(send(adapter, "!fish"), "") << "no line matches";
  EXPECT_EQ(adapter.send_count, 6);
  EXPECT_EQ(adapter.sent_log, "!work\n!work\n!work\n!look\n!work\n!fish\n");
  EXPECT_EQ(adapter.game_text, "\x1E" "first\x1E" "second\x1E" "first\x1E" "a field\x1E" "first\x1E");
}

TEST(ReplaySend, AfterLinesAndWordPrefixes) {
  skarvel::ReplayAdapter adapter = skarvel::make_replay_adapter(
      "shop", "", "",
      "{\"cmd\":\"!buy\",\"out\":\"buy what?\"}\n"
      "{\"cmd\":\"!buy\",\"out\":\"you bought it in {up}\",\"after\":\"!work|!beg\"}\n"
      "{\"cmd\":\"!buy sword\",\"out\":\"a sword\"}\n");
  // With no "!work" or "!beg" sent yet, the after line scores -1 and the plain "!buy" line wins
  // with 4; "!buy sword" matches its own line fully.
  EXPECT_EQ(send(adapter, "!buy axe"), "buy what?");
  EXPECT_EQ(send(adapter, "!buy sword"), "a sword");
  send(adapter, "!BEG");
  // "!BEG" in the log meets "!beg" (folded), so the after line scores 5 and beats 4; each send's
  // "{up}" adds 412: 1015, then 1427.
  EXPECT_EQ(send(adapter, "!buy axe"), "you bought it in 1015.09") << "the after line scores one more";
  EXPECT_EQ(send(adapter, "!buy axe"), "you bought it in 1427.09");
}

TEST(ReplaySend, InventedAndRepeatedSends) {
  skarvel::ReplayAdapter adapter = skarvel::make_replay_adapter(
      "mine", "", "MineBot: commands: !work !fish", "{\"cmd\":\"!work\",\"out\":\"you worked\"}\n");
  // Catalogue rows: command in field 0 and status in field 3, "live" for !mine and "stale" for
  // !dig.
  const std::string catalog = "!mine\tusage\tsrc\tlive\twhat\t1\n!dig\tusage\tsrc\tstale\twhat\t1\n";
  // "!work" is printed in the game text and "!mine" is live, so neither send is invented.
  send(adapter, "!work 3", catalog);
  send(adapter, "!mine deep", catalog);
  EXPECT_EQ(adapter.invented, 0) << "printed, and live in the catalogue";
  send(adapter, "!dig", catalog);
  send(adapter, "!made-up", catalog);
  EXPECT_EQ(adapter.invented, 2) << "a stale row and no row at all";
  send(adapter, "!made-up", catalog);
  // The repeat of "!made-up" gets the same empty answer as the send before it, so it counts as a
  // duplicate.
  EXPECT_EQ(adapter.dup_sends, 1) << "the same command got the same (empty) answer";
  send(adapter, "!work", catalog);
  // The first "!work" follows "!made-up" and is no duplicate; the second repeats it with the same
  // answer.
  send(adapter, "!work", catalog);
  EXPECT_EQ(adapter.dup_sends, 2);
  EXPECT_EQ(adapter.invented, 3) << "the repeat of !made-up is invented again";
  EXPECT_EQ(adapter.last_command, "!work");
  EXPECT_EQ(adapter.last_answer, "you worked");
}

TEST(ReplaySend, BoundsHoldAndTheSendStillAnswers) {
  // Within its byte bound, last_answer keeps whole characters, so the two-byte character that
  // would cross the bound is dropped, leaving 1998 'a's.
  const std::string long_answer = std::string(1998, 'a') + "\xC3\xA9";  // byte 2000 is inside a character
  skarvel::ReplayAdapter adapter = skarvel::make_replay_adapter(
      "s", "", "", "{\"cmd\":\"!long\",\"out\":\"" + long_answer + "\"}\n");
  const std::string long_command = "!long " + std::string(4000, 'x');
  EXPECT_EQ(send(adapter, long_command), long_answer);
  // The command is 4006 bytes, far past the log's capacity, so it is answered but not logged, and
  // last_command keeps its first 127 bytes.
  EXPECT_EQ(adapter.sent_log, "") << "4000 bytes or more is not logged";
  EXPECT_EQ(adapter.last_command, long_command.substr(0, 127));
  EXPECT_EQ(adapter.last_answer, std::string(1998, 'a'));
  adapter.sent_log = std::string(3990, 'l');
  // 3990 + 8 + 1 = 3999 is below 4000, so "!long 12" is logged; an empty command would make 4000
  // and is not.
  send(adapter, "!long 12");
  EXPECT_EQ(adapter.sent_log.size(), 3999u);
  send(adapter, "");
  EXPECT_EQ(adapter.sent_log.size(), 3999u) << "the log stays below its capacity";
  // The 2000-byte answer does not fit after 59990 bytes, so game_text is left as it was while the
  // send still answers.
  adapter.game_text = std::string(59990, 'g');
  EXPECT_EQ(send(adapter, "!long"), long_answer);
  EXPECT_EQ(adapter.game_text.size(), 59990u) << "an answer that does not fit is left out whole";
}

}  // namespace
}  // namespace env
