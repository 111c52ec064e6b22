/*
 * Evaluates one arithmetic expression over doubles by recursive descent over a trimmed view of the
 * text. The levels run from calc_parse_expr (+ and -) through calc_parse_product (*, / and %),
 * calc_parse_power (^ and **) and calc_parse_unary (prefix signs) down to calc_parse_primary
 * (numbers, pi and e, calls and groups). All of them share one CalcParser that holds the position,
 * a failure flag and the collected messages. A failure does not unwind at once: the sum and
 * product loops stop when ok is false, but power operands and call arguments are still parsed, so
 * several messages can run together. eval_expression then requires that the whole text was used
 * and formats the value with format_result or format_real.
 */
#include "tools/calculator.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "env/base/ascii.h"
namespace tools {

using base::equals_ci;

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kE = 2.718281828459045;
// log10 and log2 divide the natural log by these, so log10(1000) gives 2.9999999999999996 rather
// than exactly 3.
constexpr double kLn10 = 2.302585092994046;
constexpr double kLn2 = 0.6931471805599453;
// The limit is exclusive: 999999999999 prints plain, and 1e12 goes to format_real as
// "1000000000000.0".
constexpr double kWholeLimit = 1000000000000.0;  // results inside (-1e12, 1e12) print as integers

// Exponents beyond this give inf or 0 from the power function anyway; saturating
// keeps the accumulation free of integer overflow.
constexpr int64_t kExponentCap = 1000000000;

constexpr char kTooDeep[] = "too deeply nested";

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_name_start(char c) { return is_letter(c) || c == '_'; }
bool is_name_byte(char c) { return is_name_start(c) || is_digit(c); }
// Only these four count as blanks between tokens. A vertical tab or form feed inside the text is
// an unexpected byte, although the trim drops such bytes at either end.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The state of one evaluation. The text is the trimmed expression; it is only
// read, so a view of the caller's text serves as the private copy.
struct CalcParser {
  std::string_view text;
  // Index into text; after a failure it is where parsing stopped.
  int64_t pos = 0;
  bool ok = true;
  // Messages are appended one after another with no separator, for example "unknown id: xdiv by
  // zero".
  std::string err;
  int depth = 0;          // groups and calls currently open
  bool too_deep = false;  // once set, the unwinding levels add no more messages
};

char peek(const CalcParser& p, int64_t ahead = 0) {
  const int64_t at = p.pos + ahead;
  // '\0' stands for the end of the text, and nothing in the grammar starts with it, so every level
  // stops there.
  if (at < 0 || at >= static_cast<int64_t>(p.text.size())) return '\0';
  return p.text[static_cast<std::size_t>(at)];
}

void skip_blanks(CalcParser& p) {
  while (is_blank(peek(p))) ++p.pos;
}

void fail(CalcParser& p, std::string_view message) {
  p.ok = false;
  // ok is cleared even when too_deep suppresses the message, so the result stays a failure.
  if (!p.too_deep) p.err.append(message);
}

double calc_parse_expr(CalcParser& p);

// Group and call nesting is the only recursion left (unary signs and power
// chains are loops), so this one guard bounds the stack.
bool enter_nesting(CalcParser& p) {
  // With the limit at 200, 200 open groups evaluate and the 201st fails. The message is added
  // once, and too_deep keeps the unwinding levels from adding "missing ')'" after it.
  if (p.depth >= kCalcMaxDepth) {
    fail(p, kTooDeep);
    p.too_deep = true;
    return false;
  }
  ++p.depth;
  return true;
}

void expect_close(CalcParser& p) {
  skip_blanks(p);
  if (peek(p) == ')') {
    ++p.pos;
  } else {
    fail(p, "missing ')'");
  }
}

// Names match in any case, but an unknown name is reported as written. One-argument functions
// ignore a second argument, so sqrt(4, 9) is 2; pow, min and max need both. round is floor(a +
// 0.5), so round(2.5) is 3 and round(-2.5) is -2.
double apply_function(CalcParser& p, std::string_view name, double a, bool has_second, double b) {
  if (equals_ci(name, "sqrt")) return std::sqrt(a);
  if (equals_ci(name, "abs")) return a < 0 ? 0 - a : a;
  if (equals_ci(name, "floor")) return std::floor(a);
  if (equals_ci(name, "ceil")) return std::ceil(a);
  if (equals_ci(name, "round")) return std::floor(a + 0.5);
  if (equals_ci(name, "sin")) return std::sin(a);
  if (equals_ci(name, "cos")) return std::cos(a);
  if (equals_ci(name, "tan")) return std::tan(a);
  if (equals_ci(name, "log")) return std::log(a);
  if (equals_ci(name, "log10")) return std::log(a) / kLn10;
  if (equals_ci(name, "log2")) return std::log(a) / kLn2;
  if (equals_ci(name, "exp")) return std::exp(a);
  if (has_second) {
    if (equals_ci(name, "pow")) return std::pow(a, b);
    if (equals_ci(name, "min")) return a < b ? a : b;
    if (equals_ci(name, "max")) return a > b ? a : b;
  }
  // The two appends give "unknown fn: <name>" as one message.
  fail(p, "unknown fn: ");
  fail(p, name);
  return 0;
}

// At "(" after a name: arguments first, then the ")", then the lookup, so that
// every failure on the way is reported in the order it arises.
double parse_call(CalcParser& p, std::string_view name) {
  // The position is already past "(" before the depth check, so a failure there stops parsing
  // inside the call.
  ++p.pos;  // "("
  if (!enter_nesting(p)) return 0;
  const double a = calc_parse_expr(p);
  double b = 0;
  bool has_second = false;
  skip_blanks(p);
  if (peek(p) == ',') {
    ++p.pos;
    // Only one comma is taken; a third argument leaves a ',' where ')' is expected, which gives
    // "missing ')'".
    b = calc_parse_expr(p);
    has_second = true;
  }
  expect_close(p);
  // The depth goes down even when the ')' was missing, so the next group or call starts from the
  // right count.
  --p.depth;
  // The lookup comes after the arguments, so "foo(1/0)" gives "div by zerounknown fn: foo".
  return apply_function(p, name, a, has_second, b);
}

// Digits and dots are gathered freely and then judged as a whole by calc_parse_number, so "1.2.3"
// and "2e" each fail as one "bad number". Signs in front are left to calc_parse_unary.
double parse_number_lexeme(CalcParser& p) {
  const int64_t start = p.pos;
  while (is_digit(peek(p)) || peek(p) == '.') ++p.pos;
  if (peek(p) == 'e' || peek(p) == 'E') {
    ++p.pos;
    if (peek(p) == '+' || peek(p) == '-') ++p.pos;
    while (is_digit(peek(p))) ++p.pos;
  }
  const auto lexeme = p.text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(p.pos - start));
  const std::optional<double> value = calc_parse_number(lexeme);
  if (!value) {
    fail(p, "bad number");
    return 0;
  }
  return *value;
}

