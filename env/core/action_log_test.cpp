/*
 * Checks the action log through table-driven cases. It checks the byte cuts of every field, the
 * clock stamp taken through a swapped clock seam, latest_sent's bounds, the cut kept when a reply
 * is extended, and which command silent_retry_command names.
 */
#include "env/core/action_log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/clock.h"

namespace env {
namespace {

// read_fake_mono returns fake_mono. Once kFakeClock is installed as the seam, the stamps follow
// the value the test assigns to it.
double fake_mono = 0;
double read_fake_mono() { return fake_mono; }
const platform::ClockSeam kFakeClock{read_fake_mono, nullptr, nullptr};

TEST(ActionLog, FieldsAreCutBeforeTheLastWholeCharacter) {
  struct Row {
    const char* label;
    // A pointer to member lets one row choose which EnvStep field it fills and which it checks.
    std::string EnvStep::*field;
    std::string text;
    std::size_t kept;
  };
  // The two-byte character is placed so that it straddles each field's cut. 126 'a' bytes plus 2
  // bytes make 128, so keeping the character would need 128 bytes, and the cut drops it whole,
  // leaving 126.
  const std::string e_acute = "\xC3\xA9";
  const Row rows[] = {
      {"one byte under the capacity stays whole", &EnvStep::command, std::string(127, 'a'), 127},
      {"exactly the capacity is cut", &EnvStep::command, std::string(128, 'a'), 127},
      {"a character across the cut goes", &EnvStep::command, std::string(126, 'a') + e_acute, 126},
      {"a reply of 1800 bytes", &EnvStep::reply, std::string(1800, 'r'), 1799},
      {"a reply ending in a split character", &EnvStep::reply, std::string(1798, 'r') + e_acute, 1798},
      {"a note", &EnvStep::note, std::string(200, 'n'), 127},
      {"an outcome", &EnvStep::outcome, std::string(16, 'o'), 15},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // This is a baseline entry. Each row overwrites only its own field, so the other fields go
    // through env_log_action unchanged.
    EnvStep given{"c", true, "ok", 0, "r", ""};
    given.*row.field = row.text;
    ActionLog log;
    env_log_action(log, given.command, given.reply, true, given.outcome, given.note);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log.back().*row.field, row.text.substr(0, row.kept));
  }
}

TEST(ActionLog, EntriesKeepTheirKindAndTheClock) {
  // The fake clock is set before each append, so each entry carries a stamp that the test can
  // predict.
  platform::set_clock_seam(&kFakeClock);
  fake_mono = 12.5;
  ActionLog log;
  env_log_action(log, "!work", "(not sent: it is not a command or control printed here)", false, "", "");
  fake_mono = 14.0;
  env_log_action(log, "!work", "You earned $5", true, "ok", "coins +5");
  // The seam is reset before the ASSERT below, so a failing assertion cannot return early and
  // leave the fake clock installed for later tests.
  platform::set_clock_seam(nullptr);

  ASSERT_EQ(log.size(), 2u);
  EXPECT_FALSE(log[0].was_sent);
  EXPECT_EQ(log[0].outcome + log[0].note, "");
  EXPECT_EQ(log[0].logged_at, 12.5);
  EXPECT_TRUE(log[1].was_sent);
  EXPECT_EQ(log[1].logged_at, 14.0);
  EXPECT_EQ(latest_sent(log), 1);
  // With before=1 only index 0 is looked at. That entry is a refusal, so the result is -1.
  EXPECT_EQ(latest_sent(log, 1), -1);
  EXPECT_EQ(latest_sent(ActionLog{}), -1);
}

TEST(ActionLog, ExtendedReplyStaysWithinItsField) {
  ActionLog log;
  env_log_action(log, "!work", std::string(1790, 'x'), true, "ok", "");
  // 1790 bytes leave room for 9 more, exactly "\n(arrived". The character and the 'y' bytes after
  // it are cut off.
  extend_reply(log[0], "\n(arrived a moment later:)\n\xC3\xA9" + std::string(100, 'y'));
  EXPECT_EQ(log[0].reply.size(), 1799u);
  EXPECT_EQ(log[0].reply.substr(1790), "\n(arrived");
}

TEST(ActionLog, SilentRetryNamesACommandThatAnsweredAndFellSilent) {
  // This reply is longer than 18 bytes and starts with the no-answer prefix, so it counts as
  // silence.
  const std::string none = "(nothing came back within 10 s)";
  struct Send {
    const char* command;
    std::string reply;
    bool sent;
  };
  struct Row {
    const char* label;
    std::vector<Send> sends;
    const char* named;
  };
  // In the row for the earliest such command, both !a and !b were answered twice and then went
  // silent. !b was sent first, so !b is named.
  const Row rows[] = {
      {"two answers then silence", {{"!work", "ok", true}, {"!work", "ok", true}, {"!work", none, true}}, "!work"},
      {"one answer is not enough", {{"!work", "ok", true}, {"!work", none, true}}, ""},
      {"answered last time", {{"!fish", "ok", true}, {"!fish", none, true}, {"!fish", "ok", true}}, ""},
      {"refusals do not count",
       {{"!dig", "ok", true}, {"!dig", "(not sent: x)", false}, {"!dig", "ok", true}, {"!dig", none, true}},
       "!dig"},
      {"the earliest such command",
       {{"!b", "ok", true},
        {"!a", "ok", true},
        {"!a", "ok", true},
        {"!b", "ok", true},
        {"!a", none, true},
        {"!b", none, true}},
       "!b"},
      {"a short reply is no silence", {{"!w", "ok", true}, {"!w", "ok", true}, {"!w", "(nothing came", true}}, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    ActionLog log;
    for (const Send& send : row.sends) env_log_action(log, send.command, send.reply, send.sent, "", "");
    std::string named;
    silent_retry_command(log, named);
    EXPECT_EQ(named, row.named);
    // A non-empty out must come back untouched, whatever the log holds.
    std::string taken = "x";
    silent_retry_command(log, taken);
    EXPECT_EQ(taken, "x") << "only an empty text is filled";
  }
}

}  // namespace
}  // namespace env
