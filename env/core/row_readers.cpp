/*
 * Read-only queries over TAB-separated game memory tables. They total lessons, look up and list
 * rules, take the first line matching some phrases, and count the seconds left on a cooldown kept
 * in a process-wide table.
 */
#include "env/core/row_readers.h"

#include "env/base/ascii.h"
#include "env/base/text_match.h"
#include "env/core/evidence_rows.h"
#include "env/core/game_knowledge.h"
#include "env/core/table_fields.h"
#include "platform/clock.h"
#include "platform/utf8.h"

namespace env {

namespace {

constexpr std::size_t matching_line_max_bytes = 160;
constexpr std::size_t listing_max_bytes = 1777;
constexpr double listed_rule_score = 0.6;

// The process-wide cooldown table; outside this file it is reached through cooldown_table().
std::string cooldowns;

bool matches_head(std::string_view row, std::string_view head) {
  // The head must be followed by a TAB, so "before mine" does not match a row headed "before mine
  // deep".
  return row.size() > head.size() && row.starts_with(head) && row[head.size()] == '\t';
}

std::string_view first_word(std::string_view text) { return text.substr(0, text.find(' ')); }

}  // namespace

std::string& cooldown_table() { return cooldowns; }

void first_matching_line(std::string_view text, std::string_view phrases, std::string& out) {
  std::string_view taken;
  bool found = false;
  for_each_row(text, [&](std::string_view line) {
    if (found) return;
    if (phrases.empty() || base::contains_any_ci(line, phrases)) {
      taken = line;
      found = true;
    }
  });
  if (!found) return;
  out.append(platform::utf8_head(base::trim_blanks(taken), matching_line_max_bytes));
}

int64_t move_outcome_times(std::string_view move, std::string_view outcome) {
  int64_t total = 0;
  for_each_row(game_knowledge().lessons, [&](std::string_view row) {
    if (tab_field(row, 1) == move && tab_field(row, 2) == outcome) {
      total = saturating_add(total, leading_number(tab_field(row, 4)));
    }
  });
  return total;
}

void rule_lines(std::string_view rules, std::string& out) {
  for_each_row(rules, [&](std::string_view row) {
    if (rule_row_score(row, kRuleKeyWidth) < listed_rule_score) return;
    // The budget is checked before appending, so the last line listed may carry the output past
    // 1777 bytes.
    if (out.size() >= listing_max_bytes) return;
    out.append("- ").append(tab_field(row, 0));
    out.append(": ").append(tab_field(row, 1));
    out.append(" (seen ").append(tab_field(row, 2));
    out.append(", against ").append(tab_field(row, 3));
    out.append(")\n");
  });
}

double find_rule(std::string_view head, std::string& text) {
  double score = -1;
  for_each_row(game_knowledge().rules, [&](std::string_view row) {
    // Once a row has matched, its score is 0 or more and later rows are ignored.
    if (score >= 0 || !matches_head(row, head)) return;
    score = rule_row_score(row, kRuleKeyWidth);
    text.append(tab_field(row, 1));
  });
  return score;
}

double cooldown_left(std::string_view command) {
  const std::string_view word = first_word(command);
  int64_t ready = 0;
  for_each_row(cooldowns, [&](std::string_view row) {
    // There is no early stop: every line for the word is read, and the last one wins.
    if (tab_field(row, 0) == word) ready = leading_number(tab_field(row, 1));
  });
  // The subtraction saturates, so a ready time near the 64-bit limit cannot overflow. Milliseconds
  // become fractional seconds; for example, 2500 ms left gives 2.5.
  const int64_t wait = saturating_sub(ready, platform::wall_unix_millis());
  return wait > 0 ? static_cast<double>(wait) / 1000 : 0;
}

}  // namespace env
