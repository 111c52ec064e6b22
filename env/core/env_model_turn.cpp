/*
 * Runs one model turn of an environment run and vets the command it chooses. model_turn builds the
 * context and user texts, calls the adapter's model with env_system_prompt and the reply schema,
 * and first joins any late game text that came during the call to the newest step, which restarts
 * the step only once per run. It then parses the JSON answer into an EnvReply. learn_from_reply
 * records why, state notes and next, and saves the goal kind and gauge in the game's tmap records.
 * A done reply passes the refusals in refuse_done, and a plan is queued. command_checks then reads
 * run.next_command and run.gives_away, set by model_turn, and accepts a command only if it is
 * printed text, a menu probe or one of a few allowed guesses.
 */
#include "env/core/env_model_turn.h"

#include <cstddef>
#include <cstdint>

#include "env/base/ascii.h"
#include "env/base/log_text.h"
#include "env/claims/chat_markup.h"
#include "env/claims/command_printed.h"
#include "env/core/collapse_spaces.h"
#include "env/core/game_knowledge.h"
#include "env/core/gift_command.h"
#include "env/core/probe_verdict.h"
#include "env/core/reply_tags.h"
#include "env/core/run_facts.h"
#include "env/core/state_tags.h"
#include "env/core/step_prompt.h"
#include "env/tmap/run_progress.h"
#include "env/tmap/tmap_key.h"
#include "env/tmap/tmap_table.h"
#include "platform/clock.h"
#include "platform/environment.h"
#include "platform/json.h"
#include "platform/numbers.h"
#include "platform/output.h"
#include "platform/utf8.h"

