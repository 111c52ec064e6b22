/*
 * Turns a move's status word, number lines and reply text into two short strings. outcome_class
 * gives the situation class that can end a step cause. outcome_label gives the label recorded for
 * the move. Both test the status first, then capacity phrases in the reply, then a menu prompt: a
 * phrase or a "<...>" control label. tmap_step_cause builds the goal-kind, command and status
 * cause used by the learned routes.
 */
#include "env/tmap/move_outcome.h"

#include <cstddef>

#include "env/base/text_match.h"
#include "env/tmap/decimal_number.h"
#include "env/tmap/text_rows.h"
#include "env/tmap/tmap_expect.h"

namespace env {
namespace {

// Tested in this order; note the trailing blank of "max ".
constexpr std::string_view kCapacityPhrases =
    "max |maximum|at cap|cap of|at capacity|full!|is full|backpack is full|no room|no slots|no more slots|"
    "cannot hire more|can't hire more|already have the max|already own|already maxed|limit reached|"
    "reached the limit";
// Note the trailing blank of "select a ".
constexpr std::string_view kMenuPhrases = "reply with|choose an option|pick a number|select a ";

// Bytes strictly between the brackets of a control label.
constexpr std::size_t kMaxLabelBytes = 35;

// Blanks and ASCII control bytes count. A label may follow a space, a tab, a newline or the start
// of the text.
bool is_control_byte(char c) { return static_cast<unsigned char>(c) <= 0x20; }

bool says_full(std::string_view reply) { return base::contains_any_ci(reply, kCapacityPhrases); }

// "Pick: <buy>" qualifies, but "a<b>" does not, because 'a' comes right before '<'. "<>" is
// rejected because the label must hold at least one byte. A label longer than 35 bytes, or one
// broken by a newline, is not found.
bool has_control_label(std::string_view text) {
  for (std::size_t k = 0; k + 2 < text.size(); ++k) {
    if (text[k] != '<' || (k > 0 && !is_control_byte(text[k - 1]))) continue;
    std::size_t i = k + 1;
    while (i < text.size() && i - k <= kMaxLabelBytes && text[i] != '>' && text[i] != '\n') ++i;
    if (i < text.size() && text[i] == '>' && i > k + 1) return true;
  }
  return false;
}

// True when a number line that is no money amount holds a value of 0 or less.
bool has_spent_number(std::string_view numbers) {
  while (!numbers.empty()) {
    const std::string_view line = take_line(numbers);
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos || eq == 0 || eq + 1 == line.size()) continue;
    if (line.substr(0, eq).find('$') != std::string_view::npos) continue;
    double value = 0;
    if (read_decimal_number(line.substr(eq + 1), value) && value <= 0) return true;
  }
  return false;
}

}  // namespace

// Status words decide before any reply text. "wait" and a spent number both give "zero". "ok" and
// any other status go on to the reply tests.
void outcome_class(std::string_view status, std::string_view numbers, std::string_view reply, std::string& out) {
  if (status == "need") {
    out += "need";
  } else if (status == "fail" || status == "none") {
    out += "blocked";
  } else if (status == "wait") {
    out += "zero";
  } else if (says_full(reply)) {
    out += "full";
  } else if (is_menu_prompt(reply)) {
    out += "menu";
  } else if (has_spent_number(numbers)) {
    out += "zero";
  } else {
    out += "ready";
  }
}

// Any status other than "ok" is copied as it is. invest is tested before gain, so a move that is
// both is labelled "ok|invest".
void outcome_label(std::string_view status, std::string_view reply, bool gain, bool invest, std::string& out) {
  if (status != "ok") {
    out += status;
  } else if (says_full(reply)) {
    out += "ok|full";
  } else if (is_menu_prompt(reply)) {
    out += "ok|menu";
  } else if (invest) {
    out += "ok|invest";
  } else if (gain) {
    out += "ok|gain";
  } else {
    out += "ok|neutral";
  }
}

bool is_menu_prompt(std::string_view text) {
  return base::contains_any_ci(text, kMenuPhrases) || has_control_label(text);
}

// The command's spelling comes from tmap_expect_cause, so "Look" and "look" give the same cause,
// "fight|look|ok".
void tmap_step_cause(std::string_view goal_kind, std::string_view command, std::string_view status,
                     std::string& out) {
  // The expectation cause is the same goal kind and command spelling.
  out += tmap_expect_cause(goal_kind, command);
  out += '|';
  out += status;
}

}  // namespace env