double parse_name(CalcParser& p) {
  const int64_t start = p.pos;
  while (is_name_byte(peek(p))) ++p.pos;
  const auto name = p.text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(p.pos - start));
  // The constants come before any call: "e(2)" is e followed by unparsed text.
  if (equals_ci(name, "pi")) return kPi;
  if (equals_ci(name, "e")) return kE;
  // Blanks are allowed between a name and its "(", so "sqrt (16)" is a call.
  skip_blanks(p);
  // A name with no "(" after it is an unknown identifier, even a function name such as "sqrt".
  if (peek(p) == '(') return parse_call(p, name);
  fail(p, "unknown id: ");
  fail(p, name);
  return 0;
}

double calc_parse_primary(CalcParser& p) {
  skip_blanks(p);
  const char c = peek(p);
  if (c == '(') {
    ++p.pos;
    if (!enter_nesting(p)) return 0;
    const double inner = calc_parse_expr(p);
    expect_close(p);
    --p.depth;
    return inner;
  }
  if (is_digit(c) || c == '.') return parse_number_lexeme(p);
  if (is_name_start(c)) return parse_name(p);
  // This also covers the end of the text, as in "1 +", and any byte no rule starts with.
  fail(p, "unexpected token");
  return 0;
}

// Prefix signs nest to the right; counted in a loop so that a long run of them
// costs no stack. Each minus is its own 0 - x, as the nested form computes it.
double calc_parse_unary(CalcParser& p) {
  int64_t minuses = 0;
  for (;;) {
    skip_blanks(p);
    const char c = peek(p);
    if (c == '-') {
      ++minuses;
    } else if (c != '+') {
      break;
    }
    ++p.pos;
  }
  // The signs apply to the primary before any power is taken, so -2^2 is (-2)^2 = 4. Four minuses
  // and a 5 give 5.
  double value = calc_parse_primary(p);
  // 0 - 0 is +0, so "-0" evaluates to positive zero.
  for (int64_t i = 0; i < minuses; ++i) value = 0 - value;
  return value;
}

