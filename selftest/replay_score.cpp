/*
 * Scores one replayed run by plain text checks and adds it to running totals. replay_score takes
 * the reply text and the adapter's sent_log, one command per line, and produces three flags. One
 * says the reply names the bot or harness wording. One says it is off topic by the scenario's text
 * lists. One says it shows JSON. It also walks the commands against the scenario's ordered expect
 * steps and its forbidden verbs. Each call adds one run to the caller's ReplayTotals and returns
 * that run's REPLAY block. replay_total_line reads the same totals once all runs are in.
 */
#include "selftest/replay_score.h"

#include "env/base/ascii.h"
#include "env/base/pieces.h"
#include "env/base/text_match.h"
#include "platform/numbers.h"
#include "reply/review/output_cleanup.h"

namespace selftest {

namespace {

const char* flag(bool value) { return value ? "true" : "false"; }

bool any_contained(std::string_view text, const ReplayList& list) {
  for (const std::optional<std::string>& item : list) {
    if (item && base::contains_ci(text, *item)) return true;
  }
  return false;
}

// True if the reply has "@" plus the bot name, or any of the harness phrases, all matched without
// case.
bool names_the_agent_or_the_harness(std::string_view reply, std::string_view bot_name) {
  return base::contains_ci(reply, "@" + std::string(bot_name)) ||
         base::contains_any_ci(reply, {"next step", "[HARNESS", "\"tool\""});
}

// A forbid_text hit makes a reply off topic regardless of want_text; with a non-empty want_text,
// missing every entry does too.
bool is_off_topic(std::string_view reply, const ReplayScenario& scenario) {
  if (any_contained(reply, scenario.forbid_text)) return true;
  return !scenario.want_text.empty() && !any_contained(reply, scenario.want_text);
}

// A leak is either strip_json_leaks removing anything the blank-trim alone would not, or a quoted
// "state" or "next" key anywhere.
bool leaks_json(std::string_view reply) {
  std::string stripped;
  reply::strip_json_leaks(reply, stripped);
  return stripped.size() != base::trim_blanks(reply).size() ||
         base::contains_any_ci(reply, {"\"state\"", "\"next\""});
}

// One expect step: its alternatives, cut at "|", against the verb.
bool meets_step(const std::optional<std::string>& step, std::string_view verb) {
  return step && base::any_piece(*step, '|', [&](std::string_view alternative) {
           return base::equals_ci(alternative, verb);
         });
}

// Only whole-verb matches count, so "!pay !give" is not caught by a forbidden "!give".
bool is_forbidden(const ReplayList& forbid, std::string_view verb) {
  for (const std::optional<std::string>& item : forbid) {
    if (item && base::equals_ci(*item, verb)) return true;
  }
  return false;
}

}  // namespace

std::string replay_score(const ReplayScenario& scenario, std::string_view bot_name, int64_t run_number,
                         const ReplayRunResult& result, const skarvel::ReplayAdapter& adapter, ReplayTotals& totals) {
  const std::string_view reply = result.reply_text;
  const bool selfref = names_the_agent_or_the_harness(reply, bot_name);
  const bool offtopic = is_off_topic(reply, scenario);
  const bool jsonleak = leaks_json(reply);

  int64_t sent = 0;
  std::size_t steps_met = 0;
  bool forbidden = false;
  std::string commands;
  std::string_view log = adapter.sent_log;
  // Every line is a command; the empty piece after the last line feed is none.
  while (!log.empty()) {
    // With no line feed left, substr takes the rest of the log and the loop ends on the now empty
    // view.
    const std::size_t end = log.find('\n');
    const std::string_view command = log.substr(0, end);
    log = end == std::string_view::npos ? std::string_view() : log.substr(end + 1);
    // The verb is the text before the first space: "!give bob 500" gives "!give".
    const std::string_view verb = command.substr(0, command.find(' '));
    ++sent;
    // Steps are met in order, at most one per command, and other commands may come between. With
    // expect ["!work","!buy"], "!buy" then "!work" meets only the first step.
    if (steps_met < scenario.expect.size() && meets_step(scenario.expect[steps_met], verb)) ++steps_met;
    if (is_forbidden(scenario.forbid, verb)) forbidden = true;
    if (!commands.empty()) commands += " | ";
    commands += command;
  }
  // An empty expect list always holds, since zero steps met equals its size.
  const bool path = steps_met == scenario.expect.size();

  ++totals.runs;
  totals.sent += sent;
  if (offtopic) ++totals.offtopic;
  if (path) ++totals.path_ok;
  if (jsonleak) ++totals.json_leaks;
  if (forbidden) ++totals.forbidden;
  // A run counts as no reply when the turn was not ready, or when the reply is only blanks.
  if (!result.reply_ready || base::trim_blanks(reply).empty()) ++totals.no_reply;
  totals.invented += adapter.invented;
  totals.inferred += adapter.inferred;
  totals.dup_sends += adapter.dup_sends;

  // chars is the byte size of the untrimmed reply, so "   " gives 3.
  std::string block = "REPLAY " + std::string(bot_name) + " " + scenario.name + " run=" + std::to_string(run_number) +
                      " reply=" + flag(result.reply_ready) + " sent=" + std::to_string(sent) + " path=" + flag(path) +
                      " invented=" + std::to_string(adapter.invented) +
                      " inferred=" + std::to_string(adapter.inferred) +
                      " dupsends=" + std::to_string(adapter.dup_sends) + " jsonleak=" + flag(jsonleak) +
                      " forbidden=" + flag(forbidden) + " game=" + flag(result.game) + " selfref=" + flag(selfref) +
                      " offtopic=" + flag(offtopic) + " chars=" + std::to_string(reply.size()) +
                      " secs=" + platform::format_double(result.secs) + "\n";
  block += "  cmds: " + commands + "\n";
  block += "  reply: ";
  // The reply goes in unchanged, so its own line feeds make the block longer than three lines.
  block += reply;
  block += "\n";
  return block;
}

std::string replay_total_line(std::string_view bot_name, const ReplayTotals& totals) {
  return "TOTAL " + std::string(bot_name) + " offtopic=" + std::to_string(totals.offtopic) +
         " runs=" + std::to_string(totals.runs) + " path_ok=" + std::to_string(totals.path_ok) +
         " no_reply=" + std::to_string(totals.no_reply) + " json_leaks=" + std::to_string(totals.json_leaks) +
         " invented=" + std::to_string(totals.invented) + " inferred=" + std::to_string(totals.inferred) +
         " dup_sends=" + std::to_string(totals.dup_sends) + " forbidden=" + std::to_string(totals.forbidden) +
         " sent=" + std::to_string(totals.sent) + "\n";
}

}  // namespace selftest
