#include "tools/math_cues.h"

#include <array>
#include <vector>

#include "env/base/text_match.h"
#include "env/base/ascii.h"
#include "tools/calculator.h"

namespace tools {

using base::equals_ci;
using base::is_word_byte;
using base::trim_blanks;

namespace {

// Every candidate runs to the end of the line, but the calculator stops where
// a text stops being an expression: the search costs the bytes it read. Past
// this many the search gives up, so a crafted message cannot hold the one
// thread, while a long line of words or numbers before the expression is
// still searched to it.
constexpr std::size_t kReadBytesBudget = 4u << 20;

constexpr std::size_t kSeqListMaxSpan = 250;
constexpr int64_t kSeqBatch = 80;
constexpr int kSeqNumberDigits = 7;
constexpr int64_t kSeqEndMax = 1000000;
constexpr int kSeqLineMinCommas = 10;

constexpr std::array<std::string_view, 9> kNoHintWords = {
    "by 2", "by 3", "by 4", "by 5", "by 10", "even", "odd", "backward", "down"};

bool is_digit(char c) { return c >= '0' && c <= '9'; }
std::string_view first_line(std::string_view text) { return text.substr(0, text.find('\n')); }

bool is_operator(char c) {
  return c == '*' || c == '+' || c == '/' || c == '^' || c == '%' || c == '-';
}

bool is_expression_start(std::string_view line, std::size_t i) {
  const char c = line[i];
  if (c != '(' && !is_digit(c)) return false;
  if (i == 0) return true;
  const char before = line[i - 1];
  return before == ' ' || before == ':' || before == '=';
}

std::string_view strip_expression_tail(std::string_view candidate) {
  while (!candidate.empty()) {
    const char c = candidate.back();
    if (static_cast<unsigned char>(c) > 0x20 && c != '?' && c != '=') break;
    candidate.remove_suffix(1);
  }
  return candidate;
}

// The numbers of a counting request, in line order.
std::vector<int64_t> request_numbers(std::string_view line) {
  std::vector<int64_t> numbers;
  std::size_t i = 0;
  while (i < line.size()) {
    // "1 by 1" is the plain +1 step and names no end of the range.
    if (line[i] == '1' && i + 5 < line.size() && equals_ci(line.substr(i + 1, 4), " by ") && line[i + 5] == '1') {
      i += 6;
      continue;
    }
    if (is_digit(line[i]) && (i == 0 || !is_word_byte(line[i - 1]))) {
      int64_t value = 0;
      int read = 0;
      while (i < line.size() && read < kSeqNumberDigits && is_digit(line[i])) {
        value = value * 10 + (line[i] - '0');
        ++read;
        ++i;
      }
      const bool ends_here = i == line.size() || !is_word_byte(line[i]);
      if (ends_here && value > 0) numbers.push_back(value);
      continue;
    }
    ++i;
  }
  return numbers;
}

std::string sequence_hint(int64_t start, int64_t end) {
  if (end - start > static_cast<int64_t>(kSeqListMaxSpan)) {
    const std::string last = std::to_string(start + kSeqBatch - 1);
    return "\n[LARGE RANGE BATCH RULE]: Range exceeds 250. Output ONLY the first 80 integers from " +
           std::to_string(start) + " through " + last + " (step +1), stop cleanly at " + last +
           ", and offer to continue next turn.\n";
  }
  std::string hint =
      "\nVERIFIED INTEGER SEQUENCE (step +1 \xE2\x80\x94 output every integer below without skipping any):\n";
  for (int64_t n = start; n <= end; ++n) {
    if (n > start) hint.append(", ");
    hint.append(std::to_string(n));
  }
  hint.append("\n");
  return hint;
}

// The digit run that ends at the last digit of the text, when its value lies
// in 1..1000000; 0 otherwise. Long runs saturate instead of overflowing.
int64_t last_number(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0 && !is_digit(text[end - 1])) --end;
  if (end == 0) return 0;
  std::size_t begin = end;
  while (begin > 0 && is_digit(text[begin - 1])) --begin;
  int64_t value = 0;
  for (std::size_t i = begin; i < end; ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > kSeqEndMax) return 0;
  }
  return value;
}

std::size_t count_commas(std::string_view text) {
  std::size_t commas = 0;
  for (char c : text) commas += c == ',';
  return commas;
}

}  // namespace

bool zr_auto_math(std::string_view message, std::string& expression, std::string& value) {
  expression.clear();
  value.clear();
  const std::string_view line = trim_blanks(first_line(message));
  // A candidate runs to the end of the line, so it holds an operator exactly
  // when it starts at or before the line's last one.
  std::size_t last_operator = std::string_view::npos;
  for (std::size_t i = line.size(); i-- > 0;) {
    if (is_operator(line[i])) {
      last_operator = i;
      break;
    }
  }
  if (last_operator == std::string_view::npos) return false;
  std::size_t spent = 0;
  for (std::size_t i = 0; i <= last_operator && spent < kReadBytesBudget; ++i) {
    if (!is_expression_start(line, i)) continue;
    const std::string_view candidate = line.substr(i);
    if (candidate.size() < 3) continue;
    std::size_t read = 0;
    const bool found = eval_expression(candidate, value, read);
    spent += read;
    if (found) {
      expression.assign(strip_expression_tail(candidate));
      return true;
    }
    value.clear();
  }
  return false;
}

bool seq_hint(std::string_view message, std::string& hint) {
  hint.clear();
  const std::string_view line = first_line(message);
  if (base::contains_any_ci(line, kNoHintWords)) return false;
  const std::vector<int64_t> numbers = request_numbers(line);
  int64_t start = 0;
  int64_t end = 0;
  if (numbers.size() == 1 && numbers[0] >= 2) {
    start = 1;
    end = numbers[0];
  } else if (numbers.size() >= 2 && numbers[numbers.size() - 1] > numbers[numbers.size() - 2]) {
    start = numbers[numbers.size() - 2];
    end = numbers[numbers.size() - 1];
  } else {
    return false;
  }
  hint = sequence_hint(start, end);
  return true;
}

int64_t last_seq_end(const base::ChatRecords& transcript) {
  int64_t result = 0;
  for (const base::ChatRecord& record : transcript) {
    if (!record.own) continue;
    const std::string_view line = std::string_view(record.text).substr(0, record.text.find('\n'));
    const std::size_t colon = line.find(':');
    const std::string_view rest = colon == std::string_view::npos ? line : line.substr(colon + 1);
    if (count_commas(rest) >= kSeqLineMinCommas) {
      if (const int64_t end = last_number(rest); end > 0) result = end;
    }
  }
  return result;
}

}  // namespace tools
