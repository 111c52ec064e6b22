/*
 * Holds back or delays a command before it is sent, using the rules and lessons in the shared game
 * knowledge. pre_send_gate refuses a command that a confident "before <command>" rule says needs
 * something first. A newer ok lesson, a listed prerequisite sent this run, or an ok reply to it
 * this run lets it go instead. cooldown_gate sleeps through short waits, taken from cooldown_left
 * or from a "cooldown <word>" rule measured against the last send of that word. It returns the
 * remaining time, without sleeping, when that exceeds kLongestWait.
 */
#include "env/core/pre_send_gate.h"

#include <algorithm>

#include "env/base/ascii.h"
#include "env/base/log_text.h"
#include "env/claims/command_tokens.h"
#include "env/core/evidence_rows.h"
#include "env/core/game_knowledge.h"
#include "env/core/row_readers.h"
#include "env/core/table_fields.h"
#include "platform/clock.h"
#include "platform/numbers.h"
#include "platform/output.h"

namespace env {

namespace {

// find_rule and rule_row_score scores must reach these values for a rule to count; need rules ask
// more than cooldown rules.
constexpr double kNeedRuleScore = 0.6;
constexpr double kCooldownRuleScore = 0.5;
constexpr double kLongestWait = 15.0;
constexpr double kWaitMargin = 0.3;
// Field indexes of the last confirmation time in a lesson row and in a rule row.
constexpr std::size_t kLessonLastField = 6;
constexpr std::size_t kRuleLastField = 4;

std::string_view first_word(std::string_view command) { return command.substr(0, command.find(' ')); }

// The game's cooldowns hold the whole run: the sleep goes through the clock
// seam, which keeps the chat link served meanwhile. The waits are whole
// milliseconds; the small slack keeps 5.3 s from truncating to 5299 ms.
void wait_out(double seconds, std::string_view line) {
  platform::log_line(line);
  platform::sleep_millis(static_cast<int64_t>(seconds * 1000 + 1e-6));
}

// The last time the rule with exactly this head was confirmed; the last such
// row wins.
int64_t rule_last_time(std::string_view head) {
  int64_t last = 0;
  for_each_row(game_knowledge().rules, [&](std::string_view row) {
    // Heads must match exactly, with no case folding; last stays 0 when no row has this head.
    if (tab_field(row, 0) == head) last = leading_number(tab_field(row, kRuleLastField));
  });
  return last;
}

bool sent_in_run(const ActionLog& log, std::string_view command) {
  return std::any_of(log.begin(), log.end(),
                     [&](const EnvStep& step) { return step.was_sent && step.command == command; });
}

}  // namespace

// Raises latest to the greatest last time of lesson rows whose move is exactly the command and
// whose outcome is "ok"; the caller's starting value acts as a floor.
void latest_ok_time(std::string_view lessons, std::string_view command, int64_t& latest) {
  for_each_row(lessons, [&](std::string_view row) {
    if (tab_field(row, 1) != command || tab_field(row, 2) != "ok") return;
    latest = std::max(latest, leading_number(tab_field(row, kLessonLastField)));
  });
}

bool pre_send_gate(std::string_view command, const ActionLog& log, std::string& message, std::string& suggestion) {
  const std::string head = "before " + std::string(command);
  std::string text;
  // With no rule, or one scored under 0.6, the command goes; text receives the rule's answer for
  // the message.
  if (find_rule(head, text) < kNeedRuleScore) return false;
  const GameKnowledge& knowledge = game_knowledge();
  int64_t ok_time = 0;
  latest_ok_time(knowledge.lessons, command, ok_time);
  // A success recorded after the rule's last confirmation outweighs the rule; when both are 0, the
  // rule still stands.
  if (ok_time > rule_last_time(head)) return false;

  bool allowed = false;
  const std::string suffix = " before " + std::string(command);
  for_each_row(knowledge.rules, [&](std::string_view row) {
    const std::string_view key = tab_field(row, 0);
    // Keys take the form "do <prerequisite> before <command>", and the length check keeps the
    // prerequisite at least one byte long.
    if (!key.starts_with("do ") || key.size() <= 3 + suffix.size() || !key.ends_with(suffix) ||
        rule_row_score(row, kRuleKeyWidth) < kNeedRuleScore) {
      return;
    }
    // For example, "do !buy pickaxe before !mine" gives "!buy pickaxe".
    const std::string_view prerequisite = key.substr(3, key.size() - 3 - suffix.size());
    if (sent_in_run(log, prerequisite)) allowed = true;
    // The first qualifying prerequisite becomes the suggestion, unless the caller passed one in.
    if (suggestion.empty()) suggestion = std::string(prerequisite);
  });
  for (const EnvStep& step : log) {
    // An earlier step of this command that got an "ok" outcome shows the need is met.
    if (step.command == command && step.outcome == "ok") allowed = true;
  }
  if (allowed) {
    // Clearing here means a suggestion survives only alongside a refusal.
    suggestion.clear();
    return false;
  }

  std::string tokens;
  // The example commands come from the rule's own text, and the message is appended to, not
  // replaced.
  command_tokens(text, tokens);
  message += "(not sent yet: in earlier runs the game answered it with: ";
  message += text;
  message += ". Do what it needs first";
  if (!tokens.empty()) {
    message += ", for example send: ";
    message += base::trim_blanks(tokens);
  }
  message += ")";
  return true;
}

// Returns the seconds still left only when the wait is too long to sleep; otherwise it sleeps as
// needed and returns 0.
double cooldown_gate(std::string_view command, const ActionLog& log) {
  const std::string_view word = first_word(command);
  const double left = cooldown_left(command);
  // More than 15 s left is not slept; the caller gets the full time back.
  if (left > kLongestWait) return left;
  const std::string safe_word = base::log_safe(word);
  if (left > 0) {
    // 4 s left sleeps 4.3 s.
    const double wait = left + kWaitMargin;
    wait_out(wait, "env wait " + platform::format_double(wait) + " s until " + safe_word + " is ready");
    return 0;
  }

  std::string text;
  // A cooldown rule scored under 0.5 means no wait.
  if (find_rule("cooldown " + std::string(word), text) < kCooldownRuleScore) return 0;
  // The rule text's leading number is taken as whole seconds.
  const double cooldown = static_cast<double>(leading_number(text));
  double last = -1;
  for (const EnvStep& step : log) {
    if (!step.was_sent) continue;
    const std::string_view sent = step.command;
    // A step counts when its command is the word alone or the word followed by a blank, so "!work"
    // matches "!work hard" but not "!workout"; the last sent match wins.
    if (sent == word || (sent.size() > word.size() && sent.starts_with(word) && sent[word.size()] == ' ')) {
      last = step.logged_at;
    }
  }
  const double elapsed = platform::mono_seconds() - last;
  // With no earlier send, or the cooldown already over, there is no wait.
  if (last < 0 || !(cooldown > elapsed)) return 0;
  // Unlike the first branch, this one sleeps at most 15 s: a 30 s cooldown with 25 s elapsed
  // sleeps 5.3 s, and one with 60 s left sleeps 15 s.
  const double wait = std::min(cooldown - elapsed + kWaitMargin, kLongestWait);
  wait_out(wait, "env wait " + platform::format_double(wait) + " s for " + safe_word + " cooldown");
  return 0;
}

}  // namespace env
