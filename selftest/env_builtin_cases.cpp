/*
 * Checks four env operations against fixed inputs with known answers, calling each through the
 * EnvOperations pointers handed in, so that a replaced operation shows up. Every mismatch goes
 * through fail, which adds one to counts.failures and logs one "env selftest: " line. The
 * attribution and wait groups report each failing case by its index, while the stop group stops at
 * its first wrong verdict.
 */
#include "selftest/env_builtin_cases.h"

#include <cstddef>

#include "platform/output.h"

namespace selftest {

namespace {

// These are the own message ids and the one exchange id that the attribution cases reply to. The
// 19 in case 3 is in neither list, so that reply is refused.
constexpr int64_t own_ids[] = {10, 20};
constexpr int64_t exchange_ids[] = {21};
constexpr int64_t last_own = 30;

// Cases 4 to 6 carry no reply. With last_own 30, an other_command of 29 is accepted and 30 is not,
// and strict turns 29 down too. Case 7 has no own message yet (last_own -1), so even a reply to
// own id 20 is refused.
struct AttributionCase {
  int64_t last_own;
  bool has_reply_to;
  int64_t reply_to;
  int64_t message_id;
  int64_t other_command;
  bool strict;
  bool expected;
};

// Every case comes from a game account: the rule hears only games.
constexpr AttributionCase attribution_cases[] = {
    {last_own, true, last_own, 31, -1, true, true},  // a reply to the last own message itself
    {last_own, true, 10, 31, -1, false, true},
    {last_own, true, 21, 31, -1, false, true},
    {last_own, true, 19, 31, -1, false, false},
    {last_own, false, 0, 31, 29, false, true},
    {last_own, false, 0, 31, 30, false, false},
    {last_own, false, 0, 31, 29, true, false},
    {-1, true, 20, 31, -2, false, false},
};

struct WaitCase {
  std::string_view reply;
  int64_t seconds;
  bool waits;
};

// "1m 50s" must read as 60 + 50 = 110 seconds, and a success line must read as no wait and 0
// seconds.
constexpr WaitCase wait_cases[] = {
    {"You're exhausted. Mining takes 2 energy and you have 1. Enough in 14s, or recover faster in `?shop`.", 14,
     true},
    {"You're exhausted. Mining takes 2 energy and you have 0. Enough in 1m 50s, or recover faster in `?shop`.", 110,
     true},
    {"Kestel mined Opal (rare)!", 0, false},
};

// The c#…#c colour wrapper goes but the backquotes around ?sell stay, which the true argument to
// strip_chat_markup asks for.
constexpr std::string_view colour_input = "Sold for c#22c55e$63.50#c with `?sell`";
constexpr std::string_view colour_expected = "Sold for $63.50 with `?sell`";

struct StopCase {
  std::string_view message;
  bool addressed;
  bool stop;
};

// Only the persona is set. "@Nevo stop" names another account and is not addressed, so it must not
// count, while a bare unaddressed "stop" still does.
constexpr env::AgentNames stop_agent{.persona = "Kestel"};
constexpr StopCase stop_cases[] = {
    {"@Kestel stop", true, true},
    {"stop", false, true},
    {"kestel pls stop looping!", true, true},
    {"knock it off", false, true},
    {"@Nevo stop", false, false},
    {"don't stop playing", true, false},
    {"why do cars stop at red lights?", true, false},
};

void fail(EnvSelftestCounts& counts, const std::string& line) {
  ++counts.failures;
  platform::log_line("env selftest: " + line);
}

void reply_attribution(const EnvOperations& operations, EnvSelftestCounts& counts) {
  // Verdicts for all cases are gathered before any is reported, so each wrong case gets its own
  // line, in index order.
  bool holds[std::size(attribution_cases)];
  for (std::size_t i = 0; i < std::size(attribution_cases); ++i) {
    const AttributionCase& c = attribution_cases[i];
    holds[i] = operations.reply_accepted(c.last_own, std::span<const int64_t>(own_ids), std::span<const int64_t>(exchange_ids), c.has_reply_to, c.reply_to, true,
                                         c.message_id, c.other_command, c.strict) == c.expected;
  }
  for (std::size_t i = 0; i < std::size(attribution_cases); ++i) {
    if (!holds[i]) fail(counts, "reply attribution case " + std::to_string(i) + " is wrong");
  }
}

void wait_parsing(const EnvOperations& operations, EnvSelftestCounts& counts) {
  for (std::size_t i = 0; i < std::size(wait_cases); ++i) {
    const WaitCase& c = wait_cases[i];
    std::string tags;
    operations.read_reply_tags(c.reply, tags);
    const int64_t seconds = env::tag_wait_seconds(tags);
    const std::string word = operations.reply_outcome(c.reply, tags);
    // A case passes only when both the seconds and whether the outcome word is "wait" match. The
    // failure line shows both as they were read.
    if (seconds == c.seconds && (word == "wait") == c.waits) continue;
    fail(counts, "wait case " + std::to_string(i) + " read as " + word + " " + std::to_string(seconds) + " s");
  }
}

void colour_markup(const EnvOperations& operations, EnvSelftestCounts& counts) {
  std::string out;
  operations.strip_chat_markup(colour_input, out, true);
  if (out != colour_expected) fail(counts, "color markup not removed: " + out);
}

void stop_detector(const EnvOperations& operations, EnvSelftestCounts& counts) {
  for (const StopCase& c : stop_cases) {
    // The first wrong verdict ends the group, so at most one failure is counted here and later
    // messages are never asked.
    if (operations.is_stop_request(c.message, stop_agent, c.addressed) != c.stop) {
      fail(counts, "stop detector failed");
      return;
    }
  }
}

}  // namespace

void env_builtin_cases(const EnvOperations& operations, EnvSelftestCounts& counts) {
  reply_attribution(operations, counts);
  wait_parsing(operations, counts);
  colour_markup(operations, counts);
  stop_detector(operations, counts);
}

}  // namespace selftest
