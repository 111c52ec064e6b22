/*
 * Decides whether the step's chosen command may be sent. send_gates first runs log_gate's seven
 * checks on the action log, then pre_send_gate, which may put a learned prerequisite in place of
 * the command, and then cooldown_gate. Each refusal is logged through refuse_choice with a reply
 * that explains it to the model, and returns refused. Because next_command may be replaced, the
 * cooldown applies to the command that would actually go out. reply_has_new_line tests separately
 * whether a reply holds a line not already in the seen text.
 */
#include "env/core/send_gates.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "env/base/ascii.h"
#include "env/base/log_text.h"
#include "env/base/text_match.h"
#include "env/claims/command_printed.h"
#include "env/core/gift_command.h"
#include "env/core/pre_send_gate.h"
#include "platform/numbers.h"
#include "platform/output.h"

namespace env {

namespace {

// A help reply must be longer than 120 bytes to count as help having run.
constexpr std::size_t kHelpReplyBytes = 120;
// A page counts as a status/info page when its reply has more than 10 line breaks.
constexpr int64_t kPageLineBreaks = 10;
constexpr int64_t kLongReplyLineBreaks = 3;
// After trimming, lines of 3 bytes or fewer never count as new.
constexpr std::size_t kNewLineMinBytes = 3;
constexpr std::size_t kStaleMinBytes = 12;

constexpr std::string_view kAnsweredNothingTwice =
    "(not sent: it answered nothing twice in this run, so it does not work here; use something else)";
constexpr std::string_view kJustOpened =
    "(not sent: you just opened that; press one of its <Label> controls or send a different command)";
constexpr std::string_view kHelpAlreadyRan =
    "(not sent: help already ran in this session and its commands are in your log; execute a real action or set "
    "done)";
constexpr std::string_view kPageAgain =
    "(not sent: you just opened that status/info page; take an action or set done instead of re-opening it "
    "back-to-back)";
constexpr std::string_view kSamePageTwice =
    "(not sent: you opened that page twice and it said exactly the same, and nothing about you has changed since; "
    "its text is in your log, so do something else)";
constexpr std::string_view kSameReplyThrice =
    "(not sent: that command gave exactly the same reply three times in a row, so sending it again changes "
    "nothing; do something else)";
constexpr std::string_view kNothingNewLastTime =
    "(not sent: last time it brought nothing new; try a different command from the printed text)";

int64_t line_breaks(std::string_view text) { return std::count(text.begin(), text.end(), '\n'); }

// The reply without the repeat prefix.
std::string_view reply_core(std::string_view reply) {
  // Stripping the prefix lets a repeated reply compare equal to its first showing.
  if (reply.size() >= kNothingNewPrefix.size() && reply.starts_with(kNothingNewPrefix)) {
    return reply.substr(kNothingNewPrefix.size());
  }
  return reply;
}

// A command without a space is its own first word.
std::string_view first_word(std::string_view command) { return command.substr(0, command.find(' ')); }

bool is_help(std::string_view command) {
  const std::string_view trimmed = base::trim_blanks(command);
  return base::equals_ci(trimmed, "?help") || base::equals_ci(trimmed, "help");
}

// A send whose logged reply says it repeated what was seen, with no number
// changed, on a page of more than 3 line breaks.
bool is_stale(const EnvStep& step) {
  // All four must hold: at least 12 bytes, the "(nothing new" opening, no note and more than 3
  // line breaks.
  return step.reply.size() >= kStaleMinBytes && step.reply.starts_with("(nothing new") && step.note.empty() &&
         line_breaks(step.reply) > kLongReplyLineBreaks;
}

const EnvStep* entry_at(const ActionLog& log, int64_t index) {
  // -1 gives null; any other index is taken to be within the log.
  return index >= 0 ? &log[static_cast<std::size_t>(index)] : nullptr;
}

// Gates 1 to 7: what the log shows of this command; empty when none fires.
std::string_view log_gate(const ActionLog& log, const StepView& step, std::string_view command) {
  const EnvStep* latest = entry_at(log, step.last);

  int64_t silent = 0;
  // Gate 1 counts sent entries of this exact command whose reply reads as no answer.
  for (const EnvStep& entry : log) {
    if (entry.was_sent && entry.command == command && is_no_answer_reply(entry.reply)) ++silent;
  }
  if (silent >= 2) return kAnsweredNothingTwice;

  // Gate 2 fires when the newest sent entry opened this same command, changed nothing, and shows "
  // <" controls.
  if (latest != nullptr && latest->command == command && latest->note.empty() &&
      latest->reply.find(" <") != std::string::npos) {
    return kJustOpened;
  }

  if (is_help(command)) {
    for (const EnvStep& entry : log) {
      if (entry.was_sent && entry.outcome == "ok" && entry.reply.size() > kHelpReplyBytes && is_help(entry.command)) {
        return kHelpAlreadyRan;
      }
    }
  }

  // Gates 4 and 5: the latest opening of this command (S) and the one before.
  int64_t s = -1;
  int64_t p = -1;
  // Ends with s at the newest exact send of the command and p at the send before it, each -1 when
  // there is none.
  for (std::size_t i = 0; i < log.size(); ++i) {
    if (!log[i].was_sent || log[i].command != command) continue;
    p = s;
    s = static_cast<int64_t>(i);
  }
  bool note_after_s = false;
  if (s >= 0) {
    for (std::size_t i = static_cast<std::size_t>(s) + 1; i < log.size(); ++i) {
      // Any numbers changed by any send after s switch off gate 5.
      if (log[i].was_sent && !log[i].note.empty()) note_after_s = true;
    }
  }
  const int64_t s_breaks = s >= 0 ? line_breaks(entry_at(log, s)->reply) : 0;
  // Gate 4 compares the newest sent entry without case, but s comes from exact matches. Commands
  // containing "shop" are exempt.
  if (latest != nullptr && base::equals_ci(latest->command, command) && s_breaks > kPageLineBreaks &&
      !base::contains_ci(command, "shop")) {
    return kPageAgain;
  }
  // Gate 5 needs two openings whose replies match once the repeat prefix is stripped, on a page of
  // more than 3 line breaks.
  if (p >= 0 && !note_after_s && s_breaks > kLongReplyLineBreaks &&
      reply_core(entry_at(log, s)->reply) == reply_core(entry_at(log, p)->reply)) {
    return kSamePageTwice;
  }

  std::vector<const EnvStep*> last_three;
  // Takes the three newest sent entries, newest first, whatever their commands.
  for (auto it = log.rbegin(); it != log.rend() && last_three.size() < 3; ++it) {
    if (it->was_sent) last_three.push_back(&*it);
  }
  // Gate 6 needs only the same first word, so "!buy a" and "!buy b" with three identical replies
  // block "!buy c".
  if (last_three.size() == 3 &&
      std::all_of(last_three.begin(), last_three.end(),
                  [&](const EnvStep* entry) { return first_word(entry->command) == first_word(command); }) &&
      reply_core(last_three[0]->reply) == reply_core(last_three[1]->reply) &&
      reply_core(last_three[1]->reply) == reply_core(last_three[2]->reply)) {
    return kSameReplyThrice;
  }

  bool stale_since = false;
  for (const EnvStep& entry : log) {
    if (!entry.was_sent) continue;
    // Each exact send of the command resets the flag to whether it was stale; any other send keeps
    // the flag only if it was stale too. For example, a stale send of the command and then a stale
    // other send leaves the flag set, but a later non-stale send clears it.
    stale_since = entry.command == command ? is_stale(entry) : stale_since && is_stale(entry);
  }
  if (stale_since) return kNothingNewLastTime;
  return {};
}

}  // namespace

// Splits the reply at line breaks and trims each piece; the first piece over 3 bytes that seen
// does not contain, compared without case, gives true. An empty reply gives false.
bool reply_has_new_line(std::string_view reply, std::string_view seen) {
  std::size_t start = 0;
  while (start < reply.size()) {
    std::size_t end = reply.find('\n', start);
    if (end == std::string_view::npos) end = reply.size();
    const std::string_view piece = base::trim_blanks(reply.substr(start, end - start));
    if (piece.size() > kNewLineMinBytes && !base::contains_ci(seen, piece)) return true;
    start = end + 1;
  }
  return false;
}

GateVerdict send_gates(RunState& run, const StepView& step) {
  // Copied because next_command may be replaced by a prerequisite below.
  const std::string chosen = run.next_command;
  const std::string_view refusal = log_gate(run.action_log, step, chosen);
  if (!refusal.empty()) {
    refuse_choice(run, chosen, refusal);
    return GateVerdict::refused;
  }

  std::string message;
  std::string prerequisite;
  if (pre_send_gate(chosen, run.action_log, message, prerequisite)) {
    // A learned prerequisite is a move like any other: a run the owner did
    // not ask for never sends one that gives something away.
    const bool usable = !prerequisite.empty() && command_is_printed(prerequisite, run.printed_text) &&
                        (run.asker_is_owner || !is_gift_command(prerequisite));
    if (!usable) {
      refuse_choice(run, chosen, message);
      return GateVerdict::refused;
    }
    platform::log_line("env plan: " + base::log_safe(prerequisite) + " before " + base::log_safe(chosen) +
                       " (learned)");
    run.next_command = prerequisite;
  }

  const std::string& command = run.next_command;
  // The cooldown is checked on the command that would now go out, which may be the prerequisite.
  const double wait = cooldown_gate(command, run.action_log);
  if (wait > 0) {
    // The wait is in seconds; half a second is added before it becomes a whole number for the
    // message.
    const int64_t seconds = platform::clamp_to_int64(wait + 0.5);
    const std::string n = std::to_string(seconds);
    platform::log_line("env hold: " + base::log_safe(command) + " " + n + " s");
    refuse_choice(run, command,
                  "(not sent: the environment said " + command + " is not ready for about " + n +
                      " more seconds. Send something that is ready now, or set done when nothing else helps the "
                      "goal; do not choose " + command + " again before then)");
    return GateVerdict::refused;
  }
  return GateVerdict::pass;
}

}  // namespace env
