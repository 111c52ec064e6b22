/*
 * Tests for the calculator. A table of expressions pins down the whole appended text, and the
 * return value must be true exactly when that text does not start with "error: ". Further tests
 * cover appending, the nesting limit, long sign and power chains and random input texts. Number
 * reading and formatting have their own tables, and random bit patterns check that format_real
 * stays within 48 bytes and reads back to the same double.
 */
#include "tools/calculator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <random>
#include <string>

namespace tools {
namespace {

struct EvalRow {
  const char* label;
  std::string expression;
  std::string expected;  // the whole appended text
};

TEST(EvalExpression, AnswersEveryRowExactly) {
  // Several rows record how the grammar behaves rather than what ordinary arithmetic gives: "0.3"
  // shows the naive fraction reading, "-2^2" shows signs binding tighter than power, and "1/x"
  // shows a failed operand that comes back as 0 and is then tested for zero. Rows with several
  // messages fix the order in which failures are reported.
  const EvalRow rows[] = {
      {"trailing ? trimmed", "(33 * 12) + 5?", "401"},
      {"= at both ends trimmed", "= 2+2 =", "4"},
      {"final dot after digit trimmed", "2+2.", "4"},
      {"only the final dot trimmed", "3.5.", "3.5"},
      {"empty", "", "error: empty expression"},
      {"blanks only", "   ", "error: empty expression"},
      {"question mark only", "?", "error: empty expression"},
      {"power is right-assoc", "2^3^2", "512"},
      {"double star is right-assoc", "2**3**2", "512"},
      {"double star with blanks", "2 ** 3", "8"},
      {"split double star", "2 * * 3", "error: unexpected token"},
      {"minus binds tighter than power", "-2^2", "4"},
      {"negative exponent", "2^-1", "0.5"},
      {"remainder", "7 % 3", "1"},
      {"floored remainder, negative dividend", "-7 % 3", "2"},
      {"floored remainder, negative divisor", "7 % -3", "-2"},
      {"fractional remainder", "10 % 3.5", "3"},
      {"div by zero", "1/0", "error: div by zero"},
      {"zero by zero", "0/0", "error: div by zero"},
      {"div by negative zero", "1/-0", "error: div by zero"},
      {"mod by zero", "5%0", "error: mod by zero"},
      {"third", "1/3", "0.3333333333333333"},
      {"binary fractions", "0.1+0.2", "0.30000000000000004"},
      {"naive fraction reading 0.3", "0.3", "0.30000000000000004"},
      {"naive fraction reading 0.7", "0.7", "0.7000000000000001"},
      {"largest plain integer", "999999999999", "999999999999"},
      {"1e12 is no longer plain", "1e12", "1000000000000.0"},
      {"exponent form from 1e15", "1e15", "1e+15"},
      {"overflow", "1e300*1e300", "inf"},
      {"negative overflow", "-1e300*1e300", "-inf"},
      {"nan", "sqrt(-1)", "nan"},
      {"negative zero", "-0", "0"},
      {"zero times minus one", "0*-1", "0"},
      {"abs of negative zero", "abs(-0)", "0"},
      {"PI", "PI", "3.141592653589793"},
      {"pi", "pi", "3.141592653589793"},
      {"E", "E", "2.718281828459045"},
      {"two pi", "2*pi", "6.283185307179586"},
      {"no implicit multiplication", "2pi", "error: trailing characters"},
      {"e is a constant before a call", "e(2)", "error: trailing characters"},
      {"round half up", "round(2.5)", "3"},
      {"round negative half up", "round(-2.5)", "-2"},
      {"floor", "floor(-1.5)", "-2"},
      {"ceil", "ceil(-1.5)", "-1"},
      {"pow", "pow(2,10)", "1024"},
      {"min", "min(3, 1)", "1"},
      {"max", "max(3, 1)", "3"},
      {"blank before call", "sqrt (16)", "4"},
      {"names fold case", "SQRT(16)+Abs(-2)", "6"},
      {"log10 divides the natural log", "log10(1000)", "2.9999999999999996"},
      {"log2", "log2(8)", "3"},
      {"pow needs two", "pow(2)", "error: unknown fn: pow"},
      {"name as written", "Max(2)", "error: unknown fn: Max"},
      {"no third argument", "max(1,2,3)", "error: missing ')'"},
      {"second argument ignored", "sqrt(4, 9)", "2"},
      {"unknown id", "x", "error: unknown id: x"},
      {"function without call", "sqrt", "error: unknown id: sqrt"},
      {"failed operand still tested for zero", "1/x", "error: unknown id: xdiv by zero"},
      {"failed argument, unknown fn", "foo(1/0)", "error: div by zerounknown fn: foo"},
      {"open call", "sqrt(", "error: unexpected tokenmissing ')'"},
      {"three messages", "foo(1/x)", "error: unknown id: xdiv by zerounknown fn: foo"},
      {"power operands all parsed", "x^y", "error: unknown id: xunknown id: y"},
      {"sum stops after failure", "x+y", "error: unknown id: x"},
      {"two dots", "1.2.3", "error: bad number"},
      {"exponent without digits", "2e", "error: bad number"},
      {"lone dot", ".", "error: bad number"},
      {"leading dot", ".5*2", "1"},
      {"huge exponent", "1e400", "inf"},
      {"tiny exponent", "1e-400", "0"},
      {"exponent beyond any integer", "1e99999999999999999999999", "inf"},
      {"zero times huge exponent", "0e99999999999999999999999", "nan"},
      {"unclosed group", "((1)", "error: missing ')'"},
      {"extra close", "(1))", "error: trailing characters"},
      {"comma", "1,5", "error: trailing characters"},
      {"dangling operator", "1 +", "error: unexpected token"},
      {"many signs", "--+-3", "-3"},
      {"blanks inside", "1 +\t2\r\n* 3", "7"},
      {"vertical tab is no blank inside", "1\v+2", "error: trailing characters"},
      {"high bytes match nothing", "2\xC3\x97" "3", "error: trailing characters"},
      {"sum left-assoc", "10-4-3", "3"},
      {"product left-assoc", "100/10/5", "2"},
      {"fraction result", "7/2", "3.5"},
      {"below -1e12 real form", "-1e12", "-1000000000000.0"},
  };
  for (const EvalRow& row : rows) {
    std::string out;
    // Each row uses a fresh string, so out holds only what this call appended.
    const bool ok = eval_expression(row.expression, out);
    EXPECT_EQ(out, row.expected) << row.label;
    // Checks that the return value agrees with the text, so a result that merely looks like an
    // error would also be caught.
    EXPECT_EQ(ok, !row.expected.starts_with("error: ")) << row.label;
  }
}

TEST(EvalExpression, AppendsWithoutClearing) {
  std::string out = "prev:";
  EXPECT_TRUE(eval_expression("6*7", out));
  EXPECT_EQ(out, "prev:42");
  EXPECT_FALSE(eval_expression("", out));
  // The error text goes after the earlier result with no separator, because nothing is cleared or
  // inserted between calls.
  EXPECT_EQ(out, "prev:42error: empty expression");
}

TEST(EvalExpression, NestingWithinTheLimitEvaluates) {
  // Exactly kCalcMaxDepth groups, the most that may be open at one time.
  const std::string text = std::string(kCalcMaxDepth, '(') + "1+1" + std::string(kCalcMaxDepth, ')');
  std::string out;
  EXPECT_TRUE(eval_expression(text, out));
  EXPECT_EQ(out, "2");
}

TEST(EvalExpression, DeepNestingGivesOneErrorLine) {
  // The open-ended rows never close, so only the depth guard keeps them off the stack; the message
  // still has to come out once, with no "missing ')'" added.
  const struct {
    const char* label;
    std::string text;
  } rows[] = {
      {"one past the limit", std::string(kCalcMaxDepth + 1, '(') + "1" + std::string(kCalcMaxDepth + 1, ')')},
      {"100000 open groups", std::string(100000, '(')},
      {"100000 open calls", [] {
         // Each "sqrt(" opens one more nesting level, just as a group does.
         std::string s;
         for (int i = 0; i < 100000; ++i) s += "sqrt(";
         return s;
       }()},
      {"error before the depth is kept", "x+" + std::string(100000, '(')},
  };
  for (const auto& row : rows) {
    std::string out;
    EXPECT_FALSE(eval_expression(row.text, out)) << row.label;
    // In the last row the sum stops at the failed x and never reaches the groups, so the depth
    // message never appears.
    if (std::string_view(row.label) == "error before the depth is kept") {
      EXPECT_EQ(out, "error: unknown id: x") << row.label;
    } else {
      EXPECT_EQ(out, "error: too deeply nested") << row.label;
    }
  }
}

TEST(EvalExpression, LongSignAndPowerChainsNeedNoStack) {
  std::string out;
  // 100000 minuses is an even count, so the value stays 5.
  EXPECT_TRUE(eval_expression(std::string(100000, '-') + "5", out));
  EXPECT_EQ(out, "5");
  std::string chain = "1";
  // The chain folds from the right without recursion, and 1 to any power is 1.
  for (int i = 0; i < 100000; ++i) chain += "^1";
  out.clear();
  EXPECT_TRUE(eval_expression(chain, out));
  EXPECT_EQ(out, "1");
}

// Bytes that the grammar cares about, plus a few it does not, so that random
// texts reach every level and every failure path.
TEST(EvalExpression, RandomTextsNeverBreakTheParser) {
  // "(" and ")" appear twice to weight them, so nesting comes up more often. High bytes, a control
  // byte and huge numbers reach the failure paths.
  const char* pieces[] = {"(", ")", "(", ")", "+", "-", "*", "/", "%", "^", "**", ",", ".", "e", "E", "1",
                          "0", "9", "2.5", "1e308", "1e-308", "pi", "x", "sqrt(", "pow(", "max(", "log(", " ",
                          "\t", "=", "?", "\xC3\xA9", "\x01", "_a1", "999999999999", "1e999999999999999999"};
  // A fixed seed gives the same texts on every run, so a failure can be reproduced.
  std::mt19937 random(20240611);
  std::uniform_int_distribution<std::size_t> pick(0, std::size(pieces) - 1);
  std::uniform_int_distribution<int> length(0, 60);
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    const int n = length(random);
    for (int i = 0; i < n; ++i) text += pieces[pick(random)];
    std::string out;
    const bool ok = eval_expression(text, out);
    // Every evaluation appends something, either a result or an error line.
    ASSERT_FALSE(out.empty()) << text;
    ASSERT_EQ(ok, !out.starts_with("error: ")) << text;
  }
}

TEST(CalcParseNumber, ReadsWholeTextsOnly) {
  const struct {
    const char* label;
    const char* text;
    std::optional<double> expected;
  } rows[] = {
      {"integer", "42", 42.0},
      {"plus sign", "+42", 42.0},
      {"minus sign", "-2.5", -2.5},
      {"naive fraction", "0.3", 0.30000000000000004},
      {"trailing dot", "5.", 5.0},
      {"leading dot", ".25", 0.25},
      {"exponent", "1.5e3", 1500.0},
      {"signed exponent", "2E+2", 200.0},
      {"empty", "", std::nullopt},
      {"sign only", "-", std::nullopt},
      {"dot only", ".", std::nullopt},
      {"two signs", "+-1", std::nullopt},
      {"exponent without digits", "1e", std::nullopt},
      {"exponent sign without digits", "1e-", std::nullopt},
      {"left over", "12a", std::nullopt},
      {"inner blank", "1 2", std::nullopt},
      {"two dots", "1.2.3", std::nullopt},
  };
  for (const auto& row : rows) {
    // std::optional compares equal only when both are empty, or both hold equal values.
    EXPECT_EQ(calc_parse_number(row.text), row.expected) << row.label;
  }
  // "-0" keeps its sign as 0 - 0 does not: the value is positive zero.
  EXPECT_FALSE(std::signbit(*calc_parse_number("-0")));
}

TEST(FormatReal, LaysOutDigitsByExponent) {
  // The plain range reaches past 1e15 when the digits need it: 2^53 and the 17-digit row print in
  // full, while 1e16 with a single digit goes to exponent form.
  const struct {
    const char* label;
    double value;
    const char* expected;
  } rows[] = {
      {"whole number", 35.0, "35.0"},
      {"fraction", 8.75, "8.75"},
      {"2^53 stays plain", 9007199254740992.0, "9007199254740992.0"},
      {"1e12", 1e12, "1000000000000.0"},
      {"1e15 exponent", 1e15, "1e+15"},
      {"1e-7 exponent", 1e-7, "1e-07"},
      {"1e300", 1e300, "1e+300"},
      {"1.5e-7", 1.5e-7, "1.5e-07"},
      {"small plain", 0.00123, "0.00123"},
      {"1e-4 plain", 1e-4, "0.0001"},
      {"1e-5 exponent", 1e-5, "1e-05"},
      {"zero", 0.0, "0.0"},
      {"negative zero", -0.0, "-0.0"},
      {"negative", -2.5, "-2.5"},
      {"share", 100.0 / 3.0, "33.333333333333336"},
      {"1e16", 1e16, "1e+16"},
      {"17 digits plain", 12345678901234568.0, "12345678901234568.0"},
      {"max double", std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      {"min subnormal", std::numeric_limits<double>::denorm_min(), "5e-324"},
      {"nan", std::nan(""), "nan"},
      {"negative nan", -std::nan(""), "nan"},
      {"inf", std::numeric_limits<double>::infinity(), "inf"},
      {"-inf", -std::numeric_limits<double>::infinity(), "-inf"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(format_real(row.value), row.expected) << row.label;
  }
}

TEST(FormatReal, RandomDoublesReadBackAndFit) {
  std::mt19937_64 random(7);
  for (int i = 0; i < 20000; ++i) {
    double value = 0;
    // Random bit patterns reach every kind of double, including subnormals, infinities and NaNs
    // with either sign bit.
    const uint64_t bits = random();
    std::memcpy(&value, &bits, sizeof value);
    const std::string text = format_real(value);
    ASSERT_LE(text.size(), 48u) << text;
    if (std::isnan(value)) {
      ASSERT_EQ(text, "nan");
      continue;
    }
    // strtod must give back exactly the same double; -0.0 compares equal to 0.0 here either way.
    ASSERT_EQ(std::strtod(text.c_str(), nullptr), value) << text;
  }
}

}  // namespace
}  // namespace tools