namespace env {

// Sent as the system text of every call; read_env_reply finds the members by name, so the member
// order asked for here is not checked when the answer is read.
const std::string_view env_system_prompt =
    "You act inside an interactive environment: a game, a menu-driven bot, a web page, a screen, or any program "
    "that answers what you send. Each turn you see the goal, what the environment and the people around it have "
    "printed, and your own past actions with what came back. Reply with only a JSON object whose members come in "
    "this order: \"state\" (the facts you have observed so far: money, energy, items, offers, limits), \"why\" "
    "(one line), \"done\" (a boolean), \"next\" (the exact text to send next), \"gives_away\" (a boolean), "
    "\"plan\" (a list of commands to send right after next, in order), \"kind\" (the general type of goal in at "
    "most three plain words), \"gauge\" (the name of your one number that measures this goal) and \"less\" (a "
    "boolean). Write \"kind\" with no numbers, no names and no command words, so that the same request worded "
    "differently gets the same kind; when GOAL KINDS SEEN HERE lists one that fits the goal, copy it exactly. "
    "\"gauge\" is the name, copied exactly from RUN FACTS (the name only, never its value), of the one number of "
    "yours that shows progress toward the goal (for a goal about having more of something, the number that counts "
    "it); leave it empty when the goal is not about reaching or growing a number, or when you have not yet seen "
    "your numbers change. Set \"less\" to true only when a smaller value of that number is progress. Send only "
    "commands whose exact syntax stands in the printed text; commands that the person asking wrote in the goal "
    "count too. When you have not seen the commands yet, send the help or menu command first and read it. Menus "
    "hide commands: before you decide that the environment lacks what the goal needs, open each <Label> control "
    "you have not opened. A command that is not in the printed list is most likely not one the environment knows; "
    "a few plain one-word guesses get through per run, so use them only for an action that the goal or the printed "
    "text points to and the pages do not list, never for a name or a game title. Buttons and menu choices on "
    "replies to you appear as <Label>; sending <Label> exactly presses one. Your own state is only what the "
    "environment printed in answer to your own actions; output answering other people is about them. When your "
    "state is unknown, a status, balance or inventory command shown in the text tells you. The account is your "
    "own: spending its in-game money is allowed. When you are unsure whether an action will work, try it: the "
    "reply tells you what is missing. Read every reply before your next move, prefer free offers over paying, "
    "spend only on what helps the goal, and never repeat an action that just failed unless something changed. "
    "Pages (help, status, shop, lists, info) only show things: read a page once, its text stays in your log, and "
    "open it again only after your state changed. Playing means sending the actions that earn, win or advance and "
    "reading their results; reading pages alone is not playing. RUN FACTS are computed from the game's own "
    "replies: trust them over your notes, and a meter that is still full (energy, turns, casts) means that the "
    "actions it pays for were not used. When the goal names a number of turns, only your own sent actions count. "
    "Set \"done\" to true when the goal is met, the number of turns asked for is used, or nothing useful is left "
    "to try. A goal to play, earn or win with no amount is met only after you sent earning or advancing actions "
    "until the game says you are out of energy, turns or things to do; a goal with an amount is met only when RUN "
    "FACTS or a reply shows that amount. Set \"gives_away\" to true when next or anything in plan would give, send "
    "or transfer money or items to someone else. \"plan\" saves turns, the scarcest thing you have: when the moves "
    "after next are routine (commands that already worked and whose replies you can predict), put up to 12 of "
    "them in plan, in order, a command repeated as many times as it should be sent, with the command that cashes "
    "in or checks progress where it belongs. The commands of plan are sent one after another without asking you, "
    "and you are asked again as soon as one is refused, needs something, asks you to wait, gets no reply or opens "
    "a page, or when the plan ends. Keep plan empty while you are still exploring, or when the reply to next "
    "decides the move after it. RUN FACTS lists what each command changed in your numbers: compare them, try each "
    "kind of earning action the environment offers at least a few times, and plan more of what pays best for what "
    "it costs.";

namespace {

// Separates late text from what printed_text already held.
constexpr char kRecordSeparator = '\x1E';
// Byte caps applied with utf8_head, so cuts never split a character.
constexpr std::size_t kStateNotesBytes = 399;
constexpr std::size_t kWhyBytes = 197;
constexpr std::size_t kMinGoalKindBytes = 3;
constexpr std::size_t kLateTextBytes = 1200;
constexpr std::size_t kDebugAnswerBytes = 600;
// At most this many plan items are queued per turn; an item longer than kPlanItemMaxBytes after
// space collapsing is skipped.
constexpr std::size_t kPlanItemsQueued = 8;
constexpr std::size_t kPlanItemMaxBytes = 119;
// A done is checked for unchanged numbers only after this many sends, and at most kProbeLimit
// guessed commands pass per run.
constexpr int64_t kNumbersRefusalSends = 3;
constexpr int64_t kProbeLimit = 3;

constexpr std::string_view kLateHeader = "\n(arrived a moment later:)\n";
constexpr std::string_view kUnreadable = "(your reply was not the JSON asked for)";
constexpr std::string_view kDoneBeforeActing =
    "(not accepted: you have not acted yet, so your own state is unknown; nothing printed for other people is yours)";
constexpr std::string_view kDoneNothingMoved =
    "(not accepted yet: none of the numbers the game shows about you has changed in this run, so nothing you sent "
    "has had an effect yet. If the goal is to play, earn or win, send an action that earns or advances and read its "
    "result; if the goal only needed information, set done again)";
constexpr std::string_view kNothingChosen =
    "(you chose no action but the goal is not done: send a command from the printed text, or set done if nothing "
    "useful is left)";
constexpr std::string_view kJsonCommand = "(not sent: next must be the plain command text, not JSON)";
constexpr std::string_view kNotPrinted =
    "(not sent: it is not a command or control printed here; pick one from COMMANDS AND CONTROLS PRINTED SO FAR, or "
    "open a menu control you have not opened yet)";

std::optional<std::string> string_member(const platform::JsonValue& object, std::string_view name) {
  return platform::json_string_member(object, name);
}

std::optional<bool> bool_member(const platform::JsonValue& object, std::string_view name) {
  // Missing and non-boolean members both give nullopt, so a "done" written as a string counts as
  // not done.
  const platform::JsonValue* value = platform::json_member_of(object, name, platform::JsonKind::boolean);
  if (value == nullptr) return std::nullopt;
  return value->boolean;
}

// Late text is the game's own words too: the numbers it shows become the
// run's current ones, and note gets what changed ("wallet +1").
void late_text_numbers(std::string_view late_text, std::string& note) {
  std::string cleaned;
  // Markup is stripped, the reply tags are read and merged into the current numbers, so the late
  // text updates the run's numbers as a normal reply would.
  strip_chat_markup(late_text, cleaned, false);
  std::string tags;
  read_reply_tags(cleaned, tags);
  merge_state_tags(tags, current_numbers(), note);
}

// Late text joins the newest send; true when the step starts over for it.
bool take_late_text(RunState& run, const StepView& step, std::string_view late_text) {
  // Nothing to join when no late text came or no step has been sent yet (step.last negative).
  if (late_text.empty() || step.last < 0) return false;
  EnvStep& latest = run.action_log[static_cast<std::size_t>(step.last)];
  std::string addition(kLateHeader);
  // The step's reply gets at most 1200 bytes, but printed_text gets the whole text, so commands
  // printed late count for command_is_printed.
  addition += platform::utf8_head(late_text, kLateTextBytes);
  extend_reply(latest, addition);
  run.printed_text += kRecordSeparator;
  run.printed_text += late_text;

  std::string note;
  late_text_numbers(late_text, note);
  tmap_link_progress(run.first_seen_numbers);
  // A late note only fills a step that has no note of its own yet, cut to kStepNoteBytes.
  if (!note.empty() && latest.note.empty()) {
    latest.note = std::string(platform::utf8_head(note, kStepNoteBytes));
    tmap_progress_note("", "", note, late_text, false, false, false);
  }
  platform::log_line("env + late reply to " + base::log_safe(latest.command) + " -> " +
                     std::to_string(late_text.size()) + " bytes");
  // Only the first late text of a run restarts the step; later ones are joined and the turn goes
  // on with the model's answer.
  if (run.late_restart_used) return false;
  run.late_restart_used = true;
  return true;
}

void learn_goal_kind(RunState& run, const std::string& kind) {
  const std::string& dir = game_knowledge().game_dir;
  // The kind is learned once per run, and only when the game has a knowledge folder.
  if (!run.goal_kind.empty() || dir.empty()) return;
  std::string spaced = kind;
  for (char& c : spaced) {
    if (c == '|') c = ' ';
  }
  tmap_key(spaced, false, run.goal_kind);
  // A key shorter than 3 bytes is dropped and goal_kind stays empty, so a later turn can try
  // again.
  if (run.goal_kind.size() < kMinGoalKindBytes) {
    run.goal_kind.clear();
    return;
  }
  tmap_record(dir, "goal", run.goal_key, run.goal_kind, true, 0);
  platform::buffer_log_line("env map: goal kind " + base::log_safe(run.goal_kind));
}

void learn_gauge(RunState& run, const std::string& gauge, const std::optional<bool>& less) {
  const std::string& dir = game_knowledge().game_dir;
  // The gauge is stored under the goal kind, so it needs that kind learned first; a blank gauge
  // name is ignored.
  if (run.gauge_learned || run.goal_kind.empty() || dir.empty() || base::trim_blanks(gauge).empty()) return;
  std::string scanned;
  env_rows_scan(current_numbers(), scanned, gauge, run.first_seen_numbers, less.has_value(), less.value_or(false));
  // An empty scan leaves gauge_learned false, so the next turn's gauge can still be learned.
  if (scanned.size() <= 1) return;
  run.gauge_learned = true;
  tmap_record(dir, "gauge", run.goal_kind, scanned, true, 0);
  std::string& progress_key = run_progress().progress_key;
  // A progress key already set for the run is kept; only the tmap record is written.
  if (!progress_key.empty()) return;
  progress_key = scanned;
  platform::buffer_log_line("env map: progress number " + base::log_safe(scanned));
}

void learn_from_reply(RunState& run, const EnvReply& reply, EnvRun& record) {
  // Cleared each turn, so a reply without "why" leaves no stale reason behind.
  run.model_why.clear();
  if (reply.why) {
    const std::string_view why = base::trim_blanks(*reply.why);
    run.model_why = std::string(platform::utf8_head(why, kWhyBytes));
  }
  if (reply.kind) learn_goal_kind(run, *reply.kind);
  if (reply.gauge) learn_gauge(run, *reply.gauge, reply.less);
  // An empty or missing state keeps the previous notes.
  if (reply.state && !reply.state->empty()) {
    record.state_notes = std::string(platform::utf8_head(*reply.state, kStateNotesBytes));
  }
  if (reply.next) collapse_spaces(*reply.next, run.next_command);
}

// The done refusals; false when the done stands.
bool refuse_done(RunState& run) {
  // Three refusals in order: none of the run's numbers can be known before a first send, numbers
  // unchanged after three or more sends, and a command that answered before but got silence on its
  // last send. The last two are each given once per run, so the same done later stands. Example:
  // with sent at 3 and nothing changed, the first done is refused and the next passes that check.
  if (run.sent == 0) {
    refuse_choice(run, "(done)", kDoneBeforeActing);
    return true;
  }
  if (run.sent >= kNumbersRefusalSends && !run.numbers_refusal_given && !numbers_changed(run.first_seen_numbers)) {
    run.numbers_refusal_given = true;
    refuse_choice(run, "(done)", kDoneNothingMoved);
    return true;
  }
  std::string silent;
  // silent_retry_command is asked only while that refusal is still unused.
  if (!run.silence_refusal_given) silent_retry_command(run.action_log, silent);
  if (!silent.empty()) {
    run.silence_refusal_given = true;
    refuse_choice(run, "(done)",
                  "(not accepted yet: " + silent +
                      " answered earlier in this run and its last send got no reply; silence is not a refusal, so "
                      "send it once more before stopping)");
    return true;
  }
  return false;
}

void queue_plan(RunState& run, const EnvReply& reply) {
  std::size_t queued = 0;
  for (const std::optional<std::string>& element : reply.plan) {
    // Non-string items are skipped without using up a place; nothing is queued when next is empty.
    // The queue holds one command per LF-ended line.
    if (queued >= kPlanItemsQueued) break;
    if (!element) continue;
    std::string item;
    collapse_spaces(*element, item);
    if (item.empty() || item.size() > kPlanItemMaxBytes || run.next_command.empty()) continue;
    run.plan_queue += item;
    run.plan_queue += '\n';
    ++queued;
  }
  if (queued > 0) {
    platform::log_line("env plan: " + std::to_string(queued) + " queued after " + base::log_safe(run.next_command));
  }
}

}  // namespace

bool read_env_reply(std::string_view answer, EnvReply& reply) {
  // Text before the first '{' is skipped, so an answer with prose ahead of the object can still be
  // read.
  const std::size_t open = answer.find('{');
  if (open == std::string_view::npos) return false;
  const std::optional<platform::JsonValue> value = platform::json_parse(answer.substr(open));
  if (!value) return false;
  if (value->kind != platform::JsonKind::object) return true;
  reply.state = string_member(*value, "state");
  reply.why = string_member(*value, "why");
  reply.done = bool_member(*value, "done");
  reply.next = string_member(*value, "next");
  reply.gives_away = bool_member(*value, "gives_away");
  // has_plan is set for any plan array, even an empty one; each non-string item is kept as
  // nullopt, so positions stay as the model wrote them.
  if (const platform::JsonValue* plan = platform::json_member_of(*value, "plan", platform::JsonKind::array)) {
    reply.has_plan = true;
    for (const platform::JsonValue& item : plan->items) {
      reply.plan.push_back(item.kind == platform::JsonKind::string ? std::optional<std::string>(item.text)
                                                                   : std::nullopt);
    }
  }
  reply.kind = string_member(*value, "kind");
  reply.gauge = string_member(*value, "gauge");
  reply.less = bool_member(*value, "less");
  return true;
}

TurnEnd model_turn(EnvAdapter& adapter, RunState& run, StepView& step, EnvRun& record) {
  std::string context;
  std::string user;
  build_context_text(run, step, context);
  build_user_text(run, record, step, user);

  std::string answer;
  std::string late_text;
  std::string late_authors;
  const double started = platform::mono_seconds();
  const EnvModelCall call{run.model_url, env_system_prompt, user, env_reply_schema, kEnvTemperature, context};
  // A failed model call ends the turn before anything in the run changes.
  if (!adapter.model_call(call, answer, late_text, late_authors)) return TurnEnd::model_error;
  platform::log_line("env think " + std::to_string(context.size()) + "+" + std::to_string(user.size()) + " chars " +
                     platform::format_double(platform::mono_seconds() - started) + " s");

  // Late text is handled before the answer is read; on a restart the answer is dropped and the
  // step is built again with the new text.
  if (take_late_text(run, step, late_text)) return TurnEnd::restart;
  if (platform::env_lookup("NEVO_ENV_DEBUG")) {
    platform::buffer_log_line("ENV STEP " + base::log_safe(platform::utf8_head(answer, kDebugAnswerBytes)));
  }

  EnvReply reply;
  // An answer with no parsable JSON object is refused with a note telling the model what it sent.
  if (!read_env_reply(answer, reply)) {
    refuse_choice(run, "(unreadable)", kUnreadable);
    return TurnEnd::refused;
  }
  // Learning comes before the done check, so a done reply still records its reason, kind, gauge,
  // state and next.
  learn_from_reply(run, reply, record);
  if (reply.done.value_or(false)) {
    if (refuse_done(run)) return TurnEnd::refused;
    return TurnEnd::done;
  }
  // gives_away is set only on turns that choose a command; command_checks reads it together with
  // is_gift_command.
  run.gives_away = reply.gives_away.value_or(false);
  queue_plan(run, reply);
  return TurnEnd::command;
}

bool command_checks(EnvAdapter& adapter, RunState& run, StepView& step) {
  const std::string& command = run.next_command;
  if (command.empty()) {
    refuse_choice(run, "(nothing)", kNothingChosen);
    return false;
  }
  // Giving away money or items is refused unless the person who asked for the run is the owner.
  if (!run.asker_is_owner && (run.gives_away || is_gift_command(command))) {
    refuse_choice(run, command, kGiftRefusal);
    return false;
  }
  // A command that starts like a JSON object or array is refused rather than sent.
  if (command.front() == '{' || command.front() == '[') {
    refuse_choice(run, command, kJsonCommand);
    return false;
  }
  // Reset on each check so a printed command carries no probe verdict from an earlier check.
  step.probe = kNoProbe;
  if (command_is_printed(command, run.printed_text)) return true;
  step.probe = probe_verdict(command, step.tokens, run.action_log);
  // A guess needs at least one send before it and fewer than 3 earlier guesses in the run; menu
  // probes pass without counting.
  const bool guess_allowed = step.probe == kGuessProbe && run.sent >= 1 && run.probe_count < kProbeLimit;
  if (step.probe == kMenuProbe || guess_allowed) {
    if (guess_allowed) ++run.probe_count;
    platform::log_line("env probe: " + base::log_safe(command));
    // Only the replay adapter sets keep_printed: the probed command joins the replay's game text.
    if (adapter.keep_printed) adapter.keep_printed(command);
    return true;
  }
  // Anything neither printed nor an allowed probe is refused, with a pointer to the printed
  // commands and the menus not yet opened.
  refuse_choice(run, command, kNotPrinted);
  return false;
}

}  // namespace env
