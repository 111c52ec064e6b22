/*
 * Turns each sent move and its reply into game knowledge. learn_effects returns at once while
 * memory is off, and for a non-blank reply with no author it logs the step and stops. Otherwise it
 * classifies the reply, merges the state numbers, confirms one lesson, and derives rules from
 * needs, short waits, prices and repeated silence. It also updates the cooldown table and the need
 * list, and passes an "ok" on to learn_from_ok. It then logs to effects.tsv, feeds the catalogue,
 * caps the lessons and rules, and saves the memory, while the file-level progress and last_reply
 * carry results to the next step through the two accessors.
 */
#include "env/core/effect_learning.h"

#include <algorithm>
#include <cstdint>

#include "env/base/ascii.h"
#include "env/base/text_match.h"
#include "env/claims/chat_markup.h"
#include "env/claims/join_slash.h"
#include "env/core/command_catalog.h"
#include "env/core/evidence_rows.h"
#include "env/core/game_knowledge.h"
#include "env/tmap/run_progress.h"
#include "env/core/reply_outcome.h"
#include "env/core/reply_tags.h"
#include "env/core/row_readers.h"
#include "env/core/state_tags.h"
#include "env/core/table_fields.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/utf8.h"

namespace env {

namespace {

constexpr std::size_t move_max_bytes = 120;
constexpr std::size_t excerpt_max_bytes = 200;
constexpr std::size_t note_max_bytes = 120;
constexpr std::size_t previous_reply_max_bytes = 300;
constexpr std::size_t effect_line_max_bytes = 160;
constexpr std::size_t before_rule_quote_bytes = 120;
// Only waits of 1 to 7 seconds become cooldown rules; longer ones still enter the cooldown table.
constexpr int64_t rule_cooldown_max_s = 7;
constexpr int64_t dead_move_silences = 2;
// Longer waits than this (about 31 years) are no real cooldown; holding them
// here keeps the ready time in milliseconds far inside 64 bits.
constexpr int64_t wait_max_s = 1000000000;

// A "for $" amount counts as a price only beside one of these words, so "Listed for $25" teaches
// nothing.
constexpr std::string_view purchase_words = "bought|paid|spent";
constexpr std::string_view progress_words =
    "bought|purchased|hired|equipped|unlocked|crafted|claimed|upgraded|joined your crew|now own";
// Matched in the change note, where a rise reads like "coins +5.0"; a falling level does not
// match.
constexpr std::string_view progress_changes = "crew +|level +|rank +|tier +|slot +";
constexpr std::string_view fix_words =
    "bought|purchased|hired|equipped|unlocked|crafted|claimed|received|free|now own|upgraded";

bool progress = false;
std::string last_reply;

std::string flat(std::string_view text) {
  std::string out;
  join_slash(text, out);
  return out;
}

std::string_view first_word(std::string_view text) { return text.substr(0, text.find(' ')); }

// Matches whole lines, ignoring case. The removal in learn_from_ok compares exact bytes, so with
// "Mine" and "mine" listed only "mine" goes.
bool has_line_ci(std::string_view lines, std::string_view wanted) {
  bool found = false;
  for_each_row(lines, [&](std::string_view line) { found = found || base::equals_ci(line, wanted); });
  return found;
}

void append_effect_row(std::string_view game_dir, int64_t now, std::string_view situation, std::string_view move,
                       std::string_view outcome, std::string_view effect, std::string_view change,
                       std::string_view excerpt, std::string_view state_before) {
  if (game_dir.empty()) return;
  std::string line = std::to_string(now);
  for (std::string_view field : {situation, move, outcome, effect, change, excerpt, state_before}) {
    line.push_back('\t');
    line.append(field);
  }
  line.push_back('\n');
  // The effects log is a record, not the memory itself: a failed append is let go.
  platform::append_file(std::string(game_dir) + "/effects.tsv", line);
}

std::string effect_of(std::string_view word, std::string_view clean, std::string_view change, int64_t wait) {
  std::string effect;
  // need and fail take the first line with one of their words; the remaining words take the change
  // note, or else the reply's first line.
  if (word == "need") {
    first_matching_line(clean, kNeedWords, effect);
  } else if (word == "fail") {
    first_matching_line(clean, kFailWords, effect);
  } else if (word == "wait") {
    effect = "wait " + std::to_string(wait) + " s";
  } else if (word == "none") {
    effect = "nothing came back";
  } else if (!change.empty()) {
    effect = change;
  } else {
    first_matching_line(clean, "", effect);
  }
  return flat(effect);
}

void learn_price(std::string_view tags, std::string_view clean, std::string_view move) {
  std::string_view cost;
  // A cost tag is enough alone; a "for $" tag is read only when the reply names a purchase.
  const bool found = tag_after(tags, "e costs $=", cost) ||
                     (base::contains_any_ci(clean, purchase_words) && tag_after(tags, "e for $=", cost));
  if (!found) return;
  effect_row_update(game_knowledge().rules, kRuleKeyWidth, "cost " + std::string(move),
                    "$" + std::string(cost) + " (the game's own price)", true);
}

// After an "ok" of move that followed previous: when move had a "before" rule
// and was waiting on a need, and previous looks like what fixed it, learn
// that previous comes first.
void learn_prerequisite(std::string_view move, std::string_view previous) {
  const std::string p = flat(previous);
  const std::string m(move);
  std::string need_text;
  if (find_rule("before " + m, need_text) < 0) return;
  if (base::equals_ci(p, m)) return;
  // The move must still be on the need list, which is why learn_from_ok calls this before removing
  // it.
  if (!has_line_ci(game_knowledge().need_list, m)) return;
  const std::string_view p_word = first_word(p);
  // last_reply still holds the reply to previous here, because learn_effects replaces it only
  // after learn_from_ok; "You bought a pickaxe." qualifies through "bought".
  const bool hit = (p_word.size() >= 2 && base::contains_ci(need_text, p_word)) ||
                   base::contains_any_ci(last_reply, fix_words);
  if (!hit) return;
  std::string reverse_text;
  // An existing rule in the other order blocks this one, so both orders never stand together.
  if (find_rule("do " + m + " before " + p, reverse_text) >= 0) return;
  std::string value = "only when " + m + " is answered with: ";
  value.append(platform::utf8_head(need_text, before_rule_quote_bytes));
  value.append(" (" + p + " fixed that once; while " + m + " works, do not send " + p + " for it)");
  effect_row_update(game_knowledge().rules, kRuleKeyWidth, "do " + p + " before " + m, value, true);
  progress = true;
}

void learn_from_ok(std::string_view situation, std::string_view move, std::string_view previous_move,
                   std::string_view clean, std::string_view change) {
  GameKnowledge& knowledge = game_knowledge();
  const std::string lesson_head = std::string(situation) + "\t" + std::string(move) + "\t";
  for (std::string_view word : {"need", "fail", "none"}) {
    // Only lessons of this situation and move are contradicted; the same move after another move
    // keeps its silence lesson.
    effect_row_update(knowledge.lessons, kLessonKeyWidth, lesson_head + std::string(word), "", false);
  }
  effect_row_update(knowledge.rules, kRuleKeyWidth, "skip " + std::string(move), "", false);
  // The appended zero entry makes cooldown_left report 0, while the older entry stays in the
  // table.
  if (cooldown_left(move) > 0) cooldown_table().append(first_word(move)).append("\t0\n");
  if (!previous_move.empty()) learn_prerequisite(move, previous_move);
  if (has_line_ci(knowledge.need_list, move)) {
    progress = true;
    std::string kept;
    for_each_row(knowledge.need_list, [&](std::string_view line) {
      if (line != move) kept.append(line).push_back('\n');
    });
    knowledge.need_list = std::move(kept);
  }
  // The word tests run only when the need list or a prerequisite has not already set progress.
  if (!progress) {
    progress = base::contains_any_ci(clean, progress_words) || base::contains_any_ci(change, progress_changes);
  }
}

}  // namespace

bool& step_progress() { return progress; }

std::string& previous_reply() { return last_reply; }

void effect_row_update(std::string& table, std::size_t key_width, std::string_view key, std::string_view text,
                       bool confirm) {
  const int64_t now = platform::wall_unix_seconds();
  bool found = false;
  std::string updated;
  demote_contradicted(table, found, key, key_width, confirm, updated, text, now);
  table = std::move(updated);
  if (found || !confirm) return;
  const std::string time = std::to_string(now);
  table.append(key).push_back('\t');
  table.append(text).append("\t1\t0\t").append(time).push_back('\t');
  table.append(time).push_back('\n');
}

void learn_effects(std::string_view move_text, std::string_view previous_move, std::string_view reply,
                   std::string_view who, std::string& outcome, std::string& note) {
  GameKnowledge& knowledge = game_knowledge();
  if (!knowledge.memory_on) return;
  const int64_t now = platform::wall_unix_seconds();
  const std::string move = flat(platform::utf8_head(move_text, move_max_bytes));
  std::string clean;
  strip_chat_markup(reply, clean, false);
  const std::string situation =
      previous_move.empty() ? "start" : "after " + flat(platform::utf8_head(previous_move, move_max_bytes));
  const std::string excerpt = flat(platform::utf8_head(base::trim_blanks(clean), excerpt_max_bytes));

  // A blank reply with no author is the game's silence and goes on to be classified; only text
  // with no author stops here, touching nothing but the log.
  if (base::trim_blanks(who).empty() && !base::trim_blanks(clean).empty()) {
    outcome.append("unverified");
    append_effect_row(knowledge.game_dir, now, situation, move, "unverified", "", "", excerpt, "");
    return;
  }

  std::string tags;
  read_reply_tags(clean, tags);
  const std::string word = reply_outcome(clean, tags);
  outcome.append(word);

  std::string& numbers = current_numbers();
  // Taken before the merge, so the log shows the numbers the move started from.
  const std::string state_before = flat(numbers);
  std::string merged = numbers;
  std::string change;
  merge_state_tags(tags, merged, change);
  numbers = std::move(merged);
  note.append(platform::utf8_head(change, note_max_bytes));

  // A wait of 99999999999999999999 s is held at 1000000000 s, so the ready time becomes now plus
  // 1000000000000 ms.
  const int64_t wait = std::min(tag_wait_seconds(tags), wait_max_s);
  const std::string effect = effect_of(word, clean, change, wait);
  effect_row_update(knowledge.lessons, kLessonKeyWidth, situation + "\t" + move + "\t" + word, effect, true);

  const std::string_view command_word = first_word(move);
  if (word == "need") {
    effect_row_update(knowledge.rules, kRuleKeyWidth, "before " + move, "the game answered: " + effect, true);
    if (!has_line_ci(knowledge.need_list, move)) knowledge.need_list.append(move).push_back('\n');
  }
  // Keyed by the move's first word and measured in milliseconds; a wait that rounds to 0 adds no
  // entry.
  if (word == "wait" && wait > 0) {
    const int64_t ready = saturating_add(wait * 1000, platform::wall_unix_millis());
    cooldown_table().append(command_word).append("\t").append(std::to_string(ready)).push_back('\n');
  }
  if (word == "wait" && wait >= 1 && wait <= rule_cooldown_max_s) {
    const std::string seconds = std::to_string(wait);
    effect_row_update(knowledge.rules, kRuleKeyWidth, "cooldown " + std::string(command_word),
                      seconds + " s: the game asked to wait before " + std::string(command_word) + " again", true);
  }
  learn_price(tags, clean, move);
  // Runs after the lesson above, so the current silence is counted: the second silence of a move,
  // even in a new situation, makes the rule.
  if (word == "none" && move_outcome_times(move, "none") >= dead_move_silences && move_outcome_times(move, "ok") == 0) {
    effect_row_update(knowledge.rules, kRuleKeyWidth, "skip " + move, "it brought no reply at least twice", true);
  }

  // Cleared only past the unverified return, so an unverified step leaves the earlier value.
  progress = false;
  if (word == "ok") learn_from_ok(situation, move, previous_move, clean, change);
  // Replaced after learn_from_ok so that learn_prerequisite saw the reply to the move before.
  last_reply = std::string(platform::utf8_head(clean, previous_reply_max_bytes));

  append_effect_row(knowledge.game_dir, now, situation, move, word, effect, change, excerpt, state_before);
  catalog_add(clean, move);
  cap_by_evidence(knowledge.lessons, kLessonKeyWidth, kLessonsCap);
  cap_by_evidence(knowledge.rules, kRuleKeyWidth, kRulesCap);
  game_memory_files();
}

}  // namespace env