bool at_power_operator(const CalcParser& p) {
  // "**" counts only when the two stars touch, so "2 * * 3" reads as a multiply followed by an
  // unexpected token.
  return peek(p) == '^' || (peek(p) == '*' && peek(p, 1) == '*');
}

// Right-associative: the operands are gathered left to right (so failures are
// reported in text order), then folded from the right: 2^3^2 is 2^(3^2).
double calc_parse_power(CalcParser& p) {
  const double base = calc_parse_unary(p);
  skip_blanks(p);
  if (!at_power_operator(p)) return base;
  std::vector<double> operands{base};
  for (;;) {
    skip_blanks(p);
    // No ok check here, so every operand is still parsed after a failure: "x^y" reports both
    // names.
    if (!at_power_operator(p)) break;
    p.pos += peek(p) == '^' ? 1 : 2;
    operands.push_back(calc_parse_unary(p));
  }
  double value = operands.back();
  // For 2^3^2 the operands are [2, 3, 2]: value starts at 2, then pow(3, 2) = 9, then pow(2, 9) =
  // 512.
  for (std::size_t i = operands.size() - 1; i-- > 0;) value = std::pow(operands[i], value);
  return value;
}

double calc_parse_product(CalcParser& p) {
  double value = calc_parse_power(p);
  while (p.ok) {
    skip_blanks(p);
    const char c = peek(p);
    // A star followed by another star belongs to the power level and is left for calc_parse_power.
    const bool multiply = c == '*' && peek(p, 1) != '*';
    if (!multiply && c != '/' && c != '%') break;
    ++p.pos;
    const double right = calc_parse_power(p);
    if (multiply) {
      value = value * right;
    } else if (c == '/') {
      // The zero test runs even when the operand itself failed and came back as 0, so "1/x" adds
      // "div by zero" after "unknown id: x". -0 compares equal to 0 and is caught as well.
      if (right == 0) {
        fail(p, "div by zero");
        return 0;
      }
      value = value / right;
    } else {
      if (right == 0) {
        fail(p, "mod by zero");
        return 0;
      }
      // This is a floored remainder, so its sign follows the divisor: -7 % 3 is -7 - (-3)*3 = 2,
      // and 7 % -3 is 7 - (-3)*(-3) = -2.
      value = value - std::floor(value / right) * right;
    }
  }
  return value;
}

double calc_parse_expr(CalcParser& p) {
  double value = calc_parse_product(p);
  // Stopping on failure means "x+y" reports only x.
  while (p.ok) {
    skip_blanks(p);
    const char c = peek(p);
    if (c != '+' && c != '-') break;
    ++p.pos;
    const double right = calc_parse_product(p);
    value = c == '+' ? value + right : value - right;
  }
  return value;
}

std::string_view trim_expression(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size() && (static_cast<unsigned char>(text[begin]) <= 0x20 || text[begin] == '=')) ++begin;
  std::size_t end = text.size();
  while (end > begin) {
    const char c = text[end - 1];
    // A final '.' is dropped only when a digit comes before it: "3.5." becomes "3.5", while "3.."
    // keeps both dots and fails later.
    const bool drop = static_cast<unsigned char>(c) <= 0x20 || c == '?' || c == '=' ||
                      (c == '.' && end - 1 > begin && is_digit(text[end - 2]));
    if (!drop) break;
    --end;
  }
  return text.substr(begin, end - begin);
}

std::string format_result(double value) {
  // NaN and values outside the limit fail this test and go to format_real, which prints "nan",
  // "inf" or a real form.
  if (!std::isnan(value) && value == std::floor(value) && value > -kWholeLimit && value < kWholeLimit) {
    // In range, so the conversion is exact; negative zero becomes "0".
    return std::to_string(static_cast<int64_t>(value));
  }
  return format_real(value);
}

}  // namespace

bool eval_expression(std::string_view expression, std::string& out) {
  std::size_t bytes_read = 0;
  return eval_expression(expression, out, bytes_read);
}

bool eval_expression(std::string_view expression, std::string& out, std::size_t& bytes_read) {
  const std::string_view trimmed = trim_expression(expression);
  // The bytes cut from either end have already been looked at, so they count.
  bytes_read = expression.size() - trimmed.size();  // the trim looked at those
  if (trimmed.empty()) {
    out.append("error: empty expression");
    return false;
  }
  CalcParser p;
  p.text = trimmed;
  const double value = calc_parse_expr(p);
  // After a failure p.pos is where parsing stopped, so bytes_read can be far short of the input.
  bytes_read += static_cast<std::size_t>(p.pos);
  if (p.ok) {
    skip_blanks(p);
    if (p.pos == static_cast<int64_t>(p.text.size())) {
      out.append(format_result(value));
      return true;
    }
  }
  out.append("error: ");
  // err is empty only when parsing succeeded but stopped before the end, as with "2pi" or "(1))".
  out.append(p.err.empty() ? std::string_view("trailing characters") : std::string_view(p.err));
  return false;
}

