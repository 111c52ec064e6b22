/*
 * Compares the current "name=value" lines with the start values for the same names, reading both
 * sides as decimal numbers. It builds two "; "-joined lists: changed items as "old -> new", and
 * unchanged items as their value. Each list has its own limit, and the unchanged count carries
 * over between calls.
 */
#include "env/core/change_list.h"

#include <charconv>
#include <cmath>

#include "env/core/table_fields.h"
#include "env/tmap/row_field.h"

namespace env {

namespace {

constexpr std::size_t changed_max_bytes = 577;
constexpr int64_t unchanged_max = 7;

// The whole text as a finite decimal number; anything else reads as 0.
double decimal_value(std::string_view text) {
  // from_chars rejects a leading '+', so one '+' is stripped, turning "+3" into 3. "+-5" keeps its
  // '+' and so reads as 0.
  if (text.size() > 1 && text.front() == '+' && text[1] != '-') text.remove_prefix(1);
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // A partial parse, a parse error, an infinity or a NaN all read as 0. For example, "lots" equals
  // a start value of "0".
  if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return 0;
  return value;
}

void start_item(std::string& list, std::string_view name) {
  if (!list.empty()) list.append("; ");
  list.append(name).push_back(' ');
}

}  // namespace

void change_list(std::string_view current, std::string_view start, std::string& changed, int64_t& unchanged_count,
                 std::string& unchanged) {
  for_each_row(current, [&](std::string_view line) {
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) return;
    const std::string_view name = line.substr(0, equals);
    const std::string_view now_value = line.substr(equals + 1);
    std::string old_value;
    // A name with no start line appears in neither list.
    if (!env_row_field(start, std::string(name) + "=", old_value)) return;
    if (decimal_value(old_value) != decimal_value(now_value)) {
      // The size is checked before appending, so the item that crosses 577 bytes is kept whole.
      // Only the items after it are dropped.
      if (changed.size() >= changed_max_bytes) return;
      start_item(changed, name);
      changed.append(old_value).append(" -> ").append(now_value);
    } else if (unchanged_count < unchanged_max) {
      ++unchanged_count;
      start_item(unchanged, name);
      unchanged.append(now_value);
    }
  });
}

}  // namespace env
