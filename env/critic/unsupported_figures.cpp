/*
 * Counts the figures in a reply's prose that the evidence does not back. extract_figures
 * normalises each number it finds and lists it once; unsupported_figures takes the known figures
 * from the evidence plus the reply's own command lines. It checks each figure of the code-free
 * prose against them, first by exact match and then by scaling and rounding a known plain decimal
 * to the figure's form. Figures left over are appended to list_out, joined by ", ", and counted.
 */
#include "env/critic/unsupported_figures.h"

#include <algorithm>
#include <cstddef>

#include "env/critic/prose_and_commands.h"

namespace env {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_separator(char c) { return c == ',' || c == '.' || c == ':' || c == '/'; }

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The multiplier letter for the word after a number, or 0 for none.
char multiplier_letter(std::string_view word, bool dollar) {
  if (word == "k" || word == "K" || word == "thousand") return 'k';
  if (word == "M" || word == "mn" || word == "million") return 'm';
  if (word == "m" && dollar) return 'm';
  if (word == "b" || word == "B" || word == "bn" || word == "billion") return 'b';
  return 0;
}

// Only digits and at most one ".": a number that can be scaled and rounded.
bool is_plain_decimal(std::string_view number) {
  return std::all_of(number.begin(), number.end(), [](char c) { return is_digit(c) || c == '.'; }) &&
         std::count(number.begin(), number.end(), '.') <= 1;
}

// The evidence number divided by 10 to the exponent, as a decimal text that
// may start with "." ('1234567' at 6 gives "1.234567").
std::string scaled_down(std::string_view number, int exponent) {
  std::string digits;
  for (char c : number) {
    if (c != '.') digits.push_back(c);
  }
  const std::size_t dot = number.find('.');
  // Digits before the dot less the exponent; a negative value means leading zeros are needed: "45"
  // at 3 gives ".045".
  const long whole = static_cast<long>(dot == std::string_view::npos ? digits.size() : dot) - exponent;
  if (whole < 0) return "." + std::string(static_cast<std::size_t>(-whole), '0') + digits;
  const std::size_t head = static_cast<std::size_t>(whole);
  std::string scaled = digits.substr(0, head);
  if (head < digits.size()) scaled.append(".").append(digits, head);
  return scaled;
}

// Rounds a decimal text half up to the given number of decimals. A leading
// "0" takes a carry out of the first digit.
std::string round_half_up(std::string_view scaled, std::size_t decimals) {
  // For ".996" at 2 decimals the loop copies "0.99", the next 6 rounds up, and the nines carry
  // into the leading 0, giving "1.00".
  std::string result = "0";
  bool after_dot = false;
  std::size_t copied = 0;
  bool round_up = false;
  for (char c : scaled) {
    if (c == '.') {
      after_dot = true;
      if (decimals > 0) result.push_back('.');
      continue;
    }
    // Only the first digit past the kept decimals decides; later digits are ignored.
    if (after_dot && copied == decimals) {
      round_up = c >= '5';
      break;
    }
    result.push_back(c);
    if (after_dot) ++copied;
  }
  for (std::size_t i = result.size(); round_up && i-- > 0;) {
    if (result[i] == '.') continue;
    if (result[i] == '9') {
      result[i] = '0';
    } else {
      ++result[i];
      round_up = false;
    }
  }
  return result;
}

// Whether some evidence figure, scaled and rounded to the reply figure's form,
// gives it.
bool supported_by_rounding(std::string_view figure, const std::vector<std::string>& evidence) {
  int exponent = 0;
  std::string_view base = figure;
  switch (figure.back()) {
    case 'k': exponent = 3; break;
    case 'm': exponent = 6; break;
    case 'b': exponent = 9; break;
    default: break;
  }
  if (exponent > 0) base.remove_suffix(1);
  if (!is_plain_decimal(base)) return false;
  const std::size_t dot = base.find('.');
  // The figure's own decimals set the rounding: "1.2m" against "1234567" scales to "1.234567",
  // rounds to "01.2" and matches "1.2".
  const std::size_t decimals = dot == std::string_view::npos ? 0 : base.size() - dot - 1;
  // Both sides go through canonical_number, so the leading zero from round_half_up does not
  // matter.
  const std::string target = canonical_number(base);
  for (const std::string& number : evidence) {
    // Known figures with a multiplier letter, ":" or "/" never take part in rounding.
    if (!is_plain_decimal(number)) continue;
    if (canonical_number(round_half_up(scaled_down(number, exponent), decimals)) == target) return true;
  }
  return false;
}

// The prose without its code: a span opened by ``` or ` runs to the next
// occurrence of the same delimiter; an unclosed one hides the rest.
std::string without_code(std::string_view prose) {
  std::string kept;
  std::size_t at = 0;
  while (at < prose.size()) {
    if (prose[at] != '`') {
      kept.push_back(prose[at++]);
      continue;
    }
    // A run of three backticks is its own delimiter, so a single backtick inside a fenced block
    // does not close it.
    const std::string_view delimiter = prose.substr(at, 3) == "```" ? "```" : "`";
    const std::size_t close = prose.find(delimiter, at + delimiter.size());
    if (close == std::string_view::npos) break;
    at = close + delimiter.size();
  }
  return kept;
}

}  // namespace