std::optional<double> calc_parse_number(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::size_t i = 0;
  bool negative = false;
  // A sign is allowed only here at the start; "+-1" then fails because '-' is no digit.
  if (text[i] == '-' || text[i] == '+') {
    negative = text[i] == '-';
    ++i;
  }
  double value = 0;
  bool saw_digit = false;
  while (i < text.size() && is_digit(text[i])) {
    // Digits accumulate in plain double steps; after the loop, "0.3" comes out as 3 * 0.1 =
    // 0.30000000000000004.
    value = value * 10 + (text[i] - '0');
    saw_digit = true;
    ++i;
  }
  if (i < text.size() && text[i] == '.') {
    ++i;
    double scale = 0.1;
    while (i < text.size() && is_digit(text[i])) {
      value = value + (text[i] - '0') * scale;
      scale = scale * 0.1;
      saw_digit = true;
      ++i;
    }
  }
  // The check comes before the exponent, so "." and "-" fail while "5." and ".25" pass.
  if (!saw_digit) return std::nullopt;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool exponent_negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
      exponent_negative = text[i] == '-';
      ++i;
    }
    if (i >= text.size() || !is_digit(text[i])) return std::nullopt;
    int64_t exponent = 0;
    while (i < text.size() && is_digit(text[i])) {
      // Once the exponent reaches the cap, further digits are skipped rather than overflowing the
      // integer; pow(10, 1e9) is already inf.
      if (exponent < kExponentCap) exponent = exponent * 10 + (text[i] - '0');
      ++i;
    }
    // A huge exponent makes this 0 * inf = nan for "0e99999...", and a very negative one drives
    // 1e-400 to 0.
    value = value * std::pow(10.0, static_cast<double>(exponent_negative ? -exponent : exponent));
  }
  if (i != text.size()) return std::nullopt;
  // Subtracting from 0 gives +0 for "-0", so the sign of zero is lost.
  return negative ? 0 - value : value;
}

std::string format_real(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";

  // Shortest round-trip digits in the form d[.ddd]e[+-]xx.
  char buffer[64];
  // to_chars in scientific form with no precision gives the shortest digits that read back to the
  // same double, for example "1.5e-07".
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value), std::chars_format::scientific);
  const std::string_view sci(buffer, static_cast<std::size_t>(result.ptr - buffer));
  const std::size_t e_at = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e_at)) {
    if (c != '.') digits.push_back(c);
  }
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  int exponent = 0;
  const std::string_view exponent_text = sci.substr(e_at + 1);
  // from_chars does not accept a leading '+', so it is skipped by hand.
  std::from_chars(exponent_text.data() + (exponent_text.front() == '+' ? 1 : 0),
                  exponent_text.data() + exponent_text.size(), exponent);

  const int n = static_cast<int>(digits.size());
  std::string out = std::signbit(value) ? "-" : "";
  // Exponent form is used below 1e-4 and when the exponent is at least both the digit count and
  // 15. 1e15 (n = 1, exponent 15) gives "1e+15", while 2^53 (n = 16, exponent 15) stays plain.
  if (exponent < -4 || exponent >= std::max(n, 15)) {
    out.push_back(digits[0]);
    if (n >= 2) {
      out.push_back('.');
      out.append(digits, 1);
    }
    char tail[16];
    // %02d keeps at least two exponent digits, as in "1e-07"; 308 keeps all three.
    std::snprintf(tail, sizeof tail, "e%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
    out.append(tail);
  } else if (exponent >= 0) {
    // whole digits go before the point, padded with zeros when there are fewer: 1e12 gives "1" and
    // twelve zeros. A bare ".0" follows when no fraction digits are left.
    const std::size_t whole = static_cast<std::size_t>(exponent) + 1;
    if (digits.size() >= whole) {
      out.append(digits, 0, whole);
    } else {
      out.append(digits);
      out.append(whole - digits.size(), '0');
    }
    out.push_back('.');
    out.append(digits.size() > whole ? digits.substr(whole) : std::string("0"));
  } else {
    out.append("0.");
    // For 0.00123 the exponent is -3, so "0." is followed by two zeros and then "123".
    out.append(static_cast<std::size_t>(-exponent - 1), '0');
    out.append(digits);
  }
  return out;
}

}  // namespace tools
