/*
 * Answers the counting tool. A short numeric "A to B" text is refused with the size of the range;
 * any other argument is split on blanks, commas and semicolons into items. Each item loses its '%'
 * signs and ASCII capitals, is counted against equal earlier items in order of first appearance,
 * and joins the numeric list when it parses as a number. The answer lists each item's count and
 * share of the total, then, if any item was numeric, a line of sum, mean, min, max and population
 * deviation.
 */
#include "tools/count_tally.h"

#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include "env/base/ascii.h"
#include "tools/calculator.h"

namespace tools {

using base::trim_blanks;

namespace {

// Measured on the trimmed text: "1 to" plus 30 blanks plus "2" is 35 bytes and still refused,
// while one more blank makes it a list.
constexpr std::size_t kRangeTextMax = 35;

bool is_separator(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ',' || c == ';';
}

// "1 to 100" asks for a count, which the model must write out itself; a tally of
// the three words would mislead it.
bool append_range_refusal(std::string_view argument, std::string& out) {
  const std::string_view text = trim_blanks(argument);
  if (text.size() > kRangeTextMax) return false;
  // Case-sensitive and first match only, so "1 TO 5" is tallied as a list.
  const std::size_t k = text.find(" to ");
  if (k == std::string_view::npos) return false;
  std::string_view left = text.substr(0, k);
  // k >= 5 keeps the removed "from " inside the left part.
  if (k >= 5 && (text.starts_with("from ") || text.starts_with("From "))) left.remove_prefix(5);
  const std::optional<double> a = calc_parse_number(trim_blanks(left));
  const std::optional<double> b = calc_parse_number(trim_blanks(text.substr(k + 4)));
  if (!a || !b) return false;
  out.append("count_tally tallies discrete list items, NOT a range. Sequential count from ");
  out.append(format_real(*a));
  out.append(" to ");
  out.append(format_real(*b));
  out.append(" has ");
  // Counted as b - a + 1 with no checks: "5 to 1" gives -3 and "1.5 to 2" gives 1.5.
  out.append(format_real(*b - *a + 1));
  out.append(" integers \xE2\x80\x94 write the requested numbers directly in your reply.");
  return true;
}

std::string normalise_item(std::string_view item) {
  std::string normal;
  normal.reserve(item.size());
  for (char c : item) {
    // Dropping '%' makes "50%" and "50" one item, which parses as the number 50.
    if (c == '%') continue;
    normal.push_back((c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c);
  }
  return normal;
}

struct Tally {
  int64_t total = 0;
  std::vector<std::string> items;  // in order of first appearance
  std::vector<int64_t> counts;     // parallel to items
  std::vector<double> numbers;     // in input order, repeats included
};

void add_item(Tally& tally, std::string item) {
  ++tally.total;
  // Every numeric occurrence is kept, repeats too, so the statistics weigh each item of the list.
  if (const std::optional<double> value = calc_parse_number(item)) tally.numbers.push_back(*value);
  for (std::size_t i = 0; i < tally.items.size(); ++i) {
    if (tally.items[i] == item) {
      ++tally.counts[i];
      return;
    }
  }
  tally.items.push_back(std::move(item));
  tally.counts.push_back(1);
}

Tally tally_items(std::string_view argument) {
  Tally tally;
  std::size_t i = 0;
  while (i < argument.size()) {
    while (i < argument.size() && is_separator(argument[i])) ++i;
    const std::size_t start = i;
    while (i < argument.size() && !is_separator(argument[i])) ++i;
    // Reached only at the end of the input after trailing separators; the outer loop then stops.
    if (i == start) continue;
    std::string item = normalise_item(argument.substr(start, i - start));
    // An item made only of '%' signs normalises to empty and is not counted.
    if (!item.empty()) add_item(tally, std::move(item));
  }
  return tally;
}

// Needs a non-empty list. For 5, 5, 15, 10: sum 35, mean 8.75, squared deviations 68.75, divided
// by n = 4 gives 17.1875, whose root 4.1458 is pstdev.
void append_numeric_line(const std::vector<double>& numbers, std::string& out) {
  double sum = 0;
  double min = numbers.front();
  double max = numbers.front();
  for (double v : numbers) {
    sum += v;
    // Strict comparisons keep the first of equal values, e.g. the -0 of "-0 0".
    if (v < min) min = v;
    if (v > max) max = v;
  }
  const double n = static_cast<double>(numbers.size());
  const double mean = sum / n;
  double squares = 0;
  for (double v : numbers) squares += (v - mean) * (v - mean);
  out.append("\nnumeric(n=");
  out.append(std::to_string(numbers.size()));
  out.append("): sum=");
  out.append(format_real(sum));
  out.append(" mean=");
  out.append(format_real(mean));
  out.append(" min=");
  out.append(format_real(min));
  out.append(" max=");
  out.append(format_real(max));
  out.append(" pstdev=");
  out.append(format_real(std::sqrt(squares / n)));
}

}  // namespace

void count_tally(std::string_view argument, std::string& out) {
  if (append_range_refusal(argument, out)) return;
  const Tally tally = tally_items(argument);
  if (tally.total == 0) {
    out.append("total=0");
    return;
  }
  const std::string total = std::to_string(tally.total);
  std::string answer = "total_items=" + total + " (total=" + total + "); per_item: ";
  for (std::size_t i = 0; i < tally.items.size(); ++i) {
    if (i > 0) answer.append(", ");
    answer.append("'");
    answer.append(tally.items[i]);
    answer.append("' x ");
    answer.append(std::to_string(tally.counts[i]));
    answer.append(" (");
    // Share of the total in percent: 2 of 5 items gives 40.0.
    answer.append(format_real(static_cast<double>(tally.counts[i]) * 100 / static_cast<double>(tally.total)));
    answer.append("%)");
  }
  if (!tally.numbers.empty()) append_numeric_line(tally.numbers, answer);
  out.append(answer);
}

}  // namespace tools
