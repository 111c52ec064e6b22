/*
 * Feeds env_builtin_cases deliberately broken operations and checks that each one breaks exactly
 * the case meant to catch it, printing the exact expected line. It also checks that the real
 * operations print nothing. run captures stdout around one pass and hands back the failure count.
 */
#include "selftest/env_builtin_cases.h"

#include <gtest/gtest.h>

#include <string>

namespace selftest {
namespace {

std::string run(const EnvOperations& operations, int64_t& failures) {
  EnvSelftestCounts counts;
  ::testing::internal::CaptureStdout();
  env_builtin_cases(operations, counts);
  failures = counts.failures;
  return ::testing::internal::GetCapturedStdout();
}

// This is a global because EnvOperations holds plain function pointers, and only a lambda without
// captures converts to one. It counts the calls to is_stop_request.
int stop_calls = 0;

TEST(EnvBuiltinCases, EachBrokenOperationFailsItsOwnCase) {
  stop_calls = 0;  // counted afresh on every run of the test
  EnvOperations ignores_exchange;
  // An empty exchange list makes the reply to 21 unknown, so case 2 fails.
  ignores_exchange.reply_accepted = [](int64_t a, std::span<const int64_t> own, std::span<const int64_t>, bool r,
                                       int64_t c, bool env, int64_t e, int64_t f, bool strict) {
    return env::env_reply_accepted(a, own, {}, r, c, env, e, f, strict);
  };
  EnvOperations early_replies;
  // Treating "no own message" (-1) as id 0 changes only case 7, whose reply to 20 is then
  // accepted.
  early_replies.reply_accepted = [](int64_t a, std::span<const int64_t> own, std::span<const int64_t> taken, bool r,
                                    int64_t c, bool env, int64_t e, int64_t f, bool strict) {
    return env::env_reply_accepted(a < 0 ? 0 : a, own, taken, r, c, env, e, f, strict);
  };
  EnvOperations minutes_lost;
  // Keeps only the last tag line containing "e wait=", so "1m 50s" reads as 50 seconds and case 1
  // fails.
  minutes_lost.read_reply_tags = [](std::string_view text, std::string& tags) {
    std::string all;
    env::read_reply_tags(text, all);
    const std::size_t last = all.rfind("e wait=");
    if (last != std::string::npos) tags.append(all.substr(last, all.find('\n', last) + 1 - last));
  };
  EnvOperations success_waits;
  // Any reply containing "mined" reads as a wait, so the success line of case 2 fails with 0
  // seconds.
  success_waits.reply_outcome = [](std::string_view reply, std::string_view tags) {
    return reply.find("mined") != std::string_view::npos ? std::string("wait") : env::reply_outcome(reply, tags);
  };
  EnvOperations backquotes_dropped;
  backquotes_dropped.strip_chat_markup = [](std::string_view text, std::string& out, bool) {
    env::strip_chat_markup(text, out, false);
  };
  EnvOperations mention_ignored;
  // Always claims the message is addressed, so "@Nevo stop", the fifth case, is taken as a stop.
  // The group returns there, which leaves stop_calls at 5.
  mention_ignored.is_stop_request = [](std::string_view message, const env::AgentNames& agent, bool) {
    ++stop_calls;
    return env::is_stop_request(message, agent, true);
  };

  // Every other operation stays the real one, so each row expects exactly one failure and one
  // printed line.
  const struct {
    const char* label;
    const EnvOperations& operations;
    std::string out;
  } rows[] = {
      {"exchange list ignored", ignores_exchange, "env selftest: reply attribution case 2 is wrong\n"},
      {"replies before the first own message", early_replies, "env selftest: reply attribution case 7 is wrong\n"},
      {"1m 50s read as 50", minutes_lost, "env selftest: wait case 1 read as wait 50 s\n"},
      {"a success read as a wait", success_waits, "env selftest: wait case 2 read as wait 0 s\n"},
      {"backquotes dropped", backquotes_dropped, "env selftest: color markup not removed: Sold for $63.50 with ?sell\n"},
      {"mention target ignored", mention_ignored, "env selftest: stop detector failed\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    int64_t failures = 0;
    EXPECT_EQ(run(row.operations, failures), row.out);
    EXPECT_EQ(failures, 1);
  }
  EXPECT_EQ(stop_calls, 5) << "the messages after the first wrong verdict are not asked";
}

TEST(EnvBuiltinCases, CorrectOperationsPrintNothing) {
  // Starts at -1 so the check proves that run wrote the count.
  int64_t failures = -1;
  EXPECT_EQ(run(EnvOperations{}, failures), "");
  EXPECT_EQ(failures, 0);
}

TEST(EnvBuiltinCases, EveryAttributionCaseCountsOnItsOwn) {
  // Always refusing breaks exactly the cases that expect acceptance (0, 1, 2 and 4). Each is
  // reported on its own rather than stopping at the first.
  EnvOperations never;
  never.reply_accepted = [](int64_t, std::span<const int64_t>, std::span<const int64_t>, bool, int64_t, bool, int64_t,
                            int64_t, bool) { return false; };
  int64_t failures = 0;
  EXPECT_EQ(run(never, failures),
            "env selftest: reply attribution case 0 is wrong\n"
            "env selftest: reply attribution case 1 is wrong\n"
            "env selftest: reply attribution case 2 is wrong\n"
            "env selftest: reply attribution case 4 is wrong\n");
  EXPECT_EQ(failures, 4);
}

}  // namespace
}  // namespace selftest
