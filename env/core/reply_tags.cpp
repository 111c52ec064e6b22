/*
 * Scans a reply for numbers and appends one tag line for each number it accepts. A number becomes
 * a wait in seconds when a wait phrase appears anywhere in the text and the number carries a time
 * unit. Otherwise it becomes a state or event tag named by the words that label_before finds
 * before it. The last two functions read wait totals and values back out of such tag text.
 */
#include "env/core/reply_tags.h"

#include <cstddef>

#include "env/base/ascii.h"
#include "env/base/text_match.h"
#include "env/core/table_fields.h"
#include "env/tmap/decimal_number.h"
#include "platform/numbers.h"

namespace env {

namespace {

// One match anywhere in the text turns every time-unit number in it into a wait.
constexpr std::string_view wait_triggers =
    "again in|slow down|cooldown|wait |ready in|back in|available in|enough in|recharg|exhausted|too tired";
constexpr std::size_t unit_max_bytes = 5;
constexpr std::size_t label_lookback_bytes = 37;
constexpr std::size_t colon_label_max_bytes = 23;

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_label_byte(char c) { return is_letter(c) || is_digit(c) || c == '_'; }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Seconds per unit, 0 for a text that is no time unit.
int unit_factor(std::string_view unit) {
  // Units match exactly and only in lowercase, since only a-z bytes are gathered as a unit;
  // "5days" gives 0.
  if (unit == "s" || unit == "sec" || unit == "secs") return 1;
  if (unit == "m" || unit == "min" || unit == "mins") return 60;
  if (unit == "h") return 3600;
  return 0;
}

// A number glued to a word, a point, a comma, a dash or a slash is skipped, as in "v1.5", "item-3"
// or "x2".
bool may_precede_number(char prev) {
  return !(is_label_byte(prev) || prev == '.' || prev == ',' || prev == '-' || prev == '/');
}

struct Label {
  std::string text;
  bool state = false;
};

// The label of the number that starts at k: the words before a colon within
// reach, else the word that ends where the look-back stopped.
Label label_before(std::string_view text, std::size_t k) {
  std::size_t n = k;
  std::size_t stepped = 0;
  while (n > 0 && stepped < label_lookback_bytes) {
    const char before = text[n - 1];
    if (before == '\n' || is_label_byte(before) || before == ':' || before == '.') break;
    --n;
    ++stepped;
  }
  Label label;
  // A colon label takes at most 23 bytes of words and blanks before the colon. For example, "A
  // very long label of words here: 9" yields "ong label of words here".
  if (n > 0 && text[n - 1] == ':') {
    std::size_t start = n - 1;
    while (start > 0 && n - 1 - start < colon_label_max_bytes &&
           (is_label_byte(text[start - 1]) || text[start - 1] == ' ')) {
      --start;
    }
    for (char c : base::trim_blanks(text.substr(start, n - 1 - start))) label.text.push_back(lower(c));
    label.state = true;
    return label;
  }
  std::size_t start = n;
  while (start > 0 && is_label_byte(text[start - 1])) --start;
  for (char c : text.substr(start, n - start)) label.text.push_back(lower(c));
  label.state = label.text == "have";
  return label;
}

}  // namespace

void read_reply_tags(std::string_view text, std::string& tags) {
  const bool trigger = base::contains_any_ci(text, wait_triggers);
  std::size_t k = 0;
  while (k < text.size()) {
    const bool dollar = text[k] == '$';
    const std::size_t d = dollar ? k + 1 : k;
    const char prev = k == 0 ? ' ' : text[k - 1];
    // A digit starts a number only after an allowed byte, and a '$' directly before it must itself
    // open the number, so "US$5" gives nothing.
    if (d >= text.size() || !is_digit(text[d]) || !may_precede_number(prev) || (!dollar && prev == '$')) {
      ++k;
      continue;
    }
    std::string number;
    std::size_t e = d;
    while (e < text.size()) {
      const char c = text[e];
      // A comma or point joins only when a digit follows, so "12,50, " reads 1250 and stops at the
      // last comma. Commas are dropped and points kept.
      const bool joins = (c == ',' || c == '.') && e + 1 < text.size() && is_digit(text[e + 1]);
      if (!is_digit(c) && !joins) break;
      if (c != ',') number.push_back(c);
      ++e;
    }
    std::size_t unit_end = e;
    while (unit_end < text.size() && unit_end - e < unit_max_bytes && text[unit_end] >= 'a' && text[unit_end] <= 'z') {
      ++unit_end;
    }
    const std::string_view unit = text.substr(e, unit_end - e);
    const int factor = unit_factor(unit);
    if (trigger && factor > 0) {
      double value = 0;
      if (!read_decimal_number(number, value)) value = 0;
      // Rounded half up, and the tests show the result truncated. For example, 1.5m is 90.5 and
      // gives 90, while 0.4s is 0.9 and gives 0. Overflowing values are held at the largest 64-bit
      // count.
      const int64_t seconds = platform::clamp_to_int64(value * factor + 0.5);
      tags.append("e wait=").append(std::to_string(seconds)).push_back('\n');
    } else if (unit.empty()) {
      const Label label = label_before(text, k);
      // An empty label or one starting with a digit gives no tag, as in "Score ... 12" or "2nd
      // place: 5".
      if (!label.text.empty() && !is_digit(label.text.front())) {
        tags.append(label.state ? "s " : "e ").append(label.text);
        if (dollar) tags.append(" $");
        tags.append("=").append(number).push_back('\n');
      }
    }
    k = e;
  }
}

int64_t tag_wait_seconds(std::string_view tags) {
  constexpr std::string_view prefix = "e wait=";
  int64_t total = 0;
  for_each_row(tags, [&](std::string_view line) {
    if (line.starts_with(prefix)) total = saturating_add(total, leading_number(line.substr(prefix.size())));
  });
  return total;
}

bool tag_after(std::string_view tags, std::string_view prefix, std::string_view& rest) {
  bool found = false;
  for_each_row(tags, [&](std::string_view line) {
    if (found || line.size() <= prefix.size() || !line.starts_with(prefix)) return;
    found = true;
    rest = line.substr(prefix.size());
  });
  return found;
}

}  // namespace env
