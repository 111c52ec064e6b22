/*
 * Keeps the run's state text in step with the "s key=value" tags of a reply and writes each
 * numeric change into the note. For every tag, merge_state_tags uses split_keyed_lines to take out
 * the key's old value and rebuild the state without that line, then appends the new line, so each
 * key appears once and the newest update stands last.
 */
#include "env/core/state_tags.h"

#include <cmath>
#include <cstddef>

#include "env/core/table_fields.h"
#include "env/tmap/decimal_number.h"
#include "platform/numbers.h"

namespace env {

namespace {

// Text that does not read as a number gives 0, so "a=x" after "a=3" reports a change of -3.
double number_or_zero(std::string_view text) {
  double value = 0;
  return read_decimal_number(text, value) ? value : 0;
}

}  // namespace

void split_keyed_lines(std::string_view lines, std::string_view key, std::string& value, std::string& rest) {
  // A key of "a=" takes "a=1" but not "ab=4"; the values found are joined without a separator.
  for_each_row(lines, [&](std::string_view line) {
    if (line.starts_with(key)) {
      value.append(line.substr(key.size()));
    } else {
      rest.append(line).push_back('\n');
    }
  });
}

void merge_state_tags(std::string_view tags, std::string& state, std::string& note) {
  for_each_row(tags, [&](std::string_view line) {
    // A tag needs 's' first and an '=' at index 2 or later; the key is the bytes from index 2 up
    // to that '='.
    if (line.size() < 3 || line[0] != 's') return;
    const std::size_t equals = line.find('=', 2);
    if (equals == std::string_view::npos) return;
    const std::string_view key = line.substr(2, equals - 2);
    const std::string_view value = line.substr(equals + 1);
    std::string old;
    std::string rest;
    // Searching for key + "=" keeps "hp" from matching "hpmax=9".
    split_keyed_lines(state, std::string(key) + "=", old, rest);
    // Because rest already lacks the old line, a key repeated in one tag set keeps one line: "s
    // a=2" then "s a=4" leaves "a=4".
    rest.append(line.substr(2)).push_back('\n');
    state = std::move(rest);
    // A key the state did not hold yet records no change.
    if (old.empty()) return;
    const double before = number_or_zero(old);
    const double after = number_or_zero(value);
    if (before == after) return;
    // Rounds half up to hundredths: 1.006 - 1 gives 0.6 + 0.5 after scaling, floored to 1, which
    // is 0.01.
    const double change = std::floor((after - before) * 100 + 0.5) / 100;
    if (!note.empty()) note.append(", ");
    note.append(key).push_back(' ');
    if (change > 0) note.push_back('+');
    note.append(platform::format_double(change));
  });
}

}  // namespace env