std::vector<std::string> extract_figures(std::string_view text) {
  std::vector<std::string> figures;
  std::size_t at = 0;
  while (at < text.size()) {
    if (!is_digit(text[at])) {
      ++at;
      continue;
    }
    const std::size_t start = at++;
    while (at < text.size()) {
      if (is_digit(text[at])) {
        ++at;
      } else if (is_separator(text[at]) && at + 1 < text.size() && is_digit(text[at + 1])) {
        at += 2;
      } else {
        break;
      }
    }
    std::string figure;
    // Thousands commas drop: "1,200" becomes "1200".
    for (char c : text.substr(start, at - start)) {
      if (c != ',') figure.push_back(c);
    }
    // Trailing zeros are cut only when there is a dot: "2.50" gives "2.5" and "30.0" gives "30",
    // but "100" stays.
    if (figure.find('.') != std::string::npos) {
      while (figure.back() == '0') figure.pop_back();
      if (figure.back() == '.') figure.pop_back();
    }
    const bool dollar = start > 0 && text[start - 1] == '$';
    std::size_t word_start = at;
    // One space may stand between the number and the word; the word is letters only, so "5kg"
    // takes no multiplier.
    if (word_start < text.size() && text[word_start] == ' ') ++word_start;
    std::size_t word_end = word_start;
    while (word_end < text.size() && is_ascii_letter(text[word_end])) ++word_end;
    if (const char letter = multiplier_letter(text.substr(word_start, word_end - word_start), dollar)) {
      figure.push_back(letter);
    }
    // A lone digit with no multiplier is skipped, while "3k" is kept.
    if (figure.size() == 1 && is_digit(figure[0])) continue;
    if (std::find(figures.begin(), figures.end(), figure) == figures.end()) figures.push_back(figure);
  }
  return figures;
}

// All zeros give the empty string; "0.5" gives ".5".
std::string canonical_number(std::string_view number) {
  const std::size_t first = number.find_first_not_of('0');
  if (first == std::string_view::npos) return "";
  number.remove_prefix(first);
  if (number.find('.') != std::string_view::npos) {
    while (!number.empty() && number.back() == '0') number.remove_suffix(1);
    if (!number.empty() && number.back() == '.') number.remove_suffix(1);
  }
  return std::string(number);
}

int64_t unsupported_figures(std::string_view reply, std::string_view evidence, std::string& list_out) {
  std::string prose;
  std::string commands;
  split_prose_and_commands(reply, prose, commands);
  std::string material(evidence);
  // Numbers in the reply's own command lines count as known.
  material.append(commands);
  const std::vector<std::string> known = extract_figures(material);
  int64_t count = 0;
  // Figures inside code spans are never checked.
  for (const std::string& figure : extract_figures(without_code(prose))) {
    if (std::find(known.begin(), known.end(), figure) != known.end()) continue;
    if (supported_by_rounding(figure, known)) continue;
    // list_out is appended to, not cleared.
    if (count > 0) list_out.append(", ");
    list_out.append(figure);
    ++count;
  }
  return count;
}

}  // namespace env
