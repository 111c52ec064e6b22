/*
 * Scores fixture commands against a sent command and fills clock placeholders in fixture answers.
 * An "after" condition reads the adapter's sent_log, and each "{up}" adds to adapter.clock, so the
 * order of placeholders in a text decides the numbers written.
 */
#include "env/core/replay_match.h"

#include "env/base/ascii.h"
#include "env/base/pieces.h"

namespace env {

namespace {

constexpr std::string_view kUp = "{up}";
constexpr std::string_view kNow = "{now}";

// Whole lines only, A-Z folded: "!sell" does not match the logged "!SELL fish".
bool was_sent(std::string_view sent_log, std::string_view command) {
  return base::any_piece(sent_log, '\n', [&](std::string_view line) { return base::equals_ci(line, command); });
}

void append_clock(int64_t clock, std::string& out) {
  out += std::to_string(clock);
  out += ".09";
}

}  // namespace

int64_t env_match_command(const skarvel::ReplayAdapter& adapter, std::string_view fixture_command,
                          std::string_view sent_command, std::string_view after) {
  int64_t score = -1;
  if (base::equals_ci(fixture_command, sent_command)) {
    score = kReplayFullMatch;
  } else if (!fixture_command.empty() && fixture_command.size() < sent_command.size() &&
             sent_command[fixture_command.size()] == ' ' &&
             base::equals_ci(sent_command.substr(0, fixture_command.size()), fixture_command)) {
    // A word-prefix match scores the fixture command's length, so a longer prefix outranks a
    // shorter one: "!work" against "!work 5" scores 5.
    score = static_cast<int64_t>(fixture_command.size());
  }
  if (after.empty() || score < 0) return score;
  const bool met = base::any_piece(after, '|', [&](std::string_view alternative) {
    return was_sent(adapter.sent_log, alternative);
  });
  // The extra point lets a line whose after is met outrank the same command without one, for
  // example 4 becoming 5.
  return met ? score + 1 : -1;
}

void env_expand_clock(skarvel::ReplayAdapter& adapter, std::string_view text, std::string& out) {
  std::size_t i = 0;
  while (i < text.size()) {
    // Placeholders are compared byte for byte, so "{Up}" or an unclosed "{up" is copied unchanged.
    if (text.substr(i, kUp.size()) == kUp) {
      adapter.clock += kReplayClockStep;
      append_clock(adapter.clock, out);
      i += kUp.size();
    } else if (text.substr(i, kNow.size()) == kNow) {
      append_clock(adapter.clock, out);
      i += kNow.size();
    } else {
      out.push_back(text[i]);
      ++i;
    }
  }
}

}  // namespace env
